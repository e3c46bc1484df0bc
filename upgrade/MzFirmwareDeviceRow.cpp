#include "MzFirmwareDeviceRow.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QProgressBar>

#include "MzFirmwareOffer.h"

namespace {

QString textStyle(int pixelSize, const char *color)
{
    return QStringLiteral("font-family:\"MiSans Normal\";font-size:%1px;color:%2;")
        .arg(pixelSize)
        .arg(QLatin1String(color));
}

} // namespace

MzFirmwareDeviceRow::MzFirmwareDeviceRow(const MzDeviceInfo &device, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("widget_device"));
    setFixedHeight(48);
    auto *layout = new QGridLayout(this);
    layout->setContentsMargins(0, 2, 0, 2);
    layout->setHorizontalSpacing(10);
    layout->setVerticalSpacing(2);

    m_choose = new QCheckBox(this);
    m_choose->setObjectName(QStringLiteral("checkBox_device"));
    m_choose->setFocusPolicy(Qt::NoFocus);
    m_choose->setStyleSheet(textStyle(14, "#010101"));
    m_family = new QLabel(this);
    m_family->setObjectName(QStringLiteral("label_family"));
    m_family->setFixedWidth(64);
    m_family->setAlignment(Qt::AlignCenter);
    m_family->setStyleSheet(QStringLiteral("font-family:\"MiSans Normal\";font-size:12px;color:#0072ff;"
                                           "border:1px solid #0072ff;border-radius:4px;"));
    m_version = new QLabel(this);
    m_version->setObjectName(QStringLiteral("label_deviceVersion"));
    m_version->setStyleSheet(textStyle(13, "rgba(1,1,1,0.8)"));
    m_state = new QLabel(this);
    m_state->setObjectName(QStringLiteral("label_deviceState"));
    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QStringLiteral("progressBar_device"));
    m_progress->setRange(0, 100);
    m_progress->setTextVisible(false);
    m_progress->setFixedSize(90, 8);
    m_progress->setStyleSheet(QStringLiteral("QProgressBar{background:#cbdde9;border:none;border-radius:4px;}"
                                             "QProgressBar::chunk{border-radius:4px;background:qlineargradient("
                                             "x1:0,y1:0,x2:1,y2:0,stop:0 #01FAFF,stop:1 #26B4FF);}"));
    m_progress->hide();

    layout->addWidget(m_choose, 0, 0);
    layout->addWidget(m_family, 0, 1);
    layout->addWidget(m_version, 0, 2);
    layout->addWidget(m_state, 1, 0, 1, 3);
    layout->addWidget(m_progress, 1, 2, Qt::AlignRight | Qt::AlignVCenter);
    layout->setColumnStretch(2, 1);

    connect(m_choose, &QCheckBox::toggled, this, &MzFirmwareDeviceRow::chosenChanged);
    setDevice(device);
    setOffer(false);
    setState(QStringLiteral("正在获取设备信息..."));
}

void MzFirmwareDeviceRow::setDevice(const MzDeviceInfo &device)
{
    m_device = device;
    m_choose->setText(device.ip.isEmpty() ? QStringLiteral("设备") : QStringLiteral("设备 %1").arg(device.ip));
    m_family->setText(MzFirmwareOffer::familyName(device.deviceType));
    m_family->setVisible(device.deviceType != MzDeviceTypeUnknown);
    setVersionText(device.versionText);
}

void MzFirmwareDeviceRow::setOffer(bool offered)
{
    m_offered = offered;
    m_choose->setEnabled(offered);
    m_choose->setChecked(offered);
}

bool MzFirmwareDeviceRow::isChosen() const
{
    return m_offered && m_choose->isChecked();
}

void MzFirmwareDeviceRow::setChoosable(bool choosable)
{
    m_choose->setEnabled(choosable && m_offered);
}

void MzFirmwareDeviceRow::setVersionText(const QString &versionText)
{
    m_version->setText(versionText.isEmpty() ? QString() : MzFirmwareOffer::shownVersion(versionText));
}

void MzFirmwareDeviceRow::setState(const QString &text, bool failure, int percent)
{
    m_state->setText(text);
    m_state->setStyleSheet(textStyle(13, failure ? "#d73b3b" : "#0072ff"));
    m_progress->setVisible(percent >= 0);
    if (percent >= 0)
        m_progress->setValue(percent);
}

QString MzFirmwareDeviceRow::stateText() const
{
    return m_state->text();
}
