#include "MzAboutWindow.h"

#include "MzTitleDrag.h"
#include "MzVersion.h"

MzAboutWindow::MzAboutWindow(QWidget *parent) : MzFramelessDialog(parent)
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
    MzTitleDrag::press(this, event, dragPosition);
    QDialog::mousePressEvent(event);
}

void MzAboutWindow::mouseReleaseEvent(QMouseEvent *event)
{
    QDialog::mouseReleaseEvent(event);
}

void MzAboutWindow::mouseMoveEvent(QMouseEvent *event)
{
    MzTitleDrag::move(this, event, dragPosition, ui.widget_Title->height());
    QDialog::mouseMoveEvent(event);
}
