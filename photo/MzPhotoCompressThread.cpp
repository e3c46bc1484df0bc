/*
 * Runs a background loop that places waiting photo jobs on the connected device with the fewest
 * waiting tasks. Other threads add, change, read and remove jobs in m_tasks under m_lock, while
 * run() counts them, asks the devices for their load and writes the chosen address into the jobs.
 * The loop does no compressing itself: it announces each placed or failed job through
 * CompressThreadStatusChanged, and later progress comes back through the update methods. A second
 * lock, m_sleepLock, serves only the pause between passes, so that StopThread() can end it early.
 */
#include "MzPhotoCompressThread.h"

#include <QDeadlineTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QMutexLocker>

#include <climits>

#include "ImgGetSystemLoad.h"
#include "JsonFun.h"
#include "MzDeviceStatusManager.h"
#include "MzLogger.h"
#include "MzPhotoRequestType.h"
#include "NetworkModel.h"

namespace dq {

namespace {

// Bounds the wait in StopThread() only; the destructor goes on waiting without a limit.
constexpr int StopWaitMs = 3000;

void log(const QString &text)
{
    writeLog(text, LOG_DEBUG);
}

} // namespace

MzPhotoCompressThread::MzPhotoCompressThread(QObject *parent) : MzPhotoCompressThread(Options(), parent) {}

// The load time starts at now, yet the first job does not wait for the interval, because an empty
// m_deviceIp also triggers a query.
MzPhotoCompressThread::MzPhotoCompressThread(const Options &options, QObject *parent)
    : QThread(parent), m_options(options), m_lastLoadTime(QDateTime::currentDateTime())
{
    // Signals queued between threads look their argument types up by name, so the type is
    // registered under each spelling.
    qRegisterMetaType<MzPhotoInfo>("MzPhotoInfo");
    qRegisterMetaType<MzPhotoInfo>("MzPhotoInfo&");
    qRegisterMetaType<MzPhotoInfo>("dq::MzPhotoInfo");
}

MzPhotoCompressThread::~MzPhotoCompressThread()
{
    StopThread();
    // The loop ends within a moment of the flag, but the object must not go while it still runs.
    wait();
}

bool MzPhotoCompressThread::StartThread()
{
    // Must be set before start(), since run() tests the flag first and would return at once.
    m_running = true;
    start(QThread::InheritPriority);
    log(QStringLiteral("MzPhotoCompressThread::StartThread currentThreadId=%1").arg(::currentThreadId()));
    return m_running;
}

// Returns the running flag, so false says that the stop was requested, not that the loop ended
// within the wait.
bool MzPhotoCompressThread::StopThread()
{
    log(QStringLiteral("MzPhotoCompressThread::StopThread currentThreadId=%1").arg(::currentThreadId()));
    {
        // Under the sleep lock, so that the loop cannot miss the wake-up between its check and its wait.
        QMutexLocker sleeping(&m_sleepLock);
        m_running = false;
        m_wake.wakeAll();
    }
    // The sleep lock has to be free by now: pause() must take it again to come out of its wait,
    // and holding it here would use up the whole time-out.
    wait(StopWaitMs);
    return m_running;
}

// Takes effect at the next load query. With null, deviceInfos() falls back to the shared instance.
void MzPhotoCompressThread::SetDeviceManager(MzDeviceStatusManager *deviceManager)
{
    m_deviceManager = deviceManager;
}

// Neither checks for a file_guid already in the list nor wakes the loop, so a new job is noticed
// after the current pause.
void MzPhotoCompressThread::AddTasks(const QList<MzPhotoInfo> &tasks)
{
    QMutexLocker locker(&m_lock);
    m_tasks.append(tasks);
}

// Keeps a thumbnail set by SetTaskThumb() when an update built from an older copy replaces the
// entry. If the stored entry has no thumbnail, the update's own values stand.
void MzPhotoCompressThread::CarryThumb(MzPhotoInfo &photo, const MzPhotoInfo &from)
{
    if (from.thumb_path.isEmpty())
        return;
    photo.thumb_path = from.thumb_path;
    photo.width = from.width;
    photo.height = from.height;
}

// Replaces the first entry with this file_guid and returns it as stored, thumbnail included. An
// unknown job is not added, so a late update cannot bring back a removed one; the result is then a
// default MzPhotoInfo.
MzPhotoInfo MzPhotoCompressThread::UpdateTask(const MzPhotoInfo &task)
{
    QMutexLocker locker(&m_lock);
    for (MzPhotoInfo &entry : m_tasks) {
        if (entry.file_guid == task.file_guid) {
            const MzPhotoInfo stored = entry;
            entry = task;
            CarryThumb(entry, stored);
            return entry;
        }
    }
    return MzPhotoInfo();
}

// The bulk form of UpdateTask(): if the input repeats a file_guid the last one wins, and jobs not
// in the list are ignored. The map is built before locking to keep the lock short.
void MzPhotoCompressThread::UpdateTasks(const QList<MzPhotoInfo> &tasks)
{
    QMap<QString, MzPhotoInfo> byGuid;
    for (const MzPhotoInfo &task : tasks)
        byGuid.insert(task.file_guid, task);
    QMutexLocker locker(&m_lock);
    for (MzPhotoInfo &entry : m_tasks) {
        const auto it = byGuid.constFind(entry.file_guid);
        if (it != byGuid.constEnd()) {
            const MzPhotoInfo stored = entry;
            entry = it.value();
            CarryThumb(entry, stored);
        }
    }
}

// Returns the entries that took the change, as they are afterwards. A job whose state no longer
// allows it is left out, so the caller can tell which requests had no effect.
QList<MzPhotoInfo> MzPhotoCompressThread::ChangeTaskSettings(const QList<MzPhotoInfo> &wanted)
{
    QMap<QString, MzPhotoInfo> byGuid;
    for (const MzPhotoInfo &task : wanted)
        byGuid.insert(task.file_guid, task);
    QList<MzPhotoInfo> changed;
    QMutexLocker locker(&m_lock);
    for (MzPhotoInfo &entry : m_tasks) {
        const auto it = byGuid.constFind(entry.file_guid);
        if (it == byGuid.constEnd())
            continue;
        const MzPhotoInfo &want = it.value();
        // All settings can change only while the job is waiting and has no connection. Once it is
        // compressing, the one change accepted is turning cover from 1 to 0.
        if (entry.status == MzPhotoStatusWaiting && entry.connection.isEmpty()) {
            entry.cover = want.cover;
            entry.mode = want.mode;
            entry.simplemode = want.simplemode;
            entry.outsuffix = want.outsuffix;
            entry.outpath = want.outpath;
            entry.imageType = want.imageType;
            entry.quality = want.quality;
        } else if (entry.status == MzPhotoStatusCompressing && entry.cover == 1 && want.cover == 0) {
            entry.cover = 0;
        } else {
            continue;
        }
        changed.append(entry);
    }
    return changed;
}

void MzPhotoCompressThread::SetTaskThumb(const QString &guid, const QString &thumbPath, int width, int height)
{
    QMutexLocker locker(&m_lock);
    for (MzPhotoInfo &entry : m_tasks) {
        if (entry.file_guid == guid) {
            entry.thumb_path = thumbPath;
            entry.width = width;
            entry.height = height;
            return;
        }
    }
}

// Removes each entry with this file_guid and returns the one nearest the front, as the walk runs
// backwards. That direction keeps the indexes still to be visited valid after a removal. Without a
// match the result is a default MzPhotoInfo.
MzPhotoInfo MzPhotoCompressThread::TakeTask(const QString &guid)
{
    QMutexLocker locker(&m_lock);
    MzPhotoInfo taken;
    for (int i = m_tasks.size() - 1; i >= 0; --i) {
        if (m_tasks.at(i).file_guid == guid)
            taken = m_tasks.takeAt(i);
    }
    return taken;
}

int MzPhotoCompressThread::RemoveTask(const MzPhotoInfo &task)
{
    return RemoveTasks({task});
}

// Only the file_guid of each passed job matters; its other fields may be out of date.
int MzPhotoCompressThread::RemoveTasks(const QList<MzPhotoInfo> &tasks)
{
    QStringList guids;
    for (const MzPhotoInfo &task : tasks)
        guids.append(task.file_guid);
    return RemoveTasksByGuid(guids);
}

// Counts removed entries, not matched guids, so two entries sharing one guid count as 2.
int MzPhotoCompressThread::RemoveTasksByGuid(const QStringList &guids)
{
    QMutexLocker locker(&m_lock);
    int removed = 0;
    for (int i = m_tasks.size() - 1; i >= 0; --i) {
        if (guids.contains(m_tasks.at(i).file_guid)) {
            m_tasks.removeAt(i);
            ++removed;
        }
    }
    return removed;
}

// A negative module counts the whole list.
int MzPhotoCompressThread::GetTaskCount(int module)
{
    QMutexLocker locker(&m_lock);
    if (module < 0)
        return m_tasks.size();
    int count = 0;
    for (const MzPhotoInfo &entry : qAsConst(m_tasks))
        if (entry.module == module)
            ++count;
    return count;
}

MzPhotoInfo MzPhotoCompressThread::GetTaskByGuid(const QString &guid)
{
    QMutexLocker locker(&m_lock);
    for (const MzPhotoInfo &entry : qAsConst(m_tasks))
        if (entry.file_guid == guid)
            return entry;
    return MzPhotoInfo();
}

// Returns a copy, so later changes to the entry do not show in it. An empty connection matches the
// first job that holds none.
MzPhotoInfo MzPhotoCompressThread::GetTaskByConnection(const QString &connection)
{
    QMutexLocker locker(&m_lock);
    for (const MzPhotoInfo &entry : qAsConst(m_tasks))
        if (entry.connection == connection)
            return entry;
    return MzPhotoInfo();
}

// A negative status matches any job, and a limit of 0 or less means no limit. The limit applies to
// matches, not to entries looked at.
QList<MzPhotoInfo> MzPhotoCompressThread::GetTasks(int status, int limit)
{
    QMutexLocker locker(&m_lock);
    QList<MzPhotoInfo> out;
    for (const MzPhotoInfo &entry : qAsConst(m_tasks)) {
        if (limit > 0 && out.size() >= limit)
            break;
        if (status < 0 || entry.status == status)
            out.append(entry);
    }
    return out;
}

// A job that was given this address but is still waiting, or has no connection yet, is not
// included.
QList<MzPhotoInfo> MzPhotoCompressThread::GetRunningTasksOnDevice(const QString &ip)
{
    QMutexLocker locker(&m_lock);
    QList<MzPhotoInfo> out;
    for (const MzPhotoInfo &entry : qAsConst(m_tasks))
        if (entry.status == MzPhotoStatusCompressing && entry.serverip == ip && !entry.serverip.isEmpty() &&
            !entry.connection.isEmpty())
            out.append(entry);
    return out;
}

// The map is sorted by file_guid, so list order is lost; of entries sharing a guid the last one
// stays.
QMap<QString, MzPhotoInfo> MzPhotoCompressThread::GetTaskMap()
{
    QMutexLocker locker(&m_lock);
    QMap<QString, MzPhotoInfo> out;
    for (const MzPhotoInfo &entry : qAsConst(m_tasks))
        out.insert(entry.file_guid, entry);
    return out;
}

// An empty serverip marks a waiting job as not yet placed; assignWaitingTasks() fills it in.
bool MzPhotoCompressThread::waitsForDevice(const MzPhotoInfo &task)
{
    return task.status == MzPhotoStatusWaiting && task.serverip.isEmpty();
}

// A placed job takes up a slot from the moment it has an address, before its status turns to
// compressing. Otherwise the loop could place too many jobs while the first ones are still
// starting.
bool MzPhotoCompressThread::isInFlight(const MzPhotoInfo &task)
{
    return task.status == MzPhotoStatusCompressing || (task.status == MzPhotoStatusWaiting && !task.serverip.isEmpty());
}

// Each pass counts the jobs, refreshes the chosen device if needed, then places jobs or records a
// failed cycle. The load query runs without m_lock, so a slow device does not block the threads
// that use the list.
void MzPhotoCompressThread::run()
{
    while (m_running) {
        int total = 0;
        int inFlight = 0;
        int waiting = 0;
        {
            QMutexLocker locker(&m_lock);
            total = m_tasks.size();
            for (const MzPhotoInfo &entry : qAsConst(m_tasks)) {
                inFlight += isInFlight(entry) ? 1 : 0;
                waiting += waitsForDevice(entry) ? 1 : 0;
            }
        }
        // An empty list clears the cycle's state, so the next batch starts with a fresh load query
        // and no failures counted.
        if (total == 0) {
            m_dealRealCount = 0;
            m_sysLoadFailedCount = 0;
            m_deviceIp.clear();
            pause(m_options.sleepMs);
            continue;
        }
        if (waiting == 0 || inFlight >= Maximum) {
            pause(m_options.sleepMs);
            continue;
        }

        const QDateTime now = QDateTime::currentDateTime();
        // A device is used again until its load figure is too old or Maximum jobs have been placed
        // since the last query. In the second case the count must go back to 0, or
        // assignWaitingTasks() would find no room.
        if (m_lastLoadTime.msecsTo(now) > m_options.loadIntervalMs || m_deviceIp.isEmpty() ||
            m_dealRealCount >= Maximum) {
            m_deviceIp = ImgGetSystemInfoHandle();
            m_lastLoadTime = now;
            m_dealRealCount = 0;
        }
        // A stop cuts the query short and leaves no device. Without this test that would count as
        // a failed cycle and could fail the waiting jobs.
        if (!m_running)
            break;

        if (m_deviceIp.isEmpty()) {
            ++m_sysLoadFailedCount;
            // Failed cycles are tolerated until their count reaches MaxFailedCycles: with a value
            // of 3, two are only logged and the third fails the jobs. A dispatch or an empty list
            // resets the count.
            if (m_sysLoadFailedCount < MaxFailedCycles) {
                log(QStringLiteral("no valid device node wait next load system m_sysLoadFailedCount=%1")
                        .arg(m_sysLoadFailedCount));
            } else {
                failWaitingTasks();
                m_sysLoadFailedCount = 0;
            }
            pause(m_options.sleepMs);
            continue;
        }
        assignWaitingTasks(m_deviceIp);
        pause(m_options.sleepMs);
    }
}

void MzPhotoCompressThread::failWaitingTasks()
{
    // Jobs already on a device end through their own requests; only those still waiting fail here.
    QList<MzPhotoInfo> failed;
    {
        QMutexLocker locker(&m_lock);
        for (MzPhotoInfo &entry : m_tasks) {
            // New jobs are named separately because waitsForDevice() accepts only the waiting
            // status. The failed entries stay in the list.
            if (entry.status == MzPhotoStatusNew || waitsForDevice(entry)) {
                entry.status = MzPhotoStatusFailed;
                entry.code = NoDeviceCode;
                failed.append(entry);
            }
        }
    }
    // Sent after the lock is released, so that a directly connected receiver can call back into
    // the list methods.
    for (const MzPhotoInfo &task : qAsConst(failed))
        emit CompressThreadStatusChanged(task);
    log(QStringLiteral("no valid device node close all task dealtask=%1 ").arg(failed.size()));
}

void MzPhotoCompressThread::assignWaitingTasks(const QString &ip)
{
    // Chosen and marked in one step under the lock, so that no job is offered twice, however late the
    // model takes up the first offer.
    QList<MzPhotoInfo> assigned;
    int total = 0;
    {
        QMutexLocker locker(&m_lock);
        total = m_tasks.size();
        int inFlight = 0;
        for (const MzPhotoInfo &entry : qAsConst(m_tasks))
            inFlight += isInFlight(entry) ? 1 : 0;
        // Jobs are counted again here because the list may have changed since run() looked. If
        // Maximum were 10, with 7 in flight and 5 placed since the last query, room would be
        // min(3, 5) = 3; at zero or below nothing is placed.
        const int room = qMin(Maximum - inFlight, Maximum - m_dealRealCount);
        for (MzPhotoInfo &entry : m_tasks) {
            if (assigned.size() >= room)
                break;
            if (!waitsForDevice(entry))
                continue;
            // The address alone moves the job from waitsForDevice() to isInFlight(); its status
            // stays waiting.
            entry.serverip = ip;
            entry.serverport = PicturePort;
            assigned.append(entry);
        }
    }
    for (const MzPhotoInfo &task : qAsConst(assigned))
        emit CompressThreadStatusChanged(task);
    m_sysLoadFailedCount = 0;
    m_dealRealCount += assigned.size();
    log(QStringLiteral("dispatch task compress upload dealtask=%1 totaltask=%2 m_dealRealCount=%3")
            .arg(assigned.size())
            .arg(total)
            .arg(m_dealRealCount));
}

// A device source given in the options comes first, then the manager that was set, then the shared
// one.
QList<MzDeviceInfo> MzPhotoCompressThread::deviceInfos()
{
    if (m_options.devices)
        return m_options.devices();
    MzDeviceStatusManager *manager = m_deviceManager.load();
    return (manager ? manager : MzDeviceStatusManager::instance())->getDeviceInfos();
}

// Returns the address of the device reporting the fewest waiting tasks, or an empty string if none
// gives a usable answer. On a tie the address that sorts first as text wins, because the map is
// ordered and the comparison is strict.
QString MzPhotoCompressThread::ImgGetSystemInfoHandle()
{
    const QList<MzDeviceInfo> devices = deviceInfos();
    log(QStringLiteral("ImgGetSystemInfoHandle begin device count=%1").arg(devices.size()));
    QMap<QString, int> loads;
    // The loop's queries end as soon as the thread is stopped; a direct call outside the loop runs through.
    const auto keepGoing = [this] { return m_running.load() || !isRunning(); };
    // Every connected device at once, so that one slow device costs the cycle its time-out only once
    // and delays no other device's answer.
    QStringList ips;
    // Must grow in step with ips, since the answer at index i is credited to the address at index
    // i.
    QStringList urls;
    for (const MzDeviceInfo &device : devices) {
        if (!device.isConnect)
            continue;
        ips.append(device.ip);
        urls.append(NetworkModel::BuildUrl(MzPhotoRequestGetSystemLoad, device.ip, PicturePort, true));
    }
    const QList<QByteArray> bodies = urls.isEmpty() || !keepGoing()
                                         ? QList<QByteArray>()
                                         : ImgGetSystemLoad::SyncRequestAll(urls, m_options.loadTimeoutMs, keepGoing);
    for (int i = 0; i < bodies.size(); ++i) {
        int load = 0;
        // A device with an unreadable answer is left out; counting it as 0 would make it the
        // preferred one.
        if (ReadSystemLoad(bodies.at(i), &load))
            loads.insert(ips.at(i), load);
    }
    QString chosen;
    int least = INT_MAX;
    for (auto it = loads.cbegin(); it != loads.cend(); ++it) {
        if (it.value() >= 0 && it.value() < least) {
            least = it.value();
            chosen = it.key();
        }
    }
    log(QStringLiteral("ImgGetSystemInfoHandle end l_deviceIp=%1 l_waitTaskNum=%2").arg(chosen).arg(least));
    return chosen;
}

// The answer is JSON within JSON: {"code":0,"data":"{\"waitTaskNum\":3}"} gives 3. The code must
// be the number 0 and data a string; on failure *load is left untouched.
bool MzPhotoCompressThread::ReadSystemLoad(const QByteArray &body, int *load)
{
    if (body.isEmpty())
        return false;
    const QJsonObject envelope = JsonFun::StringToObject(QString::fromUtf8(body), true);
    const QJsonValue code = envelope.value(QStringLiteral("code"));
    const QJsonValue data = envelope.value(QStringLiteral("data"));
    if (!code.isDouble() || code.toDouble() != 0.0 || !data.isString())
        return false;
    const QJsonObject content = JsonFun::StringToObject(data.toString(), true);
    // GetInt() gives 0 for a missing value, which would pass for an idle device, so the type is
    // checked first.
    if (!content.value(QStringLiteral("waitTaskNum")).isDouble())
        return false;
    *load = JsonFun::GetInt(content, QStringLiteral("waitTaskNum"));
    return true;
}

// Sleeps for the given time or until StopThread() wakes it. The deadline is fixed once, so a
// wake-up without a stop resumes the wait for the remaining time only.
void MzPhotoCompressThread::pause(int ms)
{
    QDeadlineTimer deadline(ms);
    QMutexLocker sleeping(&m_sleepLock);
    while (m_running && !deadline.hasExpired())
        m_wake.wait(&m_sleepLock, deadline);
}

} // namespace dq
