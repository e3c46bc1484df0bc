#pragma once

class QWidget;

// The soft grey shadow of the frameless boxes and toasts, with room for it inside the translucent
// window (contents margins of 5 on every side).
class MzDropShadow
{
public:
    static void apply(QWidget *widget);
};
