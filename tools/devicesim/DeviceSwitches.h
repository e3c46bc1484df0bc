#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <string>

// The settings and fault switches of one emulated device, set by "key=value" from the command line
// or the control service. Settings survive clearFaults(); faults do not.
class DeviceSwitches
{
public:
    explicit DeviceSwitches(bool rk3588);

    // Applies one switch; false with a reason for an unknown key or a bad value.
    bool apply(const QString &key, const QString &value, QString *error);
    void clearFaults();
    QJsonObject toJson() const;

    // A scope is "all", a port ("8003"), a path prefix ("/fileCompress/progress") or a comma list of those.
    static bool scopeMatches(const QString &scope, int port, const std::string &path);
    bool refuses(int port) const { return scopeMatches(refuse, port, std::string()); }

    // Settings.
    int maxLoad = 8;
    int queueLoad = 0;
    qint64 diskMB = 51200;
    QString firmwareVersion = QStringLiteral("1.0.8");
    int rebootDowntimeMs = 3000;
    double readRate = 0;
    int trickleIntervalMs = 1000;

    // Faults.
    QString refuse;
    QString hang;
    QString http500;
    QString badJson;
    QString endless;
    QString trickle;
    int stateCode = 0;
    QStringList videoIds;
    bool progress510 = false;
    QString uploadError;
    QString firmwareError;
    int slowUploadKiBps = 0;
    QString download;
    bool largerResult = false;
    bool halfResult = false;
    bool silentResult = false;
    bool tinyResult = false;
    bool otherResult = false;
    bool pictureLoadSet = false;
    int pictureLoad = 0;
    int pictureCode = 0;
    int pictureLoadCode = 0;
    QString pictureLoadData;
    int pictureProgressCode = 0;
    QStringList pictureStatus;
    bool pictureNumericId = false;
    QString pictureIdSuffix;
    QString pictureDownload;
    bool pictureTiny = false;
    bool pictureOther = false;
    QString nextVersion;
};
