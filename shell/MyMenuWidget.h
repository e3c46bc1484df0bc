#pragma once

#include <QList>
#include <QWidget>

#include <mutex>

#include "MzDeviceInfo.h"

namespace Ui {
class MyMenuWidgetClass;
}

// The main window's drop-down menu: device connection, software and firmware upgrade, common
// settings and the about box. Hides itself when the mouse leaves it or an entry is chosen; every
// entry runs its dialog modally with the menu as parent.
class MyMenuWidget : public QWidget
{
    Q_OBJECT
public:
    explicit MyMenuWidget(QWidget *parent = nullptr);
    ~MyMenuWidget() override;

    // The device list of the last device connection, read from "config/serverPaths".
    QList<MzDeviceInfo> deviceInfos();
    // The address that repairs an empty "config/serverPaths" (MzDeviceDefaults::deviceAddress()).
    void setDefaultDeviceIp(const QString &ip) { defaultDeviceIp = ip; }
    QString getDefaultDeviceIp() const { return defaultDeviceIp; }

public slots:
    // Builds the device list from "config/serverPaths" (repairing an empty list), closes the menu
    // and runs the device connection dialog.
    void slotDevConnect();

protected:
    void leaveEvent(QEvent *event) override;

private:
    void initConnect();

    Ui::MyMenuWidgetClass *ui;
    std::mutex mutex;
    QList<MzDeviceInfo> deviceList;
    QString defaultDeviceIp;
};
