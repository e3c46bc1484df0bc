#pragma once

#include <QPoint>

#include "MzFramelessDialog.h"
#include "ui_MzAboutWindow.h"

// "关于": the product's logo, name and version.
class MzAboutWindow : public MzFramelessDialog
{
    Q_OBJECT
public:
    explicit MzAboutWindow(QWidget *parent = nullptr);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;

private:
    QPoint dragPosition;
    Ui_MzAboutWindowClass ui;
};
