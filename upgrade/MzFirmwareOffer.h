#pragma once

#include <QList>
#include <QString>
#include <QVersionNumber>

#include "MzDeviceInfo.h"
#include "MzFirmwareImage.h"
#include "OTAVersionInfo.h"

// Whether a device is offered its family's firmware image, and how its version texts read.
class MzFirmwareOffer
{
public:
    enum Kind
    {
        NotConnected,
        UnknownFamily,
        VersionUnreadable,
        NoImage,
        Current,
        Newer,
    };

    // Only the image of the device's own family, and only over a version that could be read.
    static int offerFor(const MzDeviceInfo &device, const MzFirmwareImage &image);
    static QString offerText(int kind, const MzFirmwareImage &image);

    // Each family's line of the manifest: RK3588 the "RK3588_" keys, 3531 the "device_" keys.
    static QList<MzFirmwareImage> imagesFromManifest(const OTAVersionInfo &info);

    static bool sameFamily(int deviceType, int otherType);
    static QString familyName(int deviceType);

    // The version in a device's version text: "Version: RK3588-(.*)\(.*\)" for the RK3588 family,
    // "# Version:(.*)-v200-noserver" for the 3531 family; "" when the text does not match.
    static QString parseFirmwareVersion(const QString &text, int deviceType);
    // The first three parts of a dotted version that are whole numbers; null when none is.
    static QVersionNumber toVersionNumber(const QString &text);
    // "固件版本：%1" with the version text less every "Version:".
    static QString shownVersion(const QString &versionText);
};
