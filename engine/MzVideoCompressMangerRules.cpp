/*
 * Works out the encoder settings of a compression task, tells whether its source can be
 * compressed, chooses and tidies the segments of a cut task, and folds segment states into one
 * status and percentage. updateTaskCompressParams drives the first part: it fills in a missing bit
 * rate or duration, has getCompressParamsInfo derive the settings, then stores them in taskList
 * and the database. The status and progress functions work on the copy they are given and take no
 * lock, so the scheduler can call them while it holds taskMutex.
 */
#include "MzVideoCompressManger.h"

#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>

#include <algorithm>
#include <cmath>

#include "MzLogger.h"
#include "MzProcessManager.h"
#include "MzSqlOperate.h"
#include "MzUtil.h"

#include "MzVideoCompressMangerCommon.h"

using namespace MzVideoEngine;

// Compression parameters and validity

void MzVideoCompressManger::getCompressParamsInfo(MzVideoCompressParamInfo &param, int compressType, int compressModel,
                                                  float compressTimes, QString filePath, float bitRateKbps,
                                                  float durationSeconds)
{
    // The bands below are in Mbps, with 1024 kbps to one: 8000 kbps gives about 7.8, which lands
    // in band 1, so compressModel 2 picks QP 29. An unknown rate of 0 lands in band 0.
    const float mbps = static_cast<float>(bitRateKbps * 1.0 / 1024);
    if (compressType == 0) {
        static const int kSizeFirst[] = {37, 37, 37, 37, 38, 39};
        static const int kBalanced[] = {32, 32, 32, 32, 33, 34};
        // The -1 is no QP but a mark that this model is refused below 5 Mbps.
        // updateTaskCompressParams tests for it and gives the task up before the parameters are
        // stored.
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
            // The operator's rate is turned into a multiple of the source rate and then corrected
            // for the part of the file that is not video. Asking 4096 of an 8192 kbps source is a
            // multiple of 2; for a 100 MB file of 80 seconds the stored rate becomes 3072.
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

// Finds the video bit rate that makes the whole file `times` smaller, given that the other streams
// keep their size. With 100 MB, 80 seconds, 8192 kbps and a multiple of 2, video takes 80 MB and
// the rest 20; the target is 50 MB, which leaves 30 for video, so the rate is 8192 * 30 / 80 =
// 3072.
float MzVideoCompressManger::getTimesOutBitRate(float sizeMB, float durationSeconds, float bitRateKbps, float times)
{
    const float video = static_cast<float>(bitRateKbps * durationSeconds / 8 / 1024.0);
    // The file size and the bit rate are measured separately, so the computed video part can
    // exceed the file; the remainder is then taken as zero.
    const float other = sizeMB - video > 0 ? sizeMB - video : 0;
    const float target = static_cast<float>(sizeMB * 1.0 / times);
    const float rest = target - other;
    // When the other streams alone fill the target, no video rate can reach it. In the example
    // above a multiple of 5 gives a target of 20 MB and nothing left for video, so the plain ratio
    // 8192 / 5 = 1638.4 is used.
    float result = rest > 0 ? static_cast<float>(bitRateKbps * 1.0 / (video * 1.0 / rest)) : bitRateKbps / times;
    // An unknown duration, bit rate or multiple divides by zero: fall back to the plain ratio, and
    // to the floor when even that is no number.
    if (!std::isfinite(result))
        result = std::isfinite(bitRateKbps / times) ? bitRateKbps / times : 0.0f;
    // The finite check has to come first: a NaN compares false with 100 and would pass this floor
    // unchanged.
    return result < 100 ? 100.0f : result;
}

// Returns 1 for a usable source, -1 when the probe found no frame size or duration, and -2 when
// its load class is 7 or higher. reportInvalidTask turns the two negative values into messages, so
// the codes must stay in step.
int MzVideoCompressManger::checkTaskValid(QString filePath, MzVideoStreamInfo stream)
{
    Q_UNUSED(filePath)
    // Without a duration it is no video (a picture under a video's name probes with a frame size).
    if (stream.frameWidth <= 0 || stream.frameHeight <= 0 || stream.videoDur <= 0) {
        logPrint(LOG_DEBUG, "[MzVideoCompressManger] checkTaskValid result -1");
        return -1;
    }
    if (loadClass(stream.transloadNum) >= 7) {
        logPrint(LOG_DEBUG, "[MzVideoCompressManger] checkTaskValid result -2");
        return -2;
    }
    return 1;
}

// Returns false when the task is given up, and the list entry is then left as it was. The probes
// and the file size lookup run before taskMutex is taken, so slow file access does not hold up the
// scheduler.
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
        // Only a task that was not created automatically has its record deleted here.
        if (!task.isAuto)
            MzSqlOperate::instance()->deleteVideoCompressRecordItem(task.selfTaskId);
        return false;
    }
    {
        // The task is looked up again by identifier, because it may have left the list or moved
        // while the file was probed. The probed values are stored too, so later steps need not
        // measure them again.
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
    // The result is in seconds, and 0 means that the file is not cut. Exactly four devices get
    // shorter pieces, so there are more of them to share out: a 1800 second file is cut every 15
    // seconds for four devices and every 45 otherwise.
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

// The stream is passed by reference so that a probe made here also reaches the caller. The
// database is updated at the same time.
int MzVideoCompressManger::getSegmentTime(QString file, QString fileId, MzVideoStreamInfo &stream, int deviceCount)
{
    if (!stream.isProbed()) {
        MzUtil::getVideoInfo(file, stream);
        MzSqlOperate::instance()->updateFFmpegVideoInfo(fileId, stream);
    }
    const int length = segmentSeconds(stream.videoDur, stream.videoBitRate, deviceCount);
    // The count is an estimate for the log only: 101 seconds in pieces of 10 gives 100 / 10 + 1 =
    // 11. The cut itself depends on the returned length.
    const int count = length > 0 ? static_cast<int>((stream.videoDur - 1) / length + 1) : 0;
    logPrint(LOG_DEBUG, "[MzVideoCompressManger] getSegmentTime 3588 file %s,dur %f ,num %d, time %ld",
             utf8(file).constData(), stream.videoDur, count, static_cast<long>(length));
    return length;
}

QStringList MzVideoCompressManger::segmentFilesInOrder(const QString &dir)
{
    QStringList files = MzUtil::getDirFiles(dir);
    // ffmpeg numbers the segments "%03d": from 1000 on, the order of the names is not theirs.
    const auto number = [](const QString &path) { return QFileInfo(path).completeBaseName().toLongLong(); };
    // Sorting by number puts 999 before 1000, which a sort by name would reverse. A name that is
    // no number counts as 0 and goes to the front, and the stable sort keeps such files in their
    // listed order.
    std::stable_sort(files.begin(), files.end(),
                     [&number](const QString &a, const QString &b) { return number(a) < number(b); });
    return files;
}

// Joins a last segment shorter than 2 seconds to the one before it. True means that the files on
// disk can be used, whether or not a merge was needed. The list is a copy, so after a merge the
// caller's own list still names the removed file and the directory has to be listed again.
bool MzVideoCompressManger::mergeShortLastSegment(QStringList segmentPaths, QString selfTaskId)
{
    if (segmentPaths.size() < 2)
        return true;
    const QString last = segmentPaths.last();
    double duration = 0;
    MzUtil::GetVideoDuration(last, duration);
    if (duration >= 2)
        return true;
    // Merging two segments would only rebuild the whole file, so false is returned and nothing is
    // touched.
    if (segmentPaths.size() == 2)
        return false;
    const QFileInfo lastInfo(last);
    // The merge goes to a temporary name in the same directory because its target is also one of
    // its inputs.
    const QString tmpPath = MzUtil::appendSlash(lastInfo.absolutePath()) + lastInfo.completeBaseName() +
                            QStringLiteral("_dqtmp.") + lastInfo.suffix();
    const QString previous = segmentPaths.at(segmentPaths.size() - 2);
    if (!MzProcessManager::instance()->mergeFile(tmpPath, {previous, last}, QStringLiteral("%1_temp").arg(selfTaskId)))
        return false;
    // The order matters: QFile::rename does not overwrite, so the previous segment has to go
    // before the merged file can take its name. Each step runs only if the one before it
    // succeeded.
    return QFile::remove(last) && QFile::remove(previous) && QFile::rename(tmpPath, previous);
}

// Reduces the segment states to one task state. States other than the four counted ones, such as
// waiting or failed, fall under `other`.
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
    // With no segments both numbers are 0, so this test answers first and an empty task counts as
    // waiting, not as done.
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
    // What is left here is a mix of uploading and waiting segments. Any other mix counts as
    // compressing: three done and one waiting gives Compressing, while three done and one
    // downloading was already answered above.
    if (compressing == 0 && downloading == 0 && done == 0)
        return MzVideoTaskStatusUploading;
    return MzVideoTaskStatusCompressing;
}

int MzVideoCompressManger::getTaskProgress(MzVideoCompressTaskInfo task)
{
    // A whole task keeps its progress already weighted by stage, since runCycle stores it that
    // way, so it is handed back without applying the weights again.
    if (task.splitMode == MzVideoTaskSplitWhole) {
        const float fraction = task.progress / 100.0f;
        return static_cast<int>(100.0f * fraction);
    }
    const int n = task.subTasks.size();
    if (n == 0)
        return 0;
    float f = 0;
    // Each segment counts equally, whatever its size, and adds the full weight of its finished
    // stages plus part of the current one. Waiting or failed segments add nothing: with four
    // segments, two done and two waiting, the result is 50.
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
