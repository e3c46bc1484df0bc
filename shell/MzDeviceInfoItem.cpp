#include "MzDeviceInfoItem.h"

#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QtConcurrent>

#include "MyMessageBox.h"
#include "MzDeviceProbe.h"
#include "MzNetworkManager.h"
#include "MzUtil.h"

namespace {

QString statusStyle(bool connected)
{
    return connected ? QStringLiteral("border-image: url(:/connect/Resources/connectpage/设备已连接.png);")
                     : QStringLiteral("border-image: url(:/connect/Resources/connectpage/设备未连接.png);");
}

} // namespace

MzDeviceInfoItem::MzDeviceInfoItem(QWidget *parent) : QWidget(parent)
{
    ui.setupUi(this);
    // The facade belongs to the GUI thread; make sure a probe on the pool is not the first to ask for it.
    MzNetworkManager::instance();
    initUi();
    initConnect();
}

MzDeviceInfoItem::~MzDeviceInfoItem()
{
    probeWatcher.cancel();
}

void MzDeviceInfoItem::initUi()
{
    static const QRegularExpression typing(QStringLiteral(
        "^((25[0-5]|2[0-4][0-9]|[01]?[0-9][0-9]?)\\.){0,3}(25[0-5]|2[0-4][0-9]|[01]?[0-9][0-9]?){0,1}$"));
    ui.lineEdit_ip->setValidator(new QRegularExpressionValidator(typing, ui.lineEdit_ip));
    ui.lineEdit_ip->setContextMenuPolicy(Qt::NoContextMenu);
    ui.btn_edit->setFocusPolicy(Qt::NoFocus);
    ui.btn_del->setFocusPolicy(Qt::NoFocus);
}

void MzDeviceInfoItem::initConnect()
{
    connect(ui.btn_del, &QPushButton::clicked, this, [this] { emit sig_deleteDeviceItem(listWidgetItem); });
    connect(ui.btn_edit, &QPushButton::clicked, this, [this] { enterEditMode(deviceInfo.ip); });
    connect(ui.lineEdit_ip, &QLineEdit::editingFinished, this, &MzDeviceInfoItem::confirmEdit);
    connect(ui.lineEdit_ip, &QLineEdit::returnPressed, this, [this] {
        confirmEdit();
        emit sig_keyEnterPress();
    });
    connect(&probeWatcher, &QFutureWatcher<MzDeviceInfo>::finished, this, [this] {
        if (probeWatcher.isCanceled())
            return;
        // A result that arrives while the address is being edited must not end the edit.
        const bool editing = !ui.widget_4->isHidden();
        deviceInfo = probeWatcher.result();
        updateView();
        if (editing) {
            ui.widget_4->show();
            ui.widget_5->hide();
        }
    });
}

void MzDeviceInfoItem::setListWidgetItem(QListWidgetItem *item)
{
    listWidgetItem = item;
}

void MzDeviceInfoItem::setOtherDeviceInfos(QList<MzDeviceInfo> infos)
{
    otherDeviceInfos = infos;
}

void MzDeviceInfoItem::setDeviceInfo(MzDeviceInfo info, bool editMode)
{
    deviceInfo = info;
    updateView();
    if (editMode)
        enterEditMode(deviceInfo.ip);
    else
        probeDevice();
}

MzDeviceInfo MzDeviceInfoItem::getDeviceInfo() const
{
    return deviceInfo;
}

void MzDeviceInfoItem::setDeleteButtonVisible(bool visible)
{
    ui.btn_del->setVisible(visible);
}

void MzDeviceInfoItem::confirmOpenEdit()
{
    if (!ui.widget_4->isHidden())
        confirmEdit();
}

void MzDeviceInfoItem::updateView()
{
    ui.widget_4->hide();
    ui.widget_5->show();
    ui.label_devName->setText(QStringLiteral("%1-%2").arg(QStringLiteral("设备"), deviceInfo.ip));
    ui.label_status->setStyleSheet(statusStyle(deviceInfo.isConnect));
    ui.label_ver->setText(QStringLiteral("%1 %2").arg(QStringLiteral("版本"), deviceInfo.versionText));
    ui.label_ver->setVisible(deviceInfo.isConnect && !deviceInfo.versionText.simplified().isEmpty());
}

void MzDeviceInfoItem::enterEditMode(const QString &ip)
{
    confirmedInFocus = false;
    ui.lineEdit_ip->setText(ip);
    ui.lineEdit_ip->selectAll();
    ui.widget_4->show();
    ui.widget_5->hide();
    ui.btn_edit->hide();
    ui.lineEdit_ip->setFocus();
}

void MzDeviceInfoItem::confirmEdit()
{
    // After a confirmation asked for in the field, losing the focus (to a message box, or when the
    // dialog closes) does not confirm again.
    if (ui.lineEdit_ip->hasFocus())
        confirmedInFocus = true;
    else if (confirmedInFocus)
        return;

    const QString text = ui.lineEdit_ip->text();
    const QStringList parts = text.split(QLatin1Char('.'), Qt::KeepEmptyParts);
    if (parts.size() != 4 || parts.at(3).isEmpty() || !MzUtil::isIpv4Address(text)) {
        showWarning(QStringLiteral("IP不合法，请检查IP设置"));
        return;
    }
    for (const MzDeviceInfo &other : otherDeviceInfos) {
        if (other.ip == text) {
            showWarning(QStringLiteral("当前设备IP重复"));
            return;
        }
    }
    if (text != deviceInfo.ip) {
        deviceInfo.ip = text;
        deviceInfo.versionText = QString();
        deviceInfo.isConnect = false;
        deviceInfo.deviceType = -1;
        updateView();
        probeDevice();
    }
    ui.widget_4->hide();
    ui.widget_5->show();
    ui.btn_edit->show();
}

void MzDeviceInfoItem::probeDevice()
{
    // The result of a probe still running is never applied.
    probeWatcher.cancel();
    probeWatcher.setFuture(QtConcurrent::run(MzDeviceProbe::probe, deviceInfo));
}

void MzDeviceInfoItem::showWarning(const QString &text)
{
    MyMessageBox box(this);
    box.setWarnMessage(text);
    box.exec();
}
