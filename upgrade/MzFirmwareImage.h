#pragma once

#include <QString>

#include "MzDeviceInfo.h"

// One family's firmware image as the update manifest offers it.
struct MzFirmwareImage
{
    // The family the image is built for (MzDeviceType).
    int deviceType = MzDeviceTypeUnknown;
    QString version;
    QString url;
    // Hex SHA-256 digest the downloaded file must have.
    QString sha256;
};
