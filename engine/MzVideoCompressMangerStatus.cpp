/*
 * Takes a compression task from a status report to its end: the report goes into the shared task
 * list, a failure into the task's record, and an ended task leaves the list and has its device
 * files, folders and running helpers released. The slots pass the work on to runJob. Loss of a
 * device leaves the list alone; the affected tasks are looked up and announced as failed by
 * signal. taskMutex guards the list and the claimed results, and is let go before the release or a
 * signal.
 */
#include "MzVideoCompressManger.h"

#include <QDir>
#include <QFile>
#include <QMutexLocker>
#include <QThread>

#include <cmath>

#include "MzDeviceReply.h"
#include "MzLogger.h"
#include "MzNetworkManager.h"
#include "MzProcessManager.h"
#include "MzSqlOperate.h"
#include "MzUtil.h"

#include "MzVideoCompressMangerCommon.h"

using namespace MzVideoEngine;

// Status reports, release and device loss

void MzVideoCompressManger::onTaskStatusChanged(QString selfTaskId, int nstatus, QString taskFailReason,
                                                int splitStatus)
{
    // Receivers connected directly hear of the status before the job has written it into the list.
    // splitStatus is not passed to the job.
    emit sig_vcTaskStatusChanged(selfTaskId, nstatus, taskFailReason, splitStatus);
    runJob([this, nstatus, selfTaskId, taskFailReason]() { taskStatusWork(nstatus, selfTaskId, taskFailReason); });
}

// An empty end time marks a record as unfinished, so a second run finds nothing left to end. The
// task list is not consulted: the record of a task still at work would be closed too.
void MzVideoCompressManger::endInterruptedRecords()
{
    MzSqlOperate *store = MzSqlOperate::instance();
    QList<MzVideoCompressRecordInfo> records;
    store->getVideoCompressRecordItems(records, 0, 0);
    int ended = 0;
    for (const MzVideoCompressRecordInfo &record : qAsConst(records)) {
        if (!record.end_time.isEmpty())
            continue;
        store->changeVideoCompressRecordStatus(record.selfId, 0, nowText(), 0.0f, QStringLiteral("Task interrupted"));
        ++ended;
    }
    logPrint(LOG_DEBUG, "[MzVideoCompressManger] endInterruptedRecords %d", ended);
}

// Reserves a finished result for storing. Check and claim share one lock: a failure that came
// first makes this return false, a claim that came first makes taskStatusWork ignore the failure.
// replaceOriginal may be null and is written only on success.
bool MzVideoCompressManger::claimTaskResult(const QString &selfTaskId, bool *replaceOriginal)
{
    QMutexLocker lock(&taskMutex);
    const int index = indexOfTask(selfTaskId);
    if (index < 0 || taskList.at(index).status == MzVideoTaskStatusFailed)
        return false;
    resultClaimed.insert(selfTaskId);
    if (replaceOriginal)
        *replaceOriginal = taskList.at(index).replaceOriginal;
    return true;
}

// Done and failed end a task, which then leaves the list and is released. Another status just
// replaces the stored one if it is not lower: a task at 3 ignores a late 2 but takes a 4. An id
// that is not listed changes nothing.
void MzVideoCompressManger::taskStatusWork(int nstatus, QString selfTaskId, QString taskFailReason)
{
    const bool ending = nstatus == MzVideoTaskStatusDone || nstatus == MzVideoTaskStatusFailed;
    QList<MzVideoCompressTaskInfo> removed;
    bool wasRunning = false;
    bool isAuto = false;
    QString filePath;
    {
        QMutexLocker lock(&taskMutex);
        // A task whose finished result is being stored is past failing: a late failure report
        // (a device lost after the result arrived) changes neither the task nor its record.
        if (nstatus == MzVideoTaskStatusFailed && resultClaimed.contains(selfTaskId)) {
            logPrint(LOG_DEBUG, "[MzVideoCompressManger] [CompressTask] %s, failure after finish ignored, %s",
                     utf8(selfTaskId).constData(), MzDeviceReply::logText(taskFailReason).constData());
            return;
        }
        // Walked from the back because takeAt shifts the entries behind i; prepend restores the
        // list order.
        for (int i = taskList.size() - 1; i >= 0; --i) {
            MzVideoCompressTaskInfo &task = taskList[i];
            if (task.selfTaskId != selfTaskId)
                continue;
            wasRunning = true;
            // Two write-backs of one task may run in either order: a stale one never takes a task
            // back along its road, nor out of a failure it is already marked with.
            if (!ending && (task.status == MzVideoTaskStatusFailed || nstatus < task.status)) {
                logPrint(LOG_DEBUG, "[MzVideoCompressManger] [CompressTask] %s, stale status %d after %d ignored",
                         utf8(selfTaskId).constData(), nstatus, task.status);
                continue;
            }
            task.status = nstatus;
            // Copied now, since task refers into the list and is invalid after takeAt.
            if (task.isAuto) {
                isAuto = true;
                filePath = task.filePath;
            }
            if (ending)
                removed.prepend(taskList.takeAt(i));
        }
        // Dropped under the same lock that removed the task, so a late failure cannot find it
        // listed but unclaimed.
        if (!removed.isEmpty())
            resultClaimed.remove(selfTaskId);
    }
    // Only a task that was still running gets a failure; an ended one keeps its record as it is.
    if (nstatus == MzVideoTaskStatusFailed && wasRunning)
        MzSqlOperate::instance()->changeVideoCompressRecordStatus(selfTaskId, MzVideoTaskStatusFailed, nowText(), 0.0f,
                                                                  taskFailReason);
    if (removed.isEmpty())
        return;
    releaseTasks(removed, timing.releasePauseMs);
    if (isAuto)
        emit sig_vcAutoTaskFinish(selfTaskId, filePath, nstatus == MzVideoTaskStatusDone);
    emit sig_refreshTaskList();
}

// The tasks must already have left taskList, or isFileIdInUse would find the task itself and keep
// its converted copy. That call takes taskMutex, so the caller must not hold it. What to free is
// collected first and acted on afterwards; the pause at the end holds up the calling thread.
void MzVideoCompressManger::releaseTasks(QList<MzVideoCompressTaskInfo> tasks, int sleepMs)
{
    QList<QVariantMap> requests;
    QStringList convertedCopies;
    QStringList ids;
    QStringList folders;
    auto request = [&requests](const QString &deviceTaskId, const QString &devIp, int devType) {
        if (!deviceTaskId.isEmpty() && !devIp.isEmpty())
            requests.append({{QStringLiteral("netId"), deviceTaskId},
                             {QStringLiteral("devIp"), devIp},
                             {QStringLiteral("devType"), devType}});
    };
    for (const MzVideoCompressTaskInfo &task : tasks) {
        if (task.splitMode == MzVideoTaskSplitSegments) {
            for (const MzVideoCompressSubTaskInfo &sub : task.subTasks)
                request(sub.deviceTaskId, sub.devIp, sub.devType);
        } else {
            request(task.deviceTaskId, task.devIp, task.devType);
        }
        const QString copy = MzUtil::getConvertMp4Path(task.fileId);
        // The converted copy belongs to the file, not the task: when two tasks share a fileId, the
        // first to end leaves it for the other. Released together, they list the path twice, which
        // removeFileWork tolerates.
        if (!copy.isEmpty() && QFile::exists(copy) && !isFileIdInUse(task.fileId))
            convertedCopies.append(copy);
        ids.append(task.selfTaskId);
        if (task.splitMode == MzVideoTaskSplitSegments) {
            folders.append(MzUtil::getSliceOutDir(task.selfTaskId));
            folders.append(MzUtil::getSliceInDir(task.selfTaskId));
        }
    }
    for (const QVariantMap &item : requests)
        runJob([this, item]() { deleteDeviceTaskWork(item); });
    for (const QString &folder : folders)
        runJob([folder]() { removeDirWork(folder); });
    // Conversions are stopped before the copies go to removal, as a running one could still be
    // writing the file.
    for (const QString &id : ids) {
        MzNetworkManager::instance()->cancelUpload(id);
        MzProcessManager::instance()->stopConvertToMp4(id);
    }
    for (const QString &file : convertedCopies)
        runJob([file]() { removeFileWork(file); });
    // The test also keeps out a negative value, which the cast would turn into an enormous wait.
    if (sleepMs > 0)
        QThread::msleep(static_cast<unsigned long>(sleepMs));
}

bool MzVideoCompressManger::isFileIdInUse(const QString &fileId)
{
    QMutexLocker lock(&taskMutex);
    for (const MzVideoCompressTaskInfo &task : taskList) {
        if (task.fileId == fileId)
            return true;
    }
    return false;
}

// The keys must match those set in releaseTasks: a missing one reads as an empty text or 0,
// without an error.
void MzVideoCompressManger::deleteDeviceTaskWork(QVariantMap request)
{
    const QString netId = request.value(QStringLiteral("netId")).toString();
    const QString devIp = request.value(QStringLiteral("devIp")).toString();
    const int devType = request.value(QStringLiteral("devType")).toInt();
    MzNetworkManager::instance()->deleteFile(devIp, netId, true, true, false, devType);
}

void MzVideoCompressManger::removeDirWork(QString dirPath)
{
    // QDir takes an empty path for the working directory, which would be wiped without this test.
    if (!dirPath.isEmpty())
        QDir(dirPath).removeRecursively();
}

void MzVideoCompressManger::removeFileWork(QString filePath)
{
    if (QFile::exists(filePath))
        QFile::remove(filePath);
}

void MzVideoCompressManger::onDeviceConnectFail(QString ip)
{
    runJob([this, ip]() { deviceConnectFailWork(ip); });
}

// Returns copies of id and path, so that callers can signal and log without the lock. One lost
// sub-task is enough for a segmented task to match; a task in neither split mode matches only
// through everyTask. lost runs under taskMutex and must not take it.
QList<QPair<QString, QString>> MzVideoCompressManger::tasksOnDevices(const std::function<bool(const QString &)> &lost,
                                                                     bool everyTask)
{
    QList<QPair<QString, QString>> found;
    QMutexLocker lock(&taskMutex);
    for (const MzVideoCompressTaskInfo &task : taskList) {
        bool match = everyTask;
        if (task.splitMode == MzVideoTaskSplitSegments) {
            for (const MzVideoCompressSubTaskInfo &sub : task.subTasks)
                match = match || lost(sub.devIp);
        } else if (task.splitMode == MzVideoTaskSplitWhole) {
            match = match || lost(task.devIp);
        }
        if (match)
            found.append({task.selfTaskId, task.filePath});
    }
    return found;
}

void MzVideoCompressManger::deviceConnectFailWork(QString ip)
{
    // An empty address stands for all devices: every task fails, also those without a device.
    const QList<QPair<QString, QString>> failing =
        tasksOnDevices([&ip](const QString &devIp) { return devIp == ip; }, ip.isEmpty());
    for (const auto &task : failing) {
        emit sig_taskStatusChanged(task.first, MzVideoTaskStatusFailed, QStringLiteral("Device disconnected"), 2);
        if (ip.isEmpty())
            logPrint(LOG_DEBUG,
                     "[MzVideoCompressManger] [CompressTask] %s, taskStatus Failing, deviceConnect fail, %s, All",
                     utf8(task.first).constData(), utf8(task.second).constData());
        else
            logPrint(LOG_DEBUG,
                     "[MzVideoCompressManger] [CompressTask] %s, taskStatus Failing, deviceConnect fail, %s, %s",
                     utf8(task.first).constData(), utf8(task.second).constData(), utf8(ip).constData());
    }
}

void MzVideoCompressManger::onDeviceRemoved(QStringList re_ipList)
{
    runJob([this, re_ipList]() { deviceRemovedWork(re_ipList); });
}

void MzVideoCompressManger::deviceRemovedWork(QStringList ips)
{
    // Empty means no device here, unlike the empty address in deviceConnectFailWork, which stands
    // for all.
    if (ips.isEmpty())
        return;
    const QList<QPair<QString, QString>> failing =
        tasksOnDevices([&ips](const QString &devIp) { return ips.contains(devIp); }, false);
    for (const auto &task : failing) {
        emit sig_taskStatusChanged(task.first, MzVideoTaskStatusFailed, QStringLiteral("Device removed"), 2);
        logPrint(LOG_DEBUG, "[MzVideoCompressManger] [CompressTask] %s, taskStatus Failing, Device removed fail, %s",
                 utf8(task.first).constData(), utf8(task.second).constData());
    }
}

void MzVideoCompressManger::onDownloadProgress(QString key, int percent)
{
    Q_UNUSED(key)
    Q_UNUSED(percent)
}

// The task travels by value, so the job sees it as passed in, even if the list entry has changed
// since.
void MzVideoCompressManger::onDownTaskFinish(bool suc, MzVideoCompressTaskInfo task, QString outString,
                                             QString subSelfTaskId)
{
    Q_UNUSED(outString)
    runJob([this, suc, task, subSelfTaskId]() { downTaskFinishWork(suc, task, subSelfTaskId); });
}
