#pragma once

#include <QString>
#include <QStringList>

namespace platform {

// Stand-ins for the Windows adapter tools.
class NetworkAdapters
{
public:
    // One line per adapter that has a hardware address: the MAC (upper case, colon separated),
    // blanks, then the adapter's product name as "manufacturer product" for USB adapters, else
    // its driver's name. The same shape the Windows adapter listing gives.
    static QString driverListing();

    // Gives an interface a static IPv4 address in place of the ones it has, with a default route
    // through the gateway that never displaces the machine's own: the new address goes in before
    // the old ones are removed, and the gateway's route only adds one behind every existing
    // default. All steps together take at most timeoutMs; false, with the failing step in *error,
    // when one fails (the adapter then keeps the addresses it had, the new one perhaps besides).
    // Every value reaches the tool as its own argument; the caller validates them first.
    static bool setStaticAddress(const QString &interfaceName, const QString &address, int prefixLength,
                                 const QString &gateway, int timeoutMs, QString *error = nullptr);

    // Root of the sysfs tree that is read; tests point it at a folder of their own.
    static void setSysfsRoot(const QString &root);
};

} // namespace platform
