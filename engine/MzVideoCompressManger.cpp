#include "MzVideoCompressManger.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QThread>
#include <QtAlgorithms>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <future>
#include <vector>

#include "AppPaths.h"
#include "MzDeviceStatusManager.h"
#include "MzGlobal.h"
#include "MzLogger.h"
#include "MzMetaTypes.h"
#include "MzNetworkManager.h"
#include "MzProcessManager.h"
#include "MzSqlOperate.h"
#include "MzUtil.h"
#include "MzVideoFileInfo.h"
#include "ThreadPool.h"

namespace {

constexpr int kProbeLimit = 3;
constexpr int kSplitLimit = 2;
constexpr float kBigFileMB = 4096.0f;
constexpr int kMaxPollFails = 5;
constexpr int kRk3588LoadBonus = 16;
constexpr double kUploadingSizeFactor = 1.8;
constexpr double kPlacedSizeFactor = 0.6;

const char kReasonNotSupported[] = "not supported";
const char kReasonProgressFailed[] = "Get progress failed";
const char kReasonVideoInfo[] = "Failed to obtain the video information";
const char kReasonResolution[] = "Resolution not supported";
const char kReasonMaxSpace[] = "Reached max space";

QByteArray utf8(const QString &text)
{
    return text.toUtf8();
}

QString nowText()
{
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}

double fileSizeMB(const QString &path)
{
    return QFileInfo(path).size() / 1024.0 / 1024.0;
}

bool isOnDevice(int status)
{
    return status >= MzVideoTaskStatusUploading && status <= MzVideoTaskStatusDownloading;
}

} // namespace

MzVideoCompressManger *MzVideoCompressManger::instance()
{
    // The engine's creation also brings up the device facade and the status monitor it follows.
    static MzVideoCompressManger *manager = [] {
        auto *engine = new MzVideoCompressManger(Timing{});
        engine->attachDeviceMonitor(MzDeviceStatusManager::instance());
        return engine;
    }();
    return manager;
}

void MzVideoCompressManger::attachDeviceMonitor(MzDeviceStatusManager *monitor)
{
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
    schedulerThread = std::thread([this]() { scheduleTaskWork(); });
}

MzVideoCompressManger::~MzVideoCompressManger()
{
    {
        std::lock_guard<std::mutex> lock(stopMutex);
        stopFlag = true;
    }
    stopCondition.notify_all();
    if (schedulerThread.joinable())
        schedulerThread.join();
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
        ++pendingJobs;
    }
    struct Done
    {
        MzVideoCompressManger *manager;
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
    emit sig_toastMsg(QStringLiteral("[%1]\n%2").arg(QFileInfo(filePath).fileName(), text));
}

// Entry points

void MzVideoCompressManger::appendTasks(const QList<MzVideoCompressTaskInfo> &tasks)
{
    QMutexLocker lock(&taskMutex);
    taskList.append(tasks);
}

void MzVideoCompressManger::appendTask(const MzVideoCompressTaskInfo &task)
{
    QMutexLocker lock(&taskMutex);
    taskList.append(task);
}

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
    for (const QString &id : selfTaskIds)
        emit sig_taskStatusChanged(id, MzVideoTaskStatusFailed, reason, 2);
}

// Compression parameters and validity

void MzVideoCompressManger::getCompressParamsInfo(MzVideoCompressParamInfo &param, int compressType, int compressModel,
                                                  float compressTimes, QString filePath, float bitRateKbps,
                                                  float durationSeconds)
{
    const float mbps = static_cast<float>(bitRateKbps * 1.0 / 1024);
    if (compressType == 0) {
        static const int kSizeFirst[] = {37, 37, 37, 37, 38, 39};
        static const int kBalanced[] = {32, 32, 32, 32, 33, 34};
        static const int kQualityFirst[] = {-1, 29, 28, 26, 25, 24};
        int band = 5;
        if (mbps < 5)
            band = 0;
        else if (mbps < 12)
            band = 1;
        else if (mbps < 25)
            band = 2;
        else if (mbps < 50)
            band = 3;
        else if (mbps < 100)
            band = 4;
        const int *table = compressModel == 0 ? kSizeFirst : (compressModel == 1 ? kBalanced : kQualityFirst);
        param.iFrameInterval = 0;
        param.outBitRate = 500;
        param.bitRateControlType = QStringLiteral("CQP");
        param.QP_min = param.QP_max = table[band];
    } else if (compressType == 1) {
        const float size = static_cast<float>(fileSizeMB(filePath));
        param.outBitRate = static_cast<int>(getTimesOutBitRate(size, durationSeconds, bitRateKbps, compressTimes));
        param.iFrameInterval = 0;
        param.QP_min = param.QP_max = 0;
        param.bitRateControlType = QStringLiteral("CBR");
    } else if (param.bitRateControlType == QLatin1String("CBR") && param.outBitRate > 0) {
        // Without a known source rate the multiple the operator meant cannot be worked out: the
        // operator's own rate stands (never below the floor).
        if (bitRateKbps > 0) {
            const float size = static_cast<float>(fileSizeMB(filePath));
            const float times = bitRateKbps / param.outBitRate;
            param.outBitRate = static_cast<int>(getTimesOutBitRate(size, durationSeconds, bitRateKbps, times));
        } else if (param.outBitRate < 100) {
            param.outBitRate = 100;
        }
        param.QP_min = param.QP_max = 0;
    }
    logPrint(LOG_DEBUG,
             "[MzVideoCompressManger] getCompressParamsInfo %s, bitrate %f,compressType %d,compressModel %d, "
             "compressTimes %f, qpmin %d,qpmax %d, outBitRate %d",
             utf8(filePath).constData(), mbps, compressType, compressModel, compressTimes, param.QP_min, param.QP_max,
             param.outBitRate);
}

float MzVideoCompressManger::getTimesOutBitRate(float sizeMB, float durationSeconds, float bitRateKbps, float times)
{
    const float video = static_cast<float>(bitRateKbps * durationSeconds / 8 / 1024.0);
    const float other = sizeMB - video > 0 ? sizeMB - video : 0;
    const float target = static_cast<float>(sizeMB * 1.0 / times);
    const float rest = target - other;
    float result = rest > 0 ? static_cast<float>(bitRateKbps * 1.0 / (video * 1.0 / rest)) : bitRateKbps / times;
    // An unknown duration, bit rate or multiple divides by zero: fall back to the plain ratio, and
    // to the floor when even that is no number.
    if (!std::isfinite(result))
        result = std::isfinite(bitRateKbps / times) ? bitRateKbps / times : 0.0f;
    return result < 100 ? 100.0f : result;
}

int MzVideoCompressManger::checkTaskValid(QString filePath, MzVideoStreamInfo stream)
{
    Q_UNUSED(filePath)
    if (stream.frameWidth <= 0 || stream.frameHeight <= 0) {
        logPrint(LOG_DEBUG, "[MzVideoCompressManger] checkTaskValid result -1");
        return -1;
    }
    if (loadClass(stream.transloadNum) >= 7) {
        logPrint(LOG_DEBUG, "[MzVideoCompressManger] checkTaskValid result -2");
        return -2;
    }
    return 1;
}

bool MzVideoCompressManger::updateTaskCompressParams(MzVideoCompressTaskInfo task)
{
    MzVideoCompressParamInfo param = task.params;
    int bitRate = task.stream.videoBitRate;
    float duration = task.stream.videoDur;
    if (bitRate <= 0) {
        float probed = 0;
        MzUtil::getVideoBitRate(task.filePath, probed);
        bitRate = static_cast<int>(probed);
    }
    if (duration <= 0) {
        double probed = 0;
        MzUtil::GetVideoDuration(task.filePath, probed);
        duration = static_cast<float>(probed);
    }
    getCompressParamsInfo(param, task.compressType, task.compressModel, task.compressTimes, task.filePath, bitRate,
                          duration);
    if (param.QP_max == -1 && param.QP_min == -1) {
        toastForFile(task.filePath, QStringLiteral("码率低于5M,不能以画质优先模式输出,任务已移除"));
        emit sig_taskStatusChanged(task.selfTaskId, MzVideoTaskStatusFailed,
                                   QStringLiteral("Bit rate is lower than 5M"), 2);
        if (!task.isAuto)
            MzSqlOperate::instance()->deleteVideoCompressRecordItem(task.selfTaskId);
        return false;
    }
    {
        QMutexLocker lock(&taskMutex);
        const int index = indexOfTask(task.selfTaskId);
        if (index >= 0) {
            MzVideoCompressTaskInfo &entry = taskList[index];
            entry.params = param;
            entry.stream.videoBitRate = bitRate;
            entry.stream.videoDur = duration;
        }
    }
    MzSqlOperate::instance()->chnageVideoCompressRecordCompressParams(task.selfTaskId, param);
    return true;
}

// Segment rules and the aggregate of a cut task

int MzVideoCompressManger::segmentSeconds(float durationSeconds, int bitRateKbps, int deviceCount)
{
    const float d = durationSeconds;
    if (d <= 32)
        return 0;
    if (deviceCount == 4) {
        if (bitRateKbps > 20480)
            return 10;
        if (d <= 960)
            return 10;
        if (d <= 3600)
            return 15;
        if (d <= 21600)
            return 20;
        return 30;
    }
    if (d <= 960)
        return 30;
    if (d <= 3600)
        return 45;
    if (d <= 21600)
        return 60;
    return 90;
}

int MzVideoCompressManger::getSegmentTime(QString file, QString fileId, MzVideoStreamInfo &stream, int deviceCount)
{
    if (!stream.isProbed()) {
        MzUtil::getVideoInfo(file, stream);
        MzSqlOperate::instance()->updateFFmpegVideoInfo(fileId, stream);
    }
    const int length = segmentSeconds(stream.videoDur, stream.videoBitRate, deviceCount);
    const int count = length > 0 ? static_cast<int>((stream.videoDur - 1) / length + 1) : 0;
    logPrint(LOG_DEBUG, "[MzVideoCompressManger] getSegmentTime 3588 file %s,dur %f ,num %d, time %ld",
             utf8(file).constData(), stream.videoDur, count, static_cast<long>(length));
    return length;
}

bool MzVideoCompressManger::mergeShortLastSegment(QStringList segmentPaths, QString selfTaskId)
{
    if (segmentPaths.size() < 2)
        return true;
    const QString last = segmentPaths.last();
    double duration = 0;
    MzUtil::GetVideoDuration(last, duration);
    if (duration >= 2)
        return true;
    if (segmentPaths.size() == 2)
        return false;
    const QFileInfo lastInfo(last);
    const QString tmpPath = MzUtil::appendSlash(lastInfo.absolutePath()) + lastInfo.completeBaseName() +
                            QStringLiteral("_dqtmp.") + lastInfo.suffix();
    const QString previous = segmentPaths.at(segmentPaths.size() - 2);
    if (!MzProcessManager::instance()->mergeFile(tmpPath, {previous, last}, QStringLiteral("%1_temp").arg(selfTaskId)))
        return false;
    return QFile::remove(last) && QFile::remove(previous) && QFile::rename(tmpPath, previous);
}

int MzVideoCompressManger::getSplitTaskStatus(MzVideoCompressTaskInfo task)
{
    int uploading = 0;
    int compressing = 0;
    int downloading = 0;
    int done = 0;
    int other = 0;
    for (const MzVideoCompressSubTaskInfo &sub : task.subTasks) {
        switch (sub.status) {
        case MzVideoTaskStatusUploading:
            ++uploading;
            break;
        case MzVideoTaskStatusCompressing:
            ++compressing;
            break;
        case MzVideoTaskStatusDownloading:
            ++downloading;
            break;
        case MzVideoTaskStatusDone:
            ++done;
            break;
        default:
            ++other;
        }
    }
    const int all = task.subTasks.size();
    if (other == all)
        return MzVideoTaskStatusWaitDevice;
    if (done == all)
        return MzVideoTaskStatusDone;
    if (compressing == all)
        return MzVideoTaskStatusCompressing;
    if (uploading == all)
        return MzVideoTaskStatusUploading;
    if (downloading == all || downloading + done == all)
        return MzVideoTaskStatusDownloading;
    if (compressing == 0 && downloading == 0 && done == 0)
        return MzVideoTaskStatusUploading;
    return MzVideoTaskStatusCompressing;
}

int MzVideoCompressManger::getTaskProgress(MzVideoCompressTaskInfo task)
{
    if (task.splitMode == MzVideoTaskSplitWhole) {
        const float fraction = task.progress / 100.0f;
        return static_cast<int>(100.0f * fraction);
    }
    const int n = task.subTasks.size();
    if (n == 0)
        return 0;
    float f = 0;
    for (const MzVideoCompressSubTaskInfo &sub : task.subTasks) {
        double share = 0;
        switch (sub.status) {
        case MzVideoTaskStatusUploading:
            share = sub.progress / 100.0 * uploadWeight;
            break;
        case MzVideoTaskStatusCompressing:
            share = uploadWeight + sub.progress / 100.0 * compressWeight;
            break;
        case MzVideoTaskStatusDownloading:
            share = uploadWeight + compressWeight + sub.progress / 100.0 * downloadWeight;
            break;
        case MzVideoTaskStatusDone:
            share = 1;
            break;
        default:
            break;
        }
        f += static_cast<float>(share / n);
    }
    return static_cast<int>(100.0f * f);
}

// Device load and placement

MzDeviceInfo MzVideoCompressManger::queryDeviceLoad(MzDeviceInfo device)
{
    MzDeviceInfo info;
    info.ip = device.ip;
    info.deviceType = device.deviceType;
    MzNetworkManager::instance()->getDeviceLoadInfo(info.ip, info.curload, info.maxload, info.freespace,
                                                    info.deviceType);
    return info;
}

bool MzVideoCompressManger::compareDeviceLoad(const MzDeviceInfo &a, const MzDeviceInfo &b)
{
    return a.curload + a.uploadingTaskNum < b.curload + b.uploadingTaskNum;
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
    std::vector<std::future<MzDeviceInfo>> futures;
    for (const MzDeviceInfo &device : devices)
        futures.push_back(std::async(std::launch::async, [this, device]() { return queryDeviceLoad(device); }));
    QList<MzDeviceInfo> answered;
    for (std::future<MzDeviceInfo> &future : futures) {
        MzDeviceInfo info = future.get();
        if (info.maxload > 0) {
            if (info.deviceType == MzDeviceTypeRK3588)
                info.maxload += kRk3588LoadBonus;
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

int MzVideoCompressManger::checkdeviceLoad(QString file, MzVideoStreamInfo stream, MzDeviceInfo device)
{
    const QByteArray ip = utf8(device.ip);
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
    if (device.maxload - device.curload - extraLoad - reserve >= needed && device.freespace - usedSize > estimate) {
        logPrint(LOG_DEBUG, "[MzVideoCompressManger] [%s] checkdeviceLoad result 1", ip.constData());
        return 1;
    }
    logPrint(LOG_DEBUG, "[MzVideoCompressManger] [%s] checkdeviceLoad result 0", ip.constData());
    return 0;
}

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

// Scheduler

void MzVideoCompressManger::scheduleTaskWork()
{
    int cycleCounter = 0;
    while (!stopFlag) {
        runCycle(cycleCounter);
        ++cycleCounter;
        std::unique_lock<std::mutex> lock(stopMutex);
        stopCondition.wait_for(lock, std::chrono::milliseconds(timing.cycleMs), [this]() { return stopFlag.load(); });
    }
}

QList<MzVideoCompressManger::PollItem> MzVideoCompressManger::pollDeviceTasks()
{
    // The polls block on the network, so they run on a copy of the list without the lock; the
    // cycle writes their results back by identifier.
    QList<MzVideoCompressTaskInfo> tasks;
    {
        QMutexLocker lock(&taskMutex);
        tasks = taskList;
    }
    QList<PollItem> items;
    MzNetworkManager *network = MzNetworkManager::instance();
    auto poll = [network](PollItem &item) {
        QString message;
        item.ok = network->getTaskStatus(item.devIp, item.deviceTaskId, message, item.progress, item.fileSize,
                                         item.code, item.devType);
    };
    for (const MzVideoCompressTaskInfo &task : tasks) {
        if (task.status == MzVideoTaskStatusFailed || task.status == MzVideoTaskStatusDone)
            continue;
        if (task.splitMode == MzVideoTaskSplitSegments) {
            for (const MzVideoCompressSubTaskInfo &sub : task.subTasks) {
                if (sub.deviceTaskId.isEmpty() || sub.compressDone)
                    continue;
                PollItem item{task.selfTaskId, sub.subSelfTaskId, sub.deviceTaskId, sub.devIp, sub.devType};
                poll(item);
                items.append(item);
                // A refusal or the last allowed failure ends this task's polling for the cycle.
                if (!item.ok && (item.code == 510 || sub.pollFailCount + 1 >= kMaxPollFails))
                    break;
            }
        } else if (task.splitMode == MzVideoTaskSplitWhole && !task.deviceTaskId.isEmpty() && !task.compressDone) {
            PollItem item{task.selfTaskId, QString(), task.deviceTaskId, task.devIp, task.devType};
            poll(item);
            items.append(item);
        }
    }
    return items;
}

void MzVideoCompressManger::runCycle(int &cycleCounter)
{
    // 1. Connected devices of known type.
    QList<MzDeviceInfo> devices;
    QMap<QString, int> uploadCounts;
    for (const MzDeviceInfo &device : currentDevices()) {
        if (!device.isConnect || device.deviceType == MzDeviceTypeUnknown)
            continue;
        devices.append(device);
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
    bool conversionFlag = placementCycle;

    const QList<PollItem> polls = pollDeviceTasks();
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
        int conversionCandidate = -1;
        for (int index = 0; index < taskList.size(); ++index) {
            MzVideoCompressTaskInfo &task = taskList[index];
            const QString id = task.selfTaskId;
            const QString filePath = task.filePath;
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
                    const PollItem *item = findPoll(id, sub.subSelfTaskId, sub.deviceTaskId);
                    if (!item)
                        continue;
                    if (item->ok) {
                        sub.progress = item->progress;
                        if (item->progress >= 100) {
                            sub.compressDone = true;
                            sub.resultSize = item->fileSize;
                            sub.status = MzVideoTaskStatusDownloading;
                            sub.progress = 0;
                            const int aggregate = getSplitTaskStatus(task);
                            deferred.push_back(
                                [this, id, aggregate]() { emit sig_taskStatusChanged(id, aggregate, QString(), 2); });
                        }
                    } else if (item->code == 510) {
                        fail(QLatin1String(kReasonNotSupported), false, QString());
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
                            if (++task.pollFailCount >= kMaxPollFails && !refused)
                                fail(QLatin1String(kReasonProgressFailed), true, id);
                        }
                    }
                }
            }

            // 5. Dispatch on the state.
            switch (task.status) {
            case MzVideoTaskStatusNew:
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
                    if (task.splitMode == MzVideoTaskSplitCutting) {
                        ++splits;
                        if (task.fileSize > kBigFileMB)
                            bigFile = true;
                    } else if (task.splitMode == MzVideoTaskSplitUndecided && splits < kSplitLimit && !bigFile) {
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
                            if (queue.size() < queueLimit)
                                queue.append({task, sub});
                        } else if (sub.status == MzVideoTaskStatusUploading) {
                            sub.progress +=
                                sub.fileSize > 0 ? static_cast<int>(uploadRate * 1.0 / sub.fileSize * 100) : 10;
                            if (sub.progress > 99)
                                sub.progress = 99;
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
                        task.progress = static_cast<int>(task.progress + increment * uploadWeight);
                        const float bound = uploadWeight * 100 - 1;
                        if (task.progress > bound)
                            task.progress = static_cast<int>(bound);
                        if (uploadCounts.contains(task.devIp))
                            ++uploadCounts[task.devIp];
                    }
                }
                if (task.splitMode == MzVideoTaskSplitSegments || task.splitMode == MzVideoTaskSplitWhole) {
                    task.progress = qMin(getTaskProgress(task), 99);
                    task.remainTime = MzVideoCompressTaskInfo::remainingSeconds(task.estTotalTime, task.progress);
                    const int progress = task.progress;
                    const int remain = task.remainTime;
                    const int status = task.status;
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
            const int valid = checkTaskValid(task.filePath, task.stream);
            if (valid == -1 || valid == -2) {
                task.status = MzVideoTaskStatusFailed;
                const MzVideoCompressTaskInfo copy = task;
                deferred.push_back([this, copy, valid]() { reportInvalidTask(copy, valid); });
            } else {
                task.status = MzVideoTaskStatusConverting;
                const MzVideoCompressTaskInfo copy = task;
                deferred.push_back([this, copy]() {
                    startConvertMp4Work(copy);
                    emit sig_refreshTaskList();
                });
            }
        }
    }
    for (const std::function<void()> &action : deferred)
        action();

    // 8. Placement.
    if (placementCycle && !queue.isEmpty())
        placeTasks(queue, devices, uploadCounts);
}

void MzVideoCompressManger::reportSchedulerFailure(const MzVideoCompressTaskInfo &task, const QString &reason,
                                                   const char *logFormat, const QString &toastText,
                                                   const QString &logId)
{
    emit sig_taskStatusChanged(task.selfTaskId, MzVideoTaskStatusFailed, reason, 2);
    logPrint(LOG_DEBUG, logFormat, utf8(logId.isEmpty() ? task.selfTaskId : logId).constData(),
             utf8(task.filePath).constData());
    toastForFile(task.filePath, toastText);
}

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

void MzVideoCompressManger::markTaskFailed(const QString &selfTaskId)
{
    QMutexLocker lock(&taskMutex);
    const int index = indexOfTask(selfTaskId);
    if (index >= 0)
        taskList[index].status = MzVideoTaskStatusFailed;
}

void MzVideoCompressManger::placeTasks(const QList<MzVideoCompressTaskPair> &queue, const QList<MzDeviceInfo> &devices,
                                       const QMap<QString, int> &uploadCounts)
{
    QList<MzDeviceInfo> sorted = batchGetDeviceLoadInfo(devices, uploadCounts);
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
        if (result != 1)
            continue;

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
        if (segments)
            startCompressWork(copy, subCopy.segmentPath, subCopy.subSelfTaskId, chosen.ip, chosen.deviceType);
        else
            startCompressWork(copy, QString(), QString(), QString(), -1);
        emit sig_taskStatusChanged(task.selfTaskId, reported, QString(), 2);
    }
}

// Job launchers

void MzVideoCompressManger::startPreprocessWork(MzVideoCompressTaskInfo task)
{
    runJob([this, task]() { preprocessWork(task); });
}

void MzVideoCompressManger::startConvertMp4Work(MzVideoCompressTaskInfo task)
{
    emit sig_taskStatusChanged(task.selfTaskId, MzVideoTaskStatusConverting, QString(), 0);
    logPrint(LOG_DEBUG, "[MzVideoCompressManger] [CompressTask] %s, taskStatus Converting, startConvertMp4Work, %s",
             utf8(task.selfTaskId).constData(), utf8(task.filePath).constData());
    runJob([this, task]() { convertMp4Work(task); });
}

void MzVideoCompressManger::startSplitWork(MzVideoCompressTaskInfo task, int deviceCount)
{
    runJob([this, task, deviceCount]() { splitWork(task, deviceCount); });
}

void MzVideoCompressManger::startCompressWork(MzVideoCompressTaskInfo task, QString segmentPath, QString subSelfTaskId,
                                              QString devIp, int devType)
{
    logPrint(LOG_DEBUG,
             "[MzVideoCompressManger] [CompressTask] %s, taskStatus Uploading, startCompressWork, subTaskId %s, %s",
             utf8(task.selfTaskId).constData(), utf8(subSelfTaskId).constData(), utf8(task.filePath).constData());
    runJob([this, task, segmentPath, subSelfTaskId, devIp, devType]() {
        uploadCompressWork(task, segmentPath, subSelfTaskId, devIp, devType);
    });
}

// Status reports, release and device loss

void MzVideoCompressManger::onTaskStatusChanged(QString selfTaskId, int nstatus, QString taskFailReason,
                                                int splitStatus)
{
    emit sig_vcTaskStatusChanged(selfTaskId, nstatus, taskFailReason, splitStatus);
    runJob([this, nstatus, selfTaskId, taskFailReason]() { taskStatusWork(nstatus, selfTaskId, taskFailReason); });
}

bool MzVideoCompressManger::claimTaskResult(const QString &selfTaskId)
{
    QMutexLocker lock(&taskMutex);
    const int index = indexOfTask(selfTaskId);
    if (index < 0 || taskList.at(index).status == MzVideoTaskStatusFailed)
        return false;
    resultClaimed.insert(selfTaskId);
    return true;
}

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
                     utf8(selfTaskId).constData(), utf8(taskFailReason).constData());
            return;
        }
        for (int i = taskList.size() - 1; i >= 0; --i) {
            MzVideoCompressTaskInfo &task = taskList[i];
            if (task.selfTaskId != selfTaskId)
                continue;
            wasRunning = true;
            task.status = nstatus;
            if (task.isAuto) {
                isAuto = true;
                filePath = task.filePath;
            }
            if (ending)
                removed.prepend(taskList.takeAt(i));
        }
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
    for (const QString &id : ids) {
        MzNetworkManager::instance()->cancelUpload(id);
        MzProcessManager::instance()->stopConvertToMp4(id);
    }
    for (const QString &file : convertedCopies)
        runJob([file]() { removeFileWork(file); });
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

void MzVideoCompressManger::deleteDeviceTaskWork(QVariantMap request)
{
    const QString netId = request.value(QStringLiteral("netId")).toString();
    const QString devIp = request.value(QStringLiteral("devIp")).toString();
    const int devType = request.value(QStringLiteral("devType")).toInt();
    MzNetworkManager::instance()->deleteFile(devIp, netId, true, true, false, devType);
}

void MzVideoCompressManger::removeDirWork(QString dirPath)
{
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

void MzVideoCompressManger::onDownTaskFinish(bool suc, MzVideoCompressTaskInfo task, QString outString,
                                             QString subSelfTaskId)
{
    Q_UNUSED(outString)
    runJob([this, suc, task, subSelfTaskId]() { downTaskFinishWork(suc, task, subSelfTaskId); });
}

// Probe and MP4 conversion

void MzVideoCompressManger::preprocessWork(MzVideoCompressTaskInfo task)
{
    const QString startTime = nowText();
    int errorNo = 0;
    QString keyCmd;
    const bool direct = MzUtil::parseFileStream(task.filePath, errorNo, keyCmd, deviceMode);

    MzVideoStreamInfo stream = task.stream;
    if (!stream.isProbed()) {
        stream = MzVideoStreamInfo();
        MzUtil::getVideoInfo(task.filePath, stream);
        MzSqlOperate::instance()->updateFFmpegVideoInfo(task.fileId, stream);
    }
    MzVideoCompressTaskInfo withStream = task;
    withStream.stream = stream;
    if (!updateTaskCompressParams(withStream))
        return;

    {
        QMutexLocker lock(&taskMutex);
        const int index = indexOfTask(task.selfTaskId);
        if (index >= 0) {
            MzVideoCompressTaskInfo &entry = taskList[index];
            if (direct)
                entry.uploadPath = entry.filePath;
            entry.status = direct ? MzVideoTaskStatusWaitDevice : MzVideoTaskStatusWaitConvert;
            entry.stream = stream;
            entry.startTime = startTime;
            entry.preprocessState = 2;
        }
    }
    emit sig_taskStatusChanged(task.selfTaskId, direct ? MzVideoTaskStatusWaitDevice : MzVideoTaskStatusWaitConvert,
                               QString(), 0);
}

void MzVideoCompressManger::convertMp4Work(MzVideoCompressTaskInfo task)
{
    const qint64 started = QDateTime::currentMSecsSinceEpoch();
    const QByteArray id = utf8(task.selfTaskId);
    const QByteArray source = utf8(task.filePath);
    QString uploadFile = task.filePath;
    int errorNo = 0;
    QString keyCmd;
    QString checkFailure;
    const bool direct = MzUtil::parseFileStream(task.filePath, errorNo, keyCmd, deviceMode, &checkFailure);
    if (!direct && keyCmd.isEmpty())
        logPrint(LOG_DEBUG, "[MzVideoCompressManger] [CompressTask] %s, stream check failed: %s, %s", id.constData(),
                 utf8(checkFailure).constData(), source.constData());

    const QString convertedCopy = MzUtil::getConvertMp4Path(task.fileId);
    if (!direct && QFile::exists(convertedCopy)) {
        logPrint(LOG_DEBUG, "[MzVideoCompressManger] [CompressTask] %s, %s exist convert file", id.constData(),
                 source.constData());
        uploadFile = convertedCopy;
    } else if (!direct) {
        uploadFile = convertedCopy;
        logPrint(LOG_DEBUG, "[MzVideoCompressManger] [CompressTask] %s, start convertToMp4, %s", id.constData(),
                 source.constData());
        MzProcessManager *runner = MzProcessManager::instance();
        const QMetaObject::Connection progress = connect(
            runner, &MzProcessManager::sig_convertMp4Info, this,
            [this, task](QString selfId, qlonglong msecs, qlonglong frameNo, float speed) {
                onConvertMp4Info(task, selfId, msecs, frameNo, speed);
            },
            Qt::QueuedConnection);
        const bool converted = runner->convertToMp4WithKeyCmdStr(task.filePath, convertedCopy, task.selfTaskId, keyCmd);
        logPrint(LOG_DEBUG, "[MzVideoCompressManger] [CompressTask] %s, end convertToMp4 %d, %s", id.constData(),
                 converted ? 1 : 0, source.constData());
        disconnect(progress);
        {
            // A task deleted or ended while it converted is no longer reported on.
            QMutexLocker lock(&taskMutex);
            if (indexOfTask(task.selfTaskId) < 0)
                return;
        }
        if (!converted) {
            failTask(task, QStringLiteral("Transcoding failed"), QStringLiteral("转码失败"),
                     "[MzVideoCompressManger] [CompressTask] %s, taskStatus Failing converMp4 fail, %s");
            return;
        }
    }

    MzVideoStreamInfo stream;
    MzUtil::getVideoInfo(uploadFile, stream);
    {
        QMutexLocker lock(&taskMutex);
        const int index = indexOfTask(task.selfTaskId);
        if (index >= 0) {
            MzVideoCompressTaskInfo &entry = taskList[index];
            entry.uploadPath = uploadFile;
            entry.status = MzVideoTaskStatusWaitDevice;
            entry.progress = 0;
            entry.stream = stream;
        }
    }
    MzSqlOperate::instance()->changeVideoCompressRecordConvertTimeDur(
        task.selfTaskId, static_cast<float>((QDateTime::currentMSecsSinceEpoch() - started) / 1000.0));
    emit sig_taskStatusChanged(task.selfTaskId, MzVideoTaskStatusWaitDevice, QString(), 0);
}

void MzVideoCompressManger::onConvertMp4Info(const MzVideoCompressTaskInfo &task, QString selfId, qlonglong msecs,
                                             qlonglong frameNo, float speed)
{
    Q_UNUSED(frameNo)
    const float duration = task.stream.videoDur;
    if (duration <= 0 || selfId != task.selfTaskId)
        return;
    int percent = static_cast<int>(msecs * 1.0 / duration / 1000 * 100);
    if (percent > 99)
        percent = 99;
    const double left = speed > 0 ? (duration - msecs / 1000.0) / speed : (1 - percent / 100.0) * duration;
    int remain = static_cast<int>(left);
    if (remain < 1)
        remain = 1;
    emit sig_vcTaskProgressChanged(task.selfTaskId, percent, remain, MzVideoTaskStatusConverting, 0);
    QMutexLocker lock(&taskMutex);
    const int index = indexOfTask(task.selfTaskId);
    if (index >= 0) {
        taskList[index].progress = percent;
        taskList[index].remainTime = remain;
    }
}

// Split and upload

int MzVideoCompressManger::estimateTotalTime(float sizeMB, float videoDur, int segmentCount, int deviceCount)
{
    int parallel = 16;
    if (deviceCount == 2)
        parallel = 26;
    else if (deviceCount == 3)
        parallel = 36;
    else if (deviceCount == 4)
        parallel = 46;
    const int divisor = segmentCount > 0 ? qMin(segmentCount, parallel) : 1;
    return static_cast<int>(sizeMB / 20 + videoDur / divisor);
}

void MzVideoCompressManger::splitWork(MzVideoCompressTaskInfo task, int deviceCount)
{
    const QByteArray id = utf8(task.selfTaskId);
    emit sig_taskStatusChanged(task.selfTaskId, MzVideoTaskStatusWaitDevice, QString(), 1);
    MzSqlOperate::instance()->changeVideoCompressRecordSplitTime(task.selfTaskId, nowText());
    const qint64 started = QDateTime::currentMSecsSinceEpoch();

    MzVideoStreamInfo stream = task.stream;
    const int segmentLength = getSegmentTime(task.uploadPath, task.fileId, stream, deviceCount);
    QList<MzVideoCompressSubTaskInfo> segments;
    QString sliceIn;
    QString sliceOut;
    if (segmentLength > 0) {
        sliceIn = MzUtil::getSliceInDir(task.selfTaskId);
        MzVideoCompressTaskInfo progressCopy = task;
        progressCopy.stream = stream;
        MzProcessManager *runner = MzProcessManager::instance();
        const QMetaObject::Connection progress = connect(
            runner, &MzProcessManager::sig_splitFileInfo, this,
            [this, progressCopy](QString selfId, qlonglong msecs, qlonglong frameNo) {
                onSplitFileInfo(progressCopy, selfId, msecs, frameNo);
            },
            Qt::QueuedConnection);
        const bool cut = runner->splitFile(task.uploadPath, sliceIn, segmentLength, task.selfTaskId);
        disconnect(progress);
        if (cut) {
            sliceOut = MzUtil::getSliceOutDir(task.selfTaskId);
            if (mergeShortLastSegment(MzUtil::getDirFiles(sliceIn), task.selfTaskId)) {
                for (const QString &path : MzUtil::getDirFiles(sliceIn)) {
                    const QString base = QFileInfo(path).completeBaseName();
                    MzVideoCompressSubTaskInfo sub;
                    sub.subSelfTaskId = QStringLiteral("%1_%2").arg(task.selfTaskId, base);
                    sub.segmentPath = path;
                    sub.outPath = QStringLiteral("%1/%2_compress.mp4").arg(sliceOut, base);
                    sub.fileSize = static_cast<float>(fileSizeMB(path));
                    sub.status = MzVideoTaskStatusWaitDevice;
                    segments.append(sub);
                }
            } else {
                QDir(sliceIn).removeRecursively();
            }
        }
    }
    const bool isCut = !segments.isEmpty();
    if (!isCut) {
        // An uncut task keeps no segment folders.
        removeDirWork(sliceIn);
        removeDirWork(sliceOut);
    }

    QString newUpload;
    if (!isCut && task.uploadPath == task.filePath &&
        QFileInfo(task.filePath).suffix().toLower().trimmed() != QLatin1String("mp4")) {
        const QString copy = MzUtil::getConvertMp4Path(task.fileId);
        // A copy in place is complete (it is written aside and moved in) and may be another task's
        // upload file: it is used again, never written anew; cuts of one source wait for each other.
        bool remuxed = false;
        {
            std::lock_guard<std::mutex> lock(copyMutex);
            remuxed = QFileInfo(copy).isFile() ||
                      MzProcessManager::instance()->convertFormat(task.uploadPath, copy, task.selfTaskId, false);
        }
        logPrint(LOG_DEBUG, "[MzVideoCompressManger] convertFormat 3588 %s, %d", utf8(task.filePath).constData(),
                 remuxed ? 1 : 0);
        if (!remuxed) {
            failTask(task, QStringLiteral("Convert format failed"), QStringLiteral("转封装失败"),
                     "[MzVideoCompressManger] [CompressTask] %s, taskStatus Failing, Convert format fail, %s");
            return;
        }
        newUpload = copy;
    }

    const float sizeMB = static_cast<float>(fileSizeMB(task.uploadPath));
    const int estimate = estimateTotalTime(sizeMB, stream.videoDur, segments.size(), deviceCount);
    bool present = false;
    {
        QMutexLocker lock(&taskMutex);
        const int index = indexOfTask(task.selfTaskId);
        if (index >= 0) {
            present = true;
            MzVideoCompressTaskInfo &entry = taskList[index];
            entry.splitMode = isCut ? MzVideoTaskSplitSegments : MzVideoTaskSplitWhole;
            if (isCut)
                entry.subTasks = segments;
            if (!newUpload.isEmpty())
                entry.uploadPath = newUpload;
            entry.fileSize = sizeMB;
            entry.estTotalTime = estimate;
        }
    }
    if (!present) {
        // Deleted while it was cut: its release found no work files yet, so they go now.
        if (isCut) {
            removeDirWork(sliceOut);
            removeDirWork(sliceIn);
        }
        if (!newUpload.isEmpty() && !isFileIdInUse(task.fileId))
            removeFileWork(newUpload);
    }
    MzSqlOperate::instance()->changeVideoCompressRecordSplitTimeDur(
        task.selfTaskId, static_cast<float>((QDateTime::currentMSecsSinceEpoch() - started) / 1000.0));
    logPrint(LOG_DEBUG, "[MzVideoCompressManger] [CompressTask] %s, split %d segments, estimate %d, %s", id.constData(),
             static_cast<int>(segments.size()), estimate, utf8(task.filePath).constData());
    emit sig_taskStatusChanged(task.selfTaskId, MzVideoTaskStatusWaitDevice, QString(), 2);
}

void MzVideoCompressManger::onSplitFileInfo(const MzVideoCompressTaskInfo &task, QString selfId, qlonglong msecs,
                                            qlonglong frameNo)
{
    Q_UNUSED(frameNo)
    const float duration = task.stream.videoDur;
    if (duration <= 0 || selfId != task.selfTaskId)
        return;
    int percent = static_cast<int>(msecs * 1.0 / duration / 1000 * 100);
    if (percent >= 100)
        percent = 99;
    emit sig_vcTaskProgressChanged(task.selfTaskId, percent, -1, MzVideoTaskStatusWaitDevice, 1);
    QMutexLocker lock(&taskMutex);
    const int index = indexOfTask(task.selfTaskId);
    if (index >= 0)
        taskList[index].progress = percent;
}

void MzVideoCompressManger::uploadCompressWork(MzVideoCompressTaskInfo task, QString segmentPath, QString subSelfTaskId,
                                               QString devIp, int devType)
{
    const QString file = segmentPath.isEmpty() ? task.uploadPath : segmentPath;
    const bool segments = task.splitMode == MzVideoTaskSplitSegments;
    QString key = task.selfTaskId;
    QString ip = task.devIp;
    int type = task.devType;
    if (segments) {
        if (!subSelfTaskId.isEmpty())
            key = subSelfTaskId;
        ip = devIp;
        type = devType;
    }
    QString result;
    const bool sent =
        MzNetworkManager::instance()->uploadCompress(ip, key, file, task.params, result, task.stream.pix_fmt, type);

    bool present = false;
    bool recorded = false;
    if (sent) {
        QMutexLocker lock(&taskMutex);
        const int index = indexOfTask(task.selfTaskId);
        present = index >= 0;
        if (present) {
            MzVideoCompressTaskInfo &entry = taskList[index];
            if (segments) {
                for (MzVideoCompressSubTaskInfo &sub : entry.subTasks) {
                    if (sub.subSelfTaskId != subSelfTaskId)
                        continue;
                    sub.deviceTaskId = result;
                    sub.status = MzVideoTaskStatusCompressing;
                    sub.progress = 0;
                    recorded = true;
                }
            } else {
                entry.deviceTaskId = result;
                entry.progress = 0;
                recorded = true;
            }
            // A task already failed stays failed; its release deletes the device task recorded here.
            if (entry.status != MzVideoTaskStatusFailed)
                entry.status = MzVideoTaskStatusCompressing;
        }
    } else {
        QMutexLocker lock(&taskMutex);
        present = indexOfTask(task.selfTaskId) >= 0;
    }
    if (sent && !recorded && !result.isEmpty()) {
        // Nobody would ever delete a device task that is not recorded: it would compress for nothing
        // and hold the device's disk.
        logPrint(LOG_DEBUG, "[MzVideoCompressManger] [CompressTask] %s, uploaded after its end, delete %s on %s",
                 utf8(task.selfTaskId).constData(), utf8(result).constData(), utf8(ip).constData());
        MzNetworkManager::instance()->deleteFile(ip, result, true, true, false, type);
    }
    if (!present)
        return;

    if (sent) {
        emit sig_taskStatusChanged(task.selfTaskId, MzVideoTaskStatusCompressing, QString(), 2);
        logPrint(LOG_DEBUG,
                 "[MzVideoCompressManger] [CompressTask] %s, taskStatus Working, uploadCompress success, subTaskId %s, "
                 "%s",
                 utf8(task.selfTaskId).constData(), utf8(subSelfTaskId).constData(), utf8(task.filePath).constData());
        return;
    }
    const QString reason = result.isEmpty() ? QStringLiteral("Service error") : result;
    emit sig_taskStatusChanged(task.selfTaskId, MzVideoTaskStatusFailed, reason, 2);
    logPrint(LOG_DEBUG, "[MzVideoCompressManger] [CompressTask] %s, taskStatus Failing, uploadCompress fail, %s",
             utf8(task.selfTaskId).constData(), utf8(task.filePath).constData());
    QString toast = QStringLiteral("任务开始失败，服务异常");
    if (!result.isEmpty())
        toast = MzGlobal::instance()->language == 0 ? MzUtil::translateErrorText(result, 0) : result;
    toastForFile(task.filePath, toast);
}

// Download and finishing

void MzVideoCompressManger::failTask(const MzVideoCompressTaskInfo &task, const QString &reason,
                                     const QString &toastText, const char *logFormat)
{
    if (!toastText.isEmpty())
        toastForFile(task.filePath, toastText);
    emit sig_taskStatusChanged(task.selfTaskId, MzVideoTaskStatusFailed, reason, 2);
    logPrint(LOG_DEBUG, logFormat, utf8(task.selfTaskId).constData(), utf8(task.filePath).constData());
}

void MzVideoCompressManger::takeFreeOutPath(MzVideoCompressTaskInfo &task)
{
    if (task.outPath.isEmpty() || !(QFileInfo::exists(task.outPath) || QFileInfo(task.outPath).isSymLink()))
        return;
    const QFileInfo planned(task.outPath);
    const QString fresh = MzUtil::getOutputFilePath(planned.absolutePath(), task.filePath, planned.suffix());
    logPrint(LOG_DEBUG, "[MzVideoCompressManger] [CompressTask] %s, %s exists, output renamed %s",
             utf8(task.selfTaskId).constData(), utf8(task.outPath).constData(), utf8(fresh).constData());
    task.outPath = fresh;
    {
        QMutexLocker lock(&taskMutex);
        const int index = indexOfTask(task.selfTaskId);
        if (index >= 0)
            taskList[index].outPath = fresh;
    }
    MzSqlOperate::instance()->changeVideoCompressRecordOutputFile(task.selfTaskId, fresh);
}

bool MzVideoCompressManger::moveToOutPath(MzVideoCompressTaskInfo &task, const QString &made)
{
    // QFile::rename never replaces a file: one that took the planned name meanwhile makes a new name.
    if (QFile::rename(made, task.outPath))
        return true;
    takeFreeOutPath(task);
    if (QFile::rename(made, task.outPath))
        return true;
    logPrint(LOG_DEBUG,
             "[MzVideoCompressManger] [CompressTask] ERROR QFile::rename failed, oldFileName %s newFileName %s",
             utf8(made).constData(), utf8(task.outPath).constData());
    QFile::remove(made);
    return false;
}

bool MzVideoCompressManger::replaceSourceFile(const QString &source, const QString &result, QString &placedPath)
{
    const QByteArray resultName = utf8(result);
    const QFileInfo resultInfo(result);
    MzVideoStreamInfo probe;
    if (resultInfo.isFile() && resultInfo.size() > 0)
        MzUtil::getVideoInfo(result, probe);
    if (probe.frameWidth <= 0 || probe.frameHeight <= 0) {
        logPrint(LOG_DEBUG, "[MzVideoCompressManger] [CompressTask] ERROR no video to replace with, %s",
                 resultName.constData());
        return false;
    }
    const QFileInfo sourceInfo(source);
    if (!sourceInfo.isFile())
        return false;
    QString target = source;
    if (sourceInfo.suffix() != resultInfo.suffix())
        target = sourceInfo.absolutePath() + QLatin1Char('/') + sourceInfo.completeBaseName() + QLatin1Char('.') +
                 resultInfo.suffix();

    bool placed = false;
    if (target == source) {
        // One rename puts the result over the source; across file systems a copy beside it comes first.
        const QByteArray to = QFile::encodeName(target);
        placed = ::rename(QFile::encodeName(result).constData(), to.constData()) == 0;
        if (!placed && errno == EXDEV) {
            // The copy's name is one that nothing beside the source holds, so only the copy can go.
            const QString tmpPath = MzUtil::getFreeTempPath(source, sourceInfo.suffix());
            const bool copied = QFile::copy(result, tmpPath);
            placed = copied && QFileInfo(tmpPath).size() == resultInfo.size() &&
                     ::rename(QFile::encodeName(tmpPath).constData(), to.constData()) == 0;
            if (placed)
                QFile::remove(result);
            else if (copied)
                QFile::remove(tmpPath);
        }
    } else {
        // QFile::rename never replaces an existing file: an unrelated file of that name stays.
        placed = !QFileInfo::exists(target) && !QFileInfo(target).isSymLink() && QFile::rename(result, target);
        if (placed && !QFile::remove(source))
            logPrint(LOG_DEBUG, "[MzVideoCompressManger] [CompressTask] ERROR QFile::remove failed %s",
                     utf8(source).constData());
    }
    if (!placed) {
        logPrint(LOG_DEBUG,
                 "[MzVideoCompressManger] [CompressTask] ERROR QFile::rename failed, oldFileName %s newFileName %s",
                 resultName.constData(), utf8(target).constData());
        return false;
    }
    placedPath = target;
    return true;
}

bool MzVideoCompressManger::remuxKeepsVideo(const QString &produced, const QString &outPath, const QString &selfTaskId)
{
    if (!MzProcessManager::instance()->convertFormat(produced, outPath, selfTaskId, false))
        return false;
    // ffmpeg copies some streams into containers that cannot describe them (H.265 into ASF): such a
    // file names no codec and plays nowhere, so it counts as a failed remux.
    MzVideoStreamInfo before;
    MzVideoStreamInfo after;
    MzUtil::getVideoInfo(produced, before);
    MzUtil::getVideoInfo(outPath, after);
    if (after.frameWidth <= 0 || after.videoCodec != before.videoCodec) {
        logPrint(LOG_DEBUG, "[MzVideoCompressManger] [CompressTask] %s, remux lost the video stream %s, %s",
                 utf8(selfTaskId).constData(), utf8(before.videoCodec).constData(), utf8(outPath).constData());
        QFile::remove(outPath);
        return false;
    }
    QFile::remove(produced);
    return true;
}

bool MzVideoCompressManger::keepResult(const MzVideoCompressTaskInfo &task, const QString &produced, QString &finalPath)
{
    const QByteArray id = utf8(task.selfTaskId);
    MzSqlOperate *store = MzSqlOperate::instance();
    QString result = task.outPath;
    if (produced != task.outPath) {
        if (!remuxKeepsVideo(produced, task.outPath, task.selfTaskId)) {
            // The result stays an MP4 file, under the planned name with that suffix.
            const QFileInfo planned(task.outPath);
            const QString fallback =
                planned.absolutePath() + QLatin1Char('/') + planned.completeBaseName() + QStringLiteral(".mp4");
            result = QFile::rename(produced, fallback) ? fallback : produced;
            store->changeVideoCompressRecordOutputFile(task.selfTaskId, result);
        }
    }
    if (!QFileInfo(result).isFile()) {
        if (task.splitMode == MzVideoTaskSplitSegments)
            failTask(task, QStringLiteral("Merge files failed"), QStringLiteral("压缩失败，合并压缩文件失败"),
                     "[MzVideoCompressManger] [CompressTask] %s, taskStatus Failing, Merge files failed, %s");
        else
            failTask(task, QStringLiteral("Download file failed"), QStringLiteral("压缩失败，下载压缩文件失败"),
                     "[MzVideoCompressManger] [CompressTask] %s, taskStatus Failing, Download file failed, %s");
        return false;
    }

    float ratio = 0.0f;
    if (QFileInfo::exists(task.filePath)) {
        const qint64 sourceBytes = QFileInfo(task.filePath).size();
        const qint64 resultBytes = QFileInfo(result).size();
        if (sourceBytes > 0 && resultBytes > 0)
            ratio = static_cast<float>(static_cast<double>(sourceBytes) / static_cast<double>(resultBytes));
        if (ratio < 1) {
            QFile::remove(result);
            if (!task.isAuto)
                toastForFile(task.filePath, QStringLiteral("压缩倍数过低，请调整参数重试"));
            emit sig_taskStatusChanged(task.selfTaskId, MzVideoTaskStatusFailed,
                                       QStringLiteral("Compression ratio too low,please try again"), 2);
            logPrint(LOG_DEBUG,
                     "[MzVideoCompressManger] [CompressTask] %s, taskStatus Failing, Compression ratio < 1, %s, %f",
                     id.constData(), utf8(task.filePath).constData(), ratio);
            return false;
        }
    }

    if (!claimTaskResult(task.selfTaskId)) {
        // Deleted or failed while its result came in: no record of it, and no file left behind.
        logPrint(LOG_DEBUG, "[MzVideoCompressManger] [CompressTask] %s, result dropped, the task has ended, %s",
                 id.constData(), utf8(task.filePath).constData());
        QFile::remove(result);
        return false;
    }
    store->changeVideoCompressRecordStatus(task.selfTaskId, 1, nowText(), ratio, QString());

    if (task.isAuto && task.replaceOriginal) {
        QString replaced;
        if (replaceSourceFile(task.filePath, result, replaced)) {
            result = replaced;
            store->changeVideoCompressRecordOutputFile(task.selfTaskId, result);
        }
    }
    finalPath = result;
    return true;
}

void MzVideoCompressManger::downloadWork(MzVideoCompressTaskInfo task)
{
    takeFreeOutPath(task);
    const QString uploadSuffix = QFileInfo(task.uploadPath).suffix().toLower().trimmed();
    const bool changeContainer = task.outputFormat.toLower() != uploadSuffix;
    // The download is written aside; only a complete one comes under the final name.
    const QString target =
        task.outPath.isEmpty() ? QString() : MzUtil::getFreeTempPath(task.outPath, QFileInfo(task.uploadPath).suffix());
    bool ok = !task.outPath.isEmpty() &&
              MzNetworkManager::instance()->downloadFile(task.devIp, task.deviceTaskId, target, task.resultSize,
                                                         task.selfTaskId, task.devType) &&
              QFileInfo(target).isFile();
    QString produced = target;
    if (ok && !changeContainer) {
        ok = moveToOutPath(task, target);
        produced = task.outPath;
    } else if (ok) {
        // The remux writes the output name: a file that took it during the download stays.
        takeFreeOutPath(task);
    }
    MzVideoCompressTaskInfo finished = task;
    if (ok) {
        QString finalPath;
        // A result that failed its checks has been reported already: no finish signal follows.
        if (!keepResult(task, produced, finalPath))
            return;
        finished.outPath = finalPath;
    }
    emit sig_downTaskFinish(ok, finished, QString(), QString());
    logPrint(LOG_DEBUG, "[MzVideoCompressManger] [CompressTask] %s, downloadFile suc %d, %s",
             utf8(task.selfTaskId).constData(), ok ? 1 : 0, utf8(task.filePath).constData());
}

void MzVideoCompressManger::subTaskDownloadWork(MzVideoCompressSubTaskInfo subTask, MzVideoCompressTaskInfo task)
{
    const bool ok =
        MzNetworkManager::instance()->downloadFile(subTask.devIp, subTask.deviceTaskId, subTask.outPath,
                                                   subTask.resultSize, subTask.subSelfTaskId, subTask.devType) &&
        QFileInfo(subTask.outPath).isFile();
    emit sig_downTaskFinish(ok, task, QString(), subTask.subSelfTaskId);
    logPrint(LOG_DEBUG, "[MzVideoCompressManger] [CompressTask] %s, downloadFile suc %d, %s",
             utf8(subTask.subSelfTaskId).constData(), ok ? 1 : 0, utf8(task.filePath).constData());
}

void MzVideoCompressManger::downTaskFinishWork(bool suc, MzVideoCompressTaskInfo task, QString subSelfTaskId)
{
    if (!suc) {
        failTask(task, QStringLiteral("Download file failed"), QStringLiteral("压缩失败，下载压缩文件失败"),
                 "[MzVideoCompressManger] [CompressTask] %s, taskStatus Failing, Download file failed, %s");
        return;
    }
    if (task.splitMode == MzVideoTaskSplitSegments) {
        int aggregate = MzVideoTaskStatusCompressing;
        {
            QMutexLocker lock(&taskMutex);
            const int index = indexOfTask(task.selfTaskId);
            // A task that has failed meanwhile is not joined.
            if (index >= 0 && taskList.at(index).status != MzVideoTaskStatusFailed) {
                MzVideoCompressTaskInfo &entry = taskList[index];
                for (MzVideoCompressSubTaskInfo &sub : entry.subTasks) {
                    if (sub.subSelfTaskId == subSelfTaskId)
                        sub.status = MzVideoTaskStatusDone;
                }
                aggregate = getSplitTaskStatus(entry);
                task.outPath = entry.outPath;
            }
        }
        if (aggregate != MzVideoTaskStatusDone)
            return;

        takeFreeOutPath(task);
        // Joined aside like a download; an MP4 join then takes the final name.
        const QString joined =
            task.outPath.isEmpty() ? QString() : MzUtil::getFreeTempPath(task.outPath, QStringLiteral("mp4"));
        const QStringList parts = MzUtil::getDirFiles(MzUtil::getSliceOutDir(task.selfTaskId));
        bool merged =
            !task.outPath.isEmpty() && MzProcessManager::instance()->mergeFile(joined, parts, task.selfTaskId);
        QString produced = joined;
        if (merged && task.outputFormat.toLower() == QLatin1String("mp4")) {
            merged = moveToOutPath(task, joined);
            produced = task.outPath;
        } else if (merged) {
            takeFreeOutPath(task);
        }
        if (!merged) {
            if (!joined.isEmpty())
                removeFileWork(joined);
            failTask(task, QStringLiteral("Merge files failed"), QStringLiteral("压缩失败，合并压缩文件失败"),
                     "[MzVideoCompressManger] [CompressTask] %s, taskStatus Failing, Merge files failed, %s");
            return;
        }
        QString finalPath;
        if (!keepResult(task, produced, finalPath))
            return;
        task.outPath = finalPath;
    }

    MzVideoFileInfo output;
    const QFileInfo outInfo(task.outPath);
    output.fileId = task.outFileId;
    output.filePath = task.outPath;
    output.fileName = outInfo.fileName();
    output.fileFormat = outInfo.suffix();
    output.fileSize = static_cast<float>(fileSizeMB(task.outPath));
    MzUtil::getVideoInfo(task.outPath, output.stream);
    MzSqlOperate::instance()->addVideoFileInfoItem(output);
    emit sig_taskStatusChanged(task.selfTaskId, MzVideoTaskStatusDone, QString(), 2);
    logPrint(LOG_DEBUG, "[MzVideoCompressManger] [CompressTask] %s, taskStatus Done, %s",
             utf8(task.selfTaskId).constData(), utf8(task.filePath).constData());
}
