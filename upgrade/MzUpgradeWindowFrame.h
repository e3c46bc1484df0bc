#pragma once

class QDialog;
class QLabel;
class QString;
class QVBoxLayout;

// The frame the two upgrade windows share: a frameless, translucent box with a blue title strip and
// a close button, and a body for their lines.
class MzUpgradeWindowFrame
{
public:
    // Builds the frame into the dialog and returns the body's layout.
    static QVBoxLayout *build(QDialog *dialog, const QString &title);
    static QLabel *addLine(QVBoxLayout *body, const char *objectName, const QString &text, int pixelSize);
};
