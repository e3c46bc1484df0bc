#include "MzDropShadow.h"

#include <QGraphicsDropShadowEffect>
#include <QWidget>

void MzDropShadow::apply(QWidget *widget)
{
    auto *shadow = new QGraphicsDropShadowEffect(widget);
    shadow->setOffset(0, 0);
    shadow->setColor(QColor(QStringLiteral("#9e9e9e")));
    shadow->setBlurRadius(15);
    widget->setGraphicsEffect(shadow);
    widget->setContentsMargins(5, 5, 5, 5);
}
