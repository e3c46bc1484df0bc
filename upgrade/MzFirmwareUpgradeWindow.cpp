#include "MzFirmwareUpgradeWindow.h"

#include <QLabel>
#include <QVBoxLayout>
#include <QtConcurrent>

#include "MzDeviceProbe.h"
#include "MzNetworkManager.h"
#include "MzUpgradeWindowFrame.h"
#include "MzUtil.h"

MzFirmwareUpgradeWindow::MzFirmwareUpgradeWindow(QWidget *parent) : QDialog(parent)
{
    // The facade belongs to the GUI thread; the query on the pool must not be the first to ask for it.
    MzNetworkManager::instance();
    QVBoxLayout *body = MzUpgradeWindowFrame::build(this, QStringLiteral("固件升级"));
    deviceLabel = MzUpgradeWindowFrame::addLine(body, "label_device", QString(), 16);
    stateLabel = MzUpgradeWindowFrame::addLine(body, "label_state", QStringLiteral("设备未连接"), 14);
    connect(&queryWatcher, &QFutureWatcher<MzDeviceInfo>::finished, this, [this] {
        device = queryWatcher.result();
        showDevice();
    });
}

MzFirmwareUpgradeWindow::~MzFirmwareUpgradeWindow()
{
    queryWatcher.cancel();
}

void MzFirmwareUpgradeWindow::setDeviceInfo(MzDeviceInfo info)
{
    queryWatcher.cancel();
    device = info;
    deviceLabel->setText(device.ip.isEmpty() ? QString()
                                             : QStringLiteral("%1-%2").arg(QStringLiteral("设备"), device.ip));
    if (!MzUtil::isIpv4Address(device.ip)) {
        device.isConnect = false;
        showDevice();
        return;
    }
    stateLabel->setText(QStringLiteral("正在获取设备信息..."));
    queryWatcher.setFuture(QtConcurrent::run(MzDeviceProbe::probe, device));
}

MzDeviceInfo MzFirmwareUpgradeWindow::deviceInfo() const
{
    return device;
}

void MzFirmwareUpgradeWindow::showDevice()
{
    if (!device.isConnect)
        stateLabel->setText(QStringLiteral("设备未连接"));
    else
        stateLabel->setText(QStringLiteral("%1 %2").arg(QStringLiteral("固件版本"), device.versionText));
}
