#pragma once

#include <QPoint>

#include "MzFramelessDialog.h"
#include "ui_MzCommonSettingDialog.h"

// "通用设置": the daily reboot of all devices, switched on or off and timed in 5-minute steps;
// kept in config.ini and handed to the device monitor on save.
class MzCommonSettingDialog : public MzFramelessDialog
{
    Q_OBJECT
public:
    explicit MzCommonSettingDialog(QWidget *parent = nullptr);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;

private:
    void loadSetting();
    void initConnect();
    void saveSetting();

    Ui_MzCommonSettingDialogClass ui;
    QPoint dragPosition;
};
