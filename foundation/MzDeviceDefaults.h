#pragma once

#include <QString>
#include <QStringList>

// The device address a fresh installation is configured with, and the adapter address and gateway
// that put this PC into a device's network (same /24, last octets 20 and 254).
namespace MzDeviceDefaults {

inline QString deviceAddress()
{
    return QStringLiteral("192.168.1.100");
}

inline QString addressInNetworkOf(const QString &deviceIp, int lastOctet)
{
    QStringList octets = deviceIp.split(QLatin1Char('.'));
    if (octets.size() != 4)
        return QString();
    octets[3] = QString::number(lastOctet);
    return octets.join(QLatin1Char('.'));
}

inline QString adapterAddressFor(const QString &deviceIp)
{
    return addressInNetworkOf(deviceIp, 20);
}

inline QString gatewayFor(const QString &deviceIp)
{
    return addressInNetworkOf(deviceIp, 254);
}

} // namespace MzDeviceDefaults
