/*
 * Reboots an address where nothing answers, reads the notice box from a timer while it is open,
 * and checks the countdown text and the named device.
 */
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>

#include <gtest/gtest.h>

#include "MyMessageBox.h"
#include "MzDeviceStatusManager.h"
#include "MzRebootNotice.h"

// The reboot notice counts down from 60 s and names a device that did not take the reboot.
TEST(RebootNotice, CountdownBoxNamesRefusedDevices)
{
    MzDeviceStatusManager::Options options;
    options.tickMs = 40;
    options.rebootCleanupMs = 100;
    MzDeviceStatusManager monitor(options);
    monitor.updateDeviceInfos({"127.81.0.7"}); // nothing listens there
    MzRebootNotice::install(&monitor);
    QSignalSpy answered(&monitor, &MzDeviceStatusManager::sigRebootAnswered);

    QString okText;
    QString message;
    QTimer poll;
    // The reboot call below returns after the box has closed, so its texts must be collected from
    // inside the box's own event loop.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto *box = qobject_cast<MyMessageBox *>(QApplication::activeModalWidget());
        if (!box)
            return;
        okText = box->findChild<QPushButton *>("btn_ok")->text();
        message = box->findChild<QLabel *>("label_msg")->text();
        // Clicking ends the box, so it waits for both the signal and the address; the texts copied
        // last then show the refused device.
        if (!answered.isEmpty() && message.contains("127.81.0.7"))
            box->findChild<QPushButton *>("btn_ok")->click();
    });
    poll.start(20);
    // Closes a box whose condition is not met within 20 s, so the test fails instead of hanging.
    QTimer::singleShot(20000, [] {
        if (QWidget *w = QApplication::activeModalWidget())
            w->close();
    });
    monitor.rebootAllDevices();
    EXPECT_TRUE(okText.startsWith("我知道了(")) << okText.toStdString();
    EXPECT_TRUE(message.startsWith("正在重启设备...")) << message.toStdString();
    EXPECT_TRUE(message.contains("127.81.0.7")) << message.toStdString();
    ASSERT_EQ(answered.size(), 1);
    EXPECT_EQ(answered.first().value(0).toStringList(), QStringList{"127.81.0.7"});
}
