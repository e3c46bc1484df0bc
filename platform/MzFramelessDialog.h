#pragma once

#include <QDialog>

// Base of the frameless dialogs: a dialog gets its size and place before its native window exists.
// Placed only afterwards (as QDialog centres a dialog while showing it), the window is moved while
// unmapped, and a window manager that puts it into a frame of its own can report that move relative
// to a frame not yet placed: Qt then takes the dialog for being at the screen's origin, and its
// drop-down lists, tool tips and title drags are placed from there.
class MzFramelessDialog : public QDialog
{
    Q_OBJECT
public:
    explicit MzFramelessDialog(QWidget *parent = nullptr);

    void setVisible(bool visible) override;

private:
    void placeBeforeCreation();
};
