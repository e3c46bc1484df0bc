#pragma once

#include <QList>
#include <QWidget>

#include <mutex>

#include "MzDeviceInfo.h"

namespace Ui {
class MyMenuWidgetClass;
}

// The drop-down menu under the title bar's menu button. For now it keeps the configured device
// list for the device connection; the dialogs behind its entries come later.
class MyMenuWidget : public QWidget
{
    Q_OBJECT
public:
    explicit MyMenuWidget(QWidget *parent = nullptr);
    ~MyMenuWidget() override;

public slots:
    // Builds the device list from "config/serverPaths" (repairing an empty list) and closes the menu.
    void slotDevConnect();

protected:
    void leaveEvent(QEvent *event) override;

private:
    void initConnect();

    Ui::MyMenuWidgetClass *ui;
    std::mutex mutex;
    QList<MzDeviceInfo> deviceList;
};
