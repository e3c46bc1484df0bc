#pragma once

#include <QColor>
#include <QDateTime>
#include <QFutureWatcher>
#include <QImage>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QThreadPool>

#include <atomic>
#include <random>

#include "MzPhotoCompressThread.h"
#include "MzPhotoInfo.h"
#include "MzPhotoResultCheck.h"

class MzDeviceStatusManager;
class MzSqlOperate;
class QTimer;

namespace dq {

class NetworkModel;

// MzPhotoStatusQuery: any negative value every status, 0 to 4 that one only.
enum MzPhotoStatusQuery : int
{
    MzPhotoStatusQueryLive = 1001,     // 1 and 4
    MzPhotoStatusQueryEnded = 1002,    // 2 and 3
    MzPhotoStatusQueryNotEnded = 1003, // 0, 1 and 4
};

// The photo engine's one object for the rest of the program. It keeps the photo records of the
// table "MzPhotoFileInfo", turns photos into compression tasks, drives each through a device's
// picture service (upload, progress polling, download, checked result), builds the thumbnails of
// the shown page and shows a simulated progress. Lives on the GUI thread.
class MzPhotoListModel : public QObject
{
    Q_OBJECT
public:
    // What tests and benchmarks replace: the intervals of the progress timer and of the timed save,
    // how many ended tasks may wait before they are written at once, the requests' inactivity time-out
    // and the dispatcher's own. Ended tasks are written at the first tick after they end, so that a
    // crash loses none whose result is already on disk; a longer save interval lets them wait.
    struct Options
    {
        int compressTimerMs = 100;
        int saveIntervalMs = 0;
        int pendingSaveLimit = 300;
        int saveRetryMs = 5000;        // the timer's next try of ended rows that the store refused
        int requestTimeoutMs = 600000; // a request that moves no data for this long ends with 1004
        MzPhotoCompressThread::Options dispatcher;
    };

    explicit MzPhotoListModel(QObject *parent = nullptr);
    MzPhotoListModel(const Options &options, QObject *parent);
    ~MzPhotoListModel() override;

    // Set once; later calls are ignored.
    void SetDatabase(MzSqlOperate *sqlOperate);
    void SetDeviceManager(MzDeviceStatusManager *deviceManager);

    // Adding, removing and storing photos
    QStringList AddPhotos(const QStringList &paths, int cover, int module);
    void RemovePhotos(const QStringList &guids);
    // False when the store refused the rows (nothing of them is written then).
    bool UpdatePhotos(const QList<MzPhotoInfo> &photos, bool saveNow);
    void UpdatePhoto(const MzPhotoInfo &photo, bool saveNow);
    // The rows written; ended rows that the store refused stay pending for the next save.
    int SaveDatabase(bool force);

    // Reading: query is an MzPhotoStatusQuery, module negative for every module.
    QList<MzPhotoInfo> GetPhotoInfoByStatus(int query, int module);
    QStringList GetPhotoGuidsByStatus(int query, int module);
    QList<MzPhotoInfo> GetPhotoList(bool reload);
    int GetPhotoCount(const QString &filter, int *filtered);
    QList<MzPhotoInfo> GetPhotoPage(int page, int pageSize, const QString &filter, bool keepThumbs, bool reload);
    bool CheckPhotoPageFinished();
    void ClearPhotoListCache();

    // Queuing: params carries mode, simplemode, outsuffix, outpath (the folder), quality, imageRatio,
    // imageWH, cover and module.
    void ImgAsyncCompressBatch(const QStringList &guids, const MzPhotoInfo &params);
    void ImgAsyncCompress(const QString &guid, const MzPhotoInfo &params);
    // A watched folder's new settings (as ImgAsyncCompressBatch takes them) for its queued photos under
    // dirPrefix and under none of excludedDirs: those not uploading yet take all of them, one that
    // uploads already only stops covering its source. Returns how many photos changed.
    int ChangeQueuedPhotos(const QString &dirPrefix, const QStringList &excludedDirs, const MzPhotoInfo &params);

    // At quit: ends the running and waiting tasks as failed (1008), stores every ended task and drops
    // the new photos of the photo page and the thumbnails built only for a page.
    void CloseAllTask();

    // The live tasks (waiting or compressing).
    MzPhotoCompressThread *compressThread() const { return m_compressThread; }

    static QString tableName() { return QStringLiteral("MzPhotoFileInfo"); }
    static QString GetThumbPath(const QString &guid);
    // The 200 x 120 thumbnail of a picture.
    static QImage MakeThumb(const QImage &source);
    static QImage PixmapOnColor(const QImage &image, const QColor &color);
    static int CalcProgress(const MzPhotoInfo &photo);
    // How often the shown progress of a source of that many bytes steps: 100 ms, slower above 10 MiB.
    static int ProgressStepMs(qint64 fileSize);
    // The progress query delay of a source of that many bytes: 1000 to 5000 ms.
    static int ProgressQueryDelayMs(qint64 fileSize);
    // A tried path: trimmed, with a trailing "/", created when missing; "" when it cannot be created.
    static QString CheckPath(const QString &path);
    static QString ToNativeDir(const QString &path);
    // Try once and then up to `retries` times more.
    static bool RemoveFile(const QString &path, int retries);
    static bool RenameFile(const QString &from, const QString &to, int retries);
    static qint64 CurrentTimeUs();
    // The list order: unended photos first (new, compressing, waiting; newest first), then the
    // ended ones, oldest first.
    static bool ListOrderLess(const MzPhotoInfo &a, const MzPhotoInfo &b);

signals:
    void CompressStatusChanged(dq::MzPhotoInfo info);
    void GenerateThumbFinished(dq::MzPhotoInfo info);
    void CompressDataChanged();

private slots:
    void OnCompressThreadStatusChanged(dq::MzPhotoInfo info);
    void OnReceiveData(int type, QString connection, QByteArray data);
    void OnRequstFailed(int type, QString connection, QByteArray data);
    void OnRequstTimeout(int type, QString connection, QByteArray data);
    void OnDeviceConnectFail(QString ip = QString());
    void OnDeviceRemoved(QStringList ips);
    void OnCompressTimerTimeout();
    void OnThumbGenerated(dq::MzPhotoInfo info);

private:
    void CloseTaskHandle(MzPhotoInfo photo, int code, const QString &message, bool emitSignal);
    void CloseAllTaskHandle(int code, const QString &message);
    void CloseRunningTasksOnDevice(const QString &ip, int code);
    void CloseInterruptedRows();

    void BuildSimpleParam(MzPhotoInfo &photo, const QString &folder, const QString &outsuffix, int level) const;
    void BuildCustomParam(MzPhotoInfo &photo, const QString &folder, const QString &outsuffix, const QString &quality,
                          const QString &imageRatio, const QString &imageWH) const;
    QString BuildOutputPath(const MzPhotoInfo &photo, const QStringList &batchPaths);
    QString UniqueRandomDigits(int length, const QStringList &batchPaths);
    QString RandomDigits(int length);

    void ImgAsyncCompressHandle(const MzPhotoInfo &assigned);
    void ScheduleProgressQuery(const MzPhotoInfo &photo);
    void ImgAsyncCompressProgressHandle(const QString &guid, const QString &connection);
    void ImgAsyncDownloadHandle(const QString &guid);
    void SendTaskQuery(MzPhotoInfo photo, int stage, const char *operation);
    void CheckDownloadedPicture(const QString &connection, const QByteArray &data);
    // coverBytes: the result with the source's metadata, for a cover (empty: it could not be made).
    void ImgAsyncCompressFinishHandle(const QString &connection, const QByteArray &data,
                                      const MzPhotoResultCheck &check, const QByteArray &coverBytes = QByteArray());
    void StartCompressTimer();
    // An ended task waits in the pending map for the next save.
    void KeepEnded(const MzPhotoInfo &photo);

    void StartGenerateThumbs(const QList<MzPhotoInfo> &page, bool keepThumbs);
    void GenerateThumbs();
    void RemoveThumbFiles(const QStringList &guids);

    // Runs fn on the model's thread, waiting for it when called from another thread.
    template <typename Fn> void RunOnModelThread(Fn fn);

    Options m_options;
    MzSqlOperate *m_sqlOperate = nullptr;
    MzDeviceStatusManager *m_deviceManager = nullptr;
    NetworkModel *m_networkModel = nullptr;
    MzPhotoCompressThread *m_compressThread = nullptr;
    QTimer *m_compressTimer = nullptr;
    QDateTime m_saveTime;
    QDateTime m_saveFailedTime; // the last save the store refused; invalid after one that wrote
    QList<MzPhotoInfo> m_photoList;
    QMap<QString, MzPhotoInfo> m_pendingMap;
    std::mt19937 m_random;

    QSet<QString> m_pageGuids;
    QList<MzPhotoInfo> m_thumbBuildList;
    QList<MzPhotoInfo> m_thumbDeleteList;
    QMutex m_thumbMutex;
    bool m_thumbRunning = false; // guarded by m_thumbMutex
    // The photo whose thumbnail the worker is making, and whether RemovePhotos took it meanwhile;
    // guarded by m_thumbMutex.
    QString m_thumbBuilding;
    bool m_thumbBuildingRemoved = false;
    std::atomic<bool> m_thumbStop{false};
    QFutureWatcher<void> m_thumbWatcher;
    // Downloaded pictures are decoded whole one at a time, so that two large ones never add up.
    QThreadPool m_pictureCheckPool;
};

} // namespace dq
