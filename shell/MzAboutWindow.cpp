#include "MzAboutWindow.h"

#include <QMouseEvent>

#include "MzVersion.h"

MzAboutWindow::MzAboutWindow(QWidget *parent) : QDialog(parent)
{
    ui.setupUi(this);
    setWindowFlags(Qt::FramelessWindowHint | Qt::Dialog);
    setAttribute(Qt::WA_TranslucentBackground);
    ui.label_3->setText(QStringLiteral("%1%2").arg(QStringLiteral("版本 "), MzVersion::versionText()));
    ui.pBtn_Close->setFocusPolicy(Qt::NoFocus);
    connect(ui.pBtn_Close, &QPushButton::clicked, this, &QDialog::close);
}

void MzAboutWindow::mousePressEvent(QMouseEvent *event)
{
    if (event->buttons() == Qt::LeftButton)
        dragPosition = event->globalPos() - pos();
    QDialog::mousePressEvent(event);
}

void MzAboutWindow::mouseReleaseEvent(QMouseEvent *event)
{
    QDialog::mouseReleaseEvent(event);
}

void MzAboutWindow::mouseMoveEvent(QMouseEvent *event)
{
    if (event->buttons() == Qt::LeftButton && event->pos().y() < ui.widget_Title->height())
        move(event->globalPos() - dragPosition);
    QDialog::mouseMoveEvent(event);
}
