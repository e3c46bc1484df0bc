#include "MyMenuWidget.h"
#include "ui_MyMenuWidget.h"

#include <QSettings>

#include "MzDeviceDefaults.h"

MyMenuWidget::MyMenuWidget(QWidget *parent) : QWidget(parent), ui(new Ui::MyMenuWidgetClass)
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
    for (QPushButton *button : {ui->pBtn_SoftWare, ui->pBtn_FirmWare, ui->pBtn_ComSet, ui->pBtn_About})
        connect(button, &QPushButton::clicked, this, &QWidget::close);
}

void MyMenuWidget::slotDevConnect()
{
    QSettings settings(QStringLiteral("./config.ini"), QSettings::IniFormat);
    QStringList ips = settings.value(QStringLiteral("config/serverPaths")).toStringList();
    if (ips.isEmpty()) {
        ips = QStringList{MzDeviceDefaults::deviceAddress()};
        settings.setValue(QStringLiteral("config/serverPaths"), ips);
    }
    QList<MzDeviceInfo> list;
    for (const QString &ip : ips) {
        MzDeviceInfo info;
        info.ip = ip;
        list.append(info);
    }
    {
        std::lock_guard<std::mutex> lock(mutex);
        deviceList = list;
    }
    close();
}

void MyMenuWidget::leaveEvent(QEvent *event)
{
    close();
    QWidget::leaveEvent(event);
}
