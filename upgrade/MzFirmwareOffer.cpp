#include "MzFirmwareOffer.h"

#include <QRegularExpression>
#include <QVector>

int MzFirmwareOffer::offerFor(const MzDeviceInfo &device, const MzFirmwareImage &image)
{
    if (!device.isConnect)
        return NotConnected;
    if (device.deviceType == MzDeviceTypeUnknown)
        return UnknownFamily;
    const QVersionNumber current = toVersionNumber(device.version);
    if (current.isNull())
        return VersionUnreadable;
    const QVersionNumber offered = toVersionNumber(image.version);
    if (!sameFamily(device.deviceType, image.deviceType) || image.url.isEmpty() || offered.isNull())
        return NoImage;
    return QVersionNumber::compare(offered, current) > 0 ? Newer : Current;
}

QString MzFirmwareOffer::offerText(int kind, const MzFirmwareImage &image)
{
    switch (kind) {
    case NotConnected:
        return QStringLiteral("设备未连接");
    case UnknownFamily:
        return QStringLiteral("设备型号未知，无法升级");
    case VersionUnreadable:
        return QStringLiteral("无法读取固件版本，无法升级");
    case NoImage:
        return QStringLiteral("暂无该型号的固件");
    case Current:
        return QStringLiteral("当前已是最新版本");
    case Newer:
        return QStringLiteral("可升级至 %1").arg(image.version);
    default:
        return QString();
    }
}

QList<MzFirmwareImage> MzFirmwareOffer::imagesFromManifest(const OTAVersionInfo &info)
{
    auto image = [](int deviceType, const QString &version, const QString &url, const QString &sha256) {
        MzFirmwareImage i;
        i.deviceType = deviceType;
        i.version = version;
        // A manifest without a file name still gives the base with a slash: that is no image.
        i.url = url.endsWith(QLatin1Char('/')) ? QString() : url;
        i.sha256 = sha256;
        return i;
    };
    return {image(MzDeviceTypeRK3588, info.rk3588_version_v2, info.rk3588_downloadUrl_v2, info.rk3588_sha256_v2),
            image(MzDeviceType3531, info.device_version, info.device_downloadUrl, info.device_sha256)};
}

bool MzFirmwareOffer::sameFamily(int deviceType, int otherType)
{
    if (deviceType == MzDeviceTypeUnknown || otherType == MzDeviceTypeUnknown)
        return false;
    return (deviceType == MzDeviceType3531) == (otherType == MzDeviceType3531);
}

QString MzFirmwareOffer::familyName(int deviceType)
{
    if (deviceType == MzDeviceTypeUnknown)
        return QStringLiteral("未知");
    return deviceType == MzDeviceType3531 ? QStringLiteral("3531") : QStringLiteral("RK3588");
}

QString MzFirmwareOffer::parseFirmwareVersion(const QString &text, int deviceType)
{
    const QRegularExpression pattern(deviceType != MzDeviceType3531 ? QStringLiteral("Version: RK3588-(.*)\\(.*\\)")
                                                                    : QStringLiteral("# Version:(.*)-v200-noserver"));
    const QRegularExpressionMatch match = pattern.match(text);
    return match.hasMatch() ? match.captured(1) : QString();
}

QVersionNumber MzFirmwareOffer::toVersionNumber(const QString &text)
{
    QVector<int> numbers;
    for (const QString &part : text.split(QLatin1Char('.'))) {
        bool ok = false;
        const int n = part.toInt(&ok, 10);
        if (ok)
            numbers.append(n);
    }
    if (numbers.isEmpty())
        return QVersionNumber();
    return QVersionNumber(numbers.value(0), numbers.value(1, 0), numbers.value(2, 0));
}

QString MzFirmwareOffer::shownVersion(const QString &versionText)
{
    QString text = versionText;
    text.remove(QStringLiteral("Version:"));
    return QStringLiteral("固件版本：%1").arg(text);
}
