#pragma once

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>

#include <functional>

class QWidget;

// Answers the modal boxes and dialogs that the widget under test opens with exec(): a message box
// is noted (text and icon style) and confirmed, any other dialog is handed to the inspector and
// rejected.
class ModalWatcher : public QObject
{
public:
    using Inspector = std::function<void(QWidget *dialog)>;

    explicit ModalWatcher(Inspector inspector = {});

    QStringList messages;   // texts of the message boxes, in order
    QStringList iconStyles; // their icon style sheets
    QStringList dialogs;    // class names of the other dialogs, in order

private:
    void poll();

    Inspector inspect;
    QTimer timer;
};
