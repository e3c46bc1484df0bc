/*
 * Runs the loop that moves compression tasks from probing through conversion, cutting, upload and
 * device work to download. Each cycle gathers device answers, walks taskList under taskMutex to
 * update states and choose work, and then, with the lock released, sends signals, starts jobs and
 * hands waiting work to placeTasks. Slow work goes through runJob on copies of the task, so a job
 * has to find its entry again by identifier. States that mark work as started are set under the
 * lock before the job is launched, which keeps the next cycle from starting it twice. A second
 * mutex, pollMutex, guards only the exchange with the polling jobs.
 */
#include "MzVideoCompressManger.h"

#include <QMutexLocker>

#include <chrono>
#include <cmath>
#include <vector>

#include "MzLogger.h"
#include "MzNetworkManager.h"

#include "MzVideoCompressMangerCommon.h"

using namespace MzVideoEngine;

// Scheduler

void MzVideoCompressManger::scheduleTaskWork()
{
    // runCycle takes the counter by reference and sets it back to 0 when it places tasks. With a
    // period of 3 it places at 0, lets 1 and 2 pass, and places again at 3.
    int cycleCounter = 0;
    while (!stopFlag) {
        runCycle(cycleCounter);
        ++cycleCounter;
        std::unique_lock<std::mutex> lock(stopMutex);
        // The wait is a sleep that a stop request can cut short. Testing stopFlag in the predicate
        // also covers a stop that was requested before the wait began, and wakeups without cause.
        stopCondition.wait_for(lock, std::chrono::milliseconds(timing.cycleMs), [this]() { return stopFlag.load(); });
    }
}

// Asks the devices about their running work and returns the answers that have arrived, including
// late ones from earlier cycles. It takes taskMutex itself and may block for up to pollWaitMs, so
// it is called before the cycle locks the list.
QList<MzVideoCompressManger::PollItem> MzVideoCompressManger::pollDeviceTasks()
{
    // The polls block on the network, so they run on a copy of the list without the lock; the
    // cycle writes their results back by identifier.
    QList<MzVideoCompressTaskInfo> tasks;
    {
        QMutexLocker lock(&taskMutex);
        tasks = taskList;
    }
    // What each device is asked, in list order; a device whose last poll is still out is left out.
    QStringList order;
    QMap<QString, QList<PollItem>> byDevice;
    // The map sorts its keys by address, so the separate list is what keeps the devices in task
    // order.
    auto add = [&order, &byDevice](const PollItem &item) {
        if (!byDevice.contains(item.devIp))
            order.append(item.devIp);
        byDevice[item.devIp].append(item);
    };
    for (const MzVideoCompressTaskInfo &task : tasks) {
        if (task.status == MzVideoTaskStatusFailed || task.status == MzVideoTaskStatusDone)
            continue;
        if (task.splitMode == MzVideoTaskSplitSegments) {
            for (const MzVideoCompressSubTaskInfo &sub : task.subTasks) {
                if (sub.deviceTaskId.isEmpty() || sub.compressDone)
                    continue;
                PollItem item{task.selfTaskId, sub.subSelfTaskId, sub.deviceTaskId, sub.devIp, sub.devType};
                // Marks a poll whose failure would bring the segment to kMaxPollFails. The job
                // works without the list, so it has to be told this in advance.
                item.lastChance = sub.pollFailCount + 1 >= kMaxPollFails;
                add(item);
            }
        } else if (task.splitMode == MzVideoTaskSplitWhole && !task.deviceTaskId.isEmpty() && !task.compressDone) {
            // A whole task is polled with an empty segment identifier; findPoll in runCycle looks
            // it up the same way.
            add(PollItem{task.selfTaskId, QString(), task.deviceTaskId, task.devIp, task.devType});
        }
    }

    QStringList started;
    {
        std::lock_guard<std::mutex> lock(pollMutex);
        for (const QString &ip : order) {
            if (!pollingDevices.contains(ip)) {
                // The address stays in the set until its job has finished. A device that takes
                // several cycles to answer therefore has one polling job at a time instead of a
                // growing pile of them.
                pollingDevices.insert(ip);
                started.append(ip);
            }
        }
    }
    for (const QString &ip : started) {
        const QList<PollItem> items = byDevice.value(ip);
        // The items are captured by value because the job may still be running after this function
        // has timed out and returned.
        runJob([this, ip, items]() {
            MzNetworkManager *network = MzNetworkManager::instance();
            QList<PollItem> answered;
            QSet<QString> ended;
            for (PollItem item : items) {
                // A refusal or the last allowed failure ends this task's polling for the cycle.
                if (ended.contains(item.selfTaskId))
                    continue;
                QString message;
                item.ok = network->getTaskStatus(item.devIp, item.deviceTaskId, message, item.progress, item.fileSize,
                                                 item.code, item.devType);
                answered.append(item);
                // runCycle will fail the task on such an answer, so asking this device about its
                // other segments would be wasted. The set belongs to this job; other devices go on
                // polling their segments of the same task.
                if (!item.ok && !item.subSelfTaskId.isEmpty() && (item.code == 510 || item.lastChance))
                    ended.insert(item.selfTaskId);
            }
            // The answers are added and the address removed under one lock, so whoever sees the
            // device as finished also finds its answers.
            std::lock_guard<std::mutex> done(pollMutex);
            answeredPolls.append(answered);
            pollingDevices.remove(ip);
            pollAnswered.notify_all();
        });
    }
    std::unique_lock<std::mutex> lock(pollMutex);
    // A sound device answers within the cycle; a slow one's answer is taken by a later cycle.
    if (!started.isEmpty()) {
        // Only devices started in this call are waited for. One that is still busy from an earlier
        // cycle does not delay the others.
        pollAnswered.wait_for(lock, std::chrono::milliseconds(timing.pollWaitMs), [this, &started]() {
            for (const QString &ip : started) {
                if (pollingDevices.contains(ip))
                    return false;
            }
            return true;
        });
    }
    QList<PollItem> items;
    // The swap empties the shared list, so an answer is handed out once. It also runs when nothing
    // was started, which is how late answers are picked up.
    items.swap(answeredPolls);
    return items;
}

// Carries out one scheduling cycle. Decisions and state changes are made under taskMutex, while
// anything that signals, logs a failure to the user or starts a job is collected in `deferred` and
// run afterwards.
void MzVideoCompressManger::runCycle(int &cycleCounter)
{
    // 1. Connected devices of known type.
    QList<MzDeviceInfo> devices;
    QMap<QString, int> uploadCounts;
    for (const MzDeviceInfo &device : currentDevices()) {
        if (!device.isConnect || device.deviceType == MzDeviceTypeUnknown)
            continue;
        devices.append(device);
        // The keys are the connected devices and the values the uploads running on each. A device
        // without an address cannot be counted.
        if (!device.ip.isEmpty())
            uploadCounts.insert(device.ip, 0);
    }
    const int deviceCount = devices.size();

    // 2. Limits: four devices place every cycle, fewer every third.
    const int queueLimit = deviceCount == 4 ? 6 : 3;
    const int period = deviceCount == 4 ? 1 : 3;
    const bool placementCycle = cycleCounter % period == 0;
    if (placementCycle)
        cycleCounter = 0;
    // Starts out true in placement cycles only, and is cleared below if a task is already
    // converting.
    bool conversionFlag = placementCycle;

    const QList<PollItem> polls = pollDeviceTasks();
    // All three identifiers have to match. An answer can arrive cycles late, and one for an
    // earlier device task must not be applied to a task that has since been sent again.
    auto findPoll = [&polls](const QString &taskId, const QString &subId, const QString &deviceTaskId) {
        for (const PollItem &item : polls) {
            if (item.selfTaskId == taskId && item.subSelfTaskId == subId && item.deviceTaskId == deviceTaskId)
                return &item;
        }
        return static_cast<const PollItem *>(nullptr);
    };

    // Signals and jobs leave the cycle after the list lock is released, in the order they arose.
    std::vector<std::function<void()>> deferred;
    QList<MzVideoCompressTaskPair> queue;
    {
        QMutexLocker lock(&taskMutex);
        int probes = 0;
        int splits = 0;
        bool bigFile = false;
        // An index into taskList stays valid up to its use in step 6 because the lock is held
        // throughout.
        int conversionCandidate = -1;
        for (int index = 0; index < taskList.size(); ++index) {
            MzVideoCompressTaskInfo &task = taskList[index];
            const QString id = task.selfTaskId;
            const QString filePath = task.filePath;
            // With `announce` the user also gets a toast and the log a line; without it only the
            // status signal goes out.
            auto fail = [&](const QString &reason, bool announce, const QString &logId) {
                // Marked at once, so that no later step of this or the next cycle acts on it again.
                task.status = MzVideoTaskStatusFailed;
                const MzVideoCompressTaskInfo copy = task;
                deferred.push_back([this, copy, reason, announce, logId]() {
                    if (announce)
                        reportSchedulerFailure(copy, reason,
                                               "[MzVideoCompressManger] [CompressTask] %s, taskStatus Failing, try "
                                               "getTaskStatus >5 fail, %s",
                                               QStringLiteral("重试5次后,获取进度依旧失败，放弃该任务"), logId);
                    else
                        emit sig_taskStatusChanged(copy.selfTaskId, MzVideoTaskStatusFailed, reason, 2);
                });
            };

            // 4. Device polling and download starts.
            if (task.status != MzVideoTaskStatusFailed && task.splitMode == MzVideoTaskSplitSegments) {
                for (MzVideoCompressSubTaskInfo &sub : task.subTasks) {
                    if (sub.deviceTaskId.isEmpty())
                        continue;
                    // This is tested before the poll result, so the download starts in the cycle
                    // after the one that saw compression finish. By then the Downloading signal
                    // has been sent. downloadStarted keeps later cycles from starting it again.
                    if (sub.compressDone && !sub.downloadStarted) {
                        logPrint(LOG_DEBUG,
                                 "[MzVideoCompressManger] [CompressTask] %s, taskStatus Downloading, start "
                                 "downloadFile %s",
                                 utf8(sub.subSelfTaskId).constData(), utf8(filePath).constData());
                        sub.downloadStarted = true;
                        const MzVideoCompressSubTaskInfo subCopy = sub;
                        const MzVideoCompressTaskInfo taskCopy = task;
                        deferred.push_back([this, subCopy, taskCopy]() {
                            runJob([this, subCopy, taskCopy]() { subTaskDownloadWork(subCopy, taskCopy); });
                        });
                        continue;
                    }
                    if (sub.compressDone)
                        continue;
                    // No answer is not a failure: the device may still be busy with its poll, so
                    // the failure count stays as it is.
                    const PollItem *item = findPoll(id, sub.subSelfTaskId, sub.deviceTaskId);
                    if (!item)
                        continue;
                    if (item->ok) {
                        sub.progress = item->progress;
                        if (item->progress >= 100) {
                            sub.compressDone = true;
                            sub.resultSize = item->fileSize;
                            sub.status = MzVideoTaskStatusDownloading;
                            // Progress counts within the current stage, so it begins again at 0
                            // for the download; getTaskProgress adds the weight of the finished
                            // stages.
                            sub.progress = 0;
                            // Computed after the segment has changed state, so that it is counted
                            // as downloading. The aggregate travels only in the signal;
                            // task.status is not changed here.
                            const int aggregate = getSplitTaskStatus(task);
                            deferred.push_back(
                                [this, id, aggregate]() { emit sig_taskStatusChanged(id, aggregate, QString(), 2); });
                        }
                    } else if (item->code == 510) {
                        fail(QLatin1String(kReasonNotSupported), false, QString());
                        // One refused segment fails the whole task, so the remaining segments need
                        // no look. The Failed state then falls through to the default case of the
                        // dispatch below.
                        break;
                    } else if (++sub.pollFailCount >= kMaxPollFails) {
                        fail(QLatin1String(kReasonProgressFailed), true, sub.subSelfTaskId);
                        break;
                    }
                }
            } else if (task.status != MzVideoTaskStatusFailed && task.splitMode == MzVideoTaskSplitWhole &&
                       !task.deviceTaskId.isEmpty()) {
                if (task.compressDone && !task.downloadStarted) {
                    logPrint(LOG_DEBUG,
                             "[MzVideoCompressManger] [CompressTask] %s, taskStatus Downloading, start downloadFile %s",
                             utf8(id).constData(), utf8(filePath).constData());
                    task.downloadStarted = true;
                    const MzVideoCompressTaskInfo taskCopy = task;
                    deferred.push_back([this, taskCopy]() { runJob([this, taskCopy]() { downloadWork(taskCopy); }); });
                } else if (!task.compressDone) {
                    if (const PollItem *item = findPoll(id, QString(), task.deviceTaskId)) {
                        if (item->ok) {
                            // Upload is complete by now, so its full share is the base and the
                            // device's percentage fills the compression share: at 50 percent, half
                            // of that share is added.
                            task.progress = static_cast<int>(uploadWeight * 100 + item->progress * compressWeight);
                            if (item->progress >= 100) {
                                task.compressDone = true;
                                task.resultSize = item->fileSize;
                                task.status = MzVideoTaskStatusDownloading;
                                deferred.push_back([this, id]() {
                                    emit sig_taskStatusChanged(id, MzVideoTaskStatusDownloading, QString(), 2);
                                });
                            }
                        } else {
                            // A refusal fails the task at once and still counts as a failed poll.
                            const bool refused = item->code == 510;
                            if (refused)
                                fail(QLatin1String(kReasonNotSupported), false, QString());
                            // The count goes up first, so a refusal is counted as well, while the
                            // second test keeps the task from being failed and reported twice.
                            if (++task.pollFailCount >= kMaxPollFails && !refused)
                                fail(QLatin1String(kReasonProgressFailed), true, id);
                        }
                    }
                }
            }

            // 5. Dispatch on the state.
            switch (task.status) {
            case MzVideoTaskStatusNew:
                // Running probes use up the limit as the walk meets them, in list order, and new
                // ones start while fewer than kProbeLimit have been counted.
                if (task.preprocessState == 1) {
                    ++probes;
                } else if (task.preprocessState == 0 && probes < kProbeLimit) {
                    task.preprocessState = 1;
                    ++probes;
                    const MzVideoCompressTaskInfo copy = task;
                    deferred.push_back([this, copy]() { startPreprocessWork(copy); });
                }
                break;
            case MzVideoTaskStatusWaitConvert:
                // The first waiting task in the list wins, so conversions start in list order.
                if (conversionCandidate < 0)
                    conversionCandidate = index;
                break;
            case MzVideoTaskStatusConverting:
                conversionFlag = false;
                break;
            case MzVideoTaskStatusWaitDevice:
            case MzVideoTaskStatusUploading:
            case MzVideoTaskStatusCompressing:
            case MzVideoTaskStatusDownloading: {
                if (task.status == MzVideoTaskStatusWaitDevice) {
                    // Cuts already running count against kSplitLimit. Once a file above kBigFileMB
                    // is being cut, no task further down the list starts a cut in this cycle.
                    if (task.splitMode == MzVideoTaskSplitCutting) {
                        ++splits;
                        if (task.fileSize > kBigFileMB)
                            bigFile = true;
                    } else if (task.splitMode == MzVideoTaskSplitUndecided && splits < kSplitLimit && !bigFile) {
                        // Set before the job starts, so the next cycle counts this task as
                        // cutting. It also keeps the task out of the queue below until its mode
                        // has been decided.
                        task.splitMode = MzVideoTaskSplitCutting;
                        ++splits;
                        if (task.fileSize > kBigFileMB)
                            bigFile = true;
                        const MzVideoCompressTaskInfo copy = task;
                        deferred.push_back([this, copy, deviceCount]() { startSplitWork(copy, deviceCount); });
                    }
                }
                if (task.splitMode == MzVideoTaskSplitSegments) {
                    for (MzVideoCompressSubTaskInfo &sub : task.subTasks) {
                        if (sub.status == MzVideoTaskStatusWaitDevice) {
                            // The queue fills in list order. With a limit of 6, a first task with
                            // eight waiting segments takes every place, and its other two wait for
                            // a later placement cycle.
                            if (queue.size() < queueLimit)
                                queue.append({task, sub});
                        } else if (sub.status == MzVideoTaskStatusUploading) {
                            // Upload progress is an estimate from the expected rate, not a
                            // measurement. If uploadRate were 20 and the file size 400, each cycle
                            // would add 5 points. An unknown size adds 10, and the cap at 99
                            // leaves the end of the upload to the real state change.
                            sub.progress +=
                                sub.fileSize > 0 ? static_cast<int>(uploadRate * 1.0 / sub.fileSize * 100) : 10;
                            if (sub.progress > 99)
                                sub.progress = 99;
                            // A device that has dropped out has no key here, and the test keeps it
                            // from being added.
                            if (uploadCounts.contains(sub.devIp))
                                ++uploadCounts[sub.devIp];
                        }
                    }
                } else if (task.splitMode == MzVideoTaskSplitWhole) {
                    if (task.status == MzVideoTaskStatusWaitDevice) {
                        if (queue.size() < queueLimit)
                            queue.append({task, MzVideoCompressSubTaskInfo()});
                    } else if (task.status == MzVideoTaskStatusUploading) {
                        const int increment =
                            task.fileSize > 0 ? static_cast<int>(uploadRate * 1.0 / task.fileSize * 100) : 10;
                        // A whole task stores overall progress, so the step is scaled by the
                        // upload share. The bound keeps it one point below the value at which
                        // compression begins.
                        task.progress = static_cast<int>(task.progress + increment * uploadWeight);
                        const float bound = uploadWeight * 100 - 1;
                        if (task.progress > bound)
                            task.progress = static_cast<int>(bound);
                        if (uploadCounts.contains(task.devIp))
                            ++uploadCounts[task.devIp];
                    }
                }
                if (task.splitMode == MzVideoTaskSplitSegments || task.splitMode == MzVideoTaskSplitWhole) {
                    // Held at 99 so that a task in one of these four states is not shown as
                    // complete, even when every segment is done.
                    task.progress = qMin(getTaskProgress(task), 99);
                    task.remainTime = MzVideoCompressTaskInfo::remainingSeconds(task.estTotalTime, task.progress);
                    const int progress = task.progress;
                    const int remain = task.remainTime;
                    const int status = task.status;
                    // Plain values are captured, not the task reference: the action runs after the
                    // lock is released, when the entry may have changed or gone.
                    deferred.push_back([this, id, progress, remain, status]() {
                        emit sig_vcTaskProgressChanged(id, progress, remain, status, 2);
                    });
                }
                break;
            }
            default:
                break;
            }
        }

        // 6. At most one MP4 conversion starts, in placement cycles only.
        if (conversionCandidate >= 0 && conversionFlag) {
            MzVideoCompressTaskInfo &task = taskList[conversionCandidate];
            // The source is checked only when its turn comes. An invalid one uses up this cycle's
            // chance, and the next candidate is considered in a later placement cycle.
            const int valid = checkTaskValid(task.filePath, task.stream);
            if (valid == -1 || valid == -2) {
                task.status = MzVideoTaskStatusFailed;
                const MzVideoCompressTaskInfo copy = task;
                deferred.push_back([this, copy, valid]() { reportInvalidTask(copy, valid); });
            } else {
                // Set under the lock, so the next cycle finds a converting task and clears
                // conversionFlag.
                task.status = MzVideoTaskStatusConverting;
                const MzVideoCompressTaskInfo copy = task;
                deferred.push_back([this, copy]() {
                    startConvertMp4Work(copy);
                    emit sig_refreshTaskList();
                });
            }
        }
    }
    // The lock has to be free here, since a directly connected slot or a started job may need
    // taskMutex itself.
    for (const std::function<void()> &action : deferred)
        action();

    // 8. Placement.
    if (placementCycle && !queue.isEmpty())
        placeTasks(queue, devices, uploadCounts);
}

// Sends the signal, the log line and the toast for a failure, but does not change the state;
// runCycle has already set it under the lock. logFormat has to hold exactly two %s, first for the
// identifier and then for the path. An empty logId stands for the task's own identifier, while a
// segment failure passes the segment's.
void MzVideoCompressManger::reportSchedulerFailure(const MzVideoCompressTaskInfo &task, const QString &reason,
                                                   const char *logFormat, const QString &toastText,
                                                   const QString &logId)
{
    emit sig_taskStatusChanged(task.selfTaskId, MzVideoTaskStatusFailed, reason, 2);
    logPrint(LOG_DEBUG, logFormat, utf8(logId.isEmpty() ? task.selfTaskId : logId).constData(),
             utf8(task.filePath).constData());
    toastForFile(task.filePath, toastText);
}

// Expects a negative verdict from checkTaskValid. Every value but -1 is reported as an unsupported
// resolution, so a new code needs its own branch.
void MzVideoCompressManger::reportInvalidTask(const MzVideoCompressTaskInfo &task, int verdict)
{
    if (verdict == -1)
        reportSchedulerFailure(task, QLatin1String(kReasonVideoInfo),
                               "[MzVideoCompressManger] [CompressTask] %s, taskStatus Failing, ffmpeg get video Info "
                               "fail, %s",
                               QStringLiteral("获取视频信息失败，请稍后重试"));
    else
        reportSchedulerFailure(task, QLatin1String(kReasonResolution),
                               "[MzVideoCompressManger] [CompressTask] %s, taskStatus Failing, device maxTransload < "
                               "task transload, %s",
                               QStringLiteral("压缩失败，分辨率不支持"));
}

// Takes taskMutex itself, so it is meant for code that does not hold it; runCycle writes the state
// directly instead. A task that is no longer in the list is ignored.
void MzVideoCompressManger::markTaskFailed(const QString &selfTaskId)
{
    QMutexLocker lock(&taskMutex);
    const int index = indexOfTask(selfTaskId);
    if (index >= 0)
        taskList[index].status = MzVideoTaskStatusFailed;
}

// Job launchers

void MzVideoCompressManger::startPreprocessWork(MzVideoCompressTaskInfo task)
{
    // The lambda owns a copy of the task, so the job does not depend on the list entry staying in
    // place.
    runJob([this, task]() { preprocessWork(task); });
}

// Runs as a deferred action after runCycle has set the Converting state. The signal is emitted
// before the job is launched, so it cannot come after one that the job sends.
void MzVideoCompressManger::startConvertMp4Work(MzVideoCompressTaskInfo task)
{
    emit sig_taskStatusChanged(task.selfTaskId, MzVideoTaskStatusConverting, QString(), 0);
    logPrint(LOG_DEBUG, "[MzVideoCompressManger] [CompressTask] %s, taskStatus Converting, startConvertMp4Work, %s",
             utf8(task.selfTaskId).constData(), utf8(task.filePath).constData());
    runJob([this, task]() { convertMp4Work(task); });
}

void MzVideoCompressManger::startSplitWork(MzVideoCompressTaskInfo task, int deviceCount)
{
    // deviceCount is the number seen by the cycle that chose this task; devices that come or go
    // before the job runs do not change it.
    runJob([this, task, deviceCount]() { splitWork(task, deviceCount); });
}

void MzVideoCompressManger::startCompressWork(MzVideoCompressTaskInfo task, QString segmentPath, QString subSelfTaskId,
                                              QString devIp, int devType)
{
    logPrint(LOG_DEBUG,
             "[MzVideoCompressManger] [CompressTask] %s, taskStatus Uploading, startCompressWork, subTaskId %s, %s",
             utf8(task.selfTaskId).constData(), utf8(subSelfTaskId).constData(), utf8(task.filePath).constData());
    // Everything the upload needs is copied into the job, including the chosen device, so a later
    // change to the list does not redirect it.
    runJob([this, task, segmentPath, subSelfTaskId, devIp, devType]() {
        uploadCompressWork(task, segmentPath, subSelfTaskId, devIp, devType);
    });
}
