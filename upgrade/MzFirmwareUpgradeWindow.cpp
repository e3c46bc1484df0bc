#include "MzFirmwareUpgradeWindow.h"

#include <QLabel>
#include <QVBoxLayout>
#include <QtConcurrent>

#include "MzNetworkManager.h"
#include "MzUpgradeWindowFrame.h"
#include "MzUtil.h"

namespace {

MzDeviceInfo queryDevice(MzDeviceInfo info)
{
    MzNetworkManager *network = MzNetworkManager::instance();
    int deviceType = -1;
    info.isConnect = network->getServerStatus(info.ip, 10048, deviceType, info.errCode, info.videoIds);
    if (info.isConnect) {
        info.deviceType = deviceType;
        QString version;
        if (network->getDeviceVersion(info.ip, version, deviceType))
            info.versionText = version;
    }
    return info;
}

} // namespace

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
    deviceLabel->setText(device.ip.isEmpty() ? QString() : QStringLiteral("%1-%2").arg(QStringLiteral("设备"), device.ip));
    if (!MzUtil::isIpv4Address(device.ip)) {
        device.isConnect = false;
        showDevice();
        return;
    }
    stateLabel->setText(QStringLiteral("正在获取设备信息..."));
    queryWatcher.setFuture(QtConcurrent::run(queryDevice, device));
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
