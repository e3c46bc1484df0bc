/*
 * Gives the monitor a handler that shows its reboot notice and returns only when the box is
 * closed. While the box is open, the monitor's answers can still change its text.
 */
#include "MzRebootNotice.h"

#include <QPointer>

#include "MyMessageBox.h"
#include "MzDeviceStatusManager.h"

void MzRebootNotice::install(MzDeviceStatusManager *monitor)
{
    monitor->setRebootNoticeHandler([monitor](const QString &message) {
        MyMessageBox box(nullptr);
        box.setWarnMessage(message);
        box.setOkButton(QStringLiteral("我知道了"), true, 60, 120);
        QPointer<MyMessageBox> guard(&box);
        // Starts from the original message each time, so repeated answers do not pile up. The
        // connection lasts only while the box is open.
        const QMetaObject::Connection answered = QObject::connect(
            monitor, &MzDeviceStatusManager::sigRebootAnswered, &box, [guard, message](const QStringList &refused) {
                if (guard && !refused.isEmpty())
                    guard->setWarnMessage(message + QStringLiteral("\n重启失败的设备：") +
                                          refused.join(QStringLiteral("、")));
            });
        box.exec();
        QObject::disconnect(answered);
    });
}
