#include "NetworkAdapters.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>

#include <algorithm>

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

namespace {

// Metric of the route added through the adapter's gateway when the machine has no default route.
constexpr qint64 kGatewayMetric = 1024;

// The tool's JSON listing (ip -j): an array of objects; empty when the output is not one.
QJsonArray jsonListing(const CommandResult &result)
{
    return QJsonDocument::fromJson(result.output).array();
}

class IpSteps
{
public:
    IpSteps(int timeoutMs, QString *error) : m_deadline(timeoutMs), m_error(error) {}

    bool run(const QStringList &arguments, CommandResult *result = nullptr)
    {
        const qint64 left = m_deadline.remainingTime();
        CommandResult done;
        if (left > 0)
            done = CommandRunner::run(QStringLiteral("ip"), arguments, static_cast<int>(left));
        if (!done.succeeded()) {
            if (m_error) {
                *m_error = QStringLiteral("ip %1: %2")
                               .arg(arguments.join(QLatin1Char(' ')),
                                    left <= 0        ? QStringLiteral("no time left")
                                    : !done.started  ? QStringLiteral("not started")
                                    : !done.finished ? QStringLiteral("timed out")
                                                     : QStringLiteral("exit code %1 %2")
                                                           .arg(done.exitCode)
                                                           .arg(QString::fromLocal8Bit(done.output).simplified()));
            }
            return false;
        }
        if (result)
            *result = done;
        return true;
    }

private:
    QDeadlineTimer m_deadline;
    QString *m_error;
};

} // namespace

bool NetworkAdapters::setStaticAddress(const QString &interfaceName, const QString &address, int prefixLength,
                                       const QString &gateway, int timeoutMs, QString *error)
{
    IpSteps ip(timeoutMs, error);
    const QString dev = QStringLiteral("dev");
    const QString cidr = address + QLatin1Char('/') + QString::number(prefixLength);

    CommandResult listing;
    if (!ip.run({QStringLiteral("-j"), QStringLiteral("-4"), QStringLiteral("addr"), QStringLiteral("show"), dev,
                 interfaceName},
                &listing))
        return false;
    QStringList oldAddresses;
    bool present = false;
    for (const QJsonValue &link : jsonListing(listing)) {
        for (const QJsonValue &entry : link.toObject().value(QStringLiteral("addr_info")).toArray()) {
            const QJsonObject info = entry.toObject();
            if (info.value(QStringLiteral("family")).toString() != QLatin1String("inet"))
                continue;
            const QString old = info.value(QStringLiteral("local")).toString() + QLatin1Char('/') +
                                QString::number(info.value(QStringLiteral("prefixlen")).toInt());
            if (old == cidr)
                present = true;
            else
                oldAddresses << old;
        }
    }

    // The new address first: a failure from here on leaves the adapter reachable as before.
    if (!present && !ip.run({QStringLiteral("-4"), QStringLiteral("addr"), QStringLiteral("add"), cidr, dev,
                             interfaceName}))
        return false;
    for (const QString &old : oldAddresses) {
        if (!ip.run({QStringLiteral("-4"), QStringLiteral("addr"), QStringLiteral("del"), old, dev, interfaceName}))
            return false;
    }

    CommandResult routes;
    if (!ip.run({QStringLiteral("-j"), QStringLiteral("-4"), QStringLiteral("route"), QStringLiteral("show"),
                 QStringLiteral("default")},
                &routes))
        return false;
    qint64 metric = kGatewayMetric;
    for (const QJsonValue &value : jsonListing(routes)) {
        const QJsonObject route = value.toObject();
        if (route.value(QStringLiteral("gateway")).toString() == gateway &&
            route.value(QStringLiteral("dev")).toString() == interfaceName)
            return true;
        metric = std::max(metric, static_cast<qint64>(route.value(QStringLiteral("metric")).toDouble()) + 1);
    }
    return ip.run({QStringLiteral("-4"), QStringLiteral("route"), QStringLiteral("add"), QStringLiteral("default"),
                   QStringLiteral("via"), gateway, dev, interfaceName, QStringLiteral("metric"),
                   QString::number(metric)});
}

void NetworkAdapters::setSysfsRoot(const QString &root)
{
    QMutexLocker lock(&g_rootMutex);
    g_sysfsRoot = root.isEmpty() ? QStringLiteral("/sys") : root;
}

} // namespace platform
