/*
 * Takes photos from being added to a stored result. Photos become table rows, then waiting tasks
 * held by the dispatcher thread, and its report of a device starts the upload. Replies, matched to
 * their task by connection, lead through progress queries to the download, a decode check on a
 * worker, and the saved file. Ended tasks leave the dispatcher for a pending map that the timer
 * writes to the table in batches, so the shown list is the table's rows overlaid with live and
 * pending copies. Thumbnails come from a separate worker, which shares its queues with the model
 * under one mutex.
 */
#include "MzPhotoListModel.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QMetaObject>
#include <QMutexLocker>
#include <QPainter>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <QtConcurrent>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>

#include "AppPaths.h"
#include "ImgAsyncCompress.h"
#include "JsonFun.h"
#include "MzDeviceReply.h"
#include "MzDeviceStatusManager.h"
#include "MzErrorCode.h"
#include "MzLogger.h"
#include "MzPhotoMetadata.h"
#include "MzPhotoResultFile.h"
#include "MzPictureCheck.h"
#include "MzSqlOperate.h"
#include "MzUtil.h"
#include "NetworkHttp.h"
#include "NetworkModel.h"

namespace dq {

namespace {

// Queuing resets a task's port to 0, which falls below this bound and so reads as no device given.
constexpr int kPicturePortMin = 1;
constexpr int kThumbWidth = 200;
constexpr int kThumbHeight = 120;
// Counts the repeats after the first try: with 3, RemoveFile makes up to four attempts.
constexpr int kFileRetries = 3;

// Turns a query into the set of statuses to select. The named queries stand for groups and any
// other value of 0 or above for that single status. A negative query gives the empty set, which
// the callers use to load rows whatever their status.
QSet<int> statusesOf(int query)
{
    if (query < 0)
        return {};
    switch (query) {
    case MzPhotoStatusQueryLive:
        return {MzPhotoStatusCompressing, MzPhotoStatusWaiting};
    case MzPhotoStatusQueryEnded:
        return {MzPhotoStatusSuccess, MzPhotoStatusFailed};
    case MzPhotoStatusQueryNotEnded:
        return {MzPhotoStatusNew, MzPhotoStatusCompressing, MzPhotoStatusWaiting};
    default:
        return {query};
    }
}

// The quality goes to the picture service as text. Levels 0, 1 and 2 give 30, 45 and 70; any other
// level gives a null string, so the upload's quality field is then empty.
QString qualityOfLevel(int level)
{
    switch (level) {
    case 0:
        return QStringLiteral("30");
    case 1:
        return QStringLiteral("45");
    case 2:
        return QStringLiteral("70");
    default:
        return QString();
    }
}

// The floating divisors keep the fraction: 1572864 bytes give 1.5, where integer division would
// give 1 and shift the size limits used for delays and progress steps.
double mebibytes(qint64 bytes)
{
    return bytes / 1024.0 / 1024.0;
}

QString nowText()
{
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}

bool matchesFilter(const MzPhotoInfo &photo, const QString &filter)
{
    return filter.isEmpty() || photo.file_name.contains(filter, Qt::CaseInsensitive);
}

// The envelope of the picture service's answers: code, message and the JSON text in data.
struct Envelope
{
    int code = 0;
    QString message;
    QJsonObject data;
};

// The data member is JSON wrapped in a string, so it needs a second parse after the outer object.
// A body of {"code":0,"data":"{\"taskId\":\"7\"}"} gives code 0 and a data object whose taskId is
// 7.
Envelope readEnvelope(const QByteArray &body)
{
    const QJsonObject root = JsonFun::StringToObject(QString::fromUtf8(body), true, nullptr);
    Envelope e;
    e.code = JsonFun::GetInt(root, QStringLiteral("code"));
    e.message = JsonFun::GetString(root, QStringLiteral("message"));
    e.data = JsonFun::StringToObject(JsonFun::GetString(root, QStringLiteral("data")), true, nullptr);
    return e;
}

} // namespace

// Runs fn on the model's thread and returns when it is done, so fn may capture the caller's locals
// by reference. The thread check is needed because a blocking queued call to the own thread would
// deadlock. A caller on another thread must not hold a lock the model's thread may want, and that
// thread's event loop must be running.
template <typename Fn> void MzPhotoListModel::RunOnModelThread(Fn fn)
{
    if (QThread::currentThread() == thread())
        fn();
    else
        QMetaObject::invokeMethod(this, fn, Qt::BlockingQueuedConnection);
}

MzPhotoListModel::MzPhotoListModel(QObject *parent) : MzPhotoListModel(Options(), parent) {}

// The dispatcher's loop already runs when this returns, while the store and the device manager
// arrive later through their setters. Code reached before SetDatabase must therefore cope with a
// null m_sqlOperate.
MzPhotoListModel::MzPhotoListModel(const Options &options, QObject *parent) : QObject(parent), m_options(options)
{
    m_networkModel = new NetworkModel(this);
    m_networkModel->SetTimeout(m_options.requestTimeoutMs);
    connect(m_networkModel, &NetworkModel::ReceiveSignal, this, &MzPhotoListModel::OnReceiveData);
    connect(m_networkModel, &NetworkModel::FailedSignal, this, &MzPhotoListModel::OnRequstFailed);
    connect(m_networkModel, &NetworkModel::TimeoutSignal, this, &MzPhotoListModel::OnRequstTimeout);

    m_compressThread = new MzPhotoCompressThread(m_options.dispatcher, this);
    // Queued, so the slot runs on the model's thread and not in the dispatcher's loop. A job can
    // change or end between report and slot, which is why the handlers look it up again by guid.
    connect(m_compressThread, &MzPhotoCompressThread::CompressThreadStatusChanged, this,
            &MzPhotoListModel::OnCompressThreadStatusChanged, Qt::QueuedConnection);
    // Started after the connection is made, so that no report is emitted without a receiver.
    m_compressThread->StartThread();

    // Queued: runs on the model's thread after the worker reported a thumbnail.
    connect(this, &MzPhotoListModel::GenerateThumbFinished, this, &MzPhotoListModel::OnThumbGenerated,
            Qt::QueuedConnection);

    m_compressTimer = new QTimer(this);
    m_compressTimer->setInterval(m_options.compressTimerMs);
    connect(m_compressTimer, &QTimer::timeout, this, &MzPhotoListModel::OnCompressTimerTimeout);

    // One thread means downloaded pictures are decoded one after another, which bounds the memory
    // held by full-size images when several downloads end together.
    m_pictureCheckPool.setMaxThreadCount(1);
    m_saveTime = QDateTime::currentDateTime();
    m_random.seed(static_cast<std::mt19937::result_type>(QDateTime::currentSecsSinceEpoch()));
}

// The parts are deleted here by hand although they are children: QObject would delete them after
// this class's own members are gone. The timer goes first so that no tick can reach the rest.
// Pending rows are not written here; CloseAllTask does that and has to run before.
MzPhotoListModel::~MzPhotoListModel()
{
    m_compressTimer->stop();
    delete m_compressTimer;
    m_compressTimer = nullptr;
    // The thumbnail worker uses the queues and the dispatcher: it ends before they go.
    m_thumbStop = true;
    m_thumbWatcher.waitForFinished();
    m_pictureCheckPool.waitForDone();
    delete m_compressThread;
    m_compressThread = nullptr;
    delete m_networkModel;
    m_networkModel = nullptr;
}

// Takes the first store given and ignores null and later calls. The steps depend on their order:
// the table must exist before it is read, and rows of an earlier run must be closed before the
// page shows them.
void MzPhotoListModel::SetDatabase(MzSqlOperate *sqlOperate)
{
    if (m_sqlOperate || !sqlOperate)
        return;
    m_sqlOperate = sqlOperate;
    m_sqlOperate->MzPhotoTableCreateCmd(tableName());
    // Before the rows are read (the main window's start has done it already when it made the model).
    MzPhotoResultFile::finishUnfinishedCovers(m_sqlOperate, tableName());
    CloseInterruptedRows();
    // Photos that were added but never queued do not carry over to the next run. RemovePhotos
    // takes their thumbnails along with their rows.
    RemovePhotos(GetPhotoGuidsByStatus(MzPhotoStatusNew, MzPhotoModulePhotoPage));
    writeLog(QStringLiteral("MzPhotoListModel::SetDatabase remove compress wait"), LOG_DEBUG);
}

// Rows that a run ended without closing (a crash, a killed process) still read as waiting or
// compressing although no task runs for them: they end as the quit would have ended them.
void MzPhotoListModel::CloseInterruptedRows()
{
    QList<MzPhotoFileInfo> rows;
    m_sqlOperate->MzPhotoTableSelectCmd(tableName(), rows, -1, statusesOf(MzPhotoStatusQueryLive));
    QList<MzPhotoFileInfo> closed;
    const qint64 now = CurrentTimeUs();
    for (MzPhotoFileInfo row : rows) {
        // A task the dispatcher knows belongs to the present run, so its row is really live and
        // stays as it is.
        if (!m_compressThread->GetTaskByGuid(row.file_guid).isEmpty())
            continue;
        row.status = MzPhotoStatusFailed;
        row.code = MzErrorCloseClient;
        row.message = getErrorMessage(row.code);
        row.endtime = now;
        // Counted from the stored start to now, so for these rows the duration also includes the
        // time the program was not running.
        row.compresstime = MzPhotoInfo::secondsBetween(row.starttime, now);
        row.outfilesize = 0;
        closed.append(row);
    }
    if (closed.isEmpty())
        return;
    m_sqlOperate->MzPhotoTableUpdateCmd(tableName(), closed);
    writeLog(QStringLiteral("MzPhotoListModel::SetDatabase close interrupted count=%1").arg(closed.size()), LOG_DEBUG);
}

// Only the first non-null manager counts; a second one would connect the signals twice. The
// dispatcher gets the same manager, so the devices it picks from are those whose loss closes tasks
// here.
void MzPhotoListModel::SetDeviceManager(MzDeviceStatusManager *deviceManager)
{
    if (m_deviceManager || !deviceManager)
        return;
    m_deviceManager = deviceManager;
    m_compressThread->SetDeviceManager(deviceManager);
    connect(m_deviceManager, &MzDeviceStatusManager::sigDeviceConnectFail, this,
            &MzPhotoListModel::OnDeviceConnectFail);
    connect(m_deviceManager, &MzDeviceStatusManager::sigDeviceRemoved, this, &MzPhotoListModel::OnDeviceRemoved);
}

// Inserts a new row for each path and returns the new guids in reverse order of the paths: for a,
// b the first guid belongs to b. Callers that pair guids with paths must allow for that. Nothing
// is queued yet; ImgAsyncCompressBatch does that by guid.
QStringList MzPhotoListModel::AddPhotos(const QStringList &paths, int cover, int module)
{
    writeLog(QStringLiteral("MzPhotoListModel::AddPhotos paths=%1 cover=%2 module=%3")
                 .arg(paths.size())
                 .arg(cover)
                 .arg(module),
             LOG_DEBUG);
    QStringList guids;
    if (paths.isEmpty())
        return guids;
    QList<MzPhotoFileInfo> rows;
    // Walking backwards gives the first path the latest start time. ListOrderLess puts the newest
    // start first among new photos, so the page shows them in the order the user gave.
    for (int i = paths.size() - 1; i >= 0; --i) {
        const QFileInfo file(paths.at(i));
        MzPhotoFileInfo row;
        row.file_guid = MzUtil::createUuid();
        row.full_path = paths.at(i);
        row.file_name = file.fileName();
        row.file_suffix = file.suffix();
        row.file_size = file.size();
        // Type and quality are starting values that the row shows until ImgAsyncCompressBatch
        // writes the chosen settings.
        row.outsuffix = QStringLiteral("jpg");
        row.quality = QStringLiteral("45");
        row.starttime = CurrentTimeUs();
        row.cover = cover;
        row.module = module;
        row.status = MzPhotoStatusNew;
        rows.append(row);
        guids.append(row.file_guid);
    }
    if (m_sqlOperate)
        m_sqlOperate->MzPhotoTableInsertCmd(tableName(), rows);
    return guids;
}

// Ends a photo everywhere it may be held: running task, pending map, table, thumbnail queues and
// thumbnail file. May be called from another thread, which then waits for the model's thread.
void MzPhotoListModel::RemovePhotos(const QStringList &guids)
{
    RunOnModelThread([this, guids] {
        writeLog(QStringLiteral("MzPhotoListModel::RemovePhotos guids=%1").arg(guids.size()), LOG_DEBUG);
        if (guids.isEmpty())
            return;
        for (const QString &guid : guids) {
            CloseTaskHandle(m_compressThread->GetTaskByGuid(guid), MzErrorPhotoDeleted, QString(), false);
            // Has to follow CloseTaskHandle, which has just put an ended copy of a running task
            // into this map. Left there, the next save would try to update a row that is deleted
            // below.
            m_pendingMap.remove(guid);
            // A result the photo left stays the operator's file.
            MzPhotoResultFile::forgetOutputs(guid);
        }
        if (m_sqlOperate)
            m_sqlOperate->MzPhotoTableDeleteCmd(tableName(), guids);
        {
            // A removed photo gets no thumbnail any more.
            const QSet<QString> gone(guids.begin(), guids.end());
            QMutexLocker lock(&m_thumbMutex);
            auto drop = [&gone](const MzPhotoInfo &p) { return gone.contains(p.file_guid); };
            m_thumbBuildList.erase(std::remove_if(m_thumbBuildList.begin(), m_thumbBuildList.end(), drop),
                                   m_thumbBuildList.end());
            m_thumbDeleteList.erase(std::remove_if(m_thumbDeleteList.begin(), m_thumbDeleteList.end(), drop),
                                    m_thumbDeleteList.end());
            // A thumbnail being made now may be saved after the removal below: the worker removes it then.
            if (gone.contains(m_thumbBuilding))
                m_thumbBuildingRemoved = true;
        }
        // Called after the mutex is released, so slow file deletion holds up neither the thumbnail
        // worker nor a page request.
        RemoveThumbFiles(guids);
    });
}

void MzPhotoListModel::RemoveThumbFiles(const QStringList &guids)
{
    for (const QString &guid : guids) {
        const QString path = GetThumbPath(guid);
        if (QFileInfo::exists(path))
            RemoveFile(path, kFileRetries);
    }
}

// False means one thing: the store refused the rows. True also covers having nothing to write,
// because saveNow is false, the list is empty or no store is set. Without a store SaveDatabase
// therefore empties the pending map instead of retrying for good.
bool MzPhotoListModel::UpdatePhotos(const QList<MzPhotoInfo> &photos, bool saveNow)
{
    if (!saveNow || photos.isEmpty() || !m_sqlOperate)
        return true;
    QList<MzPhotoFileInfo> rows;
    rows.reserve(photos.size());
    for (const MzPhotoInfo &photo : photos)
        rows.append(photo.toFileInfo());
    return m_sqlOperate->MzPhotoTableUpdateCmd(tableName(), rows);
}

void MzPhotoListModel::UpdatePhoto(const MzPhotoInfo &photo, bool saveNow)
{
    UpdatePhotos({photo}, saveNow);
}

// Returns the number of rows written; 0 means none were pending, too few for an unforced save, or
// a refused write. Unforced, the count must exceed the limit: with a limit of 5, five rows wait
// and a sixth makes all six go.
int MzPhotoListModel::SaveDatabase(bool force)
{
    int written = 0;
    RunOnModelThread([this, force, &written] {
        if (m_pendingMap.isEmpty())
            return;
        if (!force && m_pendingMap.size() <= m_options.pendingSaveLimit)
            return;
        // The batch is written whole or not at all: refused, every row stays for the next save (a
        // photo ended while the store could not write would otherwise never be recorded).
        if (!UpdatePhotos(m_pendingMap.values(), true)) {
            // OnCompressTimerTimeout measures its retry pause from this time. Direct calls to
            // SaveDatabase do not look at it and try at once.
            m_saveFailedTime = QDateTime::currentDateTime();
            writeLog(QStringLiteral("MzPhotoListModel::SaveDatabase failed, kept count=%1").arg(m_pendingMap.size()),
                     LOG_DEBUG);
            return;
        }
        // An invalid time stands for no refused write, so the timer may save again without a
        // pause.
        m_saveFailedTime = QDateTime();
        written = m_pendingMap.size();
        // The cached rows were read before this write and the pending copies that covered them are
        // about to go. Kept, the cache would show these photos in their old state.
        m_photoList.clear();
        // The rows name their results now: the notes of those files can go.
        for (auto it = m_pendingMap.constBegin(); it != m_pendingMap.constEnd(); ++it)
            MzPhotoResultFile::forgetOutputs(it.key());
        m_pendingMap.clear();
    });
    return written;
}

// The selection runs on the table, where a photo that has just ended still has its old status, so
// pending rows are written first. The result shows what was stored last; the live state of running
// tasks is added by GetPhotoList.
QList<MzPhotoInfo> MzPhotoListModel::GetPhotoInfoByStatus(int query, int module)
{
    const int saved = SaveDatabase(true);
    writeLog(QStringLiteral("MzPhotoListModel::GetPhotoInfoByStatus savedb count=%1").arg(saved), LOG_DEBUG);
    QList<MzPhotoInfo> photos;
    if (!m_sqlOperate)
        return photos;
    QList<MzPhotoFileInfo> rows;
    m_sqlOperate->MzPhotoTableSelectCmd(tableName(), rows, module, statusesOf(query));
    photos.reserve(rows.size());
    for (const MzPhotoFileInfo &row : rows)
        photos.append(MzPhotoInfo(row));
    return photos;
}

QStringList MzPhotoListModel::GetPhotoGuidsByStatus(int query, int module)
{
    QStringList guids;
    for (const MzPhotoInfo &photo : GetPhotoInfoByStatus(query, module))
        guids.append(photo.file_guid);
    return guids;
}

// Order of the shown list: photos not ended first, as new, compressing, waiting, with the newest
// start first in each status; then ended ones, oldest start first. Waiting at start 50, success at
// 5 and compressing at 10 come out as compressing, waiting, success.
bool MzPhotoListModel::ListOrderLess(const MzPhotoInfo &a, const MzPhotoInfo &b)
{
    auto group = [](int status) {
        switch (status) {
        case MzPhotoStatusNew:
        case MzPhotoStatusCompressing:
        case MzPhotoStatusWaiting:
            return 0;
        case MzPhotoStatusSuccess:
        case MzPhotoStatusFailed:
            return 1;
        default:
            return 2;
        }
    };
    const int ga = group(a.status);
    const int gb = group(b.status);
    if (ga != gb)
        return ga < gb;
    if (ga == 0) {
        auto rank = [](int status) {
            return status == MzPhotoStatusNew ? 0 : status == MzPhotoStatusCompressing ? 1 : 2;
        };
        if (a.status != b.status)
            return rank(a.status) < rank(b.status);
        return a.starttime > b.starttime;
    }
    if (ga == 1)
        return a.starttime < b.starttime;
    // Photos of any other status compare equal, so a stable sort leaves them in table order.
    // Returning true for equal items would break the strict ordering that sorting needs.
    return false;
}

// Builds the shown list from cached table rows and overlays them with current copies from memory.
// An empty cache means not loaded, so an empty table is read again at each call.
QList<MzPhotoInfo> MzPhotoListModel::GetPhotoList(bool reload)
{
    if (reload)
        m_photoList.clear();
    if (m_photoList.isEmpty())
        m_photoList = GetPhotoInfoByStatus(-1, MzPhotoModulePhotoPage);
    QMap<QString, MzPhotoInfo> current = m_compressThread->GetTaskMap();
    // Inserted after the live tasks, so an ended copy wins over a live one of the same guid. That
    // is why ImgAsyncCompressBatch removes the pending copy when a photo is queued again.
    for (auto it = m_pendingMap.constBegin(); it != m_pendingMap.constEnd(); ++it)
        current.insert(it.key(), it.value());
    // The overlay works on a copy, so the cache keeps the table's state and a progress value of
    // one call cannot linger in the next.
    QList<MzPhotoInfo> list = m_photoList;
    for (MzPhotoInfo &photo : list) {
        const auto it = current.constFind(photo.file_guid);
        if (it != current.constEnd())
            photo = it.value();
    }
    std::stable_sort(list.begin(), list.end(), &MzPhotoListModel::ListOrderLess);
    return list;
}

// Returns the count without the filter and puts the matching count into filtered, which may be
// null. It reloads from the table, so pending rows are written along the way.
int MzPhotoListModel::GetPhotoCount(const QString &filter, int *filtered)
{
    const QList<MzPhotoInfo> list = GetPhotoList(true);
    if (filtered)
        *filtered = static_cast<int>(
            std::count_if(list.begin(), list.end(), [&](const MzPhotoInfo &p) { return matchesFilter(p, filter); }));
    return list.size();
}

// Pages count from 1: page 3 of size 20 skips 40 matching photos and returns up to 20. The result
// also becomes the page whose thumbnails the worker makes and keeps. An invalid page or size
// returns before that and leaves the thumbnail queues untouched.
QList<MzPhotoInfo> MzPhotoListModel::GetPhotoPage(int page, int pageSize, const QString &filter, bool keepThumbs,
                                                  bool reload)
{
    QList<MzPhotoInfo> result;
    if (page < 1 || pageSize < 1)
        return result;
    // Widened before the multiplication, since a large page number times the page size could
    // overflow int.
    const qint64 first = qint64(page - 1) * pageSize;
    qint64 index = 0;
    for (const MzPhotoInfo &photo : GetPhotoList(reload)) {
        if (photo.module != MzPhotoModulePhotoPage || !matchesFilter(photo, filter))
            continue;
        // The index counts matching photos alone, so pages stay full whatever the filter leaves
        // out in between.
        if (index++ < first)
            continue;
        result.append(photo);
        if (result.size() == pageSize)
            break;
    }
    StartGenerateThumbs(result, keepThumbs);
    return result;
}

bool MzPhotoListModel::CheckPhotoPageFinished()
{
    if (m_compressThread->GetTaskCount(MzPhotoModulePhotoPage) > 0)
        return false;
    const int saved = SaveDatabase(true);
    writeLog(QStringLiteral("MzPhotoListModel::CheckPhotoPageFinished photos compress module all finished savedb "
                            "count=%1")
                 .arg(saved),
             LOG_DEBUG);
    // SaveDatabase clears the cache only when it wrote something; here the next list must come
    // from the table in either case.
    m_photoList.clear();
    return true;
}

void MzPhotoListModel::ClearPhotoListCache()
{
    m_photoList.clear();
}

void MzPhotoListModel::CloseAllTask()
{
    CloseAllTaskHandle(MzErrorCloseClient, QString());
}

// The one way a task fails, whatever the cause. Of the given copy only the guid is used; the state
// comes from the dispatcher. An empty photo is accepted, so callers may pass on the result of a
// lookup that found nothing.
void MzPhotoListModel::CloseTaskHandle(MzPhotoInfo photo, int code, const QString &, bool emitSignal)
{
    if (photo.isEmpty())
        return;
    // Taking the task out first makes the end happen once: a second close or a late reply finds no
    // task and does nothing. The stored copy is also newer than the caller's, thumbnail fields
    // included.
    photo = m_compressThread->TakeTask(photo.file_guid);
    if (photo.isEmpty())
        return;
    // Only a task with a request under way has something to abort, and the stage tells which kind
    // of request owns the connection. As the task is already taken out, a failure reported for
    // this connection has no effect.
    if (!photo.connection.isEmpty() && photo.status == MzPhotoStatusCompressing)
        m_networkModel->Abort(photo.stage, photo.connection);
    photo.status = MzPhotoStatusFailed;
    photo.progress = 100;
    photo.endtime = CurrentTimeUs();
    photo.compresstime = MzPhotoInfo::secondsBetween(photo.starttime, photo.endtime);
    photo.outfilesize = 0;
    photo.code = code;
    photo.message = getErrorMessage(photo.code);
    // The ended row must not point at a device task or a connection any more, as lookups and stale
    // checks go by these fields.
    photo.taskid.clear();
    photo.connection.clear();
    photo.stage = MzPhotoStageNone;
    KeepEnded(photo);
    if (emitSignal)
        emit CompressStatusChanged(photo);
}

// Ends everything for a shutdown: running and waiting tasks fail with code, the ended rows are
// written, new photos are dropped and temporary thumbnails deleted. No status signals are sent for
// the tasks closed here.
void MzPhotoListModel::CloseAllTaskHandle(int code, const QString &message)
{
    const QList<MzPhotoInfo> tasks =
        m_compressThread->GetTasks(MzPhotoStatusCompressing, 0) + m_compressThread->GetTasks(MzPhotoStatusWaiting, 0);
    writeLog(QStringLiteral("MzPhotoListModel::CloseAllTaskHandle compress start count=%1").arg(tasks.size()),
             LOG_DEBUG);
    for (const MzPhotoInfo &task : tasks)
        CloseTaskHandle(task, code, message, false);
    const int saved = SaveDatabase(true);
    writeLog(QStringLiteral("MzPhotoListModel::CloseAllTaskHandle savedb count=%1").arg(saved), LOG_DEBUG);
    RemovePhotos(GetPhotoGuidsByStatus(MzPhotoStatusNew, MzPhotoModulePhotoPage));
    writeLog(QStringLiteral("MzPhotoListModel::CloseAllTaskHandle remove compress wait"), LOG_DEBUG);
    // The names are copied and the queue emptied under the mutex, and the files are deleted after
    // it is released. The queue holds photos whose thumbnails were made for a page that does not
    // keep them.
    QStringList thumbs;
    {
        QMutexLocker lock(&m_thumbMutex);
        writeLog(QStringLiteral("MzPhotoListModel::CloseAllTaskHandle remove thumb cache count=%1")
                     .arg(m_thumbDeleteList.size()),
                 LOG_DEBUG);
        for (const MzPhotoInfo &photo : qAsConst(m_thumbDeleteList))
            thumbs.append(photo.file_guid);
        m_thumbDeleteList.clear();
    }
    RemoveThumbFiles(thumbs);
}

// ---- queuing

void MzPhotoListModel::BuildSimpleParam(MzPhotoInfo &photo, const QString &folder, const QString &outsuffix,
                                        int level) const
{
    photo.mode = 0;
    photo.simplemode = level;
    // No output type given means the result keeps the source's own; imageType, which the upload
    // sends, follows it.
    photo.outsuffix = outsuffix.isEmpty() ? photo.file_suffix : outsuffix;
    // At this point outpath is just the folder. BuildOutputPath, which must run after this,
    // replaces it with the full file path.
    photo.outpath = folder;
    photo.imageType = photo.outsuffix;
    photo.quality = qualityOfLevel(level);
}

void MzPhotoListModel::BuildCustomParam(MzPhotoInfo &photo, const QString &folder, const QString &outsuffix,
                                        const QString &quality, const QString &imageRatio, const QString &imageWH) const
{
    photo.mode = 1;
    // 1 when a ratio alone is given, else 0. With both a ratio and a width and height it is 0, so
    // the explicit size decides the mode.
    photo.custommode = imageWH.isEmpty() && !imageRatio.isEmpty() ? 1 : 0;
    photo.outsuffix = outsuffix.isEmpty() ? photo.file_suffix : outsuffix;
    photo.outpath = folder;
    photo.imageType = photo.outsuffix;
    photo.quality = quality;
    photo.imageRatio = imageRatio;
    photo.imageWH = imageWH;
}

// Zero-padded decimal text of exactly length digits: for length 6 the number lies between 0 and
// 999999, and 42 becomes 000042. The modulus fits qint64 up to length 18, and the generator's 32
// bits cover the full range only up to length 9.
QString MzPhotoListModel::RandomDigits(int length)
{
    qint64 modulus = 1;
    for (int i = 0; i < length; ++i)
        modulus *= 10;
    const qint64 n = static_cast<qint64>(m_random() % static_cast<quint64>(modulus));
    return QStringLiteral("%1").arg(n, length, 10, QLatin1Char('0'));
}

// Draws again while the digits occur anywhere in a path of the batch, folder names included. With
// a path ending in _DQ123456_Tovra.jpg in the batch, 123456 is refused, so two photos of one batch
// cannot share a number.
QString MzPhotoListModel::UniqueRandomDigits(int length, const QStringList &batchPaths)
{
    QString digits;
    do {
        digits = RandomDigits(length);
    } while (std::any_of(batchPaths.begin(), batchPaths.end(),
                         [&digits](const QString &path) { return path.contains(digits); }));
    return digits;
}

// Takes outpath as the wanted folder, or the source's folder when it is empty, and returns a full
// path: trip.png to jpg gives trip_DQ042317_Tovra.jpg. Nothing is created under that name. The
// batch paths keep one batch apart, and ImgAsyncCompressFinishHandle checks again before it
// writes.
QString MzPhotoListModel::BuildOutputPath(const MzPhotoInfo &photo, const QStringList &batchPaths)
{
    const QString requested = photo.outpath.isEmpty() ? QFileInfo(photo.full_path).absolutePath() : photo.outpath;
    const QString checked = CheckPath(requested);
    // A folder that cannot be made leaves the bare name, which the upload refuses (1010).
    const QString folder = checked.isEmpty() ? QString() : ToNativeDir(checked);
    const QString extension = photo.outsuffix.isEmpty() ? QStringLiteral("jpg") : photo.outsuffix;
    QString base = photo.file_name;
    const QString dotSuffix = QLatin1Char('.') + photo.file_suffix;
    // The last occurrence is cut, so a.jpg.jpg keeps a.jpg as its base. A name without a suffix is
    // used whole.
    const int at = photo.file_name.lastIndexOf(dotSuffix);
    if (!photo.file_suffix.isEmpty() && at >= 0)
        base = photo.file_name.left(at);
    // Drawn again while a file of that name exists, as the video output names are.
    QString path;
    do {
        const QString tail = QStringLiteral("_DQ%1_Tovra.%2").arg(UniqueRandomDigits(6, batchPaths), extension);
        path = folder + MzUtil::fitFileName(base, tail) + tail;
    } while (!folder.isEmpty() && (QFileInfo::exists(path) || QFileInfo(path).isSymLink()));
    return path;
}

// Queues the photos named by guids with one set of parameters. Guids that are already live, or
// that have no row in the module, are passed over. Photos are taken in list order, not in the
// order of guids.
void MzPhotoListModel::ImgAsyncCompressBatch(const QStringList &guids, const MzPhotoInfo &params)
{
    writeLog(
        QStringLiteral("MzPhotoListModel::ImgAsyncCompressBatch count=%1 time=%2").arg(guids.size()).arg(nowText()),
        LOG_DEBUG);
    if (guids.isEmpty())
        return;
    const QTime day = QTime::currentTime();
    // Built from the time of day: 2.345 seconds past midnight gives 2345000, and the first photo
    // seeds with 2345001. It only has to differ from photo to photo; uniqueness comes from the
    // checks in UniqueRandomDigits and BuildOutputPath.
    auto seed = static_cast<std::mt19937::result_type>(qint64(day.msecsSinceStartOfDay() / 1000) * 1000000 +
                                                       qint64(day.msec()) * 1000);
    const QMap<QString, MzPhotoInfo> live = m_compressThread->GetTaskMap();
    QList<MzPhotoInfo> candidates;
    if (params.module == MzPhotoModulePhotoPage) {
        candidates = GetPhotoList(false);
        // A photo added since the list was cached is read from the table rather than left out.
        QSet<QString> listed;
        for (const MzPhotoInfo &photo : qAsConst(candidates))
            listed.insert(photo.file_guid);
        if (std::any_of(guids.begin(), guids.end(), [&listed](const QString &g) { return !listed.contains(g); }))
            candidates = GetPhotoList(true);
    } else {
        candidates = GetPhotoInfoByStatus(-1, params.module);
        std::stable_sort(candidates.begin(), candidates.end(), &MzPhotoListModel::ListOrderLess);
    }
    const QSet<QString> wanted(guids.begin(), guids.end());
    QList<MzPhotoInfo> queued;
    QStringList batchPaths;
    const QDateTime now = QDateTime::currentDateTime();
    for (MzPhotoInfo photo : qAsConst(candidates)) {
        if (!wanted.contains(photo.file_guid))
            continue;
        if (live.contains(photo.file_guid)) {
            writeLog(QStringLiteral("MzPhotoListModel::ImgAsyncCompressBatch task is exist guid=%1 filename=%2")
                         .arg(photo.file_guid, photo.file_name),
                     LOG_DEBUG);
            continue;
        }
        if (params.mode == 1)
            BuildCustomParam(photo, params.outpath, params.outsuffix, params.quality, params.imageRatio,
                             params.imageWH);
        else
            BuildSimpleParam(photo, params.outpath, params.outsuffix, params.simplemode);
        photo.cover = params.cover;
        photo.module = params.module;
        photo.status = MzPhotoStatusWaiting;
        photo.starttime = CurrentTimeUs();
        photo.endtime = 0;
        photo.compresstime = 0;
        photo.outfilesize = 0;
        // Everything a former run left is cleared. The connection matters most:
        // ImgAsyncCompressHandle takes a task that has one as already uploading and would not
        // start it.
        photo.taskid.clear();
        photo.serverip.clear();
        photo.message.clear();
        photo.connection.clear();
        photo.serverport = 0;
        photo.code = 0;
        photo.progress = 0;
        photo.stage = MzPhotoStageNone;
        photo.lastProgressTime = now;
        photo.batchIndex = queued.size();
        m_random.seed(++seed);
        // Needs the folder and output type set by the parameter builders above, and turns the
        // folder in outpath into the file path.
        photo.outpath = BuildOutputPath(photo, batchPaths);
        batchPaths.append(photo.outpath);
        // A queued photo is live again: an older ended copy must not overlay it.
        m_pendingMap.remove(photo.file_guid);
        queued.append(photo);
    }
    if (queued.isEmpty())
        return;
    // The rows are stored before the dispatcher learns of the tasks. If the program dies
    // afterwards, the table shows them as waiting and CloseInterruptedRows can close them at the
    // next start.
    UpdatePhotos(queued, true);
    m_compressThread->AddTasks(queued);
}

int MzPhotoListModel::ChangeQueuedPhotos(const QString &dirPrefix, const QStringList &excludedDirs,
                                         const MzPhotoInfo &params)
{
    // Collects the wished settings for the tasks of one module under dirPrefix. The folder tests
    // compare plain text, so a prefix of /a/b without a closing slash also takes /a/bc/x.jpg; the
    // excluded folders work the same way.
    QList<MzPhotoInfo> wanted;
    QStringList batchPaths;
    for (MzPhotoInfo photo : m_compressThread->GetTasks(-1, 0)) {
        if (photo.module != params.module || !photo.full_path.startsWith(dirPrefix) ||
            std::any_of(excludedDirs.begin(), excludedDirs.end(),
                        [&photo](const QString &dir) { return photo.full_path.startsWith(dir); }))
            continue;
        // Not uploading yet: type, quality and target may still change. For any other task the
        // device already works with the old settings, so only the wish to cover the source is
        // passed on.
        if (photo.status == MzPhotoStatusWaiting && photo.connection.isEmpty()) {
            BuildSimpleParam(photo, params.outpath, params.outsuffix, params.simplemode);
            photo.cover = params.cover;
            photo.outpath = BuildOutputPath(photo, batchPaths);
            batchPaths.append(photo.outpath);
        } else {
            photo.cover = params.cover;
        }
        wanted.append(photo);
    }
    // The list above is a snapshot and an upload may start in between, so the dispatcher decides
    // again and returns what really changed. Just those tasks are written and counted.
    const QList<MzPhotoInfo> changed = m_compressThread->ChangeTaskSettings(wanted);
    UpdatePhotos(changed, true);
    return changed.size();
}

void MzPhotoListModel::ImgAsyncCompress(const QString &guid, const MzPhotoInfo &params)
{
    if (guid.isEmpty())
        return;
    ImgAsyncCompressBatch({guid}, params);
}

// ---- the pipeline

void MzPhotoListModel::OnCompressThreadStatusChanged(MzPhotoInfo info)
{
    if (info.status == MzPhotoStatusWaiting)
        ImgAsyncCompressHandle(info);
    else if (info.status == MzPhotoStatusFailed)
        CloseTaskHandle(info, info.code, QString(), true);
}

// Starts the upload of a task that has been given a device. Every check that fails ends the task
// through CloseTaskHandle, which also announces it; the upload starts after all of them have
// passed.
void MzPhotoListModel::ImgAsyncCompressHandle(const MzPhotoInfo &assigned)
{
    MzPhotoInfo photo = m_compressThread->GetTaskByGuid(assigned.file_guid);
    // Uploaded once: a report for a task that has left the queue, or that already uploads, is stale.
    if (photo.isEmpty() || photo.status != MzPhotoStatusWaiting || !photo.connection.isEmpty())
        return;
    // Only the address is taken from the report. The rest comes from the stored task, whose
    // settings may have changed while the report was queued.
    photo.serverip = assigned.serverip;
    photo.serverport = assigned.serverport;
    if (photo.serverip.isEmpty() || photo.serverport < kPicturePortMin) {
        m_compressThread->UpdateTask(photo);
        CloseTaskHandle(photo, photo.code, QString(), true);
        return;
    }
    if (!QFileInfo::exists(photo.full_path)) {
        CloseTaskHandle(photo, MzErrorPhotoNotExists, QString(), true);
        return;
    }
    // What the upload reads: a result covers only a source that still shows this.
    photo.sourceStamp = MzFileFingerprint::of(photo.full_path);
    // A source is what its content says: one that is no picture of a type taken here (a clip named
    // .jpg), or that declares more pixels than the bound, is never sent and never replaced.
    const MzPictureCheck::Result source = MzPictureCheck::probe(photo.full_path);
    if (!source.ok()) {
        writeLog(QStringLiteral("ImgAsyncCompressHandle source refused fullpath=%1 reason=%2")
                     .arg(photo.full_path, source.reason),
                 LOG_DEBUG);
        CloseTaskHandle(photo,
                        source.verdict == MzPictureCheck::TooLarge ? MzErrorPictureTooLarge : MzErrorPictureUnsupported,
                        QString(), true);
        return;
    }
    photo.sourcePictureSize = source.size;
    if (!QFileInfo(photo.outpath).isAbsolute()) {
        CloseTaskHandle(photo, MzErrorSaveToDiskFailed, QString(), true);
        return;
    }

    QMap<QString, QString> fields;
    if (photo.mode == 1) {
        fields.insert(QStringLiteral("imageUrl"), photo.imageUrl);
        fields.insert(QStringLiteral("imageFile"), photo.full_path);
        fields.insert(QStringLiteral("imageType"), photo.imageType);
        fields.insert(QStringLiteral("quality"), photo.quality);
        fields.insert(QStringLiteral("imageRatio"), photo.imageRatio);
        fields.insert(QStringLiteral("imageWH"), photo.imageWH);
    } else {
        fields.insert(QStringLiteral("imageFile"), photo.full_path);
        fields.insert(QStringLiteral("imageType"), photo.imageType);
        fields.insert(QStringLiteral("quality"), qualityOfLevel(photo.simplemode));
    }
    QString text;
    for (auto it = fields.constBegin(); it != fields.constEnd(); ++it)
        text += QStringLiteral("%1=%2 ").arg(it.key(), it.value());
    writeLog(QStringLiteral("ImgAsyncCompressHandle start upload param %1").arg(text), LOG_DEBUG);

    const QString url = NetworkModel::BuildUrl(MzPhotoStageUpload, photo.serverip, photo.serverport, true);
    // The cast is not checked at run time: the request registered for the upload stage must be an
    // ImgAsyncCompress.
    auto *upload = static_cast<::dq::ImgAsyncCompress *>(m_networkModel->GetRequest(MzPhotoStageUpload));
    photo.status = MzPhotoStatusCompressing;
    // Restarted at the upload, so the duration recorded at the end leaves out the time spent
    // waiting for a device.
    photo.starttime = CurrentTimeUs();
    photo.taskid.clear();
    photo.stage = MzPhotoStageUpload;
    photo.connection = upload ? upload->Compress(url, fields, QString()) : QString();
    // Replies find their task by its connection, so the new one must be stored before a reply is
    // handled. The stored task's thumbnail is taken back, as the copy here may be older than the
    // thumbnail worker's result.
    MzPhotoCompressThread::CarryThumb(photo, m_compressThread->UpdateTask(photo));
    emit CompressStatusChanged(photo);
    StartCompressTimer();
}

// Holds an ended photo until SaveDatabase has written it; meanwhile GetPhotoList shows this copy.
// A later end of the same guid replaces the earlier one.
void MzPhotoListModel::KeepEnded(const MzPhotoInfo &photo)
{
    m_pendingMap.insert(photo.file_guid, photo);
    // The timer's next tick writes it, also when no task runs any more.
    if (!m_compressTimer->isActive())
        m_compressTimer->start();
}

// A running timer is left alone, as a restart at each upload would keep putting off its tick. On a
// fresh start the save interval begins anew; an old time would make the first tick save at once.
void MzPhotoListModel::StartCompressTimer()
{
    if (m_compressTimer->isActive())
        return;
    m_compressTimer->start();
    m_saveTime = QDateTime::currentDateTime();
    writeLog(QStringLiteral("ImgAsyncCompressHandle start compress timer dispatch time=%1").arg(nowText()), LOG_DEBUG);
}

// Moves a task on by its replies: an accepted upload leads to a progress query, and each progress
// answer to another query, the download or a failure. A reply whose connection belongs to no task
// is dropped, which covers tasks closed meanwhile.
void MzPhotoListModel::OnReceiveData(int type, QString connection, QByteArray data)
{
    // A download brings the picture's bytes and not an envelope, so it must branch off before the
    // JSON is read.
    if (type == MzPhotoStageDownload) {
        CheckDownloadedPicture(connection, data);
        return;
    }
    if (type != MzPhotoStageUpload && type != MzPhotoStageCompress)
        return;
    MzPhotoInfo photo = m_compressThread->GetTaskByConnection(connection);
    if (photo.isEmpty())
        return;
    const Envelope reply = readEnvelope(data);
    if (reply.code != 0) {
        CloseTaskHandle(photo, reply.code, QString(), true);
        return;
    }
    photo.code = reply.code;
    photo.message = reply.message;
    // Read anew from each answer, progress answers included. SendTaskQuery ends a task whose id is
    // empty, so an answer without an id stops the task at its next request.
    photo.taskid = JsonFun::GetString(reply.data, QStringLiteral("taskId"));
    if (type == MzPhotoStageUpload) {
        photo.status = MzPhotoStatusCompressing;
        photo.stage = MzPhotoStageCompress;
        m_compressThread->UpdateTask(photo);
        ScheduleProgressQuery(photo);
        return;
    }
    bool isNumber = false;
    // Status 1 means the device is still working and is asked again later; 2 means the result can
    // be fetched. Any other number, or text that is no number, fails the photo.
    const int status = JsonFun::GetString(reply.data, QStringLiteral("status")).toInt(&isNumber, 10);
    if (isNumber && status == 1) {
        photo.status = MzPhotoStatusCompressing;
        photo.stage = MzPhotoStageCompress;
        m_compressThread->UpdateTask(photo);
        ScheduleProgressQuery(photo);
    } else if (isNumber && status == 2) {
        photo.status = MzPhotoStatusCompressing;
        photo.stage = MzPhotoStageDownload;
        // The download stage must be stored first, because ImgAsyncDownloadHandle reads the task
        // again and SendTaskQuery closes one that is in another stage.
        m_compressThread->UpdateTask(photo);
        ImgAsyncDownloadHandle(photo.file_guid);
    } else {
        CloseTaskHandle(photo, MzErrorCompressFailed, QString(), true);
    }
}

// Wait before each progress query, longer for larger sources: up to 1 MiB 1000 ms, 3.4 MiB rounds
// to 3 and gives 1300 ms, and from about 40 MiB the cap of 5000 ms holds.
int MzPhotoListModel::ProgressQueryDelayMs(qint64 fileSize)
{
    const double mib = mebibytes(fileSize);
    if (mib <= 1.0)
        return 1000;
    return std::min(5000, static_cast<int>(std::lround(mib)) * 100 + 1000);
}

void MzPhotoListModel::ScheduleProgressQuery(const MzPhotoInfo &photo)
{
    const QString guid = photo.file_guid;
    // The reply that scheduled the query: a task closed and queued again meanwhile is not this one.
    const QString connection = photo.connection;
    QTimer::singleShot(ProgressQueryDelayMs(photo.file_size), this,
                       [this, guid, connection] { ImgAsyncCompressProgressHandle(guid, connection); });
}

void MzPhotoListModel::ImgAsyncCompressProgressHandle(const QString &guid, const QString &connection)
{
    MzPhotoInfo photo = m_compressThread->GetTaskByGuid(guid);
    if (photo.isEmpty() || photo.connection != connection)
        return;
    SendTaskQuery(photo, MzPhotoStageCompress, "ImgAsyncCompressProgressHandle");
}

void MzPhotoListModel::ImgAsyncDownloadHandle(const QString &guid)
{
    MzPhotoInfo photo = m_compressThread->GetTaskByGuid(guid);
    if (photo.isEmpty())
        return;
    SendTaskQuery(photo, MzPhotoStageDownload, "ImgAsyncDownloadHandle");
}

// The progress query and the download name the device task; without one, or in another stage,
// the task is gone on the device's side.
void MzPhotoListModel::SendTaskQuery(MzPhotoInfo photo, int stage, const char *operation)
{
    if (photo.taskid.isEmpty() || photo.stage != stage) {
        writeLog(QStringLiteral("%1 task not exists taskid=%2 guid=%3 filename=%4")
                     .arg(QLatin1String(operation), QString::fromUtf8(MzDeviceReply::logText(photo.taskid)),
                          photo.file_guid, photo.file_name),
                 LOG_DEBUG);
        CloseTaskHandle(photo, MzErrorTaskNotExists, QString(), true);
        return;
    }
    // The device's task id is a value from outside: encoded, it can add nothing to the query.
    const QString url = NetworkModel::BuildUrl(stage, photo.serverip, photo.serverport, true) +
                        QStringLiteral("?taskId=") + QString::fromLatin1(QUrl::toPercentEncoding(photo.taskid));
    photo.status = MzPhotoStatusCompressing;
    photo.stage = stage;
    // Each request brings a new connection, which replaces the former one in the task. A delayed
    // query still holding the old connection then no longer matches and is dropped.
    photo.connection = m_networkModel->Send(stage, QByteArray(), url, QString());
    // A result larger than its source is never kept: the download stops as soon as it passes it.
    if (stage == MzPhotoStageDownload) {
        if (NetworkHttp *download = m_networkModel->GetRequest(MzPhotoStageDownload))
            download->LimitReply(photo.connection,
                                 photo.file_size > 0 ? photo.file_size : QFileInfo(photo.full_path).size());
    }
    // Stored last, with stage and connection together; until then a reply to this request could
    // not be matched to its task.
    m_compressThread->UpdateTask(photo);
}

// The result, and for a cover the source, are decoded whole on a worker; the task goes on when both
// are known (and is left alone if it ended meanwhile).
void MzPhotoListModel::CheckDownloadedPicture(const QString &connection, const QByteArray &data)
{
    const MzPhotoInfo photo = m_compressThread->GetTaskByConnection(connection);
    if (photo.isEmpty() || data.isEmpty()) {
        // Passed on with an empty check, so that the finish handler closes a failed download in
        // one place.
        ImgAsyncCompressFinishHandle(connection, data, MzPhotoResultCheck());
        return;
    }
    auto *watcher = new QFutureWatcher<MzPhotoResultCheck>(this);
    // Written by the worker and read by the handler once the future has finished. That order is
    // what makes the shared bytes usable without a lock.
    const auto coverBytes = std::make_shared<QByteArray>();
    // Connected before the future is set, so that a check which ends quickly cannot finish
    // unnoticed.
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, connection, data, coverBytes] {
        const MzPhotoResultCheck check = watcher->result();
        watcher->deleteLater();
        ImgAsyncCompressFinishHandle(connection, data, check, *coverBytes);
    });
    watcher->setFuture(QtConcurrent::run(&m_pictureCheckPool, [photo, data, coverBytes] {
        const MzPhotoResultCheck check = MzPhotoResultCheck::of(photo, data);
        // What the camera wrote goes with a result that is to take the photo's place.
        if (photo.cover == 1 && check.whole && check.sourceWhole) {
            // The metadata goes into a copy, since carry changes the bytes it is given and the
            // plain result is still needed if the source is kept. When carry fails, coverBytes
            // stays empty and the finish handler does not replace the source.
            QByteArray bytes = data;
            QString reason;
            if (MzPhotoMetadata::carry(photo.full_path, bytes, &reason))
                *coverBytes = bytes;
            else
                writeLog(QStringLiteral("CheckDownloadedPicture metadata not kept fullpath=%1 %2")
                             .arg(photo.full_path, reason),
                         LOG_DEBUG);
        }
        return check;
    }));
}

// Turns a checked download into the user's file and ends the task. The task stays in the
// dispatcher until the file is in place, so each failure on the way can still close it through
// CloseTaskHandle.
void MzPhotoListModel::ImgAsyncCompressFinishHandle(const QString &connection, const QByteArray &data,
                                                    const MzPhotoResultCheck &check, const QByteArray &coverBytes)
{
    MzPhotoInfo photo = m_compressThread->GetTaskByConnection(connection);
    if (photo.isEmpty())
        return;
    if (data.isEmpty()) {
        writeLog(QStringLiteral("ImgAsyncCompressFinishHandle download image failed connection=%1 fullpath=%2")
                     .arg(connection, photo.full_path),
                 LOG_DEBUG);
        CloseTaskHandle(photo, MzErrorDownloadImageFailed, QString(), true);
        return;
    }
    // These success values sit in a local copy. A failure further down closes the dispatcher's
    // stored task instead, so none of them reach a failed row.
    photo.status = MzPhotoStatusSuccess;
    photo.progress = 100;
    photo.endtime = CurrentTimeUs();
    photo.compresstime = MzPhotoInfo::secondsBetween(photo.starttime, photo.endtime);
    photo.code = 0;
    photo.message.clear();
    photo.outfilesize = data.size();
    photo.stage = MzPhotoStageNone;
    // Refuses a result larger than its source: 1000 bytes in and 1001 out is below 1, while equal
    // sizes give exactly 1.0 and pass. With an unknown source size the test is skipped.
    if (photo.file_size > 0 && photo.outfilesize > 0 && double(photo.file_size) / photo.outfilesize < 1.0) {
        writeLog(QStringLiteral("ImgAsyncCompressFinishHandle ratio less than 1.00 fullpath=%1 filesize=%2 "
                                "outfilesize=%3")
                     .arg(photo.full_path)
                     .arg(photo.file_size)
                     .arg(photo.outfilesize),
                 LOG_DEBUG);
        CloseTaskHandle(photo, MzErrorMultipleLessOne, QString(), true);
        return;
    }
    // An error page, a picture cut short, of another type or of another size never becomes the
    // user's photo.
    if (!check.whole) {
        writeLog(QStringLiteral("ImgAsyncCompressFinishHandle download image failed connection=%1 fullpath=%2 %3")
                     .arg(connection, photo.full_path, check.reason),
                 LOG_DEBUG);
        CloseTaskHandle(photo, MzErrorDownloadImageFailed, QString(), true);
        return;
    }
    QString outPath = photo.outpath;
    // An output folder removed while the photo compressed is made again.
    if (QFileInfo(outPath).isAbsolute())
        CheckPath(QFileInfo(outPath).path());
    // The name was free when the photo was queued but may be taken by now; a link to nowhere is
    // tested separately because exists follows it and reports false.
    if (QFileInfo::exists(outPath) || QFileInfo(outPath).isSymLink())
        outPath = MzUtil::getOutputFilePath(QFileInfo(outPath).path(), photo.full_path, QFileInfo(outPath).suffix());
    // A source that does not decode whole is not replaced by a re-encode of what is left of it.
    if (photo.cover == 1 && !check.sourceWhole)
        writeLog(QStringLiteral("ImgAsyncCompressFinishHandle source kept fullpath=%1 %2")
                     .arg(photo.full_path, check.reason),
                 LOG_DEBUG);
    // Any condition that fails, here or below, only gives up the replacement: the result is still
    // saved under its own path and the photo ends as a success. A store is required because
    // covering writes the end row first.
    bool cover = photo.cover == 1 && check.sourceWhole && QFileInfo::exists(photo.full_path) && m_sqlOperate;
    // Only a result of what the source is now takes its place, and only with what the camera wrote.
    if (cover && !photo.sourceStamp.matches(photo.full_path)) {
        writeLog(QStringLiteral("ImgAsyncCompressFinishHandle source changed since its upload fullpath=%1")
                     .arg(photo.full_path),
                 LOG_DEBUG);
        cover = false;
    }
    if (cover && coverBytes.isEmpty())
        cover = false;
    const QByteArray &bytes = cover ? coverBytes : data;
    const MzPhotoResultFile::Outcome saved =
        QFileInfo(outPath).isAbsolute() ? MzPhotoResultFile::save(bytes, outPath, photo.file_guid)
                                        : MzPhotoResultFile::Outcome();
    if (!saved.saved) {
        CloseTaskHandle(photo, MzErrorSaveToDiskFailed, QString(), true);
        writeLog(QStringLiteral("ImgAsyncCompressFinishHandle save to disk failed %1 %2").arg(photo.full_path, outPath),
                 LOG_DEBUG);
        return;
    }
    photo.outpath = saved.path;
    // Set again, because the bytes that carry the metadata can differ in size from the download.
    photo.outfilesize = bytes.size();
    // Cleared before cover stores the end row, so that the stored row names no device task.
    photo.taskid.clear();
    photo.connection.clear();
    if (cover) {
        // The end row is stored, and read back, before the result takes the source's place.
        const MzPhotoResultFile::Outcome covered =
            MzPhotoResultFile::cover(m_sqlOperate, tableName(), photo, saved.path);
        photo.outpath = covered.path;
        writeLog(QString::fromLatin1(covered.covered ? "ImgAsyncCompressFinishHandle cover file success %1 %2"
                                                     : "ImgAsyncCompressFinishHandle cover file failed %1 %2")
                     .arg(photo.full_path, photo.outpath),
                 LOG_DEBUG);
    } else if (photo.cover == 1) {
        writeLog(
            QStringLiteral("ImgAsyncCompressFinishHandle cover file failed %1 %2").arg(photo.full_path, saved.path),
            LOG_DEBUG);
    } else {
        writeLog(QStringLiteral("ImgAsyncCompressFinishHandle success %1 %2").arg(photo.full_path, saved.path),
                 LOG_DEBUG);
    }
    // The thumbnail worker may have set the thumbnail while the result was written.
    MzPhotoCompressThread::CarryThumb(photo, m_compressThread->TakeTask(photo.file_guid));
    KeepEnded(photo);
    emit CompressStatusChanged(photo);
}

void MzPhotoListModel::OnRequstFailed(int type, QString connection, QByteArray data)
{
    if (type != MzPhotoStageUpload && type != MzPhotoStageCompress && type != MzPhotoStageDownload)
        return;
    const MzPhotoInfo photo = m_compressThread->GetTaskByConnection(connection);
    if (photo.isEmpty())
        return;
    // A failed download carries its error code as text in data, so 404 as text becomes code 404.
    // Failed uploads and progress queries share one code.
    int code = type == MzPhotoStageDownload ? QString::fromLatin1(data).toInt() : MzErrorCompressRequestFailed;
    // A result that came (or was announced) larger than its source.
    if (type == MzPhotoStageDownload && data == NetworkHttp::ReplyTooLarge)
        code = MzErrorMultipleLessOne;
    CloseTaskHandle(photo, code, QString(), true);
}

void MzPhotoListModel::OnRequstTimeout(int type, QString connection, QByteArray)
{
    if (type == 0)
        return;
    // The lookup may find nothing, when the task has ended already; CloseTaskHandle ignores the
    // empty photo it then gets.
    CloseTaskHandle(m_compressThread->GetTaskByConnection(connection), MzErrorRequestTimeout, QString(), true);
}

// An empty address means every device: all compressing tasks that have a device and a request are
// closed. The tasks are collected first and closed afterwards, as closing takes them out of the
// dispatcher.
void MzPhotoListModel::CloseRunningTasksOnDevice(const QString &ip, int code)
{
    QList<MzPhotoInfo> running;
    if (ip.isEmpty()) {
        for (const MzPhotoInfo &task : m_compressThread->GetTasks(MzPhotoStatusCompressing, 0))
            if (!task.serverip.isEmpty() && !task.connection.isEmpty())
                running.append(task);
    } else {
        running = m_compressThread->GetRunningTasksOnDevice(ip);
    }
    for (const MzPhotoInfo &task : qAsConst(running))
        CloseTaskHandle(task, code, QString(), true);
}

void MzPhotoListModel::OnDeviceConnectFail(QString ip)
{
    CloseRunningTasksOnDevice(ip, MzErrorDeviceDisconnect);
}

void MzPhotoListModel::OnDeviceRemoved(QStringList ips)
{
    // Empty addresses are skipped here, since CloseRunningTasksOnDevice would read one as all
    // devices and close everything.
    for (const QString &ip : qAsConst(ips))
        if (!ip.isEmpty())
            CloseRunningTasksOnDevice(ip, MzErrorDeviceRemove);
}

// ---- shown progress

int MzPhotoListModel::CalcProgress(const MzPhotoInfo &photo)
{
    switch (photo.status) {
    case MzPhotoStatusSuccess:
    case MzPhotoStatusFailed:
        return 100;
    case MzPhotoStatusCompressing:
        break;
    default:
        return 0;
    }
    // The shown value is an estimate that grows by a step and stops at a ceiling until the stage
    // moves on. A 4 MiB photo goes 10, 20 and so on to 50 during the upload, then up to 90; above
    // 10 MiB the step is 5 and the last ceiling 95. Only an ended photo shows 100.
    const int step = mebibytes(photo.file_size) > 10.0 ? 5 : 10;
    const int ceiling = photo.stage == MzPhotoStageUpload ? 50 : 100 - step;
    return std::min(photo.progress + step, ceiling);
}

// Least time between two progress steps, so that large photos advance more slowly: up to 10 MiB
// 100 ms, while 34 MiB rounds to 3 tens and gives 300 ms.
int MzPhotoListModel::ProgressStepMs(qint64 fileSize)
{
    const double mib = mebibytes(fileSize);
    return mib > 10.0 ? static_cast<int>(std::lround(mib / 10.0)) * 100 : 100;
}

// Has two duties: while tasks exist it advances the shown progress and saves ended rows now and
// then; with none left it writes what is pending and stops itself.
void MzPhotoListModel::OnCompressTimerTimeout()
{
    const QDateTime now = QDateTime::currentDateTime();
    // Rows the store refused are tried again after a pause, not at every tick.
    const bool maySave = !m_saveFailedTime.isValid() || m_saveFailedTime.msecsTo(now) >= m_options.saveRetryMs;
    if (m_compressThread->GetTasks(-1, 0).isEmpty()) {
        if (!maySave)
            return;
        const int saved = SaveDatabase(true);
        writeLog(QStringLiteral("OnCompressTimerTimeout no task need deal savedb count=%1").arg(saved), LOG_DEBUG);
        // The timer runs on while ended rows wait for a store that can write them.
        if (!m_pendingMap.isEmpty())
            return;
        m_compressTimer->stop();
        writeLog(QStringLiteral("OnCompressTimerTimeout no task need deal stop compress timer time=%1").arg(nowText()),
                 LOG_DEBUG);
        return;
    }
    for (MzPhotoInfo task : m_compressThread->GetTasks(MzPhotoStatusCompressing, 0)) {
        if (task.module != MzPhotoModulePhotoPage)
            continue;
        // A task without a valid time advances at once; the others wait until their own step time
        // has passed, whatever the timer's interval.
        if (task.lastProgressTime.isValid() && task.lastProgressTime.msecsTo(now) <= ProgressStepMs(task.file_size))
            continue;
        task.lastProgressTime = now;
        task.progress = CalcProgress(task);
        MzPhotoCompressThread::CarryThumb(task, m_compressThread->UpdateTask(task));
        emit CompressStatusChanged(task);
    }
    if (!m_pendingMap.isEmpty() && maySave &&
        (m_saveTime.msecsTo(now) >= m_options.saveIntervalMs || m_pendingMap.size() > m_options.pendingSaveLimit)) {
        // The interval starts again even if the store refuses the rows. The next try then needs
        // the retry pause to be over as well.
        m_saveTime = now;
        const int saved = SaveDatabase(true);
        writeLog(QStringLiteral("OnCompressTimerTimeout dispatch task save datebase count=%1").arg(saved), LOG_DEBUG);
    }
}

// ---- thumbnails

void MzPhotoListModel::OnThumbGenerated(MzPhotoInfo info)
{
    // Copies taken before the thumbnail was made (an ended task, the cached rows) take it up, so that
    // the next page shows it instead of queuing the photo again.
    const auto pending = m_pendingMap.find(info.file_guid);
    if (pending != m_pendingMap.end())
        MzPhotoCompressThread::CarryThumb(pending.value(), info);
    for (MzPhotoInfo &photo : m_photoList)
        if (photo.file_guid == info.file_guid)
            MzPhotoCompressThread::CarryThumb(photo, info);
}

// The path follows from the guid alone, so a thumbnail can be found and deleted without its row.
// Each call also makes sure that the folder exists.
QString MzPhotoListModel::GetThumbPath(const QString &guid)
{
    const QString folder = QDir::cleanPath(platform::applicationDir() + QStringLiteral("/MzPhotoThumb"));
    if (!QDir().mkpath(folder))
        writeLog(QStringLiteral("MzPhotoListModel::GetThumbPath mkpath failed %1").arg(folder), LOG_DEBUG);
    return QStringLiteral("%1%2.%3").arg(MzUtil::appendSlash(folder), guid, QStringLiteral("jpg"));
}

// Paints the picture over a plain colour. The thumbnails are saved as JPEG, which has no
// transparency, so transparent parts need a defined background.
QImage MzPhotoListModel::PixmapOnColor(const QImage &image, const QColor &color)
{
    QImage canvas(image.size(), QImage::Format_RGB32);
    canvas.fill(color);
    QPainter painter(&canvas);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.drawImage(0, 0, image);
    painter.end();
    return canvas;
}

// Every thumbnail is exactly 200 by 120; the aspect ratio is given up, so a tall picture appears
// squeezed.
QImage MzPhotoListModel::MakeThumb(const QImage &source)
{
    const QImage scaled = source.scaled(kThumbWidth, kThumbHeight, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    return PixmapOnColor(scaled, QColor(198, 218, 255));
}

// Makes page the one the worker serves. Without keepThumbs its photos also enter the delete queue,
// which marks thumbnails the worker removes once their photo leaves the page; with keepThumbs the
// files stay.
void MzPhotoListModel::StartGenerateThumbs(const QList<MzPhotoInfo> &page, bool keepThumbs)
{
    QMutexLocker lock(&m_thumbMutex);
    QSet<QString> inBuild;
    QSet<QString> inDelete;
    for (const MzPhotoInfo &p : qAsConst(m_thumbBuildList))
        inBuild.insert(p.file_guid);
    for (const MzPhotoInfo &p : qAsConst(m_thumbDeleteList))
        inDelete.insert(p.file_guid);
    m_pageGuids.clear();
    for (const MzPhotoInfo &photo : page) {
        m_pageGuids.insert(photo.file_guid);
        if (!photo.thumb_path.isEmpty() && QFileInfo::exists(GetThumbPath(photo.file_guid)))
            continue;
        if (keepThumbs) {
            m_thumbBuildList.append(photo);
            continue;
        }
        if (!inBuild.contains(photo.file_guid))
            m_thumbBuildList.append(photo);
        if (!inDelete.contains(photo.file_guid))
            m_thumbDeleteList.append(photo);
    }
    // Work for pages already left is dropped, so quick paging builds thumbnails just for the
    // latest page.
    m_thumbBuildList.erase(std::remove_if(m_thumbBuildList.begin(), m_thumbBuildList.end(),
                                          [this](const MzPhotoInfo &p) { return !m_pageGuids.contains(p.file_guid); }),
                           m_thumbBuildList.end());
    if (m_thumbBuildList.isEmpty() && m_thumbDeleteList.isEmpty()) {
        m_pageGuids.clear();
        return;
    }
    // At most one worker runs. It clears m_thumbRunning under this mutex after finding no work, so
    // a request either reaches the running worker through the queues or starts a new one.
    if (m_thumbRunning || m_thumbStop)
        return;
    m_thumbRunning = true;
    lock.unlock();
    m_thumbWatcher.setFuture(QtConcurrent::run([this] { GenerateThumbs(); }));
}

// The thumbnail worker, off the model's thread. Each round it first deletes thumbnails that left
// the page and otherwise builds a single one. The queues are read anew every round, so a page
// change takes effect after one picture at most.
void MzPhotoListModel::GenerateThumbs()
{
    {
        QMutexLocker lock(&m_thumbMutex);
        writeLog(QStringLiteral("GenerateThumbs l_buildCount=%1 l_deleteCount=%2")
                     .arg(m_thumbBuildList.size())
                     .arg(m_thumbDeleteList.size()),
                 LOG_DEBUG);
    }
    QList<MzPhotoFileInfo> built;
    // Finished thumbnails are gathered and written to the table together when the work runs out or
    // a stop is asked, not one by one.
    auto storeBuilt = [this, &built] {
        if (m_sqlOperate && !built.isEmpty())
            m_sqlOperate->MzPhotoTableUpdateThumbCmd(tableName(), built);
        built.clear();
    };
    for (;;) {
        QList<MzPhotoInfo> leaving;
        MzPhotoInfo next;
        {
            QMutexLocker lock(&m_thumbMutex);
            for (const MzPhotoInfo &p : qAsConst(m_thumbDeleteList))
                if (!m_pageGuids.contains(p.file_guid))
                    leaving.append(p);
            if (!m_thumbBuildList.isEmpty())
                next = m_thumbBuildList.first();
            if (m_thumbStop || (leaving.isEmpty() && next.isEmpty())) {
                // Nothing more to do until the page changes; the next page request starts a worker.
                lock.unlock();
                // The table is written without the mutex, so a page request need not wait for it.
                // The queues may have changed meanwhile, hence the second look at them below.
                storeBuilt();
                lock.relock();
                if (m_thumbStop ||
                    (m_thumbBuildList.isEmpty() &&
                     std::all_of(m_thumbDeleteList.begin(), m_thumbDeleteList.end(),
                                 [this](const MzPhotoInfo &p) { return m_pageGuids.contains(p.file_guid); }))) {
                    m_pageGuids.clear();
                    // Cleared under the same lock as the check before it. Released in between, a
                    // request could queue work, see a running worker and be left waiting with
                    // none.
                    m_thumbRunning = false;
                    return;
                }
                continue;
            }
            if (leaving.isEmpty()) {
                // Noted in the same locked section that picks the photo, so RemovePhotos can mark
                // a removal from this moment until the build ends.
                m_thumbBuilding = next.file_guid;
                m_thumbBuildingRemoved = false;
            }
        }
        if (!leaving.isEmpty()) {
            QStringList guids;
            for (const MzPhotoInfo &p : qAsConst(leaving))
                guids.append(p.file_guid);
            RemoveThumbFiles(guids);
            const QSet<QString> gone(guids.begin(), guids.end());
            QMutexLocker lock(&m_thumbMutex);
            auto drop = [&gone](const MzPhotoInfo &p) { return gone.contains(p.file_guid); };
            m_thumbDeleteList.erase(std::remove_if(m_thumbDeleteList.begin(), m_thumbDeleteList.end(), drop),
                                    m_thumbDeleteList.end());
            m_thumbBuildList.erase(std::remove_if(m_thumbBuildList.begin(), m_thumbBuildList.end(), drop),
                                   m_thumbBuildList.end());
            continue;
        }
        const QString thumbPath = GetThumbPath(next.file_guid);
        if (next.thumb_path.isEmpty() || !QFileInfo::exists(thumbPath)) {
            // Read at the thumbnail's size; a picture over the bound gets no thumbnail and no size.
            MzPictureCheck::Result read;
            const QImage picture = MzPictureCheck::thumbnail(next.full_path, QSize(kThumbWidth, kThumbHeight), &read);
            if (picture.isNull())
                writeLog(
                    QStringLiteral("GenerateThumbs unreadable fullpath=%1 reason=%2").arg(next.full_path, read.reason),
                    LOG_DEBUG);
            // An unreadable picture is recorded with a size of 0 by 0 and leaves no file.
            next.width = picture.isNull() ? 0 : read.size.width();
            next.height = picture.isNull() ? 0 : read.size.height();
            next.thumb_path = thumbPath;
            if (!picture.isNull())
                MakeThumb(picture).save(thumbPath, "JPG");
            bool removed = false;
            {
                QMutexLocker lock(&m_thumbMutex);
                removed = m_thumbBuildingRemoved;
            }
            if (removed) {
                // The photo was removed while its thumbnail was made: the file must not outlive it.
                RemoveFile(thumbPath, kFileRetries);
            } else {
                // The result has to reach three places: the row through built, a live task through
                // SetTaskThumb, and the pending and cached copies through the signal.
                built.append(next.toFileInfo());
                m_compressThread->SetTaskThumb(next.file_guid, next.thumb_path, next.width, next.height);
                emit GenerateThumbFinished(next);
            }
        }
        QMutexLocker lock(&m_thumbMutex);
        m_thumbBuilding.clear();
        // Looked up by guid, as the queue may have been changed while the picture was read and its
        // first entry need not be this photo any more.
        for (int i = m_thumbBuildList.size() - 1; i >= 0; --i) {
            if (m_thumbBuildList.at(i).file_guid == next.file_guid) {
                m_thumbBuildList.removeAt(i);
                break;
            }
        }
    }
}

// ---- files and time

QString MzPhotoListModel::CheckPath(const QString &path)
{
    // Returns the trimmed folder with a closing separator, creating it when missing: " /out "
    // gives "/out/". An empty result means that no folder was named or that it could not be made.
    QString folder = path.trimmed();
    if (folder.isEmpty())
        return QString();
    if (!folder.endsWith(QLatin1Char('\\')) && !folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    if (!QDir(folder).exists() && !QDir().mkpath(folder)) {
        writeLog(QStringLiteral("MzPhotoListModel::CheckPath mkpath failed %1").arg(folder), LOG_DEBUG);
        return QString();
    }
    return folder;
}

QString MzPhotoListModel::ToNativeDir(const QString &path)
{
    // cleanPath resolves dots and drops the closing slash, so the separator is added back for
    // appending a file name. A root folder keeps its slash, which the check below allows for.
    QString native = QDir::toNativeSeparators(QDir::cleanPath(path));
    if (!native.endsWith(QDir::separator()))
        native += QDir::separator();
    return native;
}

// True means that nothing is left at path, including when nothing was there to begin with. The
// link test is needed because exists reports false for a link whose target is gone. The attempts
// follow each other without a pause.
bool MzPhotoListModel::RemoveFile(const QString &path, int retries)
{
    for (int attempt = 0; attempt <= retries; ++attempt) {
        if (!QFileInfo::exists(path) && !QFileInfo(path).isSymLink())
            return true;
        if (QFile::remove(path))
            return true;
    }
    return false;
}

// QFile::rename does not overwrite, so an existing target makes every attempt fail.
bool MzPhotoListModel::RenameFile(const QString &from, const QString &to, int retries)
{
    for (int attempt = 0; attempt <= retries; ++attempt)
        if (QFile::rename(from, to))
            return true;
    return false;
}

// Microseconds since the epoch by the system clock, the unit of starttime and endtime. It follows
// changes to the computer's clock, so differences are wall time and not a strict measure.
qint64 MzPhotoListModel::CurrentTimeUs()
{
    using namespace std::chrono;
    return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

} // namespace dq
