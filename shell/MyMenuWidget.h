#pragma once

#include <QList>
#include <QWidget>

#include <mutex>

#include "MzDeviceInfo.h"
#include "ui_MyMenuWidget.h"

// The main window's drop-down menu: device connection, software and firmware upgrade, common
// settings and the about box. Hides itself when the mouse leaves it or an entry is chosen.
class MyMenuWidget : public QWidget
{
    Q_OBJECT
public:
    explicit MyMenuWidget(QWidget *parent = nullptr);

public slots:
    void slotDevConnect();

protected:
    void leaveEvent(QEvent *event) override;

private:
    void initConnect();

    Ui_MyMenuWidgetClass ui;
    std::mutex mutex;
    QList<MzDeviceInfo> deviceInfos;
};
