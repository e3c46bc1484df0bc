#pragma once

#include <QPoint>

class QMouseEvent;
class QWidget;

// Moving a frameless dialog by its title strip: a press with exactly the left button notes where
// the pointer holds the dialog; a move with exactly the left button follows the pointer while it
// is less than titleHeight below the dialog's top.
namespace MzTitleDrag {

void press(const QWidget *dialog, const QMouseEvent *event, QPoint &dragPosition);
void move(QWidget *dialog, const QMouseEvent *event, const QPoint &dragPosition, int titleHeight);

} // namespace MzTitleDrag
