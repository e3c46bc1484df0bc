#include "MyMenuWidget.h"
#include "ui_MyMenuWidget.h"

#include <QSettings>

#include "MzAboutWindow.h"
#include "MzCommonSettingDialog.h"
#include "MzDevConnectDialog.h"
#include "MzDeviceDefaults.h"
#include "MzDeviceStatusManager.h"
#include "MzFirmwareUpgradeWindow.h"
#include "MzSoftwareUpgradeWindow.h"

MyMenuWidget::MyMenuWidget(QWidget *parent)
    : QWidget(parent), ui(new Ui::MyMenuWidgetClass), defaultDeviceIp(MzDeviceDefaults::deviceAddress())
{
    ui->setupUi(this);
    initConnect();
}

MyMenuWidget::~MyMenuWidget()
{
    delete ui;
}

void MyMenuWidget::initConnect()
{
    connect(ui->pBtn_Connect, &QPushButton::clicked, this, &MyMenuWidget::slotDevConnect);
    connect(ui->pBtn_SoftWare, &QPushButton::clicked, this, [this] {
        close();
        MzSoftwareUpgradeWindow window(this);
        window.exec();
    });
    connect(ui->pBtn_FirmWare, &QPushButton::clicked, this, [this] {
        close();
        // The monitor's list is a copy taken under its own lock; with none configured the window says so.
        MzFirmwareUpgradeWindow window(this);
        window.setDeviceInfos(MzDeviceStatusManager::instance()->getDeviceInfos());
        window.exec();
    });
    connect(ui->pBtn_ComSet, &QPushButton::clicked, this, [this] {
        close();
        MzCommonSettingDialog dialog(this);
        dialog.exec();
    });
    connect(ui->pBtn_About, &QPushButton::clicked, this, [this] {
        close();
        MzAboutWindow about(this);
        about.exec();
    });
}

QList<MzDeviceInfo> MyMenuWidget::deviceInfos()
{
    std::lock_guard<std::mutex> lock(mutex);
    return deviceList;
}

void MyMenuWidget::slotDevConnect()
{
    QSettings settings(QStringLiteral("./config.ini"), QSettings::IniFormat);
    QStringList ips = settings.value(QStringLiteral("config/serverPaths")).toStringList();
    if (ips.isEmpty()) {
        ips = QStringList{defaultDeviceIp};
        settings.setValue(QStringLiteral("config/serverPaths"), ips);
        settings.sync();
    }
    {
        std::lock_guard<std::mutex> lock(mutex);
        deviceList = deviceInfosForIps(ips);
    }
    close();
    MzDevConnectDialog dialog(this);
    dialog.setDeviceInfos(deviceInfos());
    dialog.exec();
}

void MyMenuWidget::leaveEvent(QEvent *event)
{
    // A child widget: closing only hides it.
    close();
    QWidget::leaveEvent(event);
}
