#include "NetworkAdapters.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>

#include "CommandRunner.h"

namespace platform {

namespace {

QMutex g_rootMutex;
QString g_sysfsRoot = QStringLiteral("/sys");

QString sysfsRoot()
{
    QMutexLocker lock(&g_rootMutex);
    return g_sysfsRoot;
}

QString readTrimmed(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll()).simplified();
}

// USB adapters name their manufacturer and product one level above the interface's device.
QString productName(const QString &deviceDir)
{
    const QString parent = QFileInfo(deviceDir).canonicalFilePath() + QStringLiteral("/..");
    const QString manufacturer = readTrimmed(parent + QStringLiteral("/manufacturer"));
    const QString product = readTrimmed(parent + QStringLiteral("/product"));
    if (!product.isEmpty())
        return manufacturer.isEmpty() ? product : manufacturer + QLatin1Char(' ') + product;
    const QFileInfo driver(deviceDir + QStringLiteral("/driver"));
    return driver.exists() ? QFileInfo(driver.canonicalFilePath()).fileName() : QString();
}

} // namespace

QString NetworkAdapters::driverListing()
{
    const QString netDir = sysfsRoot() + QStringLiteral("/class/net");
    QStringList lines;
    const QStringList names = QDir(netDir).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::System, QDir::Name);
    for (const QString &name : names) {
        const QString ifDir = netDir + QLatin1Char('/') + name;
        const QString mac = readTrimmed(ifDir + QStringLiteral("/address")).toUpper();
        const QString product = productName(ifDir + QStringLiteral("/device"));
        if (mac.isEmpty() || product.isEmpty())
            continue;
        lines << mac + QStringLiteral("  ") + product;
    }
    return lines.join(QLatin1Char('\n'));
}

bool NetworkAdapters::setStaticAddress(const QString &interfaceName, const QString &address, int prefixLength,
                                       const QString &gateway, int timeoutMs)
{
    const QString ip = QStringLiteral("ip");
    const QString cidr = address + QLatin1Char('/') + QString::number(prefixLength);
    const QList<QStringList> steps = {
        {QStringLiteral("-4"), QStringLiteral("addr"), QStringLiteral("flush"), QStringLiteral("dev"), interfaceName},
        {QStringLiteral("-4"), QStringLiteral("addr"), QStringLiteral("add"), cidr, QStringLiteral("dev"),
         interfaceName},
        {QStringLiteral("-4"), QStringLiteral("route"), QStringLiteral("replace"), QStringLiteral("default"),
         QStringLiteral("via"), gateway, QStringLiteral("dev"), interfaceName},
    };
    for (const QStringList &arguments : steps) {
        if (!CommandRunner::run(ip, arguments, timeoutMs).succeeded())
            return false;
    }
    return true;
}

void NetworkAdapters::setSysfsRoot(const QString &root)
{
    QMutexLocker lock(&g_rootMutex);
    g_sysfsRoot = root.isEmpty() ? QStringLiteral("/sys") : root;
}

} // namespace platform
