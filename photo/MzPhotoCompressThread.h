#pragma once

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <QThread>
#include <QWaitCondition>

#include <atomic>
#include <functional>

#include "MzDeviceInfo.h"
#include "MzPhotoInfo.h"

class MzDeviceStatusManager;

namespace dq {

// The photo engine's dispatcher: holds the live photo jobs under one lock and, once a cycle, gives
// waiting jobs to the least busy connected device's picture service. Assigned jobs (status 4 with a
// device) and jobs failed for want of a device (status 3, code 1007) are handed back through
// CompressThreadStatusChanged; the photo list model does the rest on the GUI thread.
class MzPhotoCompressThread : public QThread
{
    Q_OBJECT
public:
    // What tests replace: the intervals and where the device list comes from.
    struct Options
    {
        int sleepMs = 1000;        // pause after each cycle
        int loadIntervalMs = 1000; // age after which the chosen device is asked again
        int loadTimeoutMs = 3000;  // one device's load query
        // Empty: the device monitor's list (the one set by SetDeviceManager, else the process-wide one).
        std::function<QList<MzDeviceInfo>()> devices;
    };

    static constexpr int PicturePort = 8003;
    static constexpr int Maximum = 10;         // jobs in flight, and jobs assigned per load query
    static constexpr int MaxFailedCycles = 30; // cycles without a device before waiting jobs fail
    static constexpr int NoDeviceCode = 1007;

    explicit MzPhotoCompressThread(QObject *parent = nullptr);
    explicit MzPhotoCompressThread(const Options &options, QObject *parent = nullptr);
    // Stops the loop and waits for it to return.
    ~MzPhotoCompressThread() override;

    bool StartThread();
    // Ends the loop at once, a load query under way included; waits up to 3000 ms for it to return.
    bool StopThread();
    // The monitor whose device list is used; set before the first job arrives.
    void SetDeviceManager(MzDeviceStatusManager *deviceManager);

    void AddTasks(const QList<MzPhotoInfo> &tasks);
    // Write-backs of whole copies: the thumbnail fields stay as the thumbnail worker set them
    // (SetTaskThumb), so that a copy taken before cannot undo them. UpdateTask returns the job as stored
    // now (a default record when there is none).
    MzPhotoInfo UpdateTask(const MzPhotoInfo &task);
    void UpdateTasks(const QList<MzPhotoInfo> &tasks);
    void SetTaskThumb(const QString &guid, const QString &thumbPath, int width, int height);
    // Removes every job with that guid and returns the first as it was stored (a default record when none).
    MzPhotoInfo TakeTask(const QString &guid);
    // The output settings of each given job (cover, mode, level, type, quality, output path) go to
    // the job of that guid while its upload has not started; one that uploads already only gives up
    // covering its source. Returns the jobs that changed, as they are now.
    QList<MzPhotoInfo> ChangeTaskSettings(const QList<MzPhotoInfo> &wanted);
    int RemoveTask(const MzPhotoInfo &task);
    int RemoveTasks(const QList<MzPhotoInfo> &tasks);
    int RemoveTasksByGuid(const QStringList &guids);
    // Any negative module counts all jobs.
    int GetTaskCount(int module);
    MzPhotoInfo GetTaskByGuid(const QString &guid);
    MzPhotoInfo GetTaskByConnection(const QString &connection);
    // Any negative status keeps all; a limit of 0 or below keeps all.
    QList<MzPhotoInfo> GetTasks(int status, int limit);
    QList<MzPhotoInfo> GetRunningTasksOnDevice(const QString &ip);
    QMap<QString, MzPhotoInfo> GetTaskMap();

    // Gives photo the thumbnail path, width and height of from, when from has a thumbnail path.
    static void CarryThumb(MzPhotoInfo &photo, const MzPhotoInfo &from);

    // The address of the least loaded connected device, or "".
    QString ImgGetSystemInfoHandle();
    // The load of a getSystemLoad answer: only a numeric code 0 and a numeric waitTaskNum inside a
    // data text count; anything else is no answer.
    static bool ReadSystemLoad(const QByteArray &body, int *load);

signals:
    void CompressThreadStatusChanged(dq::MzPhotoInfo info);

protected:
    void run() override;

private:
    QList<MzDeviceInfo> deviceInfos();
    // Sleeps up to ms, or less when the thread is stopped.
    void pause(int ms);
    // A job the loop may still give a device.
    static bool waitsForDevice(const MzPhotoInfo &task);
    // Counted against the limit: uploading or compressing, or given a device the model has not yet taken up.
    static bool isInFlight(const MzPhotoInfo &task);
    void failWaitingTasks();
    void assignWaitingTasks(const QString &ip);

    const Options m_options;
    std::atomic<bool> m_running{false};
    std::atomic<MzDeviceStatusManager *> m_deviceManager{nullptr};
    QList<MzPhotoInfo> m_tasks;
    QMutex m_lock;
    QMutex m_sleepLock;
    QWaitCondition m_wake;

    // Loop state, touched by the loop's thread only.
    int m_dealRealCount = 0;
    int m_sysLoadFailedCount = 0;
    QDateTime m_lastLoadTime;
    QString m_deviceIp;
};

} // namespace dq
