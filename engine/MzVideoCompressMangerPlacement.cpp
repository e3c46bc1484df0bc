/*
 * Chooses a compress device for each queued file and starts its upload. placeTasks asks the
 * devices for their load once per call, sorts them, and gives a file to the first one that
 * checkdeviceLoad accepts. Files placed earlier in the same call count at once in two ways:
 * uploadingTaskNum shifts the sort order, and the Uploading status in taskList makes
 * checkdeviceLoad set load and space aside. The entry must therefore be marked under taskMutex
 * before the next file is handled; the upload itself is started after the lock is released.
 */
#include "MzVideoCompressManger.h"

#include <QMutexLocker>
#include <QtAlgorithms>

#include <cmath>
#include <future>
#include <limits>
#include <vector>

#include "MzLogger.h"
#include "MzNetworkManager.h"
#include "MzSqlOperate.h"

#include "MzVideoCompressMangerCommon.h"

using namespace MzVideoEngine;

// Device load and placement

MzDeviceInfo MzVideoCompressManger::queryDeviceLoad(MzDeviceInfo device)
{
    // Starts from a new struct and takes over only address and type, so load figures from an
    // earlier query cannot pass for a fresh answer.
    MzDeviceInfo info;
    info.ip = device.ip;
    info.deviceType = device.deviceType;
    MzNetworkManager::instance()->getDeviceLoadInfo(info.ip, info.curload, info.maxload, info.freespace,
                                                    info.deviceType);
    return info;
}

// Orders by the load reported plus the uploads under way, lowest first: curload 3 with 2 uploads
// (5) comes before curload 6 with none. maxload plays no part, so a larger device is not
// preferred. The strict comparison is required by the sort.
bool MzVideoCompressManger::compareDeviceLoad(const MzDeviceInfo &a, const MzDeviceInfo &b)
{
    // In 64 bits: a device's load figures may be anything up to the int limits.
    return qint64(a.curload) + a.uploadingTaskNum < qint64(b.curload) + b.uploadingTaskNum;
}

void MzVideoCompressManger::sortDevicesByLoad(QList<MzDeviceInfo> &devices)
{
    // The order among devices of equal load is that of Qt 5's classic (unstable) quicksort; which
    // device gets the next file depends on it, so that sort is kept.
    QT_WARNING_PUSH
    QT_WARNING_DISABLE_DEPRECATED
    qSort(devices.begin(), devices.end(), compareDeviceLoad);
    QT_WARNING_POP
}

QList<MzDeviceInfo> MzVideoCompressManger::batchGetDeviceLoadInfo(QList<MzDeviceInfo> devices,
                                                                  QMap<QString, int> uploadCounts)
{
    logPrint(LOG_DEBUG, "[MzVideoCompressManger] batchGetDeviceLoadInfo %d", static_cast<int>(devices.size()));
    // Each device is asked in a thread of its own, so the wait is about that of the slowest answer
    // and not the sum of all. The get() calls below collect every result before the method
    // returns, so the captured this stays in use only that long.
    std::vector<std::future<MzDeviceInfo>> futures;
    for (const MzDeviceInfo &device : devices)
        futures.push_back(std::async(std::launch::async, [this, device]() { return queryDeviceLoad(device); }));
    QList<MzDeviceInfo> answered;
    for (std::future<MzDeviceInfo> &future : futures) {
        MzDeviceInfo info = future.get();
        // A device without a positive maxload counts as not answering and is left out, so no file
        // can be placed on it in this call.
        if (info.maxload > 0) {
            // The bonus is added in 64 bits and capped at the int maximum; added as int, a very
            // large maxload would overflow.
            if (info.deviceType == MzDeviceTypeRK3588)
                info.maxload = static_cast<int>(
                    qMin<qint64>(qint64(info.maxload) + kRk3588LoadBonus, std::numeric_limits<int>::max()));
            info.uploadingTaskNum = uploadCounts.value(info.ip, 0);
            answered.append(info);
        }
        logPrint(LOG_DEBUG,
                 "[MzVideoCompressManger] batchGetDeviceLoadInfo ip %s, maxload %d, curload %d, freespace "
                 "%d,uploadingTaskNum %d",
                 utf8(info.ip).constData(), info.maxload, info.curload, info.freespace, info.uploadingTaskNum);
    }
    sortDevicesByLoad(answered);
    return answered;
}

// Returns 1 if the file fits on the device now, 0 if it has to wait, and -1 if the device holds
// none of the engine's files and still lacks the space, so that waiting for one of them to finish
// would free nothing.
int MzVideoCompressManger::checkdeviceLoad(QString file, MzVideoStreamInfo stream, MzDeviceInfo device)
{
    const QByteArray ip = utf8(device.ip);
    // Two units of load are held back on devices other than the RK3588, which may be filled to its
    // maxload.
    const int reserve = device.deviceType == MzDeviceTypeRK3588 ? 0 : 2;
    const int needed = loadClass(stream.transloadNum);
    const double size = fileSizeMB(file);
    const double estimate = size * kUploadingSizeFactor;
    logPrint(LOG_INFO,
             "[MzVideoCompressManger] [%s] checkdeviceLoad task file %s, width %d, height %d, load %d, orgsize "
             "%0.2f,estimatesize %0.2f",
             ip.constData(), utf8(file).constData(), stream.frameWidth, stream.frameHeight, needed, size, estimate);

    // What the engine already has on this device; the files are measured after the lock is released.
    struct Placed
    {
        QString path;
        int transloadNum;
        int status;
    };
    QList<Placed> placed;
    {
        QMutexLocker lock(&taskMutex);
        for (const MzVideoCompressTaskInfo &task : taskList) {
            // Segments carry their own device and status, so a split task is counted piece by
            // piece, each with the load figure of the whole video. For a task sent whole, its own
            // devIp and status count.
            if (task.splitMode == MzVideoTaskSplitSegments) {
                for (const MzVideoCompressSubTaskInfo &sub : task.subTasks) {
                    if (sub.devIp == device.ip && isOnDevice(sub.status))
                        placed.append({sub.segmentPath, task.stream.transloadNum, sub.status});
                }
            } else if (task.devIp == device.ip && isOnDevice(task.status)) {
                placed.append({task.uploadPath, task.stream.transloadNum, task.status});
            }
        }
    }
    double usedSize = 0;
    int extraLoad = 0;
    for (const Placed &item : placed) {
        const double s = fileSizeMB(item.path);
        const int t = item.transloadNum;
        // A file still uploading is charged its full transloadNum, plus 1 from 4 upwards: 4 adds
        // 5, 2 adds 2. One past the upload adds only that surcharge, so 4 adds 1 and 2 adds
        // nothing. The size factors differ between the two stages as well.
        if (item.status == MzVideoTaskStatusUploading) {
            usedSize += s * kUploadingSizeFactor;
            extraLoad += t + (t >= 4 ? 1 : 0);
        } else {
            usedSize += s * kPlacedSizeFactor;
            extraLoad += t >= 4 ? 1 : 0;
        }
    }
    const bool busy = !placed.isEmpty();
    if (!busy && estimate >= device.freespace) {
        logPrint(LOG_DEBUG, "[MzVideoCompressManger] [%s] checkdeviceLoad result -1", ip.constData());
        return -1;
    }
    logPrint(LOG_DEBUG, "[MzVideoCompressManger] [%s] checkdeviceLoad usedSize %0.2f, extraTransload %d",
             ip.constData(), usedSize, extraLoad);
    // With maxload 16, curload 8, one uploading file of load 4 (extraLoad 5) and a reserve of 2,
    // the room is 16 - 8 - 5 - 2 = 1, so a file that needs 2 gets result 0. The space planned for
    // placed files is likewise taken off freespace.
    const qint64 room = qint64(device.maxload) - device.curload - extraLoad - reserve;
    if (room >= needed && device.freespace - usedSize > estimate) {
        logPrint(LOG_DEBUG, "[MzVideoCompressManger] [%s] checkdeviceLoad result 1", ip.constData());
        return 1;
    }
    logPrint(LOG_DEBUG, "[MzVideoCompressManger] [%s] checkdeviceLoad result 0", ip.constData());
    return 0;
}

// Takes the first device that accepts the file, so the caller's sort order decides between several
// that would do. chosen is written only with result 1; an empty device list gives 0.
int MzVideoCompressManger::DynamicSchemeUr(QString file, MzVideoStreamInfo stream, QList<MzDeviceInfo> devices,
                                           MzDeviceInfo &chosen)
{
    logPrint(LOG_DEBUG, "[MzVideoCompressManger] [DynamicSchemeUr] start, file %s", utf8(file).constData());
    int result = 0;
    for (const MzDeviceInfo &device : devices) {
        result = checkdeviceLoad(file, stream, device);
        if (result == 1) {
            chosen = device;
            break;
        }
    }
    if (result == 1)
        logPrint(LOG_DEBUG, "[MzVideoCompressManger] [DynamicSchemeUr] end, status %d, ip %s, file %s", result,
                 utf8(chosen.ip).constData(), utf8(file).constData());
    else
        logPrint(LOG_DEBUG, "[MzVideoCompressManger] [DynamicSchemeUr] end, status %d, file %s", result,
                 utf8(file).constData());
    return result;
}

// Works through the queue in order. The pairs are copies and may be out of date, so they serve for
// choosing a device, and the list entry is looked up again before anything is marked or sent.
void MzVideoCompressManger::placeTasks(const QList<MzVideoCompressTaskPair> &queue, const QList<MzDeviceInfo> &devices,
                                       const QMap<QString, int> &uploadCounts)
{
    QList<MzDeviceInfo> sorted = batchGetDeviceLoadInfo(devices, uploadCounts);
    // The queue copies do not show a failure set during this loop, so failed ids are remembered
    // here; otherwise further segments of the same task would be placed or the failure reported
    // twice.
    QSet<QString> failedNow;
    for (const MzVideoCompressTaskPair &pair : queue) {
        const MzVideoCompressTaskInfo &task = pair.first;
        const MzVideoCompressSubTaskInfo &sub = pair.second;
        const bool segments = task.splitMode == MzVideoTaskSplitSegments;
        if (task.selfTaskId.isEmpty() || task.uploadPath.isEmpty())
            continue;
        if (segments && (sub.subSelfTaskId.isEmpty() || sub.segmentPath.isEmpty()))
            continue;
        if (!segments && task.splitMode != MzVideoTaskSplitWhole)
            continue;
        // Another segment of this task has failed in this cycle: the task is over.
        if (failedNow.contains(task.selfTaskId))
            continue;

        const int valid = checkTaskValid(task.filePath, task.stream);
        if (valid == -1 || valid == -2) {
            markTaskFailed(task.selfTaskId);
            failedNow.insert(task.selfTaskId);
            reportInvalidTask(task, valid);
            continue;
        }

        MzDeviceInfo chosen;
        const int result = DynamicSchemeUr(segments ? sub.segmentPath : task.uploadPath, task.stream, sorted, chosen);
        if (result == -1) {
            markTaskFailed(task.selfTaskId);
            failedNow.insert(task.selfTaskId);
            reportSchedulerFailure(task, QLatin1String(kReasonMaxSpace),
                                   "[MzVideoCompressManger] [CompressTask] %s, taskStatus Failing, no inProgress "
                                   "task, device freediskspace < task diskspace, %s",
                                   QStringLiteral("压缩失败，压缩盒空间不足"));
            continue;
        }
        // With result 0 nothing has been changed, and the task keeps its present status.
        if (result != 1)
            continue;

        // Raises the count of the chosen device and sorts again, so equal devices take turns: with
        // A and B both at 3, A moves to 4 and B is tried first for the next file.
        for (MzDeviceInfo &device : sorted) {
            if (device.ip == chosen.ip)
                ++device.uploadingTaskNum;
        }
        sortDevicesByLoad(sorted);
        if (task.status == MzVideoTaskStatusWaitDevice)
            emit sig_refreshTaskList();
        const QString now = nowText();
        bool firstUploadNow = false;
        int reported = MzVideoTaskStatusUploading;
        MzVideoCompressTaskInfo copy = task;
        MzVideoCompressSubTaskInfo subCopy = sub;
        {
            // The choice was made without the lock, so the entry is checked again here. A continue
            // inside this block also releases the lock through the locker's destructor.
            QMutexLocker lock(&taskMutex);
            const int index = indexOfTask(task.selfTaskId);
            // A task removed, or failed, since it was queued is not uploaded.
            if (index < 0 || taskList.at(index).status == MzVideoTaskStatusFailed)
                continue;
            MzVideoCompressTaskInfo &entry = taskList[index];
            if (segments) {
                int subIndex = -1;
                for (int i = 0; i < entry.subTasks.size(); ++i) {
                    if (entry.subTasks.at(i).subSelfTaskId == sub.subSelfTaskId)
                        subIndex = i;
                }
                if (subIndex < 0)
                    continue;
                // Only the segment becomes Uploading; the task's own status field is left alone,
                // and getSplitTaskStatus derives the status to report from the updated entry.
                MzVideoCompressSubTaskInfo &target = entry.subTasks[subIndex];
                target.status = MzVideoTaskStatusUploading;
                target.devIp = chosen.ip;
                target.devType = chosen.deviceType;
                subCopy = target;
            } else {
                entry.status = MzVideoTaskStatusUploading;
                entry.devIp = chosen.ip;
                entry.devType = chosen.deviceType;
            }
            // Set once per task, so later segments keep the time of the first. The flag moves the
            // database write out of the locked block.
            if (entry.firstUploadTime.isEmpty()) {
                entry.firstUploadTime = now;
                firstUploadNow = true;
            }
            if (segments)
                reported = getSplitTaskStatus(entry);
            copy = entry;
        }
        if (firstUploadNow)
            MzSqlOperate::instance()->changeVideoCompressRecordFirstUploadTime(task.selfTaskId, now);
        // The copies were taken after marking, so they hold the chosen device. For a whole file it
        // travels in copy.devIp and copy.devType, which is why the separate arguments stay empty
        // and -1.
        if (segments)
            startCompressWork(copy, subCopy.segmentPath, subCopy.subSelfTaskId, chosen.ip, chosen.deviceType);
        else
            startCompressWork(copy, QString(), QString(), QString(), -1);
        emit sig_taskStatusChanged(task.selfTaskId, reported, QString(), 2);
    }
}
