#include "MzTitleDrag.h"

#include <QMouseEvent>
#include <QWidget>

namespace MzTitleDrag {

void press(const QWidget *dialog, const QMouseEvent *event, QPoint &dragPosition)
{
    if (event->buttons() == Qt::LeftButton)
        dragPosition = event->globalPos() - dialog->pos();
}

void move(QWidget *dialog, const QMouseEvent *event, const QPoint &dragPosition, int titleHeight)
{
    if (event->buttons() == Qt::LeftButton && event->pos().y() < titleHeight)
        dialog->move(event->globalPos() - dragPosition);
}

} // namespace MzTitleDrag
