#pragma once

#include <QString>

// The device address a fresh installation is configured with, and the adapter address and gateway
// that put this PC into that device's network (same /24, last octets 20 and 254).
namespace MzDeviceDefaults {

inline QString deviceAddress()
{
    return QStringLiteral("192.168.1.100");
}

inline QString adapterAddress()
{
    return QStringLiteral("192.168.1.20");
}

inline QString gatewayAddress()
{
    return QStringLiteral("192.168.1.254");
}

} // namespace MzDeviceDefaults
