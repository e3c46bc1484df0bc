#include "MzVideoCompressManger.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutexLocker>
#include <QProcess>
#include <QSet>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <mutex>

#include "AppPaths.h"
#include "MzFileSync.h"
#include "MzLogger.h"
#include "MzNetworkManager.h"
#include "MzProcessManager.h"
#include "MzSourceReplacement.h"
#include "MzSqlOperate.h"
#include "MzUtil.h"
#include "MzVideoCompressRecordInfo.h"
#include "MzVideoFileInfo.h"

#include "MzVideoCompressMangerCommon.h"

using namespace MzVideoEngine;

// Download and finishing

namespace {

// What the check of a result reads of a file's first video stream.
struct VideoStreamFacts
{
    double seconds = 0; // 0 when the stream has no duration of its own, or there is no stream
    double fps = 0;
    int width = 0;
    int height = 0;
    bool quarterTurn = false; // shown turned by 90 or 270 degrees
};

// "00:01:02.500000000", the per-track duration that Matroska files carry as a tag.
double tagSeconds(const QString &text)
{
    const QStringList parts = text.split(QLatin1Char(':'));
    if (parts.size() != 3)
        return 0;
    return parts.at(0).toDouble() * 3600 + parts.at(1).toDouble() * 60 + parts.at(2).toDouble();
}

VideoStreamFacts videoStreamFacts(const QString &path)
{
    VideoStreamFacts facts;
    QProcess probe;
    probe.setStandardInputFile(QProcess::nullDevice());
    probe.start(platform::mediaToolPath(QStringLiteral("ffprobe")),
                {"-v", "error", "-select_streams", "v:0", "-show_entries",
                 "stream=width,height,avg_frame_rate,duration:stream_tags=DURATION:stream_side_data=rotation", "-of",
                 "default=noprint_wrappers=1", path});
    if (!probe.waitForFinished(30000)) {
        probe.kill();
        probe.waitForFinished(5000);
        return facts;
    }
    double tagged = 0;
    const QStringList lines = QString::fromUtf8(probe.readAllStandardOutput()).split(QLatin1Char('\n'));
    for (const QString &line : lines) {
        const int equals = line.indexOf(QLatin1Char('='));
        if (equals < 0)
            continue;
        const QString key = line.left(equals);
        const QString value = line.mid(equals + 1).trimmed();
        if (key == QLatin1String("width")) {
            facts.width = value.toInt();
        } else if (key == QLatin1String("height")) {
            facts.height = value.toInt();
        } else if (key == QLatin1String("duration")) {
            facts.seconds = value.toDouble();
        } else if (key == QLatin1String("TAG:DURATION")) {
            tagged = tagSeconds(value);
        } else if (key == QLatin1String("rotation")) {
            facts.quarterTurn = qAbs(qRound(value.toDouble())) % 180 == 90;
        } else if (key == QLatin1String("avg_frame_rate")) {
            const QStringList rate = value.split(QLatin1Char('/'));
            if (rate.size() == 2 && rate.at(1).toDouble() > 0)
                facts.fps = rate.at(0).toDouble() / rate.at(1).toDouble();
        }
    }
    if (facts.seconds <= 0)
        facts.seconds = tagged;
    return facts;
}

// The frame shown at a moment of a file as a small grey picture; empty when none can be read there.
constexpr int kFrameWidth = 64;
constexpr int kFrameHeight = 36;

QByteArray smallGreyFrame(const QString &path, double seconds)
{
    QProcess grab;
    grab.setStandardInputFile(QProcess::nullDevice());
    grab.start(platform::mediaToolPath(QStringLiteral("ffmpeg")),
               {"-v", "error", "-ss", QString::number(seconds, 'f', 3), "-i", path, "-frames:v", "1", "-vf",
                QStringLiteral("scale=%1:%2:flags=area,format=gray").arg(kFrameWidth).arg(kFrameHeight), "-f",
                "rawvideo", "-"});
    if (!grab.waitForFinished(30000)) {
        grab.kill();
        grab.waitForFinished(5000);
        return QByteArray();
    }
    const QByteArray frame = grab.readAllStandardOutput();
    return frame.size() == kFrameWidth * kFrameHeight ? frame : QByteArray();
}

double framePsnr(const QByteArray &a, const QByteArray &b)
{
    double squares = 0;
    for (int i = 0; i < a.size(); ++i) {
        const int d = static_cast<unsigned char>(a.at(i)) - static_cast<unsigned char>(b.at(i));
        squares += d * d;
    }
    const double mse = squares / a.size();
    return mse <= 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

// The folder a result is written into when it cannot take a file (gone, no folder, not writable);
// empty when it can.
QString unwritableOutputFolder(const QString &outPath)
{
    const QFileInfo folder(QFileInfo(outPath).absolutePath());
    return folder.isDir() && folder.isWritable() ? QString() : folder.absoluteFilePath();
}

// Beside the work folders, which the start and the quit remove: the notes must outlive both.
QString temporariesDir()
{
    return QStringLiteral("%1/MzFileWorkDir/Unfinished").arg(platform::applicationDir());
}

std::mutex unnotedMutex;
QSet<QString> unnotedTasks; // under unnotedMutex: tasks with a file the next start would not know of

bool appendNoteLine(const QString &selfTaskId, const QString &line)
{
    // On the disk before the file it names appears.
    const QString note = QStringLiteral("%1/%2").arg(temporariesDir(), selfTaskId);
    if (QDir().mkpath(temporariesDir()) && MzFileSync::append(note, line.toUtf8() + '\n'))
        return true;
    logPrint(LOG_ERROR, "[MzVideoCompressManger] noteTemporary failed %s", utf8(note).constData());
    std::lock_guard<std::mutex> lock(unnotedMutex);
    unnotedTasks.insert(selfTaskId);
    return false;
}

// A video stream of a frame size: what a result must show before it takes a source's place.
bool probesAsVideo(const QString &path)
{
    const QFileInfo info(path);
    MzVideoStreamInfo probe;
    if (info.isFile() && info.size() > 0)
        MzUtil::getVideoInfo(path, probe);
    return probe.frameWidth > 0 && probe.frameHeight > 0;
}

// The container's own tags of a file (title, creation time, location, ...).
QJsonObject containerTags(const QString &path)
{
    QProcess probe;
    probe.setStandardInputFile(QProcess::nullDevice());
    probe.start(platform::mediaToolPath(QStringLiteral("ffprobe")),
                {"-v", "error", "-show_entries", "format_tags", "-of", "json", path});
    if (!probe.waitForFinished(30000)) {
        probe.kill();
        probe.waitForFinished(5000);
        return QJsonObject();
    }
    return QJsonDocument::fromJson(probe.readAllStandardOutput())
        .object()
        .value(QStringLiteral("format"))
        .toObject()
        .value(QStringLiteral("tags"))
        .toObject();
}

// Tags that the muxer writes for the file it makes, not for what the file shows.
bool isMuxerTag(const QString &key)
{
    static const QStringList keys{QStringLiteral("major_brand"), QStringLiteral("minor_version"),
                                  QStringLiteral("compatible_brands"), QStringLiteral("encoder")};
    return keys.contains(key, Qt::CaseInsensitive);
}

// The records of the video road, as replacements of sources follow them.
MzSourceReplacement::Road videoRoad()
{
    const auto namesOutput = [](const QString &selfId, const QString &path, bool recordNeeded) {
        MzSqlOperate *store = MzSqlOperate::instance();
        MzVideoCompressRecordInfo record;
        if (!store->changeVideoCompressRecordOutputFile(selfId, path) ||
            !store->getVideoCompressRecordDetail(record, selfId))
            return false;
        if (record.selfId != selfId)
            return !recordNeeded;
        return record.outPath == path;
    };
    MzSourceReplacement::Road road;
    road.name = QStringLiteral("video");
    road.recordState = [](const MzSourceReplacement::Note &note) {
        MzVideoCompressRecordInfo record;
        if (!MzSqlOperate::instance()->getVideoCompressRecordDetail(record, note.id))
            return -1;
        return record.selfId == note.id && record.status == 1 && record.outPath == note.target ? 1 : 0;
    };
    // A replaced source without a record naming it would look new to the next folder scan.
    road.claim = [namesOutput](const MzSourceReplacement::Note &note) {
        return namesOutput(note.id, note.target, true);
    };
    road.keep = [namesOutput](const MzSourceReplacement::Note &note, const QString &path) {
        return namesOutput(note.id, path, false);
    };
    road.recordSource = [](const MzSourceReplacement::Note &note) {
        MzVideoCompressRecordInfo record;
        MzSqlOperate::instance()->getVideoCompressRecordDetail(record, note.id);
        return record.selfId == note.id ? record.inPath : QString();
    };
    road.lose = [](const MzSourceReplacement::Note &note, const QString &reason) {
        MzSqlOperate *store = MzSqlOperate::instance();
        MzVideoCompressRecordInfo record;
        if (!store->changeVideoCompressRecordStatus(note.id, 0, nowText(), 0.0f, reason) ||
            !store->getVideoCompressRecordDetail(record, note.id))
            return false;
        return record.selfId != note.id || (record.status == 0 && record.taskFailReason == reason);
    };
    return road;
}

} // namespace

bool MzVideoCompressManger::noteTemporary(const QString &selfTaskId, const QString &path)
{
    // One line per temporary: a remux's lies beside the download it is made from.
    return appendNoteLine(selfTaskId, path);
}

bool MzVideoCompressManger::noteMove(const QString &selfTaskId, const QString &from, const QString &to)
{
    // The file keeps its identity through the rename: at the next start only that file goes.
    return appendNoteLine(selfTaskId, to + QLatin1Char('\t') + MzFileFingerprint::of(from).toText());
}

void MzVideoCompressManger::forgetTemporary(const QString &selfTaskId)
{
    // Kept for the next start when what it names could not be put on the disk.
    if (!MzFileSync::forgetNote(QStringLiteral("%1/%2").arg(temporariesDir(), selfTaskId)))
        logPrint(LOG_ERROR, "[MzVideoCompressManger] forgetTemporary %s, folder not synced, note kept",
                 utf8(selfTaskId).constData());
    std::lock_guard<std::mutex> lock(unnotedMutex);
    unnotedTasks.remove(selfTaskId);
}

bool MzVideoCompressManger::notesComplete(const QString &selfTaskId)
{
    std::lock_guard<std::mutex> lock(unnotedMutex);
    return !unnotedTasks.contains(selfTaskId);
}

void MzVideoCompressManger::removeUnfinishedTemporaries()
{
    const QFileInfoList notes = QDir(temporariesDir()).entryInfoList(QDir::Files | QDir::NoDotAndDotDot);
    for (const QFileInfo &noteInfo : notes) {
        QFile note(noteInfo.absoluteFilePath());
        const QStringList lines = note.open(QIODevice::ReadOnly)
                                      ? QString::fromUtf8(note.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)
                                      : QStringList();
        note.close();
        MzVideoCompressRecordInfo record;
        MzSqlOperate::instance()->getVideoCompressRecordDetail(record, noteInfo.fileName());
        const bool finished = record.selfId == noteInfo.fileName() && record.status == 1;
        const QFileInfo output(record.outPath);
        for (const QString &line : lines) {
            const int tab = line.indexOf(QLatin1Char('\t'));
            const QString path = tab < 0 ? line : line.left(tab);
            const QFileInfo file(path);
            bool ours = false;
            if (tab >= 0) {
                // A result moved under its output name: of a task that never finished, while it is
                // the very file that was moved there.
                ours = !finished &&
                       MzFileFingerprint::of(path).sameIdentity(MzFileFingerprint::fromText(line.mid(tab + 1)));
            } else {
                // Only a temporary of this task's output file, beside it, of a task that never
                // finished; a long output name was shortened before its "_dqtmp", and a remux of the
                // result in place writes a temporary of a temporary ("_dqtmp_dqtmp").
                const int marker = file.fileName().indexOf(QStringLiteral("_dqtmp"));
                ours = record.selfId == noteInfo.fileName() && !finished &&
                       file.absolutePath() == output.absolutePath() && marker > 0 &&
                       output.completeBaseName().startsWith(file.fileName().left(marker));
            }
            if (ours && file.isFile() && !file.isSymLink()) {
                logPrint(LOG_DEBUG, "[MzVideoCompressManger] removeUnfinishedTemporaries %s, %s",
                         utf8(noteInfo.fileName()).constData(), utf8(path).constData());
                QFile::remove(path);
            }
        }
        QFile::remove(noteInfo.absoluteFilePath());
    }
}

void MzVideoCompressManger::finishUnfinishedReplacements()
{
    MzSourceReplacement::reconcile(videoRoad());
}

void MzVideoCompressManger::failTask(const MzVideoCompressTaskInfo &task, const QString &reason,
                                     const QString &toastText, const char *logFormat)
{
    if (!toastText.isEmpty())
        toastForFile(task.filePath, toastText);
    emit sig_taskStatusChanged(task.selfTaskId, MzVideoTaskStatusFailed, reason, 2);
    logPrint(LOG_DEBUG, logFormat, utf8(task.selfTaskId).constData(), utf8(task.filePath).constData());
}

bool MzVideoCompressManger::failOnUnwritableOutput(const MzVideoCompressTaskInfo &task, const QString &reason)
{
    const QString folder = task.outPath.isEmpty() ? QString() : unwritableOutputFolder(task.outPath);
    if (folder.isEmpty())
        return false;
    toastForFile(task.filePath, QStringLiteral("压缩失败，输出文件夹无法写入：%1").arg(folder));
    emit sig_taskStatusChanged(task.selfTaskId, MzVideoTaskStatusFailed,
                               QStringLiteral("%1: output folder cannot be written: %2").arg(reason, folder), 2);
    logPrint(
        LOG_DEBUG,
        "[MzVideoCompressManger] [CompressTask] %s, taskStatus Failing, %s, output folder cannot be written %s, %s",
        utf8(task.selfTaskId).constData(), utf8(reason).constData(), utf8(folder).constData(),
        utf8(task.filePath).constData());
    return true;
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
    noteMove(task.selfTaskId, made, task.outPath);
    if (QFile::rename(made, task.outPath))
        return true;
    takeFreeOutPath(task);
    noteMove(task.selfTaskId, made, task.outPath);
    if (QFile::rename(made, task.outPath))
        return true;
    logPrint(LOG_DEBUG,
             "[MzVideoCompressManger] [CompressTask] ERROR QFile::rename failed, oldFileName %s newFileName %s",
             utf8(made).constData(), utf8(task.outPath).constData());
    QFile::remove(made);
    return false;
}

QString MzVideoCompressManger::replacementPath(const QString &source, const QString &result)
{
    const QFileInfo sourceInfo(source);
    const QString suffix = QFileInfo(result).suffix();
    // A camera's CLIP.MP4 keeps its name when MP4 is written.
    if (sourceInfo.suffix().compare(suffix, Qt::CaseInsensitive) == 0)
        return source;
    return sourceInfo.absolutePath() + QLatin1Char('/') + sourceInfo.completeBaseName() + QLatin1Char('.') + suffix;
}

bool MzVideoCompressManger::replaceSourceFile(const QString &source, const QString &result, QString &placedPath)
{
    if (!probesAsVideo(result)) {
        logPrint(LOG_DEBUG, "[MzVideoCompressManger] [CompressTask] ERROR no video to replace with, %s",
                 utf8(result).constData());
        return false;
    }
    const QFileInfo sourceInfo(source);
    if (!sourceInfo.isFile())
        return false;
    MzSourceReplacement::Note note;
    note.source = source;
    note.result = result;
    note.target = replacementPath(source, result);
    note.sourceStamp = MzFileFingerprint::of(source);
    // A result on another file system is copied beside the source first, under a name that nothing
    // there holds, so that only the copy can go.
    QString copy;
    if (MzFileFingerprint::of(result).device != note.sourceStamp.device) {
        copy = MzUtil::getFreeTempPath(source, sourceInfo.suffix());
        if (!QFile::copy(result, copy) || QFileInfo(copy).size() != QFileInfo(result).size()) {
            QFile::remove(copy);
            return false;
        }
        note.result = copy;
    }
    // What takes the source's place is on the disk before its name changes.
    if (!MzFileSync::file(note.result) || !MzFileSync::folderOf(note.result)) {
        if (!copy.isEmpty())
            QFile::remove(copy);
        return false;
    }
    if (!MzSourceReplacement::place(note)) {
        if (!copy.isEmpty())
            QFile::remove(copy);
        logPrint(LOG_DEBUG,
                 "[MzVideoCompressManger] [CompressTask] ERROR QFile::rename failed, oldFileName %s newFileName %s",
                 utf8(result).constData(), utf8(note.target).constData());
        return false;
    }
    if (!copy.isEmpty())
        QFile::remove(result);
    placedPath = note.target;
    return true;
}

bool MzVideoCompressManger::remuxKeepsVideo(const QString &produced, const QString &outPath, const QString &selfTaskId,
                                            const QStringList &outputArguments)
{
    const auto note = [&selfTaskId](const QString &temporary) { noteTemporary(selfTaskId, temporary); };
    // Made aside and moved under the output name like a download: the output is whole or absent.
    const QString remuxed = MzUtil::getFreeTempPath(outPath, QFileInfo(outPath).suffix());
    note(remuxed);
    if (!MzProcessManager::instance()->convertFormat(produced, remuxed, selfTaskId, false, note, outputArguments))
        return false;
    // ffmpeg copies some streams into containers that cannot describe them (H.265 into ASF): such a
    // file names no codec and plays nowhere, so it counts as a failed remux.
    MzVideoStreamInfo before;
    MzVideoStreamInfo after;
    MzUtil::getVideoInfo(produced, before);
    MzUtil::getVideoInfo(remuxed, after);
    bool kept = after.frameWidth > 0 && after.videoCodec == before.videoCodec;
    if (!kept)
        logPrint(LOG_DEBUG, "[MzVideoCompressManger] [CompressTask] %s, remux lost the video stream %s, %s",
                 utf8(selfTaskId).constData(), utf8(before.videoCodec).constData(), utf8(outPath).constData());
    // Its data on the disk before it takes a name that a synced file may hold.
    if (kept && !MzFileSync::file(remuxed)) {
        logPrint(LOG_DEBUG, "[MzVideoCompressManger] [CompressTask] %s, remux not synced, %s",
                 utf8(selfTaskId).constData(), utf8(remuxed).constData());
        kept = false;
    }
    if (kept) {
        noteMove(selfTaskId, remuxed, outPath);
        // Over the input itself when it is the output (its tags carried); never over another file.
        kept = outPath == produced
                   ? ::rename(QFile::encodeName(remuxed).constData(), QFile::encodeName(outPath).constData()) == 0
                   : QFile::rename(remuxed, outPath);
    }
    if (!kept) {
        QFile::remove(remuxed);
        return false;
    }
    if (outPath != produced)
        QFile::remove(produced);
    // The new name is on the disk before the record names it.
    if (!MzFileSync::folderOf(outPath))
        logPrint(LOG_ERROR, "[MzVideoCompressManger] [CompressTask] %s, folder not synced, %s",
                 utf8(selfTaskId).constData(), utf8(outPath).constData());
    return true;
}

double MzVideoCompressManger::wholeLengthTolerance(double seconds, double fps)
{
    // A re-encode of a variable-rate phone clip may gain or lose a frame at either end, a join one
    // at each cut; half of a short clip is far more than that.
    const double frame = fps >= 1 && fps <= 240 ? 1.0 / fps : 1.0 / 25;
    return qMin(qMax(3 * frame, seconds * 0.01), seconds / 4);
}

bool MzVideoCompressManger::pictureSizeFits(int width, int height, int resultWidth, int resultHeight, bool quarterTurn)
{
    // An odd size is made even before it is sent, so it may come back one pixel larger (or smaller).
    const auto fits = [](int asked, int got) { return got == asked || (asked % 2 != 0 && qAbs(got - asked) == 1); };
    if (fits(width, resultWidth) && fits(height, resultHeight))
        return true;
    // A turned source is encoded as it is shown.
    return quarterTurn && fits(height, resultWidth) && fits(width, resultHeight);
}

bool MzVideoCompressManger::keepSourceMetadata(const MzVideoCompressTaskInfo &task, const QString &result)
{
    const QJsonObject sourceTags = containerTags(task.filePath);
    const QJsonObject resultTags = containerTags(result);
    QStringList resultKeys;
    for (auto it = resultTags.begin(); it != resultTags.end(); ++it)
        resultKeys << it.key().toLower();
    QStringList arguments;
    for (auto it = sourceTags.begin(); it != sourceTags.end(); ++it) {
        if (!isMuxerTag(it.key()) && !resultKeys.contains(it.key().toLower()))
            arguments << QStringLiteral("-metadata") << it.key() + QLatin1Char('=') + it.value().toString();
    }
    if (arguments.isEmpty())
        return true;
    // MP4 and QuickTime keep keys of their own (a phone's) only in their metadata keys box.
    static const QStringList quickTime{QStringLiteral("mp4"), QStringLiteral("mov"), QStringLiteral("m4v"),
                                       QStringLiteral("3gp")};
    if (quickTime.contains(QFileInfo(result).suffix().toLower()))
        arguments << QStringLiteral("-movflags") << QStringLiteral("+use_metadata_tags");
    const bool kept = remuxKeepsVideo(result, result, task.selfTaskId, arguments);
    logPrint(LOG_DEBUG, "[MzVideoCompressManger] [CompressTask] %s, source tags %s kept %d, %s",
             utf8(task.selfTaskId).constData(), utf8(arguments.join(QLatin1Char(' '))).constData(), kept ? 1 : 0,
             utf8(result).constData());
    return kept;
}

bool MzVideoCompressManger::recordFinished(const QString &selfTaskId, float ratio, const QString &reason)
{
    MzSqlOperate *store = MzSqlOperate::instance();
    MzVideoCompressRecordInfo record;
    return store->changeVideoCompressRecordStatus(selfTaskId, 1, nowText(), ratio, reason) &&
           store->getVideoCompressRecordDetail(record, selfTaskId) && record.selfId == selfTaskId && record.status == 1;
}

void MzVideoCompressManger::releaseTaskClaim(const QString &selfTaskId)
{
    QMutexLocker lock(&taskMutex);
    resultClaimed.remove(selfTaskId);
}

bool MzVideoCompressManger::showsTheSource(const QString &source, const QString &result, double seconds)
{
    // At this size the coarsest encode of a clip stays above 25 dB and a frame or three of offset
    // above 18; other pictures, or these turned or negated, stay below 15.
    constexpr double kSamePictures = 17.0;
    if (seconds <= 0)
        return true;
    int compared = 0;
    int matching = 0;
    for (const double at : {0.2, 0.5, 0.8}) {
        const QByteArray a = smallGreyFrame(source, seconds * at);
        const QByteArray b = a.isEmpty() ? QByteArray() : smallGreyFrame(result, seconds * at);
        if (b.isEmpty())
            continue;
        ++compared;
        if (framePsnr(a, b) >= kSamePictures)
            ++matching;
    }
    // Without two frames to compare there is nothing to go by.
    return compared < 2 || matching * 2 > compared;
}

bool MzVideoCompressManger::holdsTheWholeSource(const MzVideoCompressTaskInfo &task, const QString &result)
{
    // The source itself, or the copy that was sent when the source is gone.
    const QString reference = QFileInfo::exists(task.filePath) ? task.filePath : task.uploadPath;
    // Video against video where the containers tell it: a source's sound may run a little longer.
    VideoStreamFacts source = videoStreamFacts(reference);
    double sourceSeconds = source.seconds;
    if (sourceSeconds <= 0 && (!MzUtil::GetVideoDuration(reference, sourceSeconds) || sourceSeconds <= 0))
        sourceSeconds = task.stream.videoDur;
    if (source.width <= 0 || source.height <= 0) {
        source.width = task.stream.frameWidth;
        source.height = task.stream.frameHeight;
    }
    // The result's video itself: a join takes its sound whole from the source, so the file's own
    // duration would hide missing video.
    const VideoStreamFacts made = videoStreamFacts(result);
    double resultSeconds = made.seconds;
    if (resultSeconds <= 0)
        MzUtil::GetVideoDuration(result, resultSeconds);
    QString sourceAudio;
    QString resultAudio;
    MzUtil::getAudioCodec(reference, sourceAudio);
    MzUtil::getAudioCodec(result, resultAudio);
    const double tolerance = wholeLengthTolerance(sourceSeconds, source.fps > 0 ? source.fps : task.stream.fps);
    const bool whole = sourceSeconds <= 0 || std::fabs(resultSeconds - sourceSeconds) <= tolerance;
    const bool sound = sourceAudio.isEmpty() || !resultAudio.isEmpty();
    const bool sized = (source.width <= 0 || source.height <= 0) ||
                       pictureSizeFits(source.width, source.height, made.width, made.height, source.quarterTurn);
    // A source changed since it was read says nothing of a result made of it (which then keeps its name).
    const bool readAsItIs = reference != task.filePath || task.sourceStamp.matches(task.filePath);
    const bool same = !(whole && sized && readAsItIs) || showsTheSource(reference, result, sourceSeconds);
    logPrint(LOG_DEBUG,
             "[MzVideoCompressManger] [CompressTask] %s, result %f s, %dx%d, audio %s, source %f s, %dx%d, audio %s, "
             "same pictures %d",
             utf8(task.selfTaskId).constData(), resultSeconds, made.width, made.height, utf8(resultAudio).constData(),
             sourceSeconds, source.width, source.height, utf8(sourceAudio).constData(), same ? 1 : 0);
    return whole && sound && sized && same;
}

bool MzVideoCompressManger::keepResult(const MzVideoCompressTaskInfo &task, const QString &produced, QString &finalPath)
{
    const QByteArray id = utf8(task.selfTaskId);
    MzSqlOperate *store = MzSqlOperate::instance();
    // Checked as it came from the device or the join, before any remux.
    if (QFileInfo(produced).isFile() && !holdsTheWholeSource(task, produced)) {
        QFile::remove(produced);
        failTask(task, QStringLiteral("Compress failed"), QStringLiteral("压缩失败"),
                 "[MzVideoCompressManger] [CompressTask] %s, taskStatus Failing, result lacks part of the source, %s");
        return false;
    }
    MzSourceReplacement::passStep(task.selfTaskId, "checked");
    QString result = task.outPath;
    if (produced != task.outPath) {
        if (!remuxKeepsVideo(produced, task.outPath, task.selfTaskId)) {
            // The result stays an MP4 file, under the planned name with that suffix.
            const QFileInfo planned(task.outPath);
            const QString fallback =
                planned.absolutePath() + QLatin1Char('/') + planned.completeBaseName() + QStringLiteral(".mp4");
            noteMove(task.selfTaskId, produced, fallback);
            result = QFile::rename(produced, fallback) ? fallback : produced;
            store->changeVideoCompressRecordOutputFile(task.selfTaskId, result);
        }
    }
    // Only a result that is on the disk is recorded: its data and its name are synced first.
    const QFileInfo resultInfo(result);
    if (!resultInfo.isFile() || !MzFileSync::file(result) || !MzFileSync::folderOf(result)) {
        if (resultInfo.isFile() && !resultInfo.isSymLink())
            QFile::remove(result);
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

    // The task's replace flag as it is now: the folder may have been told since not to replace.
    bool replace = task.replaceOriginal;
    if (!claimTaskResult(task.selfTaskId, &replace)) {
        // Deleted or failed while its result came in: no record of it, and no file left behind.
        logPrint(LOG_DEBUG, "[MzVideoCompressManger] [CompressTask] %s, result dropped, the task has ended, %s",
                 id.constData(), utf8(task.filePath).constData());
        QFile::remove(result);
        return false;
    }

    const bool replacing = task.isAuto && replace;
    QString notReplaced; // why a replacing task's result keeps its own name
    if (replacing) {
        if (!notesComplete(task.selfTaskId))
            notReplaced = QLatin1String(kReasonNotReplaced); // the next start could not finish or undo it
        else if (!task.sourceStamp.matches(task.filePath))
            notReplaced = QLatin1String(kReasonSourceChanged);
        else if (!probesAsVideo(result) || !keepSourceMetadata(task, result))
            notReplaced = QLatin1String(kReasonNotReplaced);
        MzSourceReplacement::passStep(task.selfTaskId, "metadata kept");
    }
    // The finished record comes first: without it nothing takes the source's place.
    if (!recordFinished(task.selfTaskId, ratio, notReplaced)) {
        finalPath = result;
        releaseTaskClaim(task.selfTaskId);
        failTask(task, QLatin1String(kReasonRecordNotSaved), QStringLiteral("压缩失败，压缩记录保存失败"),
                 "[MzVideoCompressManger] [CompressTask] %s, taskStatus Failing, record not stored, %s");
        return false;
    }
    MzSourceReplacement::passStep(task.selfTaskId, "recorded");

    if (replacing && notReplaced.isEmpty()) {
        MzSourceReplacement::Note note;
        note.road = QStringLiteral("video");
        note.id = task.selfTaskId;
        note.source = task.filePath;
        note.result = result;
        note.target = replacementPath(task.filePath, result);
        note.fallback = result;
        note.sourceStamp = task.sourceStamp;
        QString placed;
        const MzSourceReplacement::Outcome outcome = MzSourceReplacement::replace(videoRoad(), note, placed);
        if (outcome == MzSourceReplacement::Outcome::Replaced) {
            result = placed;
        } else {
            notReplaced = QLatin1String(outcome == MzSourceReplacement::Outcome::SourceChanged ? kReasonSourceChanged
                                                                                               : kReasonNotReplaced);
            recordFinished(task.selfTaskId, ratio, notReplaced);
        }
    }
    if (!notReplaced.isEmpty())
        logPrint(LOG_DEBUG, "[MzVideoCompressManger] [CompressTask] %s, source not replaced, %s, result %s, %s",
                 id.constData(), utf8(notReplaced).constData(), utf8(result).constData(),
                 utf8(task.filePath).constData());
    finalPath = result;
    return true;
}

void MzVideoCompressManger::downloadWork(MzVideoCompressTaskInfo task)
{
    // A result larger than its source is never kept, and the download stops at the source's size:
    // a device that announces one fails the task with that reason at once.
    const qint64 sourceBytes = QFileInfo(task.filePath).size();
    if (sourceBytes > 0 && task.resultSize > sourceBytes) {
        failTask(task, QStringLiteral("Compression ratio too low,please try again"),
                 task.isAuto ? QString() : QStringLiteral("压缩倍数过低，请调整参数重试"),
                 "[MzVideoCompressManger] [CompressTask] %s, taskStatus Failing, Compression ratio < 1, the device "
                 "announced a result larger than the source, %s");
        return;
    }
    takeFreeOutPath(task);
    const QString uploadSuffix = QFileInfo(task.uploadPath).suffix().toLower().trimmed();
    const bool changeContainer = task.outputFormat.toLower() != uploadSuffix;
    // The download is written aside; only a complete one comes under the final name.
    const QString target =
        task.outPath.isEmpty() ? QString() : MzUtil::getFreeTempPath(task.outPath, QFileInfo(task.uploadPath).suffix());
    if (!target.isEmpty())
        noteTemporary(task.selfTaskId, target);
    bool ok = !task.outPath.isEmpty() &&
              MzNetworkManager::instance()->downloadFile(task.devIp, task.deviceTaskId, target, task.resultSize,
                                                         task.selfTaskId, task.devType, sourceBytes) &&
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
        MzSourceReplacement::passStep(task.selfTaskId, "downloaded");
        QString finalPath;
        const bool kept = keepResult(task, produced, finalPath);
        // A result kept without its record is removed by the next start, which reads its notes.
        if (kept || finalPath.isEmpty())
            forgetTemporary(task.selfTaskId);
        // A result that failed its checks has been reported already: no finish signal follows.
        if (!kept)
            return;
        finished.outPath = finalPath;
    } else {
        if (!target.isEmpty() && QFileInfo(target).isFile() && !QFileInfo(target).isSymLink())
            QFile::remove(target);
        forgetTemporary(task.selfTaskId);
        if (failOnUnwritableOutput(task, QStringLiteral("Download file failed")))
            return;
    }
    emit sig_downTaskFinish(ok, finished, QString(), QString());
    logPrint(LOG_DEBUG, "[MzVideoCompressManger] [CompressTask] %s, downloadFile suc %d, %s",
             utf8(task.selfTaskId).constData(), ok ? 1 : 0, utf8(task.filePath).constData());
}

void MzVideoCompressManger::subTaskDownloadWork(MzVideoCompressSubTaskInfo subTask, MzVideoCompressTaskInfo task)
{
    const bool ok = MzNetworkManager::instance()->downloadFile(subTask.devIp, subTask.deviceTaskId, subTask.outPath,
                                                               subTask.resultSize, subTask.subSelfTaskId,
                                                               subTask.devType, QFileInfo(task.filePath).size()) &&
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
        QStringList parts;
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
                task.uploadPath = entry.uploadPath;
                // The segments' records are in the order of the cut; every one of them must be there.
                for (const MzVideoCompressSubTaskInfo &sub : entry.subTasks)
                    parts << sub.outPath;
            }
        }
        if (aggregate != MzVideoTaskStatusDone)
            return;

        takeFreeOutPath(task);
        // Joined aside like a download; an MP4 join then takes the final name.
        const QString joined =
            task.outPath.isEmpty() ? QString() : MzUtil::getFreeTempPath(task.outPath, QStringLiteral("mp4"));
        if (!joined.isEmpty())
            noteTemporary(task.selfTaskId, joined);
        // The sound comes from the file the segments were cut from, the video from the segments.
        bool merged = !task.outPath.isEmpty() && !parts.isEmpty() &&
                      MzProcessManager::instance()->mergeFile(joined, parts, task.selfTaskId, task.uploadPath);
        QString produced = joined;
        if (merged && task.outputFormat.toLower() == QLatin1String("mp4")) {
            merged = moveToOutPath(task, joined);
            produced = task.outPath;
        } else if (merged) {
            takeFreeOutPath(task);
        }
        if (merged)
            MzSourceReplacement::passStep(task.selfTaskId, "downloaded");
        if (!merged) {
            if (!joined.isEmpty())
                removeFileWork(joined);
            forgetTemporary(task.selfTaskId);
            if (failOnUnwritableOutput(task, QStringLiteral("Merge files failed")))
                return;
            failTask(task, QStringLiteral("Merge files failed"), QStringLiteral("压缩失败，合并压缩文件失败"),
                     "[MzVideoCompressManger] [CompressTask] %s, taskStatus Failing, Merge files failed, %s");
            return;
        }
        QString finalPath;
        const bool kept = keepResult(task, produced, finalPath);
        if (kept || finalPath.isEmpty())
            forgetTemporary(task.selfTaskId);
        if (!kept)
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
