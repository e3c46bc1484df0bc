#include "MyButtonWidget.h"

#include <QMouseEvent>
#include <QStyle>

MyButtonWidget::MyButtonWidget(QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_StyledBackground);
    SetSelected(false);
}

void MyButtonWidget::SetSelected(bool isSelected)
{
    selected = isSelected;
    if (selected)
        setStyleSheet(QStringLiteral("QWidget{background-color: #d8f4ff; border-radius: 8px; font-family:\"MiSans "
                                     "Normal\"; font-size:16px; font-weight:bold; color: #013f62;}"));
    else
        setStyleSheet(QStringLiteral("QWidget{background-color: #ffffff; border-radius: 8px; font-family:\"MiSans "
                                     "Normal\"; font-size:16px; font-weight:normal; color:rgba(102,102,102,0.88);}"));
    style()->unpolish(this);
    style()->polish(this);
}

void MyButtonWidget::SetIndex(int newIndex)
{
    index = newIndex;
}

void MyButtonWidget::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        emit ClickedSignal(index);
    QWidget::mousePressEvent(event);
}

void MyButtonWidget::mouseReleaseEvent(QMouseEvent *event)
{
    QWidget::mouseReleaseEvent(event);
}

void MyButtonWidget::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        emit DoubleClickedSignal(index);
    QWidget::mouseDoubleClickEvent(event);
}

void MyButtonWidget::mouseMoveEvent(QMouseEvent *event)
{
    QWidget::mouseMoveEvent(event);
}
