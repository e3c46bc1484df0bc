#include "MzCommonSettingDialog.h"

#include <QSettings>
#include <QStyledItemDelegate>
#include <QTime>

#include "MzDeviceStatusManager.h"
#include "MzTitleDrag.h"

namespace {

const int kTitleHeight = 44;
const QString kStatusKey = QStringLiteral("appSet/regularRebootStatus");
const QString kTimeKey = QStringLiteral("appSet/regularRebootTime");

} // namespace

MzCommonSettingDialog::MzCommonSettingDialog(QWidget *parent) : MzFramelessDialog(parent)
{
    ui.setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);
    // The task bar and the window list show the title the strip shows, not the class name.
    setWindowTitle(ui.lab_Func->text());
    // The style sheet's 40 px items need a styled delegate in the drop-down lists.
    ui.combobox_hour->setItemDelegate(new QStyledItemDelegate(ui.combobox_hour));
    ui.combobox_min->setItemDelegate(new QStyledItemDelegate(ui.combobox_min));
    loadSetting();
    initConnect();
}

void MzCommonSettingDialog::loadSetting()
{
    QSettings settings(QStringLiteral("./config.ini"), QSettings::IniFormat);
    int status = settings.value(kStatusKey, -1).toInt();
    if (status < 0) {
        status = 0;
        settings.setValue(kStatusKey, status);
    }
    QString time = settings.value(kTimeKey, QString()).toString();
    if (time.isEmpty()) {
        time = QStringLiteral("00:00");
        settings.setValue(kTimeKey, time);
    }
    settings.sync();

    const QTime at = QTime::fromString(time, QStringLiteral("hh:mm"));
    if (at.isValid()) {
        // A minute off the 5-minute steps shows as the step below it (08:07 as 08:05).
        ui.combobox_hour->setCurrentIndex(at.hour() % 24);
        ui.combobox_min->setCurrentIndex((at.minute() / 5) % 12);
        ui.btn_reboot->setChecked(status == 1);
    }
    ui.btn_close->setFocusPolicy(Qt::NoFocus);
    ui.easyOkBtn->setFocusPolicy(Qt::NoFocus);
}

void MzCommonSettingDialog::initConnect()
{
    connect(ui.btn_close, &QPushButton::clicked, this, &QDialog::reject);
    connect(ui.easyOkBtn, &QPushButton::clicked, this, [this] {
        saveSetting();
        accept();
    });
}

void MzCommonSettingDialog::saveSetting()
{
    const QString time = QTime(ui.combobox_hour->currentIndex(), 5 * ui.combobox_min->currentIndex(), 0)
                             .toString(QStringLiteral("hh:mm"));
    const int status = ui.btn_reboot->isChecked() ? 1 : 0;
    QSettings settings(QStringLiteral("./config.ini"), QSettings::IniFormat);
    settings.setValue(kStatusKey, status);
    settings.setValue(kTimeKey, time);
    settings.sync();
    MzDeviceStatusManager::instance()->setRegularReboot(status, time);
}

void MzCommonSettingDialog::mousePressEvent(QMouseEvent *event)
{
    MzTitleDrag::press(this, event, dragPosition);
    QDialog::mousePressEvent(event);
}

void MzCommonSettingDialog::mouseReleaseEvent(QMouseEvent *event)
{
    QDialog::mouseReleaseEvent(event);
}

void MzCommonSettingDialog::mouseMoveEvent(QMouseEvent *event)
{
    MzTitleDrag::move(this, event, dragPosition, kTitleHeight);
    QDialog::mouseMoveEvent(event);
}
