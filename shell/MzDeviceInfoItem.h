#pragma once

#include <QFutureWatcher>
#include <QList>
#include <QWidget>

#include "MzDeviceInfo.h"
#include "ui_MzDeviceInfoItem.h"

class QListWidgetItem;

// One device of the connection dialog's list: its address with the connected icon and, once the
// device has answered, its firmware version. The address is edited in place and the device probed
// again in the background when it changed.
class MzDeviceInfoItem : public QWidget
{
    Q_OBJECT
public:
    explicit MzDeviceInfoItem(QWidget *parent = nullptr);
    ~MzDeviceInfoItem() override;

    void setListWidgetItem(QListWidgetItem *item);
    void setOtherDeviceInfos(QList<MzDeviceInfo> infos);
    void setDeviceInfo(MzDeviceInfo info, bool editMode);
    MzDeviceInfo getDeviceInfo() const;
    void setDeleteButtonVisible(bool visible);
    // While the address is being edited, confirms what the field shows, with the checks of Return.
    void confirmOpenEdit();

signals:
    void sig_deleteDeviceItem(QListWidgetItem *item);
    void sig_keyEnterPress();

private:
    void initUi();
    void initConnect();
    void updateView();
    void enterEditMode(const QString &ip);
    void confirmEdit();
    void probeDevice();
    void showWarning(const QString &text);

    Ui_MzDeviceInfoItemClass ui;
    QListWidgetItem *listWidgetItem = nullptr;
    MzDeviceInfo deviceInfo;
    QList<MzDeviceInfo> otherDeviceInfos;
    bool confirmedInFocus = false;
    QFutureWatcher<MzDeviceInfo> probeWatcher;
};
