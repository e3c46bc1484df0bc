#pragma once

#include <QFileInfo>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "MzAutoCompressDayStatistics.h"
#include "MzAutoOrgizationInfo.h"
#include "MzFileFingerprint.h"
#include "MzPhotoInfo.h"

class MzVideoCompressManger;

namespace dq {
class MzPhotoListModel;
}

// The watched folders: a worker thread looks into every started folder once a cycle and hands new
// videos to the video engine and new images to the photo model, counts every folder's files every
// third cycle, and the manager keeps per-folder results, saved space and per-day statistics.
// Public operations and the three handlers run on the thread that made the manager (the GUI thread).
class MzFileOrganizationManager : public QObject
{
    Q_OBJECT
public:
    struct Options
    {
        int cycleMs = 60000;                     // one worker cycle
        int settleMs = 10000;                    // a file written to more recently may still be copied in
        MzVideoCompressManger *engine = nullptr; // null: the video engine singleton
        bool runWorker = true;                   // false: no worker thread; the caller drives the cycle steps
        // What settleMs is for a file whose writers the file system cannot show (a share that another
        // account or machine writes): neither modified nor changed for this long, a cycle at least.
        qint64 unseenWriterSettleMs = MzFileFingerprint::kUnseenWriterSpanMs;
    };

    static MzFileOrganizationManager *instance();

    explicit MzFileOrganizationManager(const Options &options);
    // Stops the worker (cutting its pause short) and waits for the count and recount jobs.
    ~MzFileOrganizationManager() override;
    // Blocks until no count or recount job is queued or running.
    void waitForJobs();

    // Kept once; later calls are ignored.
    void setPhotoListModel(dq::MzPhotoListModel *model);

    // Appends every entry as it is, in order, and queues a count and a recount of them.
    void addFileOrganizationList(const QList<MzAutoOrgizationInfo> &list);
    void removeOneFileOrganization(const QString &selfId, const QString &dirPath, bool is_delSucData);
    void startFileOrganization(const QString &selfId, const QString &dirPath,
                               const MzAutoOrganziationCmpParamInfo &paramInfo);
    void stopFileOrganization(const QString &selfId, const QString &dirPath);
    void updateCompressParamInfo(const QString &selfId, const QString &dirPath,
                                 const MzAutoOrganziationCmpParamInfo &paramInfo);
    // Quit path: every folder stopped in memory and its counters stored; the stored status stays.
    void stopAllFileOrganization();
    // A minute after the devices were told to reboot: the automatic work started in the five
    // minutes before and not finished goes, so that a later cycle hands it over again.
    void cleanRecordsWhenDeviceReboot();
    // At start, before any task runs: the automatic video and photo records that an earlier run left
    // unfinished (a kill, a crash, a logout) go as the close would have removed them, so that a
    // later scan hands their files over again.
    static void removeInterruptedRecords();
    // The status of the last entry with that identifier, -1 when none has it.
    int getFileOrganizationStatus(const QString &selfId);

    // Copies for the pages and for tests.
    QList<MzAutoOrgizationInfo> getFileOrganizationList();
    QList<MzAutoCompressDayStatistics> getAutoCompressDayStatistics();
    // Whether results have come in since the per-day statistics were last read.
    bool statisticsDirty() const { return m_statisticsDirty; }

    // Steps of the worker cycle, public so that tests and benchmarks can run one alone.
    void scanDirWork(const QList<MzAutoOrgizationInfo> &folders);
    void scanTaskWork(const QList<MzAutoOrgizationInfo> &folders);
    void queryFileOrganizationInfo(const QList<MzAutoOrgizationInfo> &folders);
    void statisticsAutoCompressInfoByDay();

    // -1 skip, 0 image, 1 video; the program's own outputs and temporaries are skipped.
    static int getFileType(const QFileInfo &file);

    static constexpr int maxVideoTasks = 10;
    static constexpr int maxImgTasks = 300;

signals:
    void sig_auto_dirInfo(QString selfId, QString path, int imgTotalNum, int videoTotalNum, float imgTotalSize,
                          float videoTotalSize);
    void sig_auto_compressInfo(QString selfId, int v_suc_num, int v_fail_num, float v_save_size, int img_suc_num,
                               int img_fail_num, float img_save_size);
    // selfId names the folder the images come from; empty hands them over whatever its state.
    void sig_startImgTasks(QStringList t_imgFileList, MzAutoOrganziationCmpParamInfo paramInfo, QString selfId);

private slots:
    void startImgCompressWork(QStringList t_imgFileList, MzAutoOrganziationCmpParamInfo paramInfo, QString selfId);
    void onPhotoCompressStatusChanged(dq::MzPhotoInfo info);
    void onVideoAutoTaskFinish(QString selfTaskId, QString filePath, bool suc);

private:
    // What a folder's automation already knows: source and result paths of its records and rows.
    struct KnownPaths
    {
        QSet<QString> images;
        QSet<QString> videos;
    };
    // One task scan's shared state: the free slots and every path handed over in this cycle.
    struct ScanSlots
    {
        int freeImg = 0;
        int freeVideo = 0;
        QSet<QString> handed;
        qint64 settledBeforeMs = 0;    // files modified after this moment wait for a later cycle
        qint64 unseenWriterSpanMs = 0; // how long a file whose writers cannot be seen must have held still
    };

    void threadWork();
    void countDirFiles(const QString &dir, int &imgNum, int &videoNum, float &imgSizeMB, float &videoSizeMB);
    void collectNewFiles(const QString &dir, QList<QFileInfo> &images, QList<QFileInfo> &videos, ScanSlots &scan,
                         int fileType, const KnownPaths &known);
    bool readKnownPaths(const QString &folder, bool images, bool videos, KnownPaths &known);
    bool isNewFile(const QFileInfo &file, bool isImage);
    void startVideoCompressWork(const QList<QFileInfo> &videos, const MzAutoOrganziationCmpParamInfo &paramInfo);
    void startImgTasks(const QList<QFileInfo> &images, const MzAutoOrganziationCmpParamInfo &paramInfo,
                       const QString &selfId);
    // A hand-over runs between these two: begin gives the folder's status and, when it is organizing,
    // its current settings; stop, removal and a change of settings wait for the hand-over to end, so
    // that once they return nothing of theirs is being handed over.
    int beginHandOver(const QString &selfId, MzAutoOrganziationCmpParamInfo &settings);
    void endHandOver();
    void waitForHandOver(std::unique_lock<std::mutex> &lock); // m_mutex held
    void asyncQueryFileOrganizationInfo(const QList<MzAutoOrgizationInfo> &list);
    void asyncScanDirWork(const QList<MzAutoOrgizationInfo> &list);
    // Deletes the automatic records and photo rows under dirPath and under none of excludedDirs
    // (status -1 all of them, 0 the unfinished ones), except those of the spared tasks.
    void cleanUnfinishedRecords(const QString &dirPath, const QStringList &excludedDirs, int status,
                                const QStringList &sparedTaskIds = {});
    bool saveAutoCompressInfoByDay(const QList<MzAutoCompressDayStatistics> &days);
    // Every folder's path with its separator that lies strictly inside folder, except the one with selfId.
    QStringList nestedFolders(const QString &folder, const QString &selfId) const; // lock held
    // The first folder with that identity, or null; lock held.
    MzAutoOrgizationInfo *folderById(const QString &selfId);
    void storeCounters(const MzAutoOrgizationInfo &info);

    MzVideoCompressManger *engine();
    void bindEngine(MzVideoCompressManger *engine);
    // Runs fn on the manager's thread and waits for it; false when the manager stops meanwhile.
    bool callOnOwnThread(const std::function<void()> &fn);
    // The pending photo rows written to the store (on the manager's thread); the number written.
    int flushPhotoRows();
    void removePhotosLater(const QStringList &guids);
    void runJob(std::function<void()> job);

    const Options m_options;
    std::atomic<bool> m_stop{false};
    std::thread m_workThread;
    std::mutex m_pauseMutex;
    std::condition_variable m_pause;

    std::mutex m_mutex;
    QList<MzAutoOrgizationInfo> m_dirInfoList;          // under m_mutex
    QList<MzAutoCompressDayStatistics> m_dayStatistics; // under m_mutex
    bool m_handingOver = false;                         // under m_mutex
    std::condition_variable m_handOverDone;

    std::atomic<MzVideoCompressManger *> m_engine{nullptr};
    std::once_flag m_engineBound;
    // Read on the manager's thread only; elsewhere m_hasPhotoModel says whether one is set.
    QPointer<dq::MzPhotoListModel> m_photoListModel;
    std::atomic<bool> m_hasPhotoModel{false};
    std::atomic<bool> m_statisticsDirty{true};

    std::mutex m_jobMutex;
    std::condition_variable m_jobsIdle;
    int m_pendingJobs = 0;
};
