#include "MyMenuWidget.h"

#include <QSettings>

#include "MzAboutWindow.h"
#include "MzCommonSettingDialog.h"
#include "MzDevConnectDialog.h"
#include "MzDeviceDefaults.h"
#include "MzDeviceStatusManager.h"
#include "MzFirmwareUpgradeWindow.h"
#include "MzSoftwareUpgradeWindow.h"

MyMenuWidget::MyMenuWidget(QWidget *parent) : QWidget(parent)
{
    ui.setupUi(this);
    initConnect();
}

void MyMenuWidget::initConnect()
{
    connect(ui.pBtn_Connect, &QPushButton::clicked, this, &MyMenuWidget::slotDevConnect);
    connect(ui.pBtn_SoftWare, &QPushButton::clicked, this, [this] {
        hide();
        MzSoftwareUpgradeWindow window(this);
        window.exec();
    });
    connect(ui.pBtn_FirmWare, &QPushButton::clicked, this, [this] {
        hide();
        const QList<MzDeviceInfo> devices = MzDeviceStatusManager::instance()->getDeviceInfos();
        MzFirmwareUpgradeWindow window(this);
        window.setDeviceInfo(devices.isEmpty() ? MzDeviceInfo() : devices.first());
        window.exec();
    });
    connect(ui.pBtn_ComSet, &QPushButton::clicked, this, [this] {
        hide();
        MzCommonSettingDialog dialog(this);
        dialog.exec();
    });
    connect(ui.pBtn_About, &QPushButton::clicked, this, [this] {
        hide();
        MzAboutWindow about(this);
        about.exec();
    });
}

void MyMenuWidget::slotDevConnect()
{
    QSettings settings(QStringLiteral("./config.ini"), QSettings::IniFormat);
    QStringList ips = settings.value(QStringLiteral("config/serverPaths")).toStringList();
    if (ips.isEmpty()) {
        ips = QStringList{MzDeviceDefaults::deviceAddress()};
        settings.setValue(QStringLiteral("config/serverPaths"), ips);
        settings.sync();
    }
    QList<MzDeviceInfo> devices;
    for (const QString &ip : ips) {
        MzDeviceInfo info;
        info.ip = ip;
        devices.append(info);
    }
    {
        std::lock_guard<std::mutex> lock(mutex);
        deviceInfos = devices;
    }
    hide();
    MzDevConnectDialog dialog(this);
    dialog.setDeviceInfos(deviceInfos);
    dialog.exec();
}

void MyMenuWidget::leaveEvent(QEvent *event)
{
    hide();
    QWidget::leaveEvent(event);
}
