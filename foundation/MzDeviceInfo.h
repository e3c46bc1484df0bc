#pragma once

#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>

// MzDeviceType: -1 unknown, 0 the 3531 family, any other value the RK3588 family.
enum MzDeviceType : int {
    MzDeviceTypeUnknown = -1,
    MzDeviceType3531 = 0,
    MzDeviceTypeRK3588 = 1,
};

// MzDeviceStateCode: the "errCode" of the last status reply.
enum MzDeviceStateCode : int {
    MzDeviceStateNone = -1,
    MzDeviceStateReady = 0,
    MzDeviceStateFault = 2,
    MzDeviceStateVideoFault = 4,
};

// One configured compression device as this PC knows it.
struct MzDeviceInfo
{
    QString ip;
    bool isConnect = false;
    int deviceType = MzDeviceTypeUnknown;
    int failCount = 0;
    QString versionText;
    QString version;
    int curload = 0;
    int maxload = 0;
    int freespace = 0;
    int uploadingTaskNum = 0;
    int errCode = MzDeviceStateNone;
    QStringList videoIds;
};

// One default record per address, only ip set: how the device lists are built from the configuration.
inline QList<MzDeviceInfo> deviceInfosForIps(const QStringList &ips)
{
    QList<MzDeviceInfo> list;
    for (const QString &ip : ips) {
        MzDeviceInfo info;
        info.ip = ip;
        list.append(info);
    }
    return list;
}

Q_DECLARE_METATYPE(MzDeviceInfo)
Q_DECLARE_METATYPE(QList<MzDeviceInfo>)
