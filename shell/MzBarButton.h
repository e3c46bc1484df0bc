#pragma once

class QPushButton;
class QString;
class QWidget;

// An icon button of a window's bar, drawn by the style sheet that names it: it never takes the
// keyboard focus, so the window's own keys keep working, and Return never presses it.
class MzBarButton
{
public:
    static QPushButton *create(const QString &objectName, const QString &toolTip, QWidget *parent);
};
