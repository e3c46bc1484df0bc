#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <functional>

// Answers the modal windows that the code under test opens with exec(): every few milliseconds it
// looks at the active modal widget and hands each new one to the answer, which closes it. Records
// the text of every message box it saw.
class ModalAnswer : public QObject
{
    Q_OBJECT
public:
    using Answer = std::function<void(QWidget *modal)>;

    // The default answer accepts message boxes (OK) and rejects everything else.
    explicit ModalAnswer(Answer answer = {});

    QStringList messages;

    static QString messageText(QWidget *modal);
    static bool isMessageBox(QWidget *modal);

private:
    void poll();

    Answer m_answer;
    QTimer m_timer;
    QPointer<QWidget> m_last;
    int m_tries = 0;
};
