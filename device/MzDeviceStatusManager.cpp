#include "MzDeviceStatusManager.h"

#include <QHostAddress>
#include <QNetworkInterface>
#include <QTimer>

#include <chrono>
#include <future>

#include "MzDeviceDefaults.h"
#include "MzLogger.h"
#include "MzNetworkManager.h"
#include "MzUtil.h"
#include "ThreadPool.h"

namespace {

bool sameNetwork(const QHostAddress &a, const QHostAddress &b)
{
    return (a.toIPv4Address() & 0xFFFFFF00u) == (b.toIPv4Address() & 0xFFFFFF00u);
}

} // namespace

MzDeviceStatusManager *MzDeviceStatusManager::instance()
{
    static MzDeviceStatusManager *const manager = new MzDeviceStatusManager(Options());
    return manager;
}

MzDeviceStatusManager::MzDeviceStatusManager(const Options &o) : QObject(nullptr), options(o)
{
    if (options.defaultDeviceIp.isEmpty())
        options.defaultDeviceIp = MzDeviceDefaults::deviceAddress();
    // The facade must live on this (the GUI) thread, not on a status query's short-lived thread.
    MzNetworkManager::instance();
    initRebootTimer();
    statusThread = std::thread(&MzDeviceStatusManager::statusThreadProc, this);
}

MzDeviceStatusManager::~MzDeviceStatusManager()
{
    stopThread = true;
    if (statusThread.joinable())
        statusThread.join();
    std::unique_lock<std::mutex> lock(jobMutex);
    jobsDone.wait(lock, [this] { return runningJobs == 0; });
}

template <class F>
void MzDeviceStatusManager::runJob(F job)
{
    {
        std::lock_guard<std::mutex> lock(jobMutex);
        ++runningJobs;
    }
    ThreadPool::instance()->enqueue([this, job]() mutable {
        job();
        std::lock_guard<std::mutex> lock(jobMutex);
        if (--runningJobs == 0)
            jobsDone.notify_all();
    });
}

void MzDeviceStatusManager::statusThreadProc()
{
    int tick = 0;
    while (!stopThread) {
        if (tick % 5 == 0) {
            tick = 0;
            pollOnce();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(options.tickMs));
        ++tick;
    }
}

void MzDeviceStatusManager::pollOnce()
{
    QStringList ips;
    {
        std::lock_guard<std::mutex> lock(deviceMutex);
        for (const MzDeviceInfo &info : deviceInfos) {
            if (!ips.contains(info.ip))
                ips.append(info.ip);
        }
    }

    const QList<MzDeviceInfo> results = queryDevicesStatus(ips);

    QStringList lostIps;
    QList<MzDeviceInfo> code2List;
    QList<MzDeviceInfo> code4List;
    QList<QPair<QString, bool>> merged;
    bool connected = false;
    int connectCount = 0;
    int totalCount = 0;
    {
        std::lock_guard<std::mutex> lock(deviceMutex);
        for (MzDeviceInfo &record : deviceInfos) {
            auto result = std::find_if(results.begin(), results.end(),
                                       [&](const MzDeviceInfo &r) { return r.ip == record.ip; });
            if (result == results.end())
                continue;
            record.isConnect = result->isConnect;
            if (result->isConnect) {
                record.deviceType = result->deviceType;
                record.failCount = 0;
            } else {
                ++record.failCount;
            }
            if (result->errCode != record.errCode) {
                record.errCode = result->errCode;
                if (record.errCode == MzDeviceStateFault)
                    code2List.append(*result);
                else if (record.errCode == MzDeviceStateVideoFault)
                    code4List.append(*result);
            }
            if (record.failCount > 3) {
                record.failCount = 0;
                lostIps.append(record.ip);
            }
            merged.append({record.ip, record.isConnect});
            if (record.isConnect) {
                connected = true;
                ++connectCount;
            }
        }
        totalCount = deviceInfos.size();
    }

    // The adapter set-up runs system tools; it decides under its own lock but never holds the
    // device list meanwhile.
    for (const auto &entry : merged) {
        if (totalCount == 1)
            autoSetNetworkInterface(entry.first, entry.second);
    }

    if (!code2List.isEmpty())
        emit sigDeviceException(code2List, MzDeviceStateFault);
    if (!code4List.isEmpty())
        emit sigDeviceException(code4List, MzDeviceStateVideoFault);

    if (lostIps.size() == ips.size()) {
        emit sigDeviceConnectFail(QString());
        logPrint(LOG_DEBUG, "[MzDeviceStatusManager] sigDeviceConnectFail All, %d", static_cast<int>(ips.size()));
    } else {
        for (const QString &ip : lostIps) {
            emit sigDeviceConnectFail(ip);
            logPrint(LOG_DEBUG, "[MzDeviceStatusManager] sigDeviceConnectFail %s", ip.toStdString().c_str());
        }
    }

    if (connected != isConnect) {
        isConnect = connected;
        emit sigDeviceStatusChanged(connected);
    }
    if (connectCount != lastConnectCount || totalCount != lastTotalCount) {
        lastConnectCount = connectCount;
        lastTotalCount = totalCount;
        emit sigDeviceDisconnectCount(connectCount, totalCount);
    }
}

QList<MzDeviceInfo> MzDeviceStatusManager::queryDevicesStatus(const QStringList &ips)
{
    std::vector<std::future<MzDeviceInfo>> queries;
    queries.reserve(ips.size());
    for (const QString &ip : ips) {
        queries.push_back(std::async(std::launch::async, [ip] {
            MzDeviceInfo info;
            info.ip = ip;
            info.isConnect = MzNetworkManager::instance()->getServerStatus(ip, 10048, info.deviceType, info.errCode,
                                                                           info.videoIds);
            return info;
        }));
    }
    QList<MzDeviceInfo> results;
    for (auto &query : queries)
        results.append(query.get());
    return results;
}

void MzDeviceStatusManager::refreshDeviceStatusAsync(const QStringList &ips)
{
    runJob([this, ips] {
        const QList<MzDeviceInfo> results = queryDevicesStatus(ips);
        int connectCount = 0;
        for (const MzDeviceInfo &info : results) {
            if (info.isConnect)
                ++connectCount;
        }
        isConnect = connectCount > 0;
        emit sigDeviceStatusChanged(connectCount > 0);
        emit sigDeviceDisconnectCount(connectCount, ips.size());
    });
}

void MzDeviceStatusManager::updateDeviceInfos(const QStringList &ips)
{
    const QStringList removed = getRemovedIps(ips);
    if (!removed.isEmpty()) {
        emit sigDeviceRemoved(removed);
        logPrint(LOG_DEBUG, "[MzDeviceStatusManager] sigDeviceRemoved %s", removed.join(',').toStdString().c_str());
    }
    logPrint(LOG_DEBUG, "[MzDeviceStatusManager] updateDeviceInfos %s", ips.join(',').toStdString().c_str());
    const QList<MzDeviceInfo> fresh = deviceInfosForIps(ips);
    {
        std::lock_guard<std::mutex> lock(deviceMutex);
        deviceInfos = fresh;
    }
    refreshDeviceStatusAsync(ips);
}

QList<MzDeviceInfo> MzDeviceStatusManager::getDeviceInfos()
{
    std::lock_guard<std::mutex> lock(deviceMutex);
    return deviceInfos;
}

QStringList MzDeviceStatusManager::getRemovedIps(const QStringList &ips)
{
    const QList<MzDeviceInfo> current = getDeviceInfos();
    QStringList removed;
    for (const MzDeviceInfo &info : current) {
        if (!ips.contains(info.ip))
            removed.append(info.ip);
    }
    return removed;
}

QList<MzDeviceStatusManager::Adapter> MzDeviceStatusManager::physicalAdapters() const
{
    if (options.listAdapters)
        return options.listAdapters();
    QList<Adapter> adapters;
    for (const QNetworkInterface &nic : MzUtil::getNetworkInterfaces()) {
        Adapter adapter;
        adapter.mac = nic.hardwareAddress().simplified();
        adapter.name = nic.name();
        adapter.humanReadableName = nic.humanReadableName();
        for (const QNetworkAddressEntry &entry : nic.addressEntries()) {
            if (entry.ip().protocol() == QAbstractSocket::IPv4Protocol)
                adapter.ipv4.append(entry.ip());
        }
        adapters.append(adapter);
    }
    return adapters;
}

// Puts the one ASIX adapter into the network of the lone, unreachable default device. The choice
// is made under interfaceMutex; the system tools run after it is released.
void MzDeviceStatusManager::autoSetNetworkInterface(const QString &ip, bool connected)
{
    const QString defaultIp = options.defaultDeviceIp;
    if (ip != defaultIp || connected)
        return;

    const QList<Adapter> adapters = physicalAdapters();
    QStringList newMacs;
    {
        std::lock_guard<std::mutex> lock(interfaceMutex);
        for (const Adapter &adapter : adapters) {
            if (adapter.mac.isEmpty() || adapter.name.isEmpty() || interfaceInfos.contains(adapter.mac))
                continue;
            MzNetworkInterfaceInfo info;
            info.mac = adapter.mac;
            info.name = adapter.name;
            info.humanReadableName = adapter.humanReadableName;
            interfaceInfos.insert(adapter.mac, info);
            newMacs.append(adapter.mac);
        }
    }
    if (!newMacs.isEmpty()) {
        const QMap<QString, QString> drivers = MzUtil::getNetworkInterfaceDriverName(newMacs);
        std::lock_guard<std::mutex> lock(interfaceMutex);
        for (auto it = drivers.constBegin(); it != drivers.constEnd(); ++it) {
            if (interfaceInfos.contains(it.key()))
                interfaceInfos[it.key()].driverName = it.value();
        }
    }

    MzNetworkInterfaceInfo chosen;
    {
        std::lock_guard<std::mutex> lock(interfaceMutex);
        int matches = 0;
        for (const MzNetworkInterfaceInfo &info : interfaceInfos) {
            if (info.driverName.startsWith(QStringLiteral("ASIX"))) {
                chosen = info;
                ++matches;
            }
        }
        if (matches != 1)
            return;
    }
    // The adapter may have been unplugged since it was first seen.
    const auto present = std::find_if(adapters.begin(), adapters.end(),
                                      [&](const Adapter &a) { return a.name == chosen.name; });
    if (present == adapters.end())
        return;
    const QHostAddress device(defaultIp);
    for (const QHostAddress &address : present->ipv4) {
        if (sameNetwork(address, device)) {
            logPrint(LOG_DEBUG, "[MzDeviceStatusManager] autoSetNetworkInterface same Broadcast net ip %s",
                     address.toString().toStdString().c_str());
            return;
        }
    }
    const bool ok = MzUtil::setNetworkInterfaceIpAddress(chosen.name, MzDeviceDefaults::adapterAddressFor(defaultIp),
                                                         QStringLiteral("255.255.255.0"),
                                                         MzDeviceDefaults::gatewayFor(defaultIp));
    logPrint(LOG_DEBUG, "[MzDeviceStatusManager] autoSetNetworkInterface ret %d, %s", ok ? 1 : 0,
             chosen.mac.toStdString().c_str());
}

void MzDeviceStatusManager::initRebootTimer()
{
    rebootTimer = new QTimer(this);
    rebootTimer->setSingleShot(true);
    rebootTimer->setTimerType(Qt::PreciseTimer);
    connect(rebootTimer, &QTimer::timeout, this, [this] {
        rebootAllDevices();
        setupDelayTask();
    });
}

QDateTime MzDeviceStatusManager::currentTime() const
{
    return options.now ? options.now() : QDateTime::currentDateTime();
}

void MzDeviceStatusManager::setRegularReboot(int status, const QString &time)
{
    if (status == regularRebootStatus && time == regularRebootTime)
        return;
    regularRebootStatus = status;
    regularRebootTime = time;
    setupDelayTask();
}

void MzDeviceStatusManager::setupDelayTask()
{
    rebootTimer->stop();
    const QTime at = QTime::fromString(regularRebootTime, QStringLiteral("hh:mm"));
    if (!at.isValid() || regularRebootStatus == 0)
        return;
    const QDateTime now = currentTime();
    QDateTime target = QDateTime(now.date(), QTime(0, 0)).addSecs(at.msecsSinceStartOfDay() / 1000);
    if (now >= target)
        target = target.addDays(1);
    int delay = static_cast<int>(now.msecsTo(target));
    logPrint(LOG_DEBUG, "[MzDeviceStatusManager] setupDelayTask %d", delay);
    if (delay <= 0)
        delay = 86400000;
    lastRebootDelay = delay;
    rebootTimer->start(delay);
}

bool MzDeviceStatusManager::isRebootArmed() const
{
    return rebootTimer->isActive();
}

int MzDeviceStatusManager::rebootDelayMs() const
{
    return lastRebootDelay;
}

void MzDeviceStatusManager::setRebootNoticeHandler(std::function<void(const QString &)> handler)
{
    rebootNotice = std::move(handler);
}

void MzDeviceStatusManager::rebootAllDevices()
{
    if (isRebooting)
        return;
    isRebooting = true;

    // Each device gets its own family's reboot request; a family not yet known gets the RK3588 one.
    std::vector<std::future<QPair<QString, bool>>> requests;
    {
        std::lock_guard<std::mutex> lock(deviceMutex);
        for (const MzDeviceInfo &info : deviceInfos) {
            requests.push_back(ThreadPool::instance()->enqueue([info] {
                const bool ok = MzNetworkManager::instance()->reboot(info.ip, info.deviceType);
                if (!ok)
                    logPrint(LOG_ERROR, "[MzDeviceStatusManager] reboot refused %s", info.ip.toStdString().c_str());
                return qMakePair(info.ip, ok);
            }));
        }
    }
    // Collect the answers off the GUI thread and report the devices that refused.
    auto shared = std::make_shared<std::vector<std::future<QPair<QString, bool>>>>(std::move(requests));
    runJob([this, shared] {
        QStringList refused;
        for (auto &request : *shared) {
            const QPair<QString, bool> answer = request.get();
            if (!answer.second)
                refused.append(answer.first);
        }
        // Emitted on the monitor's own thread, so a notice opened after the requests went out
        // still hears it.
        QMetaObject::invokeMethod(this, [this, refused] { emit sigRebootAnswered(refused); }, Qt::QueuedConnection);
    });

    QTimer::singleShot(options.rebootCleanupMs, this, [this] {
        isRebooting = false;
        emit sigRebootCleanup();
    });

    if (rebootNotice)
        rebootNotice(QStringLiteral("正在重启设备..."));
    logPrint(LOG_DEBUG, "[MzDeviceStatusManager] rebootAllDevices");
}
