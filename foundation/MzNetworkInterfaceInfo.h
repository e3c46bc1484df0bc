#pragma once

#include <QString>

// One physical network adapter of this PC.
struct MzNetworkInterfaceInfo
{
    QString mac;
    QString driverName;
    QString name;
    QString humanReadableName;
    QString ipv4;
};
