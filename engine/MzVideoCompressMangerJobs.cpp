/*
 * Carries a video task through its stages: probing, conversion to MP4, cutting into segments, and
 * upload to a compress device. preprocessWork sends a file that can go up as it is to WaitDevice
 * and the others to WaitConvert; convertMp4Work moves those on to WaitDevice, splitWork settles
 * whether the task goes up whole or in segments, and uploadCompressWork sends one file. Each job
 * does its slow work on its own copy of the task without taskMutex, then finds the entry again by
 * selfTaskId under the lock, because the task may have been removed meanwhile. Status signals go
 * out with the lock released.
 */
#include "MzVideoCompressManger.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>

#include <cmath>

#include "MzDeviceReply.h"
#include "MzGlobal.h"
#include "MzLogger.h"
#include "MzNetworkManager.h"
#include "MzProcessManager.h"
#include "MzSqlOperate.h"
#include "MzUtil.h"

#include "MzVideoCompressMangerCommon.h"

using namespace MzVideoEngine;

// Probe and MP4 conversion

void MzVideoCompressManger::preprocessWork(MzVideoCompressTaskInfo task)
{
    const QString startTime = nowText();
    int errorNo = 0;
    QString keyCmd;
    // The result decides the route: true means the source itself is uploaded and conversion is
    // skipped. The codec arguments filled in here are not kept; convertMp4Work asks for them
    // again.
    const bool direct = MzUtil::parseFileStream(task.filePath, errorNo, keyCmd, deviceMode);

    MzVideoStreamInfo stream = task.stream;
    // A stream probed earlier is used as it is. Otherwise the probe starts from a blank struct, so
    // no half-filled values survive, and its result is stored under the fileId.
    if (!stream.isProbed()) {
        stream = MzVideoStreamInfo();
        MzUtil::getVideoInfo(task.filePath, stream);
        MzSqlOperate::instance()->updateFFmpegVideoInfo(task.fileId, stream);
    }
    // The compress parameters must be worked out from the probed stream, so a copy with the fresh
    // values is passed. If that returns false, the job ends without the status change and signal
    // below.
    MzVideoCompressTaskInfo withStream = task;
    withStream.stream = stream;
    if (!updateTaskCompressParams(withStream))
        return;

    {
        QMutexLocker lock(&taskMutex);
        const int index = indexOfTask(task.selfTaskId);
        if (index >= 0) {
            // A direct file gets its uploadPath in the same locked step as WaitDevice, because the
            // later stages read that path. A file that needs conversion gets it at the end of
            // convertMp4Work.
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

// Adds a padding filter when x264 would get an odd frame size, and otherwise hands keyCmd back as
// it came, even if empty. A 1279x719 picture becomes 1280x720: ceil(1279/2)*2 = 1280 and
// ceil(719/2)*2 = 720.
QString MzVideoCompressManger::withEvenFrameSize(const QString &keyCmd, const MzVideoCompressTaskInfo &task)
{
    // An empty keyCmd is judged as the libx264/aac default, which is written out only if the
    // filter has to be appended to it. Commands without libx264 pass unchanged; a stream copy, for
    // instance, could not take a filter at all.
    const QString codec = keyCmd.isEmpty() ? QStringLiteral("-c:v libx264 -c:a aac") : keyCmd;
    if (!codec.contains(QLatin1String("-c:v libx264")))
        return keyCmd;
    // The size may still be unknown, so the file is probed into a local copy. If both sides remain
    // 0 after that, 0 % 2 == 0 counts as even and no filter is added.
    MzVideoStreamInfo stream = task.stream;
    if (stream.frameWidth <= 0 || stream.frameHeight <= 0)
        MzUtil::getVideoInfo(task.filePath, stream);
    if (stream.frameWidth % 2 == 0 && stream.frameHeight % 2 == 0)
        return keyCmd;
    // x264 takes no odd width or height in 4:2:0: one line or column is added, the picture stays.
    return codec + QStringLiteral(" -vf pad=ceil(iw/2)*2:ceil(ih/2)*2");
}

// Settles which file goes up: the source itself, a converted copy already on disk, or a new
// conversion, which blocks this call until it is over. The stream check is run again here because
// its codec arguments are needed.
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

    if (!direct)
        keyCmd = withEvenFrameSize(keyCmd, task);

    // The path depends on the fileId and not on the task, so a second task on the same source
    // finds the copy made by the first and skips the transcoding.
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
        // Connected only while this conversion runs. The queued connection runs the handler in the
        // manager's thread instead of the emitting one, and the lambda owns a copy of the task, so
        // a report delivered late does not refer to a dead local variable.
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
        // Tested only after the lookup above, so a task that is gone raises no failure message
        // even if its conversion returned false.
        if (!converted) {
            failTask(task, QStringLiteral("Transcoding failed"), QStringLiteral("转码失败"),
                     "[MzVideoCompressManger] [CompressTask] %s, taskStatus Failing converMp4 fail, %s");
            return;
        }
    }

    // The file that will really be uploaded is probed, not the source: conversion may have changed
    // the codec or padded the frame, and the upload passes on the pixel format of this stream.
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
    // Stored in seconds: 12500 ms become 12.5. The clock started at the top of the method, so a
    // direct file or a reused copy records just the time spent on checks.
    MzSqlOperate::instance()->changeVideoCompressRecordConvertTimeDur(
        task.selfTaskId, static_cast<float>((QDateTime::currentMSecsSinceEpoch() - started) / 1000.0));
    emit sig_taskStatusChanged(task.selfTaskId, MzVideoTaskStatusWaitDevice, QString(), 0);
}

// Turns the position reached, in milliseconds, into percent and seconds left. For a 120 s video,
// msecs = 30000 gives 30000 / 120 / 1000 * 100 = 25 percent; at speed 2 the rest takes (120 - 30)
// / 2 = 45 s, and without a speed (1 - 0.25) * 120 = 90 s.
void MzVideoCompressManger::onConvertMp4Info(const MzVideoCompressTaskInfo &task, QString selfId, qlonglong msecs,
                                             qlonglong frameNo, float speed)
{
    Q_UNUSED(frameNo)
    const float duration = task.stream.videoDur;
    // The runner is shared, so its signal also brings reports on other tasks, which are dropped by
    // selfId. The duration is the divisor below and must be above 0.
    if (duration <= 0 || selfId != task.selfTaskId)
        return;
    int percent = static_cast<int>(msecs * 1.0 / duration / 1000 * 100);
    // The position can reach the end before the conversion call has returned, so 100 percent is
    // held back; the status change in convertMp4Work marks the end.
    if (percent > 99)
        percent = 99;
    const double left = speed > 0 ? (duration - msecs / 1000.0) / speed : (1 - percent / 100.0) * duration;
    int remain = static_cast<int>(left);
    // The cast cuts 0.6 s down to 0, and a position past the duration would give a negative value;
    // both are shown as 1 s.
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
    // The estimate is size / 20 plus the duration divided by the segments that run side by side,
    // whose number the device count limits. For 400 MB, 600 s and 30 segments on 2 devices: 400 /
    // 20 + 600 / 26 = 20 + 23.07, cut to 43.
    int parallel = 16;
    if (deviceCount == 2)
        parallel = 26;
    else if (deviceCount == 3)
        parallel = 36;
    else if (deviceCount == 4)
        parallel = 46;
    // An uncut video comes with 0 segments and is divided by 1, so its full duration counts and a
    // division by 0 is ruled out.
    const int divisor = segmentCount > 0 ? qMin(segmentCount, parallel) : 1;
    return static_cast<int>(sizeMB / 20 + videoDur / divisor);
}

// Gives callers with the same fileId the same mutex for as long as one of them holds the returned
// pointer. The map keeps weak pointers only, so a caller must hold on to the pointer while it has
// the mutex locked.
std::shared_ptr<std::mutex> MzVideoCompressManger::copyMutexFor(const QString &fileId)
{
    std::lock_guard<std::mutex> lock(copyMutexesMutex);
    // For a new fileId operator[] inserts an empty entry, whose lock() yields null just as an
    // expired one does, so both cases create a mutex. The sweep below spares it because the local
    // pointer still holds it.
    std::shared_ptr<std::mutex> mutex = copyMutexes[fileId].lock();
    if (!mutex) {
        mutex = std::make_shared<std::mutex>();
        copyMutexes[fileId] = mutex;
    }
    // Locks no job holds any more go, so the map stays as small as the cuts under way.
    for (auto it = copyMutexes.begin(); it != copyMutexes.end();)
        it = it->second.expired() ? copyMutexes.erase(it) : std::next(it);
    return mutex;
}

// Prepares the files for a whole or a segmented upload and only then writes the outcome to the
// list. A cut that fails does not fail the task, which falls back to going up whole; a failed
// change of container does.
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
    // A length of 0 or less means the file is not cut: segments stays empty and the whole-file
    // path below applies.
    if (segmentLength > 0) {
        sliceIn = MzUtil::getSliceInDir(task.selfTaskId);
        // onSplitFileInfo divides by the duration of the task it is given, so it gets a copy that
        // carries the stream used for this cut.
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
            // The folder is listed again after the merge, since merging may change which files it
            // holds. If the merge reports failure, the pieces are thrown away and the empty list
            // leads to a whole upload.
            if (mergeShortLastSegment(segmentFilesInOrder(sliceIn), task.selfTaskId)) {
                for (const QString &path : segmentFilesInOrder(sliceIn)) {
                    const QString base = QFileInfo(path).completeBaseName();
                    MzVideoCompressSubTaskInfo sub;
                    // The id and the output name both come from the piece's base name, which keeps
                    // them unique within the task: piece 003.mp4 of task t7 becomes t7_003 with
                    // output 003_compress.mp4.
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
    // Only an uncut source that was not converted and lacks the mp4 suffix is put into an MP4
    // container here. The suffix is compared in lower case, so clip.MP4 goes up as it is while
    // clip.mkv gets a copy.
    if (!isCut && task.uploadPath == task.filePath &&
        QFileInfo(task.filePath).suffix().toLower().trimmed() != QLatin1String("mp4")) {
        const QString copy = MzUtil::getConvertMp4Path(task.fileId);
        // A copy in place is complete (it is written aside and moved in) and may be another task's
        // upload file: it is used again, never written anew; cuts of one source wait for each other.
        bool remuxed = false;
        {
            // The pointer is declared before the guard, so the guard unlocks first and the mutex
            // outlives it. A job that waited here then finds the finished copy, and the
            // short-circuit skips convertFormat.
            const std::shared_ptr<std::mutex> sourceMutex = copyMutexFor(task.fileId);
            std::lock_guard<std::mutex> lock(*sourceMutex);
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
        // Mode, segments and upload path change in one locked step, because placeTasks chooses by
        // splitMode which file to send and skips a task with neither mode. A mode set earlier
        // could send out a path that is about to be replaced.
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
        // The copy is named after the fileId and may serve another task, so it is removed only
        // when no task uses that id any more.
        if (!newUpload.isEmpty() && !isFileIdInUse(task.fileId))
            removeFileWork(newUpload);
    }
    MzSqlOperate::instance()->changeVideoCompressRecordSplitTimeDur(
        task.selfTaskId, static_cast<float>((QDateTime::currentMSecsSinceEpoch() - started) / 1000.0));
    logPrint(LOG_DEBUG, "[MzVideoCompressManger] [CompressTask] %s, split %d segments, estimate %d, %s", id.constData(),
             static_cast<int>(segments.size()), estimate, utf8(task.filePath).constData());
    emit sig_taskStatusChanged(task.selfTaskId, MzVideoTaskStatusWaitDevice, QString(), 2);
}

// Same percent reckoning as for conversion, but no time left is worked out: -1 is sent in its
// place and remainTime is not touched. 45000 ms of a 60 s file give 75 percent.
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

// Sends one file and records the device's task id in the list. The task may vanish during the
// transfer, so the outcome is matched against the current list and not against the copy passed in.
void MzVideoCompressManger::uploadCompressWork(MzVideoCompressTaskInfo task, QString segmentPath, QString subSelfTaskId,
                                               QString devIp, int devType)
{
    const QString file = segmentPath.isEmpty() ? task.uploadPath : segmentPath;
    const bool segments = task.splitMode == MzVideoTaskSplitSegments;
    QString key = task.selfTaskId;
    QString ip = task.devIp;
    int type = task.devType;
    // A whole file goes up under the task's own id to the device stored in the task. Segments of
    // one task can lie on different devices, so each brings its own id and device through the
    // arguments.
    if (segments) {
        if (!subSelfTaskId.isEmpty())
            key = subSelfTaskId;
        ip = devIp;
        type = devType;
    }
    QString result;
    // result has two meanings: after success it is the id of the task on the device, after failure
    // the error text, possibly empty.
    const bool sent =
        MzNetworkManager::instance()->uploadCompress(ip, key, file, task.params, result, task.stream.pix_fmt, type);

    bool present = false;
    // Kept apart from present: the task may still exist while the segment is no longer among its
    // subTasks, and then the device task must be deleted as well.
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
        // A failed upload records nothing, but it still has to learn whether the task exists, so
        // that a removed one brings up no failure signal or toast.
        QMutexLocker lock(&taskMutex);
        present = indexOfTask(task.selfTaskId) >= 0;
    }
    if (sent && !recorded && !result.isEmpty()) {
        // Nobody would ever delete a device task that is not recorded: it would compress for nothing
        // and hold the device's disk.
        logPrint(LOG_DEBUG, "[MzVideoCompressManger] [CompressTask] %s, uploaded after its end, delete %s on %s",
                 utf8(task.selfTaskId).constData(), MzDeviceReply::logText(result).constData(), utf8(ip).constData());
        MzNetworkManager::instance()->deleteFile(ip, result, true, true, false, type);
    }
    // Comes after the clean-up above, which is needed even when the task is gone.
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
    // The signal carries the device's text untranslated. The toast translates it when language is
    // 0, and an empty text gets a general message in both places.
    const QString reason = result.isEmpty() ? QStringLiteral("Service error") : result;
    emit sig_taskStatusChanged(task.selfTaskId, MzVideoTaskStatusFailed, reason, 2);
    logPrint(LOG_DEBUG, "[MzVideoCompressManger] [CompressTask] %s, taskStatus Failing, uploadCompress fail, %s",
             utf8(task.selfTaskId).constData(), utf8(task.filePath).constData());
    QString toast = QStringLiteral("任务开始失败，服务异常");
    if (!result.isEmpty())
        toast = MzGlobal::instance()->language == 0 ? MzUtil::translateErrorText(result, 0) : result;
    toastForFile(task.filePath, toast);
}
