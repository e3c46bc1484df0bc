#pragma once

#include <QList>
#include <QPoint>
#include <QStringList>

#include "MzDeviceInfo.h"
#include "MzFramelessDialog.h"
#include "MzNetworkInterfaceInfo.h"
#include "ui_MzDevConnectDialog.h"

class MzDeviceInfoItem;

// "连接设置": the configured devices, one row each, to edit, add (up to four) and delete, saved to
// config/serverPaths and handed to the device monitor; and a page that puts one of this PC's adapters
// into the devices' network.
class MzDevConnectDialog : public MzFramelessDialog
{
    Q_OBJECT
public:
    explicit MzDevConnectDialog(QWidget *parent = nullptr);

    void setDeviceInfos(QList<MzDeviceInfo> infos);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;

private:
    void initUi();
    void initConnect();
    void loadNetworkInterfaces();
    void fillNetworkInterfaceCombo();
    void addDeviceItem(MzDeviceInfo info, bool editMode);
    void deleteDeviceItem(QListWidgetItem *item);
    QList<MzDeviceInfo> collectDeviceInfos();
    void commit(MzDeviceInfoItem *confirmedRow = nullptr);
    void addDevice();
    void setNetworkInterfaceAddress();
    bool isSameSubnet(const QString &first, const QString &second) const;
    void saveServerPaths();
    void showWarning(const QString &text, const QString &iconStyle = QString());
    void setFirstRowDeleteVisible(bool visible);

    QList<MzDeviceInfo> deviceInfos;
    QStringList serverPaths;
    QPoint dragPosition;
    Ui_MzDevConnectDialogClass ui;
    QList<MzNetworkInterfaceInfo> networkInterfaces;
    int initialDeviceCount = 0;
    int addedDeviceCount = 0;
};
