#include "MzDevConnectDialog.h"

#include <QHostAddress>
#include <QNetworkInterface>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QSettings>
#include <QStyledItemDelegate>
#include <QToolTip>

#include "MyMessageBox.h"
#include "MzDeviceDefaults.h"
#include "MzDeviceInfoItem.h"
#include "MzDeviceStatusManager.h"
#include "MzTitleDrag.h"
#include "MzUtil.h"

namespace {

const int kMaxDevices = 4;
const int kTitleHeight = 44;
const int kInterfaceNameRole = Qt::UserRole + 1;
const QString kSubnetMask = QStringLiteral("255.255.255.0");

} // namespace

MzDevConnectDialog::MzDevConnectDialog(QWidget *parent) : MzFramelessDialog(parent)
{
    ui.setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);
    // The task bar and the window list show the title the strip shows, not the class name.
    setWindowTitle(ui.lab_Func->text());
    initUi();
    initConnect();
    loadNetworkInterfaces();
    fillNetworkInterfaceCombo();
}

void MzDevConnectDialog::initUi()
{
    ui.stackedWidget->setCurrentIndex(0);
    ui.listWidget->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Rows are laid out again when the scroll bar takes its room, so that it does not cover them.
    ui.listWidget->setResizeMode(QListView::Adjust);
    networkInterfaces.clear();

    static const QRegularExpression whole(
        QStringLiteral("^((25[0-5]|2[0-4][0-9]|[01]?[0-9][0-9]?)\\.){3}(25[0-5]|2[0-4][0-9]|[01]?[0-9][0-9]?)$"));
    ui.line_NetIp->setValidator(new QRegularExpressionValidator(whole, ui.line_NetIp));
    ui.line_NetIp->setContextMenuPolicy(Qt::NoContextMenu);
    ui.line_NetIp->setText(MzDeviceDefaults::adapterAddressFor(MzDeviceDefaults::deviceAddress()));
    // The style sheet's 40 px items need a styled delegate in the drop-down list.
    ui.comboBox_Network->setItemDelegate(new QStyledItemDelegate(ui.comboBox_Network));

    for (QPushButton *button : {ui.pBtn_DevConfig_2, ui.pBtn_NetConfig, ui.pBtn_Close, ui.pBtn_Cancle, ui.pBtn_Cancle2,
                                ui.pBtn_Enter, ui.pBtn_Add, ui.pBtn_Set, ui.pushButton})
        button->setFocusPolicy(Qt::NoFocus);
}

void MzDevConnectDialog::initConnect()
{
    connect(ui.pBtn_NetConfig, &QPushButton::clicked, this, [this] { ui.stackedWidget->setCurrentIndex(1); });
    connect(ui.pBtn_DevConfig_2, &QPushButton::clicked, this, [this] { ui.stackedWidget->setCurrentIndex(0); });
    connect(ui.pBtn_Close, &QPushButton::clicked, this, &QDialog::reject);
    connect(ui.pBtn_Cancle, &QPushButton::clicked, this, &QDialog::reject);
    connect(ui.pBtn_Cancle2, &QPushButton::clicked, this, &QDialog::reject);
    connect(ui.pBtn_Enter, &QPushButton::clicked, this, [this] { commit(); });
    connect(ui.pBtn_Add, &QPushButton::clicked, this, &MzDevConnectDialog::addDevice);
    connect(ui.pBtn_Set, &QPushButton::clicked, this, &MzDevConnectDialog::setNetworkInterfaceAddress);
    connect(ui.pushButton, &QPushButton::clicked, this, [this] {
        QToolTip::showText(ui.pushButton->mapToGlobal(ui.pushButton->rect().center()),
                           QStringLiteral("网卡IP需与设备\nIP在同一个网段"));
    });
}

void MzDevConnectDialog::setDeviceInfos(QList<MzDeviceInfo> infos)
{
    initialDeviceCount = infos.size();
    addedDeviceCount = 0;
    if (initialDeviceCount >= kMaxDevices)
        ui.pBtn_Add->hide();
    for (const MzDeviceInfo &info : infos)
        addDeviceItem(info, false);
}

void MzDevConnectDialog::addDeviceItem(MzDeviceInfo info, bool editMode)
{
    auto *item = new QListWidgetItem();
    auto *row = new MzDeviceInfoItem();
    connect(row, &MzDeviceInfoItem::sig_keyEnterPress, this, [this, row] { commit(row); });
    const int position = ui.listWidget->count() + 1;

    row->setListWidgetItem(item);
    ui.listWidget->addItem(item);
    // No wider than the list beside its scroll bar: the list then gives each row the width it has.
    item->setSizeHint(QSize(row->minimumWidth(), row->height()));
    ui.listWidget->setItemWidget(item, row);

    // The new row has no address yet, so this holds the rows before it.
    deviceInfos = collectDeviceInfos();
    row->setOtherDeviceInfos(deviceInfos);
    row->setDeviceInfo(info, editMode);

    // The only configured device cannot be deleted.
    if (position == 1 && initialDeviceCount == 1)
        row->setDeleteButtonVisible(false);
    connect(row, &MzDeviceInfoItem::sig_deleteDeviceItem, this, &MzDevConnectDialog::deleteDeviceItem);
    if (editMode)
        ui.listWidget->scrollToItem(item, QAbstractItemView::PositionAtBottom);
}

void MzDevConnectDialog::setFirstRowDeleteVisible(bool visible)
{
    if (ui.listWidget->count() == 0)
        return;
    if (auto *row = qobject_cast<MzDeviceInfoItem *>(ui.listWidget->itemWidget(ui.listWidget->item(0))))
        row->setDeleteButtonVisible(visible);
}

void MzDevConnectDialog::addDevice()
{
    MzDeviceInfo info;
    info.ip = MzDeviceDefaults::deviceAddress();
    addDeviceItem(info, true);
    ++addedDeviceCount;
    const int rows = initialDeviceCount + addedDeviceCount;
    if (rows >= kMaxDevices)
        ui.pBtn_Add->hide();
    else if (rows == 2)
        setFirstRowDeleteVisible(true);
}

void MzDevConnectDialog::deleteDeviceItem(QListWidgetItem *item)
{
    if (!item)
        return;
    // Taking the item out of the list deletes the row with it.
    delete ui.listWidget->takeItem(ui.listWidget->row(item));
    --addedDeviceCount;
    const int rows = initialDeviceCount + addedDeviceCount;
    if (rows < kMaxDevices)
        ui.pBtn_Add->show();
    if (rows <= 1)
        setFirstRowDeleteVisible(false);
}

QList<MzDeviceInfo> MzDevConnectDialog::collectDeviceInfos()
{
    QList<MzDeviceInfo> kept;
    QStringList ips;
    for (int i = 0; i < ui.listWidget->count(); ++i) {
        auto *row = qobject_cast<MzDeviceInfoItem *>(ui.listWidget->itemWidget(ui.listWidget->item(i)));
        if (!row)
            continue;
        const MzDeviceInfo info = row->getDeviceInfo();
        // Only whole IPv4 addresses are stored, each once.
        if (!MzUtil::isIpv4Address(info.ip) || ips.contains(info.ip))
            continue;
        ips.append(info.ip);
        kept.append(info);
    }
    serverPaths = ips;
    return kept;
}

void MzDevConnectDialog::commit(MzDeviceInfoItem *confirmedRow)
{
    // The confirm button takes no focus, so an address typed into a row has not been confirmed by
    // leaving its field; what each open field shows is confirmed here as Return would.
    for (int i = 0; i < ui.listWidget->count(); ++i) {
        auto *row = qobject_cast<MzDeviceInfoItem *>(ui.listWidget->itemWidget(ui.listWidget->item(i)));
        if (row && row != confirmedRow)
            row->confirmOpenEdit();
    }
    deviceInfos = collectDeviceInfos();
    saveServerPaths();
    accept();
    MzDeviceStatusManager::instance()->updateDeviceInfos(serverPaths);
}

void MzDevConnectDialog::saveServerPaths()
{
    QSettings settings(QStringLiteral("./config.ini"), QSettings::IniFormat);
    settings.setValue(QStringLiteral("config/serverPaths"), serverPaths);
    settings.sync();
}

void MzDevConnectDialog::loadNetworkInterfaces()
{
    networkInterfaces.clear();
    QStringList macs;
    for (const QNetworkInterface &nic : MzUtil::getNetworkInterfaces()) {
        MzNetworkInterfaceInfo info;
        info.mac = nic.hardwareAddress().simplified();
        info.name = nic.name();
        info.humanReadableName = nic.humanReadableName().simplified();
        if (info.mac.isEmpty() || info.name.isEmpty() || info.humanReadableName.isEmpty())
            continue;
        for (const QNetworkAddressEntry &entry : nic.addressEntries()) {
            if (entry.ip().protocol() == QAbstractSocket::IPv4Protocol) {
                info.ipv4 = entry.ip().toString().simplified();
                break;
            }
        }
        networkInterfaces.append(info);
        macs.append(info.mac);
    }
    const QMap<QString, QString> drivers = MzUtil::getNetworkInterfaceDriverName(macs);
    for (MzNetworkInterfaceInfo &info : networkInterfaces) {
        if (drivers.contains(info.mac))
            info.driverName = drivers.value(info.mac);
    }
}

void MzDevConnectDialog::fillNetworkInterfaceCombo()
{
    for (int i = 0; i < networkInterfaces.size(); ++i) {
        const MzNetworkInterfaceInfo &info = networkInterfaces.at(i);
        ui.comboBox_Network->insertItem(i, info.humanReadableName);
        QString shown = info.humanReadableName;
        bool marked = false;
        if (!info.driverName.isEmpty()) {
            ui.comboBox_Network->setItemData(
                i, QStringLiteral("%1:%2").arg(QStringLiteral("驱动名称"), info.driverName), Qt::ToolTipRole);
            if (info.driverName.startsWith(QStringLiteral("ASIX"))) {
                shown = QStringLiteral("%1(%2)").arg(info.humanReadableName, QStringLiteral("推荐"));
                ui.comboBox_Network->setCurrentIndex(i);
                marked = true;
            }
        }
        if (!info.ipv4.isEmpty() && !marked)
            shown += QStringLiteral("(%1)").arg(info.ipv4);
        ui.comboBox_Network->setItemText(i, shown);
        ui.comboBox_Network->setItemData(i, info.name, kInterfaceNameRole);
    }
}

void MzDevConnectDialog::setNetworkInterfaceAddress()
{
    const QString adapter = ui.comboBox_Network->currentData(kInterfaceNameRole).toString();
    const QString address = ui.line_NetIp->text().simplified();
    // Only a whole address reaches the adapter tool, not one still being typed ("192.168.1.").
    if (!MzUtil::isIpv4Address(address)) {
        showWarning(QStringLiteral("IP不合法，请检查IP设置"));
        return;
    }
    collectDeviceInfos();
    if (serverPaths.size() == 1 && !isSameSubnet(serverPaths.first(), address)) {
        showWarning(QStringLiteral("网卡IP与设备IP不在同一网段"));
        return;
    }
    const QStringList parts = address.split(QLatin1Char('.'));
    const QString gateway = QStringLiteral("%1.%2.%3.254").arg(parts.at(0), parts.at(1), parts.at(2));
    const bool ok = MzUtil::setNetworkInterfaceIpAddress(adapter, address, kSubnetMask, gateway);
    if (ok)
        showWarning(QStringLiteral("设置成功"),
                    QStringLiteral("border-image: url(:/connect/Resources/connectpage/提示-完成.png);"));
    else
        showWarning(QStringLiteral("设置失败"));
    accept();
}

bool MzDevConnectDialog::isSameSubnet(const QString &first, const QString &second) const
{
    // QHostAddress gives 0 for a text that is no IPv4 address.
    const quint32 mask = QHostAddress(kSubnetMask).toIPv4Address();
    return (mask & QHostAddress(first).toIPv4Address()) == (mask & QHostAddress(second).toIPv4Address());
}

void MzDevConnectDialog::showWarning(const QString &text, const QString &iconStyle)
{
    MyMessageBox box(this);
    box.setWarnMessage(text);
    if (!iconStyle.isEmpty())
        box.setWarnIconStyle(iconStyle);
    box.exec();
}

void MzDevConnectDialog::mousePressEvent(QMouseEvent *event)
{
    MzTitleDrag::press(this, event, dragPosition);
    QDialog::mousePressEvent(event);
}

void MzDevConnectDialog::mouseReleaseEvent(QMouseEvent *event)
{
    QDialog::mouseReleaseEvent(event);
}

void MzDevConnectDialog::mouseMoveEvent(QMouseEvent *event)
{
    MzTitleDrag::move(this, event, dragPosition, kTitleHeight);
    QDialog::mouseMoveEvent(event);
}
