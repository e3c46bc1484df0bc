/*
 * Turns a request into an ffmpeg argument list, runs it as a child process in the calling thread
 * and judges it by the exit code and, except for the cut, by the output file. Four registries, one
 * per kind of work, map the caller's identifier to the child's id, so another thread can find and
 * kill a child while its caller is blocked in runChild. A stop only kills: the blocked run sees
 * its child end without success and returns false itself. Conversions and remuxes write a
 * temporary and move it to the output name on success; the cut and the join write in place.
 */
#include "MzProcessManager.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>

#include <memory>
#include <sstream>

#include "AppPaths.h"
#include "MzLogger.h"
#include "MzUtil.h"
#include "ProcessKill.h"

namespace {

void removeIfExists(const QString &path)
{
    if (QFile::exists(path))
        QFile::remove(path);
}

QByteArray utf8(const QString &text)
{
    return text.toUtf8();
}

} // namespace

MzProcessManager *MzProcessManager::instance()
{
    static MzProcessManager *runner = new MzProcessManager();
    return runner;
}

MzProcessManager::MzProcessManager() : QObject(nullptr) {}

QString MzProcessManager::ffmpegPath()
{
    return platform::mediaToolPath(QStringLiteral("ffmpeg"));
}

// Builds text for the log only; the child gets its arguments as a list, so the quotes put around
// paths here never reach ffmpeg.
QString MzProcessManager::commandLine(const QString &program, const QStringList &arguments, const QStringList &paths)
{
    QStringList words{QStringLiteral("\"%1\"").arg(program)};
    for (const QString &argument : arguments)
        words << (paths.contains(argument) ? QStringLiteral("\"%1\"").arg(argument) : argument);
    return words.join(QLatin1Char(' '));
}

// An identifier may stand for one running child per registry at a time: a second run under it
// would overwrite the first one's id, and whichever ended first would remove the record. A child
// killed from outside also ends the wait, and the exit check at the end turns that into false.
bool MzProcessManager::runChild(QProcess &process, const QStringList &arguments, Registry &registry,
                                const QString &selfId, int timeoutMs)
{
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(ffmpegPath(), arguments);
    qint64 pid = 0;
    if (process.waitForStarted())
        pid = process.processId();
    {
        std::lock_guard<std::mutex> lock(registry.mutex);
        // A child that did not start is recorded with id 0, which the stop methods take as nothing
        // to kill.
        registry.pids[selfId] = pid;
    }
    const bool ended = pid > 0 && process.waitForFinished(timeoutMs);
    {
        std::lock_guard<std::mutex> lock(registry.mutex);
        registry.pids.erase(selfId);
    }
    // Reached with a live child when the time limit passed. It is waited for after the kill so
    // that the callers, which delete its files next, do not meet a process still writing them.
    if (!ended && process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished(kKillTimeoutMs);
    }
    return ended && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// Must be called before runChild starts the process. The handler runs in the thread blocked in
// runChild, since QProcess emits readyRead while it waits, so the signals are emitted from that
// thread too. It goes away with the process object, its connection context.
void MzProcessManager::attachProgress(QProcess &process, const QString &selfId, Progress kind)
{
    auto lastReport = std::make_shared<QElapsedTimer>();
    lastReport->start();
    // A pipe read can end inside a progress line: its unfinished tail waits for the next chunk.
    auto tail = std::make_shared<QByteArray>();
    connect(
        &process, &QProcess::readyRead, &process,
        [this, &process, selfId, kind, lastReport, tail]() {
            QByteArray data = *tail + process.readAll();
            // ffmpeg ends its statistics with a carriage return and other lines with a newline, so
            // the later of the two closes the last whole line. With neither present both searches
            // give -1, end is 0 and all the bytes wait in the tail.
            const int end = qMax(data.lastIndexOf('\r'), data.lastIndexOf('\n')) + 1;
            *tail = data.mid(end);
            data.truncate(end);
            if (data.isEmpty())
                return;
            const QString chunk = QString::fromLocal8Bit(data);
            const bool convert = kind == Progress::Convert;
            // Statistics that come before the interval has passed are logged but not reported
            // later. The timer restarts only once a usable line was found, so an unusable one does
            // not delay the next report.
            if (chunk.contains(QLatin1String("frame=")) && chunk.contains(QLatin1String("time")) &&
                lastReport->elapsed() > reportIntervalMs.load()) {
                const ProgressLine progress = latestProgress(chunk);
                if (progress.found()) {
                    lastReport->restart();
                    if (convert) {
                        logPrint(LOG_ALL, "[MzProcessManager] [convert] statistics time %lld, frameNo %lld, speed %f",
                                 static_cast<long long>(progress.msecs), static_cast<long long>(progress.frameNo),
                                 progress.speed);
                        emit sig_convertMp4Info(selfId, progress.msecs, progress.frameNo, progress.speed);
                    } else {
                        logPrint(LOG_ALL, "[MzProcessManager] [Split] statistics time %lld, frameNo %lld",
                                 static_cast<long long>(progress.msecs), static_cast<long long>(progress.frameNo));
                        emit sig_splitFileInfo(selfId, progress.msecs, progress.frameNo);
                    }
                }
            }
            if (convert)
                logPrint(LOG_ALL, "[MzProcessManager] [Transcode] %s", utf8(chunk).constData());
            else
                logPrint(LOG_ALL, "[MzProcessManager] [Split] %s", utf8(chunk).constData());
        },
        Qt::DirectConnection);
}

bool MzProcessManager::runConversion(const QString &inPath, const QString &outPath, const QString &selfId,
                                     const QStringList &codec, bool reportProgress, int timeoutMs)
{
    const QFileInfo out(outPath);
    const QString tmpDir = out.absolutePath() + QStringLiteral("/tmp");
    bool created = false;
    {
        // Creating the folder and counting its user happen under one lock; otherwise a conversion
        // ending in between could remove the folder just before this one writes to it.
        std::lock_guard<std::mutex> lock(tmpDirMutex);
        created = MzUtil::createDirIfNotExist(tmpDir);
        if (created)
            ++tmpDirUsers[tmpDir];
    }
    if (!created) {
        logPrint(LOG_DEBUG, "[MzProcessManager] convertToMp4WithKeyCmdStr create tmp fail");
        return false;
    }
    const bool ok = convertThroughTmpDir(inPath, outPath, tmpDir, selfId, codec, reportProgress, timeoutMs);
    {
        // The folder goes with the last conversion that used it, when nothing else lies in it.
        std::lock_guard<std::mutex> lock(tmpDirMutex);
        // With two conversions in the same folder the count goes from 2 to 1 and the folder stays;
        // the second to end brings it to 0 and removes it. rmdir fails on a folder that is not
        // empty, so foreign files survive.
        if (--tmpDirUsers[tmpDir] <= 0) {
            tmpDirUsers.erase(tmpDir);
            QDir().rmdir(tmpDir);
        }
    }
    return ok;
}

// Whatever fails, neither the temporary nor a file under the output name is left behind, so an
// existing output means a finished conversion.
bool MzProcessManager::convertThroughTmpDir(const QString &inPath, const QString &outPath, const QString &tmpDir,
                                            const QString &selfId, const QStringList &codec, bool reportProgress,
                                            int timeoutMs)
{
    const QFileInfo out(outPath);
    const QString tmpPath = tmpDir + QLatin1Char('/') + out.fileName();
    // ffmpeg gets no overwrite option here, so a leftover temporary from an earlier run has to go
    // before it starts.
    removeIfExists(tmpPath);
    removeIfExists(outPath);

    const QStringList arguments = QStringList{"-i", inPath} + codec + QStringList{tmpPath};
    QProcess process;
    if (reportProgress)
        attachProgress(process, selfId, Progress::Convert);
    logPrint(LOG_DEBUG, "[MzProcessManager] convertToMp4WithKeyCmdStr %s, %s",
             utf8(commandLine(ffmpegPath(), arguments, {inPath, tmpPath})).constData(), utf8(selfId).constData());
    bool ok = runChild(process, arguments, convertRegistry, selfId, timeoutMs) && QFile::exists(tmpPath);
    if (ok) {
        // The temporary lies in a folder beside the output: a rename moves it, a copy is the fallback.
        if (!QFile::rename(tmpPath, outPath) && QFile::copy(tmpPath, outPath))
            QFile::remove(tmpPath);
        ok = QFile::exists(outPath);
    }
    if (!ok) {
        removeIfExists(tmpPath);
        removeIfExists(outPath);
    }
    return ok;
}

bool MzProcessManager::convertToMp4WithKeyCmdStr(QString inPath, QString outPath, QString selfId,
                                                 QString ffmpegKeyCmdStr)
{
    // The string is cut at spaces and quotes have no meaning in it, so one option value cannot
    // contain a space. An empty or blank string selects H.264 video with AAC sound.
    QStringList codec = ffmpegKeyCmdStr.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (codec.isEmpty())
        codec = QStringList{"-c:v", "libx264", "-c:a", "aac"};
    // The -1 means no time limit: only ffmpeg's own end or a stop call finishes this run.
    return runConversion(inPath, outPath, selfId, codec, true, -1);
}

// Unlike the variant with an option string, this one sends no progress signal and has a time
// limit. A rate of 0 or less leaves out "-r", so ffmpeg chooses the output rate; 25 adds "-r 25".
bool MzProcessManager::convertToMp4WithFrameRate(QString inPath, QString outPath, QString selfId, float fps)
{
    QStringList codec{"-c:v", "libx264", "-c:a", "aac"};
    if (fps > 0)
        codec << QStringLiteral("-r") << QString::number(fps);
    return runConversion(inPath, outPath, selfId, codec, false, kFrameRateTimeoutMs);
}

bool MzProcessManager::killRecorded(qint64 pid)
{
    return platform::killProcess(pid, kKillTimeoutMs);
}

// Having nothing to stop counts as success. The result tells about the kill, not about the
// conversion, whose own call returns separately.
bool MzProcessManager::stopConvertToMp4(QString selfId)
{
    qint64 pid = 0;
    {
        std::lock_guard<std::mutex> lock(convertRegistry.mutex);
        auto it = convertRegistry.pids.find(selfId);
        if (it == convertRegistry.pids.end())
            return true;
        pid = it->second;
        // The record is taken out under the lock, so a second stop for the same identifier finds
        // nothing and does not kill the id again. The kill itself comes after the unlock, because
        // it can take long and runChild needs the same lock to finish.
        convertRegistry.pids.erase(it);
    }
    if (pid <= 0)
        return true;
    return killRecorded(pid);
}

qint64 MzProcessManager::convertPid(const QString &selfId)
{
    return recordedPid(convertRegistry, selfId);
}

qint64 MzProcessManager::remuxPid(const QString &selfId)
{
    return recordedPid(remuxRegistry, selfId);
}

// Gives 0 both when no child is recorded and when the recorded one failed to start.
qint64 MzProcessManager::recordedPid(Registry &registry, const QString &selfId)
{
    std::lock_guard<std::mutex> lock(registry.mutex);
    auto it = registry.pids.find(selfId);
    return it == registry.pids.end() ? 0 : it->second;
}

bool MzProcessManager::stopAllConvertToMp4()
{
    std::map<QString, qint64> taken;
    {
        std::lock_guard<std::mutex> lock(convertRegistry.mutex);
        // Swapping empties the registry in one step, so conversions that register later are not
        // touched and the lock is free during the kills.
        taken.swap(convertRegistry.pids);
    }
    for (const auto &entry : taken) {
        if (entry.second > 0)
            killRecorded(entry.second);
    }
    return true;
}

// Cuts the input without re-encoding into 000.mp4, 001.mp4 and so on. Because the streams are
// copied, a cut can fall only on a key frame, so a part may run longer than segmentSeconds.
bool MzProcessManager::splitFile(QString inPath, QString outDir, int segmentSeconds, QString selfId)
{
    // The output folder belongs to this run alone: whatever it held is deleted first, so parts of
    // an earlier cut cannot mix with the new ones.
    QDir(outDir).removeRecursively();
    MzUtil::createDirIfNotExist(outDir);

    const QStringList arguments{"-fflags",
                                "+genpts",
                                "-i",
                                inPath,
                                "-c",
                                "copy",
                                "-segment_time",
                                QString::number(segmentSeconds),
                                "-reset_timestamps",
                                "1",
                                "-y",
                                "-f",
                                "segment",
                                "%03d.mp4"};
    QProcess process;
    // The segment pattern is a bare file name, so the working directory decides where the parts
    // land. A relative input path would be looked up from here as well.
    process.setWorkingDirectory(outDir);
    attachProgress(process, selfId, Progress::Split);
    logPrint(LOG_DEBUG, "[MzProcessManager] splitFile Start Cmd %s",
             utf8(commandLine(ffmpegPath(), arguments, {inPath})).constData());
    const bool ok = runChild(process, arguments, splitRegistry, selfId, kSplitTimeoutMs);
    if (!ok)
        QDir(outDir).removeRecursively();
    logPrint(LOG_DEBUG, "[MzProcessManager] splitFile End %d, %s", ok ? 1 : 0, utf8(inPath).constData());
    return ok;
}

QString MzProcessManager::concatListLine(const QString &path)
{
    // Inside single quotes nothing is special but the quote itself, which closes the quoted part,
    // is written escaped and opens a new one.
    QString quoted = path;
    // For example a'b.mp4 becomes file 'a'\''b.mp4' in the list.
    quoted.replace(QLatin1Char('\''), QLatin1String("'\\''"));
    return QStringLiteral("file '%1'\n").arg(quoted);
}

bool MzProcessManager::mergeFile(QString outPath, QStringList parts, QString selfId, QString audioSource)
{
    // The list is a relative name in the current directory, which the child inherits, so both
    // sides find the same file. The identifier becomes part of a file name and keeps lists of
    // parallel joins apart.
    const QString listName = QStringLiteral("%1_list.txt").arg(selfId);
    QFile list(listName);
    if (!list.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        logPrint(LOG_DEBUG, "[MzProcessManager] mergeFile:failed to open file %s", utf8(listName).constData());
        return false;
    }
    // The order of the parts here is their order in the joined file.
    for (const QString &part : parts)
        list.write(concatListLine(part).toLocal8Bit());
    // Closing writes out what is still buffered, so ffmpeg reads a complete list.
    list.close();

    QStringList arguments{"-f", "concat", "-safe", "0", "-protocol_whitelist", "file, pipe", "-i", listName};
    // Input 0 is the list and input 1 the audio source. The question mark in the sound mapping
    // makes it optional, so a source without sound does not fail the join.
    if (!audioSource.isEmpty()) {
        // Only the parts' video: each part's sound starts with its encoder's delay, which the join
        // would keep as a gap; the sound comes whole from the file the parts were cut from.
        arguments << "-i" << audioSource << "-map"
                  << "0:v"
                  << "-map"
                  << "1:a?";
    }
    arguments << "-c"
              << "copy"
              << "-y" << outPath;
    QProcess process;
    logPrint(LOG_DEBUG, "[MzProcessManager] mergeFile Start Cmd %s",
             utf8(commandLine(ffmpegPath(), arguments, {listName, audioSource, outPath})).constData());
    // A join that leaves no output file has failed, whatever ffmpeg's exit code said.
    const bool ok = runChild(process, arguments, mergeRegistry, selfId, kMergeTimeoutMs) && QFile::exists(outPath);
    QFile::remove(listName);
    logPrint(LOG_DEBUG, "[MzProcessManager] mergeFile End %d, %s", ok ? 1 : 0, utf8(outPath).constData());
    return ok;
}

// Changes the container by copying the streams. The callback gets the temporary's name before the
// child starts, so the caller knows about the file even if the run is cut short.
bool MzProcessManager::convertFormat(QString inPath, QString outPath, QString selfId, bool removeSource,
                                     const std::function<void(const QString &)> &beforeWrite,
                                     const QStringList &outputArguments)
{
    // With equal paths the removal of the old output below would delete the input before ffmpeg
    // could read it.
    if (inPath == outPath)
        return false;
    // A file that holds the temporary's name is none of ours: another name is taken instead.
    const QString tmpPath = MzUtil::getFreeTempPath(outPath, QFileInfo(outPath).suffix());
    removeIfExists(outPath);
    if (beforeWrite)
        beforeWrite(tmpPath);

    const QStringList arguments = QStringList{"-i", inPath, "-c", "copy"} + outputArguments + QStringList{tmpPath};
    QProcess process;
    logPrint(LOG_DEBUG, "[MzProcessManager] convertFormat %s",
             utf8(commandLine(ffmpegPath(), arguments, {inPath, tmpPath})).constData());
    bool ok = runChild(process, arguments, remuxRegistry, selfId, kRemuxTimeoutMs) && QFile::exists(tmpPath);
    // QFile::rename refuses an existing target, so a file that appeared under the output name
    // during the run is kept and this run fails instead.
    if (ok && !QFile::rename(tmpPath, outPath)) {
        logPrint(LOG_ERROR, "[MzProcessManager] convertFormat rename failed %s, %s", utf8(tmpPath).constData(),
                 utf8(outPath).constData());
        ok = false;
    }
    ok = ok && QFile::exists(outPath);
    if (!ok) {
        // A file under the output name now is none of this run's: the move never replaces one.
        removeIfExists(tmpPath);
        return false;
    }
    // The new file is already in place, so a source that cannot be deleted is only logged and the
    // result stays true.
    if (removeSource && !QFile::remove(inPath))
        logPrint(LOG_ERROR, "[MzProcessManager] convertFormat remove failed %s", utf8(inPath).constData());
    return true;
}

// Ends the recorded children of all four kinds. It knows only those started through this object,
// not processes left by an earlier run of the program.
bool MzProcessManager::cleanResidualProcess()
{
    QStringList ids;
    for (Registry *registry : {&convertRegistry, &splitRegistry, &mergeRegistry, &remuxRegistry}) {
        std::lock_guard<std::mutex> lock(registry->mutex);
        for (const auto &entry : registry->pids) {
            if (entry.second > 0)
                ids << QString::number(entry.second);
        }
    }
    // The ids were gathered first so that no registry lock is held during the kills. Unlike the
    // stop methods this leaves the records in place; each blocked runChild removes its own when
    // its child ends.
    for (const QString &id : ids)
        killRecorded(id.toLongLong());
    logPrint(LOG_DEBUG, "[MzProcessManager] cleanResidualProcess %s", utf8(ids.join(QLatin1Char(','))).constData());
    return true;
}

// A line such as "frame=  120 fps=30 time=00:00:04.00 speed=1.5x" gives frameNo 120, msecs 4000
// and speed 1.5. The speed may also carry an exponent, as in 1.2e+03x.
MzProcessManager::ProgressLine MzProcessManager::latestProgress(const QString &output)
{
    static const QRegularExpression lineBreak(QStringLiteral("[\\r\\n]"));
    static const QRegularExpression frameRe(QStringLiteral("frame\\s*=\\s*(\\d+)"));
    static const QRegularExpression speedRe(QStringLiteral("speed\\s*=\\s*(\\d+(?:\\.\\d+)?(?:e[+-]?\\d+)?)x"));
    static const QRegularExpression timeRe(QStringLiteral("time\\s*=\\s*(\\d{2}:\\d{2}:\\d{2}.\\d{2})"));
    const QStringList lines = output.split(lineBreak, Qt::SkipEmptyParts);
    // Searched from the end, so the newest usable line wins and older ones in the same chunk are
    // skipped.
    for (int i = lines.size() - 1; i >= 0; --i) {
        const QString &line = lines.at(i);
        if (!line.contains(QLatin1String("frame=")) || !line.contains(QLatin1String("time")))
            continue;
        ProgressLine progress;
        const QRegularExpressionMatch frameMatch = frameRe.match(line);
        if (frameMatch.hasMatch())
            progress.frameNo = frameMatch.captured(1).toLongLong();
        const QRegularExpressionMatch timeMatch = timeRe.match(line);
        if (timeMatch.hasMatch())
            progress.msecs = parseTimeToMsecs(timeMatch.captured(1));
        // A line with "time=N/A" keeps msecs at -1, and one at time zero gives 0; neither counts
        // as found, and the search goes on to an older line.
        if (!progress.found())
            continue;
        const QRegularExpressionMatch speedMatch = speedRe.match(line);
        // A missing speed does not reject the line; it is reported as 0.
        if (speedMatch.hasMatch())
            progress.speed = speedMatch.captured(1).toFloat();
        return progress;
    }
    return {};
}

// Reading the seconds as a whole number stops at the point, and the rest is read as a fraction:
// "00:01:02.50" gives 0, 1, 2 and 0.5, hence 62500. Text without a fraction fails the read and
// returns -1.
qint64 MzProcessManager::parseTimeToMsecs(const QString &text)
{
    std::istringstream in(text.toStdString());
    long long hours = 0;
    long long minutes = 0;
    long long seconds = 0;
    double fraction = 0.0;
    char first = 0;
    char second = 0;
    if (!(in >> hours >> first >> minutes >> second >> seconds >> fraction))
        return -1;
    if (first != ':' || second != ':')
        return -1;
    return static_cast<qint64>((hours * 3600.0 + minutes * 60.0 + seconds + fraction) * 1000.0);
}
