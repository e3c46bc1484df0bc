#pragma once

#include <QDialog>
#include <QFutureWatcher>

#include "MzDeviceInfo.h"

class QLabel;

// "固件升级": the device it is given, with its connection and firmware version as the device
// reports them.
class MzFirmwareUpgradeWindow : public QDialog
{
    Q_OBJECT
public:
    explicit MzFirmwareUpgradeWindow(QWidget *parent = nullptr);
    ~MzFirmwareUpgradeWindow() override;

    // Keeps a copy of the record and asks the device for its status and version in the background.
    void setDeviceInfo(MzDeviceInfo info);
    MzDeviceInfo deviceInfo() const;

private:
    void showDevice();

    MzDeviceInfo device;
    QLabel *deviceLabel = nullptr;
    QLabel *stateLabel = nullptr;
    QFutureWatcher<MzDeviceInfo> queryWatcher;
};
