#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <map>
#include <mutex>

class QProcess;

// Runs the local ffmpeg for the engine's file work (MP4 conversion, cutting, joining, remux) and
// ends such children on request. Every run blocks its caller until the child ends or its time
// limit passes; while it runs, the child's id is kept under the caller's identifier.
class MzProcessManager : public QObject
{
    Q_OBJECT
public:
    static MzProcessManager *instance();

    bool convertToMp4WithKeyCmdStr(QString inPath, QString outPath, QString selfId, QString ffmpegKeyCmdStr);
    bool convertToMp4WithFrameRate(QString inPath, QString outPath, QString selfId, float fps);
    bool stopConvertToMp4(QString selfId);
    bool stopAllConvertToMp4();
    bool splitFile(QString inPath, QString outDir, int segmentSeconds, QString selfId);
    // With an audio source, the joined file takes its sound from there and only the parts' video.
    bool mergeFile(QString outPath, QStringList parts, QString selfId, QString audioSource = QString());
    // beforeWrite, when given, learns the temporary's name before ffmpeg writes it; outputArguments
    // go before the output (metadata to set, muxer options).
    bool convertFormat(QString inPath, QString outPath, QString selfId, bool removeSource,
                       const std::function<void(const QString &)> &beforeWrite = {},
                       const QStringList &outputArguments = {});
    bool cleanResidualProcess();
    // The id of the conversion running under the identifier; 0 when there is none.
    qint64 convertPid(const QString &selfId);
    // The same for a remux.
    qint64 remuxPid(const QString &selfId);

    // "hh:mm:ss.xx" to milliseconds; -1 when malformed.
    static qint64 parseTimeToMsecs(const QString &text);
    // The newest whole statistics line in a piece of ffmpeg's output ("frame=… time=… speed=…x"):
    // one read can hold several, a fast stream copy prints its first and last together.
    struct ProgressLine
    {
        qint64 msecs = -1;
        qint64 frameNo = 0;
        float speed = 0.0f;
        bool found() const { return frameNo > 0 && msecs > 0; }
    };
    static ProgressLine latestProgress(const QString &output);
    // One line of ffmpeg's concat list for a path, quoted as the concat format wants it.
    static QString concatListLine(const QString &path);

    // Least time between two progress reports of one child (2000 ms); tests shorten it.
    void setReportIntervalMs(int ms) { reportIntervalMs = ms; }
    // Time limits of the cut, the join, the remux and taskkill.
    static constexpr int kSplitTimeoutMs = 3600000;
    static constexpr int kMergeTimeoutMs = 1800000;
    static constexpr int kRemuxTimeoutMs = 60000;
    static constexpr int kKillTimeoutMs = 30000;
    static constexpr int kFrameRateTimeoutMs = 7200000;

signals:
    void sig_convertMp4Info(QString selfId, qlonglong msecs, qlonglong frameNo, float speed);
    void sig_splitFileInfo(QString selfId, qlonglong msecs, qlonglong frameNo);

private:
    MzProcessManager();

    // Ids of running children by the caller's identifier; each lock is held for one map access.
    struct Registry
    {
        std::mutex mutex;
        std::map<QString, qint64> pids;
    };
    enum class Progress
    {
        None,
        Convert,
        Split
    };

    // Starts the child, records it, waits (timeoutMs -1: no limit) and removes the record.
    // True when the child ended in time with exit code 0; a child still running is killed first.
    bool runChild(QProcess &process, const QStringList &arguments, Registry &registry, const QString &selfId,
                  int timeoutMs);
    // The conversion into a "tmp" folder beside the output, moved into place when it succeeded.
    bool runConversion(const QString &inPath, const QString &outPath, const QString &selfId, const QStringList &codec,
                       bool reportProgress, int timeoutMs);
    bool convertThroughTmpDir(const QString &inPath, const QString &outPath, const QString &tmpDir,
                              const QString &selfId, const QStringList &codec, bool reportProgress, int timeoutMs);
    void attachProgress(QProcess &process, const QString &selfId, Progress kind);
    bool killRecorded(qint64 pid);
    static qint64 recordedPid(Registry &registry, const QString &selfId);
    static QString commandLine(const QString &program, const QStringList &arguments, const QStringList &paths);
    static QString ffmpegPath();

    Registry convertRegistry;
    Registry splitRegistry;
    Registry mergeRegistry;
    Registry remuxRegistry;
    std::atomic<int> reportIntervalMs{2000};
    // Conversions under way per "tmp" folder: the last one to end removes the folder.
    std::mutex tmpDirMutex;
    std::map<QString, int> tmpDirUsers; // under tmpDirMutex
};
