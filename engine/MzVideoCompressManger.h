#pragma once

#include <QList>
#include <QMap>
#include <QMutex>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "MzDeviceInfo.h"
#include "MzVideoCompressParamInfo.h"
#include "MzVideoCompressTaskInfo.h"
#include "MzVideoStreamInfo.h"

class MzDeviceStatusManager;

// The video engine: owns the running video tasks and walks them once a cycle through probe,
// conversion, cutting, placement on a device, upload, polling and download to their end, and
// reports every state and progress step by signal.
class MzVideoCompressManger : public QObject
{
    Q_OBJECT
public:
    // Intervals that tests shorten; the program uses the defaults.
    struct Timing
    {
        int cycleMs = 1000;       // one scheduler cycle
        int releasePauseMs = 500; // pause after releasing a task that ended through a status report
        int pollWaitMs = 1000;    // most a cycle waits for the answers of the polls it started
    };
    // The current device list (the device monitor's); the engine keeps connected devices of known type.
    using DeviceSource = std::function<QList<MzDeviceInfo>()>;

    static MzVideoCompressManger *instance();

    explicit MzVideoCompressManger(const Timing &timing, DeviceSource devices = {});
    ~MzVideoCompressManger() override;

    void setDeviceSource(DeviceSource devices);
    // Takes the device list from the monitor and fails tasks on its device-lost and removed signals.
    void attachDeviceMonitor(MzDeviceStatusManager *monitor);

    // Entry points, any thread.
    void appendTasks(const QList<MzVideoCompressTaskInfo> &tasks);
    void appendTask(const MzVideoCompressTaskInfo &task);
    QList<MzVideoCompressTaskInfo> getTaskList(int isAuto);
    void deleteTasks(const QStringList &selfTaskIds);
    // As deleteTasks, but a task that has claimed its result (a finishing job writes it) is left to
    // finish. Returns the identifiers of the tasks left.
    QStringList deleteUnclaimedTasks(const QStringList &selfTaskIds);
    // The automatic tasks under dir (with its trailing separator) and under none of excludedDirs,
    // sparing those that have claimed their result, whose identifiers it returns.
    QStringList deleteDirAutoTasks(const QString &dir, const QStringList &excludedDirs);
    static bool isTaskInDir(const QString &path, const QString &dir, const QStringList &excludedDirs);
    // A watched folder's new settings, one wanted task each, for its automatic tasks that have not
    // claimed their result: the encoding (mode, encoder, output format) until the task's probe
    // starts, the output name and the replacing of the source until its download starts; after
    // that a task only stops replacing its source. The records follow; returns the tasks changed.
    int changeAutoTaskSettings(const QList<MzVideoCompressTaskInfo> &wanted);
    static void removeWorkDirs();
    QStringList getTaskIdsByVideoIds(const QStringList &videoIds);
    void failTasks(const QStringList &selfTaskIds, const QString &reason);

    // Compression parameters and validity.
    void getCompressParamsInfo(MzVideoCompressParamInfo &param, int compressType, int compressModel,
                               float compressTimes, QString filePath, float bitRateKbps, float durationSeconds);
    static float getTimesOutBitRate(float sizeMB, float durationSeconds, float bitRateKbps, float times);
    static int checkTaskValid(QString filePath, MzVideoStreamInfo stream);
    bool updateTaskCompressParams(MzVideoCompressTaskInfo task);
    // How far a whole result's length may be from its source's: a few frames, one percent of a long
    // source, never a quarter of a short one.
    static double wholeLengthTolerance(double seconds, double fps);
    // Whether a result's frame size is the one its source was sent with.
    static bool pictureSizeFits(int width, int height, int resultWidth, int resultHeight, bool quarterTurn);
    // Whether a result shows its source's pictures: small grey frames of both at a fifth, half and four
    // fifths of the length, each pair compared by PSNR; most pairs that could be read must match.
    static bool showsTheSource(const QString &source, const QString &result, double seconds);
    // Device load a file needs: its load units, one more for frames of four units or more.
    static int loadClass(int transloadNum) { return transloadNum + (transloadNum >= 4 ? 1 : 0); }

    // Segment rules and the aggregate of a cut task.
    int getSegmentTime(QString file, QString fileId, MzVideoStreamInfo &stream, int deviceCount);
    static int segmentSeconds(float durationSeconds, int bitRateKbps, int deviceCount);
    bool mergeShortLastSegment(QStringList segmentPaths, QString selfTaskId);
    // The segment files of a cut folder in the order of their numbers.
    static QStringList segmentFilesInOrder(const QString &dir);
    static int getSplitTaskStatus(MzVideoCompressTaskInfo task);
    int getTaskProgress(MzVideoCompressTaskInfo task);

    // Device load and placement.
    QList<MzDeviceInfo> batchGetDeviceLoadInfo(QList<MzDeviceInfo> devices, QMap<QString, int> uploadCounts);
    MzDeviceInfo queryDeviceLoad(MzDeviceInfo device);
    static bool compareDeviceLoad(const MzDeviceInfo &a, const MzDeviceInfo &b);
    static void sortDevicesByLoad(QList<MzDeviceInfo> &devices);
    int checkdeviceLoad(QString file, MzVideoStreamInfo stream, MzDeviceInfo device);
    int DynamicSchemeUr(QString file, MzVideoStreamInfo stream, QList<MzDeviceInfo> devices, MzDeviceInfo &chosen);

    // Status write-back, device loss and release.
    void taskStatusWork(int nstatus, QString selfTaskId, QString taskFailReason);
    void releaseTasks(QList<MzVideoCompressTaskInfo> tasks, int sleepMs);
    void deleteDeviceTaskWork(QVariantMap request);
    static void removeDirWork(QString dirPath);
    static void removeFileWork(QString filePath);
    void deviceConnectFailWork(QString ip);
    void deviceRemovedWork(QStringList ips);
    // Called by a finishing job just before it writes a finished record: true when the task still
    // runs. From then on a late failure report neither fails the record nor ends the task, and its
    // settings stay as they are: replaceOriginal, when given, gets whether the result replaces the source.
    bool claimTaskResult(const QString &selfTaskId, bool *replaceOriginal = nullptr);
    // A source's MP4 copy serves every task of that file row: it goes with the last of them.
    bool isFileIdInUse(const QString &fileId);

    // The jobs, each run on the worker pool with its own copies.
    void preprocessWork(MzVideoCompressTaskInfo task);
    void convertMp4Work(MzVideoCompressTaskInfo task);
    // The conversion's codec arguments, padded to an even frame size when the video is re-encoded
    // from a source with an odd width or height.
    static QString withEvenFrameSize(const QString &keyCmd, const MzVideoCompressTaskInfo &task);
    void splitWork(MzVideoCompressTaskInfo task, int deviceCount);
    void uploadCompressWork(MzVideoCompressTaskInfo task, QString segmentPath, QString subSelfTaskId, QString devIp,
                            int devType);
    void downloadWork(MzVideoCompressTaskInfo task);
    void subTaskDownloadWork(MzVideoCompressSubTaskInfo subTask, MzVideoCompressTaskInfo task);
    void downTaskFinishWork(bool suc, MzVideoCompressTaskInfo task, QString subSelfTaskId);

    // Progress of a task's MP4 conversion and of its cut; the task is the copy its job connected with.
    void onConvertMp4Info(const MzVideoCompressTaskInfo &task, QString selfId, qlonglong msecs, qlonglong frameNo,
                          float speed);
    void onSplitFileInfo(const MzVideoCompressTaskInfo &task, QString selfId, qlonglong msecs, qlonglong frameNo);
    // Estimated seconds of a whole task: the upload file's size at 20 MB/s plus its duration shared by
    // the segments running side by side (segmentCount 0: not cut).
    static int estimateTotalTime(float sizeMB, float videoDur, int segmentCount, int deviceCount);
    // Puts a checked result (a non-empty file that probes as a video) in the place of the source:
    // over it when the names match, else under the source's name with the result's suffix, never over
    // another file; the source goes only once the result is in place. placedPath gets the new path.
    static bool replaceSourceFile(const QString &source, const QString &result, QString &placedPath);
    // Where replaceSourceFile puts the result.
    static QString replacementPath(const QString &source, const QString &result);
    // At start: removes the temporaries that downloads and joins of tasks left unfinished by an
    // earlier run (a crash or kill) beside their output files, and the results such tasks had moved
    // under their output names. Each is noted by its task before it is written or moved, and
    // forgotten once the task has kept or removed it.
    static void removeUnfinishedTemporaries();
    // At start, before anything else reads the records: completes or rolls back the replacements of
    // sources that an earlier run left unfinished, so that each record and its files agree.
    static void finishUnfinishedReplacements();
    // False when the note could not be written: that task's result then replaces no source.
    static bool noteTemporary(const QString &selfTaskId, const QString &path);
    // Notes a result about to be moved under its output name, by the identity of the file.
    static bool noteMove(const QString &selfTaskId, const QString &from, const QString &to);
    // At start, before any task runs: the manual records that an earlier run left unfinished (a kill,
    // a crash, a close with tasks running) end as interrupted.
    static void endInterruptedRecords();
    static void forgetTemporary(const QString &selfTaskId);
    // True when every file of the task so far has been noted.
    static bool notesComplete(const QString &selfTaskId);

    // Stage weights of the shown progress and the assumed upload speed (MB a cycle).
    const int deviceMode = 1;
    const int uploadRate = 10;
    const float uploadWeight = 0.10f;
    const float compressWeight = 0.88f;
    const float downloadWeight = 0.02f;

public slots:
    void onTaskStatusChanged(QString selfTaskId, int nstatus, QString taskFailReason, int splitStatus);
    void onDownTaskFinish(bool suc, MzVideoCompressTaskInfo task, QString outString, QString subSelfTaskId);
    void onDownloadProgress(QString key, int percent);
    void onDeviceConnectFail(QString ip);
    void onDeviceRemoved(QStringList re_ipList);

signals:
    void sig_toastMsg(QString msg);
    void sig_refreshTaskList();
    void sig_vcTaskStatusChanged(QString selfTaskId, int nsstatus, QString taskFailReason = QString(),
                                 int splitStatus = 0);
    void sig_vcTaskProgressChanged(QString selfTaskId, int progressValue, int estimateRemainsTime, int nsstatus,
                                   int splitStatus = 0);
    void sig_vcAutoTaskFinish(QString selfTaskId, QString filePath, bool suc);
    void sig_taskStatusChanged(QString selfTaskId, int nstatus, QString taskFailReason = QString(),
                               int splitStatus = 2);
    void sig_downTaskFinish(bool suc, MzVideoCompressTaskInfo task, QString outString,
                            QString subSelfTaskId = QString());

private:
    // One device task to poll this cycle, and what the device said.
    struct PollItem
    {
        QString selfTaskId;
        QString subSelfTaskId; // empty for a task on one device
        QString deviceTaskId;
        QString devIp;
        int devType = -1;
        bool ok = false;
        int progress = 0;
        qint64 fileSize = 0;
        int code = -1;
        bool lastChance = false; // a failure of this poll fails the task
    };

    void initConnect();
    void scheduleTaskWork();
    void runCycle(int &cycleCounter);
    QList<PollItem> pollDeviceTasks();
    void placeTasks(const QList<MzVideoCompressTaskPair> &queue, const QList<MzDeviceInfo> &devices,
                    const QMap<QString, int> &uploadCounts);
    // Marks a task failed in the list at the moment it fails, so that nothing acts on it before
    // its report is written back; the caller must not hold the list lock.
    void markTaskFailed(const QString &selfTaskId);
    // The failure of the validity check or of the placement, with its log line and toast.
    void reportSchedulerFailure(const MzVideoCompressTaskInfo &task, const QString &reason, const char *logFormat,
                                const QString &toastText, const QString &logId = QString());
    // Identifier and source of every task placed (whole or in part) on a device the test accepts,
    // or of every task at all.
    QList<QPair<QString, QString>> tasksOnDevices(const std::function<bool(const QString &)> &lost, bool everyTask);
    // The failure of a task whose validity check gave -1 or -2.
    void reportInvalidTask(const MzVideoCompressTaskInfo &task, int verdict);
    void toastForFile(const QString &filePath, const QString &text);
    // A planned output name that a file has taken meanwhile is drawn again (task, list and record).
    void takeFreeOutPath(MzVideoCompressTaskInfo &task);
    // Moves a finished result (made aside) to the task's output name, drawn again when a file holds
    // it; on failure the result is removed.
    bool moveToOutPath(MzVideoCompressTaskInfo &task, const QString &made);
    // Brings a downloaded or joined result into the wanted container, checks its size against the
    // source, records the task as done and replaces the source when asked. finalPath gets where the
    // result ended up; false when the task failed (reported here) or has ended meanwhile, with
    // finalPath set when the result stays although its record could not be stored.
    bool keepResult(const MzVideoCompressTaskInfo &task, const QString &produced, QString &finalPath);
    // A result counts only when it lasts as long as the source (within wholeLengthTolerance), shows
    // its picture at the size it was sent (pictureSizeFits) and its pictures (showsTheSource), and
    // carries sound where the source does.
    static bool holdsTheWholeSource(const MzVideoCompressTaskInfo &task, const QString &result);
    // The remux of a result into the wanted container; true when the new file carries the same video
    // stream, and the input is then removed. A failed remux leaves no output. With the input as the
    // output the remux takes its place (to set tags through outputArguments).
    static bool remuxKeepsVideo(const QString &produced, const QString &outPath, const QString &selfTaskId,
                                const QStringList &outputArguments = {});
    // Gives a result that is to replace its source the source's container tags that it lacks.
    static bool keepSourceMetadata(const MzVideoCompressTaskInfo &task, const QString &result);
    // The finished record, confirmed by reading it back.
    static bool recordFinished(const QString &selfTaskId, float ratio, const QString &reason);
    void releaseTaskClaim(const QString &selfTaskId);
    void failTask(const MzVideoCompressTaskInfo &task, const QString &reason, const QString &toastText,
                  const char *logFormat);
    // When the task's output folder cannot take a file, fails the task with the reason followed by
    // that folder and returns true.
    bool failOnUnwritableOutput(const MzVideoCompressTaskInfo &task, const QString &reason);

    void startPreprocessWork(MzVideoCompressTaskInfo task);
    void startConvertMp4Work(MzVideoCompressTaskInfo task);
    void startSplitWork(MzVideoCompressTaskInfo task, int deviceCount);
    void startCompressWork(MzVideoCompressTaskInfo task, QString segmentPath, QString subSelfTaskId, QString devIp,
                           int devType);

    // Queues a job on the worker pool; the destructor waits until every queued job has run.
    void runJob(std::function<void()> job);
    // Deletes the matching tasks that have not claimed their result; returns the ones spared.
    QStringList deleteTasksWhere(const std::function<bool(const MzVideoCompressTaskInfo &)> &match);
    QList<MzDeviceInfo> currentDevices();
    int indexOfTask(const QString &selfTaskId) const; // list lock held

    const Timing timing;
    std::atomic<bool> stopFlag{false};
    std::thread schedulerThread;
    std::mutex stopMutex;
    std::condition_variable stopCondition;

    QMutex taskMutex;
    QList<MzVideoCompressTaskInfo> taskList;
    QSet<QString> resultClaimed; // under taskMutex
    // One lock per source file row, held while a cut job makes that source's MP4 copy, so that the
    // remuxes of other sources never wait for it.
    std::shared_ptr<std::mutex> copyMutexFor(const QString &fileId);
    std::mutex copyMutexesMutex;
    std::map<QString, std::weak_ptr<std::mutex>> copyMutexes; // under copyMutexesMutex

    std::mutex deviceSourceMutex;
    DeviceSource deviceSource;

    std::mutex jobMutex;
    std::condition_variable jobsIdle;
    int pendingJobs = 0;

    // Each device is polled by a job of its own, one at a time, so that a device that answers
    // slowly holds up only its own tasks; answers wait here for the next cycle that takes them.
    std::mutex pollMutex;
    std::condition_variable pollAnswered;
    QSet<QString> pollingDevices;  // under pollMutex
    QList<PollItem> answeredPolls; // under pollMutex
};
