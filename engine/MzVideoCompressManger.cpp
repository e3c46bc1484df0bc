/*
 * Builds and shuts down the video engine and gives callers a locked door to its task list. The
 * constructor wires the signals and starts the scheduler thread; runJob() sends work to the shared
 * pool and counts it, so that the destructor can wait for it. Tasks enter through appendTasks()
 * and leave through the delete methods, which take them out under taskMutex and release them once
 * it is unlocked. resultClaimed, under the same mutex, marks tasks whose result is being
 * finalised, and most of the editing here spares those. Status reports travel as queued signals,
 * so they take effect later, in the engine's own thread.
 */
#include "MzVideoCompressManger.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>

#include <cmath>

#include "AppPaths.h"
#include "MzDeviceStatusManager.h"
#include "MzLogger.h"
#include "MzMetaTypes.h"
#include "MzNetworkManager.h"
#include "MzSqlOperate.h"
#include "MzUtil.h"
#include "ThreadPool.h"

#include "MzVideoCompressMangerCommon.h"

using namespace MzVideoEngine;

MzVideoCompressManger *MzVideoCompressManger::instance()
{
    // The engine's creation also brings up the device facade and the status monitor it follows.
    static MzVideoCompressManger *manager = [] {
        // The scheduler thread already runs when the constructor returns; until the monitor is
        // attached, currentDevices() gives it an empty list.
        auto *engine = new MzVideoCompressManger(Timing{});
        engine->attachDeviceMonitor(MzDeviceStatusManager::instance());
        return engine;
    }();
    return manager;
}

void MzVideoCompressManger::attachDeviceMonitor(MzDeviceStatusManager *monitor)
{
    // The lambda keeps the bare pointer, so the monitor must outlive its use as the source.
    setDeviceSource([monitor]() { return monitor->getDeviceInfos(); });
    connect(monitor, &MzDeviceStatusManager::sigDeviceConnectFail, this, &MzVideoCompressManger::onDeviceConnectFail,
            Qt::QueuedConnection);
    connect(monitor, &MzDeviceStatusManager::sigDeviceRemoved, this, &MzVideoCompressManger::onDeviceRemoved,
            Qt::QueuedConnection);
}

MzVideoCompressManger::MzVideoCompressManger(const Timing &timing, DeviceSource devices)
    : QObject(nullptr), timing(timing), deviceSource(std::move(devices))
{
    registerFoundationMetaTypes();
    initConnect();
    // Started in the body, when every member exists: schedulerThread is declared before the
    // mutexes and the task list, so starting it in the initialiser list would let the thread touch
    // unbuilt members.
    schedulerThread = std::thread([this]() { scheduleTaskWork(); });
}

MzVideoCompressManger::~MzVideoCompressManger()
{
    {
        // Setting the flag under the mutex keeps a waiter from missing the notification between
        // testing the flag and going to sleep.
        std::lock_guard<std::mutex> lock(stopMutex);
        stopFlag = true;
    }
    stopCondition.notify_all();
    if (schedulerThread.joinable())
        schedulerThread.join();
    // Waited for only after the scheduler has been joined, since that thread could still queue
    // jobs. The jobs hold a bare this pointer, so none may outlast the object.
    std::unique_lock<std::mutex> lock(jobMutex);
    jobsIdle.wait(lock, [this]() { return pendingJobs == 0; });
}

void MzVideoCompressManger::initConnect()
{
    MzNetworkManager *network = MzNetworkManager::instance();
    connect(this, &MzVideoCompressManger::sig_taskStatusChanged, this, &MzVideoCompressManger::onTaskStatusChanged,
            Qt::QueuedConnection);
    connect(this, &MzVideoCompressManger::sig_downTaskFinish, this, &MzVideoCompressManger::onDownTaskFinish,
            Qt::QueuedConnection);
    connect(network, &MzNetworkManager::sig_downloadProgress, this, &MzVideoCompressManger::onDownloadProgress);
}

void MzVideoCompressManger::setDeviceSource(DeviceSource devices)
{
    std::lock_guard<std::mutex> lock(deviceSourceMutex);
    deviceSource = std::move(devices);
}

QList<MzDeviceInfo> MzVideoCompressManger::currentDevices()
{
    // The function is copied and then called outside the lock, so a slow device query does not
    // block setDeviceSource().
    DeviceSource source;
    {
        std::lock_guard<std::mutex> lock(deviceSourceMutex);
        source = deviceSource;
    }
    return source ? source() : QList<MzDeviceInfo>();
}

void MzVideoCompressManger::runJob(std::function<void()> job)
{
    {
        std::lock_guard<std::mutex> lock(jobMutex);
        // Counted before the job is queued; otherwise a quick job could decrement first, or the
        // destructor could see zero while a job is still waiting in the pool.
        ++pendingJobs;
    }
    struct Done
    {
        MzVideoCompressManger *manager;
        // The count drops in a destructor, so it also drops when the job leaves by an exception.
        // Notifying with the mutex held keeps the waiting engine destructor from destroying
        // jobsIdle during the call.
        ~Done()
        {
            std::lock_guard<std::mutex> lock(manager->jobMutex);
            if (--manager->pendingJobs == 0)
                manager->jobsIdle.notify_all();
        }
    };
    ThreadPool::instance()->enqueue([this, job = std::move(job)]() {
        Done done{this};
        job();
    });
}

// Gives -1 for an unknown identifier. An index holds only until the list lock is released, because
// a deletion shifts the later tasks.
int MzVideoCompressManger::indexOfTask(const QString &selfTaskId) const
{
    for (int i = 0; i < taskList.size(); ++i) {
        if (taskList.at(i).selfTaskId == selfTaskId)
            return i;
    }
    return -1;
}

void MzVideoCompressManger::toastForFile(const QString &filePath, const QString &text)
{
    // Both values go into a single arg() call, so a file name that itself contains %2 is shown as
    // it is and not filled in.
    emit sig_toastMsg(QStringLiteral("[%1]\n%2").arg(QFileInfo(filePath).fileName(), text));
}

// Entry points

void MzVideoCompressManger::appendTasks(const QList<MzVideoCompressTaskInfo> &tasks)
{
    // Taken before the task reads its source: any change after it keeps the source from being replaced.
    QList<MzVideoCompressTaskInfo> stamped = tasks;
    for (MzVideoCompressTaskInfo &task : stamped) {
        if (!task.sourceStamp.isValid())
            task.sourceStamp = MzFileFingerprint::of(task.filePath);
    }
    // Locked only now, so that reading the files above does not hold up other users of the list.
    QMutexLocker lock(&taskMutex);
    taskList.append(stamped);
}

void MzVideoCompressManger::appendTask(const MzVideoCompressTaskInfo &task)
{
    appendTasks({task});
}

// Returns copies: -1 gives every task, 1 the automatic ones, and any other value the manual ones.
QList<MzVideoCompressTaskInfo> MzVideoCompressManger::getTaskList(int isAuto)
{
    QMutexLocker lock(&taskMutex);
    if (isAuto == -1)
        return taskList;
    QList<MzVideoCompressTaskInfo> tasks;
    for (const MzVideoCompressTaskInfo &task : taskList) {
        if (task.isAuto == (isAuto == 1))
            tasks.append(task);
    }
    return tasks;
}

void MzVideoCompressManger::deleteTasks(const QStringList &selfTaskIds)
{
    QList<MzVideoCompressTaskInfo> removed;
    {
        QMutexLocker lock(&taskMutex);
        // Walking backwards keeps the indexes still to visit valid after takeAt(), and prepending
        // restores list order. With A, B, C and a request for A and C, C goes at index 2, then A
        // at index 0, and removed reads A, C.
        for (int i = taskList.size() - 1; i >= 0; --i) {
            if (selfTaskIds.contains(taskList.at(i).selfTaskId)) {
                removed.prepend(taskList.takeAt(i));
                resultClaimed.remove(removed.first().selfTaskId);
            }
        }
    }
    releaseTasks(removed, 0);
}

QStringList MzVideoCompressManger::deleteUnclaimedTasks(const QStringList &selfTaskIds)
{
    const QSet<QString> ids(selfTaskIds.begin(), selfTaskIds.end());
    return deleteTasksWhere([&ids](const MzVideoCompressTaskInfo &task) { return ids.contains(task.selfTaskId); });
}

QStringList MzVideoCompressManger::deleteDirAutoTasks(const QString &dir, const QStringList &excludedDirs)
{
    return deleteTasksWhere([&](const MzVideoCompressTaskInfo &task) {
        return task.isAuto && isTaskInDir(task.filePath, dir, excludedDirs);
    });
}

// The match function runs with taskMutex held and must not lock it again. The claim is tested
// under the same lock as the removal, so a task cannot be claimed between the two.
QStringList MzVideoCompressManger::deleteTasksWhere(const std::function<bool(const MzVideoCompressTaskInfo &)> &match)
{
    QList<MzVideoCompressTaskInfo> removed;
    QStringList spared;
    {
        QMutexLocker lock(&taskMutex);
        for (int i = taskList.size() - 1; i >= 0; --i) {
            const MzVideoCompressTaskInfo &task = taskList.at(i);
            if (!match(task))
                continue;
            if (resultClaimed.contains(task.selfTaskId))
                spared.prepend(task.selfTaskId);
            else
                removed.prepend(taskList.takeAt(i));
        }
    }
    releaseTasks(removed, 0);
    return spared;
}

namespace {

bool beforeProbe(const MzVideoCompressTaskInfo &task)
{
    return task.status == MzVideoTaskStatusNew && task.preprocessState == 0;
}

// Nothing of the result has been fetched: the download (or a segment's) takes the output name.
bool beforeDownload(const MzVideoCompressTaskInfo &task)
{
    // The comparison relies on the order of the status values. One segment that has started its
    // download is enough to fix the output name of the whole task.
    if (task.status == MzVideoTaskStatusFailed || task.status >= MzVideoTaskStatusDownloading || task.compressDone ||
        task.downloadStarted)
        return false;
    for (const MzVideoCompressSubTaskInfo &sub : task.subTasks) {
        if (sub.compressDone || sub.downloadStarted)
            return false;
    }
    return true;
}

} // namespace

int MzVideoCompressManger::changeAutoTaskSettings(const QList<MzVideoCompressTaskInfo> &wanted)
{
    struct Change
    {
        MzVideoCompressTaskInfo task;
        bool output = false;
    };
    QList<Change> changes;
    {
        // Only the list is changed under the lock; the records are written afterwards from copies,
        // so the database does not hold up the scheduler.
        QMutexLocker lock(&taskMutex);
        for (const MzVideoCompressTaskInfo &want : wanted) {
            const int index = indexOfTask(want.selfTaskId);
            if (index < 0 || resultClaimed.contains(want.selfTaskId))
                continue;
            MzVideoCompressTaskInfo &task = taskList[index];
            if (!task.isAuto || task.status == MzVideoTaskStatusFailed || task.status == MzVideoTaskStatusDone)
                continue;
            Change change;
            if (beforeProbe(task)) {
                task.compressModel = want.compressModel;
                task.params.videotype = want.params.videotype;
                task.outputFormat = want.outputFormat;
            }
            if (beforeDownload(task)) {
                QString outPath = want.outPath;
                // Probed already with the old format: the new name keeps it.
                if (QFileInfo(outPath).suffix() != task.outputFormat) {
                    // Only the last suffix is exchanged: with a task format of mkv, a wanted name
                    // a.b.mp4 becomes a.b.mkv in the same folder.
                    const QFileInfo planned(outPath);
                    outPath = MzUtil::appendSlash(planned.path()) + planned.completeBaseName() + QLatin1Char('.') +
                              task.outputFormat;
                }
                task.outPath = outPath;
                task.replaceOriginal = want.replaceOriginal;
                // Set even when the wanted values equal the old ones, so such a task is also
                // written and counted.
                change.output = true;
            } else if (task.replaceOriginal && !want.replaceOriginal) {
                // Works one way only: once the download has begun, replacing can be switched off
                // but a wish to switch it on is ignored.
                task.replaceOriginal = false;
            } else {
                continue;
            }
            change.task = task;
            changes.append(change);
        }
    }
    MzSqlOperate *store = MzSqlOperate::instance();
    for (const Change &c : qAsConst(changes)) {
        if (c.output)
            store->changeVideoCompressRecordOutputSettings(c.task.selfTaskId, c.task.outPath, c.task.outputFormat,
                                                           c.task.compressModel, c.task.params.videotype,
                                                           c.task.replaceOriginal);
        else
            store->changeVideoCompressRecordAutoReplace(c.task.selfTaskId, false);
        logPrint(LOG_DEBUG, "[MzVideoCompressManger] [CompressTask] %s, settings changed, replace %d, %s",
                 utf8(c.task.selfTaskId).constData(), c.task.replaceOriginal ? 1 : 0, utf8(c.task.outPath).constData());
    }
    return changes.size();
}

// A plain, case-sensitive prefix test, so the folders need their trailing separator: D:/in would
// also match D:/in2/a.mp4, while D:/in/ does not. With D:/in/sub/ excluded, D:/in/sub/a.mp4 is
// refused although it lies under D:/in/.
bool MzVideoCompressManger::isTaskInDir(const QString &path, const QString &dir, const QStringList &excludedDirs)
{
    if (!path.startsWith(dir))
        return false;
    for (const QString &excluded : excludedDirs) {
        if (path.startsWith(excluded))
            return false;
    }
    return true;
}

// Removes just these three subfolders, with everything in them and without looking at the task
// list; anything else in the work folder stays.
void MzVideoCompressManger::removeWorkDirs()
{
    const QString root = QStringLiteral("%1/%2").arg(platform::applicationDir(), QStringLiteral("MzFileWorkDir"));
    for (const char *sub : {"convertMp4", "SliceFileIn", "SliceFileOut"})
        QDir(root + QLatin1Char('/') + QLatin1String(sub)).removeRecursively();
}

QStringList MzVideoCompressManger::getTaskIdsByVideoIds(const QStringList &videoIds)
{
    QStringList ids;
    QMutexLocker lock(&taskMutex);
    for (const MzVideoCompressTaskInfo &task : taskList) {
        bool match = false;
        if (task.splitMode == MzVideoTaskSplitSegments) {
            for (const MzVideoCompressSubTaskInfo &sub : task.subTasks) {
                // The test for an empty identifier keeps a segment not yet on a device from
                // matching an empty entry in videoIds.
                if (!sub.deviceTaskId.isEmpty() && videoIds.contains(sub.deviceTaskId)) {
                    match = true;
                    break;
                }
            }
        } else {
            match = !task.deviceTaskId.isEmpty() && videoIds.contains(task.deviceTaskId);
        }
        if (match && !ids.contains(task.selfTaskId))
            ids.append(task.selfTaskId);
    }
    return ids;
}

void MzVideoCompressManger::failTasks(const QStringList &selfTaskIds, const QString &reason)
{
    // Nothing has failed yet when this returns: the queued slot handles each report later, and the
    // list is not touched here.
    for (const QString &id : selfTaskIds)
        emit sig_taskStatusChanged(id, MzVideoTaskStatusFailed, reason, 2);
}
