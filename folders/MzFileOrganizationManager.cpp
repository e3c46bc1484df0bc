/*
 * Turns new pictures and videos in watched folders into automatic compression work and counts the
 * results by folder and by day. A worker thread repeats a cycle: it looks through the organizing
 * folders for files that no record names, hands them over as far as slots are free, and now and
 * then recounts totals and statistics. Videos go to the engine as tasks, images by queued signal
 * to this object's own thread. m_mutex guards the folder list, the day statistics and the
 * hand-over flag. Stopping, removing or changing a folder first waits for a running hand-over,
 * then touches tasks and records.
 */
#include "MzFileOrganizationManager.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QHash>
#include <QMap>
#include <QThread>
#include <QVariant>

#include <algorithm>
#include <future>
#include <memory>

#include "MzFileFingerprint.h"
#include "MzLogger.h"
#include "MzMetaTypes.h"
#include "MzPhotoListModel.h"
#include "MzSqlOperate.h"
#include "MzUtil.h"
#include "MzVideoCompressManger.h"
#include "ThreadPool.h"

namespace {

// Shared by the start time of new records and the cutoff of the reboot clean-up, so that the two
// stay comparable.
const char *const kTimeFormat = "yyyy-MM-dd hh:mm:ss";

QByteArray utf8(const QString &text)
{
    return text.toUtf8();
}

// Counts in units of 1024 * 1024: 1572864 bytes give 1.5. A negative difference stays negative, so
// a caller that wants no loss has to clamp it.
float toMB(double bytes)
{
    return static_cast<float>(bytes / 1024.0 / 1024.0);
}

// One folder's entries: files first, then sub-folders, each by name; no links, nothing hidden.
QFileInfoList listFolder(const QString &dir)
{
    // Leaving links out keeps the recursive walks built on this list from running in circles
    // through a link to a parent folder.
    return QDir(dir).entryInfoList(QDir::Dirs | QDir::Files | QDir::NoSymLinks | QDir::NoDotAndDotDot,
                                   QDir::Name | QDir::DirsLast);
}

// What a folder's settings make of one video's task: its output format, encoder, mode, replacing
// and output name; a planned name is kept while its folder and format stay.
void applyFolderSettings(MzVideoCompressTaskInfo &task, const MzAutoOrganziationCmpParamInfo &settings,
                         QSet<QString> &planned)
{
    const QString format = QFileInfo(task.filePath).suffix();
    // mpeg and mpg become mp4 even when the setting does not ask for it: clip.mpg gives mp4, while
    // clip.mkv stays mkv unless videoMp4Format is set.
    const QString ext = settings.videoMp4Format || format == QLatin1String("mpeg") || format == QLatin1String("mpg")
                            ? QStringLiteral("mp4")
                            : format;
    // Each file gets its own parameter block: the H.264 fallback of one never reaches the next.
    task.params.videotype = settings.videoEncodeType;
    // The test looks at the output format, not the source: an avi kept as avi falls back to 0, but
    // an avi turned into mp4 keeps 1.
    if (task.params.videotype == 1 &&
        (ext == QLatin1String("wmv") || ext == QLatin1String("flv") || ext == QLatin1String("avi")))
        task.params.videotype = 0;
    task.compressModel = settings.compressMode;
    task.outputFormat = ext;
    task.replaceOriginal = settings.isCover;
    // Replacing wins over an output folder that is still set; without either, the result is placed
    // next to its source.
    const bool toOutputFolder = !settings.isCover && !settings.outputPath.isEmpty();
    const QString outDir = toOutputFolder ? settings.outputPath : QFileInfo(task.filePath).absolutePath();
    if (toOutputFolder)
        MzUtil::createDirIfNotExist(outDir);
    // An existing name survives only if both folder and suffix still fit, so repeated calls with
    // unchanged settings do not rename the output. cleanPath on both sides keeps a mere difference
    // in slashes from counting as another folder.
    const QFileInfo current(task.outPath);
    if (task.outPath.isEmpty() || QDir::cleanPath(current.absolutePath()) != QDir::cleanPath(outDir) ||
        current.suffix() != ext)
        task.outPath = MzUtil::getOutputFilePath(outDir, task.filePath, ext, {},
                                                 [&planned](const QString &path) { return planned.contains(path); });
    // Planned names do not exist on disk yet. Without this set, a.avi and a.mpg, both bound for
    // mp4 in one folder, could be given the same output in one batch. Kept names are entered as
    // well.
    planned.insert(task.outPath);
}

// The photo engine's form of a folder's settings.
dq::MzPhotoInfo photoTemplate(const MzAutoOrganziationCmpParamInfo &settings)
{
    dq::MzPhotoInfo params;
    params.module = MzPhotoModuleWatchedFolder;
    params.cover = settings.isCover ? 1 : 0;
    params.simplemode = settings.compressMode;
    // As for videos, replacing takes precedence, so a configured output folder is not passed on.
    params.outpath = settings.isCover ? QString() : settings.outputPath;
    params.outsuffix = settings.imgJPGFormat ? QStringLiteral("jpg") : QString();
    return params;
}

// A plain prefix test, so the excluded folders must end in a slash, as those from nestedFolders
// do: "/v/a" would also shut out "/v/ab/x.mp4". An empty list excludes nothing.
bool underNone(const QString &path, const QStringList &excludedDirs)
{
    for (const QString &excluded : excludedDirs) {
        if (path.startsWith(excluded))
            return false;
    }
    return true;
}

// Whether a folder can be looked into now. One that is missing, unreadable or empty (a drive or a
// share that is not mounted) says nothing about the files that records name in it.
bool folderVisible(const QString &path)
{
    const QFileInfo info(path);
    // For a directory, the execute right is the right to enter it; without it the files inside
    // could not be checked and would look missing.
    if (!info.isDir() || !info.isReadable() || !info.isExecutable())
        return false;
    // Hidden and system entries count too, so a folder holding nothing else is still visible.
    // hasNext stops at the first entry, which keeps the check cheap for large folders.
    return QDirIterator(path, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System).hasNext();
}

// A record's source still counts as present when the result replaced it under another name.
bool sourceStillThere(const QString &source, bool replaced, const QString &result)
{
    // If clip.avi was replaced by clip.mp4, the source path is gone but the record still stands
    // for an existing file. A result counts only when it took the source's place; a separate
    // output does not keep the record of a deleted source.
    if (QFileInfo::exists(source))
        return true;
    return replaced && !result.isEmpty() && QFileInfo::exists(result);
}

// Takes the counters in the same order as setCompressCounters and sig_auto_compressInfo, video
// before image. Neighbouring arguments share a type, so a swapped pair would compile and store
// wrong numbers.
QMap<QString, QVariant> counterColumns(int videoSuc, int videoFail, float videoSave, int imgSuc, int imgFail,
                                       float imgSave)
{
    return {{QStringLiteral("videoSucNum"), videoSuc},     {QStringLiteral("videoFailNum"), videoFail},
            {QStringLiteral("videoSaveSpace"), videoSave}, {QStringLiteral("imgSucNum"), imgSuc},
            {QStringLiteral("imgFailNum"), imgFail},       {QStringLiteral("imgSaveSpace"), imgSave}};
}

} // namespace

// The object belongs to the thread that asks first, and that thread needs a running event loop for
// the queued slots and calls. It is not deleted here, so its destructor does not run by itself at
// exit.
MzFileOrganizationManager *MzFileOrganizationManager::instance()
{
    static MzFileOrganizationManager *const manager = new MzFileOrganizationManager(Options());
    return manager;
}

MzFileOrganizationManager::MzFileOrganizationManager(const Options &options) : QObject(nullptr), m_options(options)
{
    // Must precede the queued connections: Qt can copy arguments into a queued call only if their
    // types are registered.
    registerFoundationMetaTypes();
    // Queued because the worker emits this signal while the slot has to run on the object's own
    // thread, next to the photo model.
    connect(this, &MzFileOrganizationManager::sig_startImgTasks, this, &MzFileOrganizationManager::startImgCompressWork,
            Qt::QueuedConnection);
    if (m_options.engine)
        bindEngine(m_options.engine);
    // Started last, since threadWork uses the options and connections set up above as soon as it
    // runs.
    if (m_options.runWorker)
        m_workThread = std::thread([this]() { threadWork(); });
}

MzFileOrganizationManager::~MzFileOrganizationManager()
{
    {
        std::lock_guard<std::mutex> lock(m_pauseMutex);
        // Set under m_pauseMutex so that the worker cannot miss the wake-up between testing the
        // flag and going to sleep. The flag also ends the waits in callOnOwnThread; otherwise join
        // could block this thread while the worker waits for this very thread to run its call.
        m_stop = true;
    }
    m_pause.notify_all();
    if (m_workThread.joinable())
        m_workThread.join();
    // Queued jobs hold a plain pointer to this object, so the members have to outlive the last of
    // them.
    waitForJobs();
}

// Returns at once when no job is pending. It must not be called from inside a job, which would
// then wait for its own end.
void MzFileOrganizationManager::waitForJobs()
{
    std::unique_lock<std::mutex> lock(m_jobMutex);
    m_jobsIdle.wait(lock, [this]() { return m_pendingJobs == 0; });
}

// The first model that is not null stays; later calls are ignored, which also keeps the signal
// from being connected twice. Other threads test the flag m_hasPhotoModel, and the calls they
// queue look at the pointer again on the object's thread.
void MzFileOrganizationManager::setPhotoListModel(dq::MzPhotoListModel *model)
{
    if (m_hasPhotoModel || !model)
        return;
    m_photoListModel = model;
    m_hasPhotoModel = true;
    connect(model, &dq::MzPhotoListModel::CompressStatusChanged, this,
            &MzFileOrganizationManager::onPhotoCompressStatusChanged, Qt::QueuedConnection);
}

// Returns the bound engine, or binds the singleton on first use. A call from another thread waits
// for the object's own thread, so it must not hold m_mutex. Once an engine is bound, the call
// returns without waiting.
MzVideoCompressManger *MzFileOrganizationManager::engine()
{
    if (MzVideoCompressManger *bound = m_engine.load())
        return bound;
    // The singleton is made on this thread, where its queued slots run.
    const auto bindSingleton = [this]() { bindEngine(MzVideoCompressManger::instance()); };
    if (QThread::currentThread() == thread())
        bindSingleton();
    else
        callOnOwnThread(bindSingleton);
    // Still null if the object was stopping and callOnOwnThread gave up before the binding ran.
    return m_engine.load();
}

void MzFileOrganizationManager::bindEngine(MzVideoCompressManger *videoEngine)
{
    // A second connection would count each finished video twice. The signal is connected before
    // m_engine is published, so no task can be handed over through it and finish unheard. An
    // engine given in the options is bound first and keeps the singleton out.
    std::call_once(m_engineBound, [this, videoEngine]() {
        connect(videoEngine, &MzVideoCompressManger::sig_vcAutoTaskFinish, this,
                &MzFileOrganizationManager::onVideoAutoTaskFinish, Qt::QueuedConnection);
        m_engine = videoEngine;
    });
}

// Runs fn on the object's thread and waits for it. False means the wait was given up because of a
// stop; fn may then still run later, so it must not refer to locals of its caller. The caller must
// not hold a lock which that thread may need, such as m_mutex.
bool MzFileOrganizationManager::callOnOwnThread(const std::function<void()> &fn)
{
    // A queued call to the current thread would wait for itself, so fn runs directly.
    if (QThread::currentThread() == thread()) {
        fn();
        return true;
    }
    // Shared with the queued call, which may set the promise after this function has returned on a
    // stop.
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> finished = done->get_future();
    QMetaObject::invokeMethod(
        this,
        [fn, done]() {
            fn();
            done->set_value();
        },
        Qt::QueuedConnection);
    // Waits in slices of 50 ms, so that a stop is noticed soon even if the other thread no longer
    // handles events.
    while (finished.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) {
        if (m_stop)
            return false;
    }
    return true;
}

// Has pending photo rows saved on the object's thread and returns the model's count; 0 without a
// model. The caller must not hold m_mutex, because slots on that thread take it.
int MzFileOrganizationManager::flushPhotoRows()
{
    if (!m_hasPhotoModel)
        return 0;
    // On the heap because the queued call may still write to it after the wait was given up.
    auto written = std::make_shared<int>(0);
    callOnOwnThread([this, written]() {
        if (m_photoListModel)
            *written = m_photoListModel->SaveDatabase(true);
    });
    return *written;
}

// Does not wait: the removal is queued even when called on the object's own thread. Jobs can
// therefore use it without being held up by that thread, but the rows are still there when it
// returns.
void MzFileOrganizationManager::removePhotosLater(const QStringList &guids)
{
    if (guids.isEmpty() || !m_hasPhotoModel)
        return;
    QMetaObject::invokeMethod(
        this,
        [this, guids]() {
            if (m_photoListModel)
                m_photoListModel->RemovePhotos(guids);
        },
        Qt::QueuedConnection);
}

void MzFileOrganizationManager::runJob(std::function<void()> job)
{
    {
        std::lock_guard<std::mutex> lock(m_jobMutex);
        // Raised before the job is queued, so waitForJobs cannot see zero while one still waits in
        // the pool.
        ++m_pendingJobs;
    }
    ThreadPool::instance()->enqueue([this, job = std::move(job)]() {
        job();
        // Taken after the job and kept through the notification: a waiting destructor cannot go on
        // and destroy the condition while it is being signalled. The count drops only if the job
        // returns, so a job must not let an exception out.
        std::lock_guard<std::mutex> lock(m_jobMutex);
        if (--m_pendingJobs == 0)
            m_jobsIdle.notify_all();
    });
}

void MzFileOrganizationManager::asyncScanDirWork(const QList<MzAutoOrgizationInfo> &list)
{
    runJob([this, list]() { scanDirWork(list); });
}

void MzFileOrganizationManager::asyncQueryFileOrganizationInfo(const QList<MzAutoOrgizationInfo> &list)
{
    runJob([this, list]() { queryFileOrganizationInfo(list); });
}

// Folders and their settings

void MzFileOrganizationManager::addFileOrganizationList(const QList<MzAutoOrgizationInfo> &list)
{
    {
        // The lock covers just the append, as the jobs below take m_mutex themselves. Duplicate
        // ids are not filtered, and folderById would find the first of them. The folders are not
        // written to the database here.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_dirInfoList.append(list);
    }
    asyncScanDirWork(list);
    asyncQueryFileOrganizationInfo(list);
    logPrint(LOG_DEBUG, "[MzFileOrganizationManager] addFileOrganizationList");
}

// Finds the other watched folders below this one; their files follow their own settings and are
// spared when the outer folder is stopped or removed. For "/v/", with "/v/a/" and "/va/" also
// watched, the result is "/v/a/" alone. The caller holds m_mutex and passes folder with its final
// slash, without which "/va/" would match too.
QStringList MzFileOrganizationManager::nestedFolders(const QString &folder, const QString &selfId) const
{
    QStringList nested;
    for (const MzAutoOrgizationInfo &info : m_dirInfoList) {
        const QString other = MzUtil::appendSlash(info.path);
        if (info.selfId != selfId && other != folder && other.startsWith(folder))
            nested.append(other);
    }
    return nested;
}

// The order matters. The folder leaves the list first, so no new hand-over can begin for it; a
// running one is waited for; then its tasks are deleted, then their records, and last the folder's
// own row. Cleaning records first would leave running tasks without them.
void MzFileOrganizationManager::removeOneFileOrganization(const QString &selfId, const QString &dirPath,
                                                          bool is_delSucData)
{
    const QString folder = MzUtil::appendSlash(dirPath);
    QStringList excluded;
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        // Backwards, so that removing an entry does not make the loop skip the next one.
        for (int i = m_dirInfoList.size() - 1; i >= 0; --i) {
            if (m_dirInfoList.at(i).selfId == selfId)
                m_dirInfoList.removeAt(i);
        }
        excluded = nestedFolders(folder, selfId);
        waitForHandOver(lock);
    }
    // Pending photo rows first, so that the clean-up sees every row of the folder.
    flushPhotoRows();
    const QStringList spared = engine()->deleteDirAutoTasks(folder, excluded);
    // With is_delSucData the filter is -1, the one queryFileOrganizationInfo uses to read finished
    // results, so these go as well. Tasks in spared keep their records because the engine lets
    // them finish.
    cleanUnfinishedRecords(folder, excluded, is_delSucData ? -1 : 0, spared);
    MzSqlOperate::instance()->batchDelAutoOrgizationItems({selfId});
    logPrint(LOG_DEBUG, "[MzFileOrganizationManager] removeOneFileOrganization %s, %s", utf8(selfId).constData(),
             utf8(folder).constData());
}

// Does not start compression itself: the worker sees the new status in its next cycle. An unknown
// id leaves started empty, so nothing is scanned, although the database is still told. dirPath
// serves the log only.
void MzFileOrganizationManager::startFileOrganization(const QString &selfId, const QString &dirPath,
                                                      const MzAutoOrganziationCmpParamInfo &paramInfo)
{
    QList<MzAutoOrgizationInfo> started;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (MzAutoOrgizationInfo *info = folderById(selfId)) {
            info->status = MzAutoOrgizationOrganizing;
            info->paramInfo = paramInfo;
            // Copied after the changes, so the jobs receive the new status and settings.
            started.append(*info);
        }
    }
    MzSqlOperate::instance()->changeAutoOrgizationItemStatus(selfId, MzAutoOrgizationOrganizing);
    MzSqlOperate::instance()->changeAutoOrgizationItemCompressParamInfo(selfId, paramInfo);
    asyncScanDirWork(started);
    asyncQueryFileOrganizationInfo(started);
    logPrint(LOG_DEBUG, "[MzFileOrganizationManager] startFileOrganization %s, %s", utf8(selfId).constData(),
             utf8(dirPath).constData());
}

void MzFileOrganizationManager::stopFileOrganization(const QString &selfId, const QString &dirPath)
{
    const QString folder = MzUtil::appendSlash(dirPath);
    QList<MzAutoOrgizationInfo> stopped;
    QStringList excluded;
    {
        // Status change and hand-over flag share m_mutex. A hand-over not yet begun will read the
        // stopped status and be refused; one already begun is waited for, so its tasks are in the
        // engine when deleteDirAutoTasks looks. Images still on their way are turned down in
        // startImgCompressWork.
        std::unique_lock<std::mutex> lock(m_mutex);
        if (MzAutoOrgizationInfo *info = folderById(selfId)) {
            info->status = MzAutoOrgizationStopped;
            stopped.append(*info);
        }
        excluded = nestedFolders(folder, selfId);
        waitForHandOver(lock);
    }
    if (m_hasPhotoModel) {
        const int flushed = flushPhotoRows();
        logPrint(LOG_DEBUG, "[MzFileOrganizationManager] stopFileOrganization photos savedb count=%d", flushed);
    }
    // Tasks first: one that has claimed its result is left to finish, and so is its record.
    const QStringList spared = engine()->deleteDirAutoTasks(folder, excluded);
    cleanUnfinishedRecords(folder, excluded, 0, spared);
    MzSqlOperate::instance()->changeAutoOrgizationItemStatus(selfId, MzAutoOrgizationStopped);
    asyncQueryFileOrganizationInfo(stopped);
    asyncScanDirWork(stopped);
    logPrint(LOG_DEBUG, "[MzFileOrganizationManager] stopFileOrganization %s, %s", utf8(selfId).constData(),
             utf8(folder).constData());
}

// The folder's path is taken from the list, not from the caller, whose path argument is ignored.
// For an unknown id the settings are still sent to the database, but no queued work is changed.
void MzFileOrganizationManager::updateCompressParamInfo(const QString &selfId, const QString &,
                                                        const MzAutoOrganziationCmpParamInfo &paramInfo)
{
    QString folder;
    QStringList excluded;
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (MzAutoOrgizationInfo *info = folderById(selfId)) {
            info->paramInfo = paramInfo;
            folder = MzUtil::appendSlash(info->path);
            excluded = nestedFolders(folder, selfId);
        }
        // A hand-over begun before the change still uses the old settings. After this wait its
        // video tasks are in the engine's list and are adjusted below; later hand-overs read the
        // new settings.
        waitForHandOver(lock);
    }
    MzSqlOperate::instance()->changeAutoOrgizationItemCompressParamInfo(selfId, paramInfo);
    if (folder.isEmpty())
        return;
    // The folder's work that has not started yet goes by the new settings.
    QSet<QString> planned;
    QList<MzVideoCompressTaskInfo> wanted;
    // Works on copies. applyFolderSettings rewrites them, and the engine takes the changes over in
    // changeAutoTaskSettings. planned spans the whole loop, so two tasks do not end up with one
    // output name.
    for (MzVideoCompressTaskInfo task : engine()->getTaskList(1)) {
        if (!MzVideoCompressManger::isTaskInDir(task.filePath, folder, excluded))
            continue;
        applyFolderSettings(task, paramInfo, planned);
        wanted.append(task);
    }
    const int videos = wanted.isEmpty() ? 0 : engine()->changeAutoTaskSettings(wanted);
    const int photos =
        m_photoListModel ? m_photoListModel->ChangeQueuedPhotos(folder, excluded, photoTemplate(paramInfo)) : 0;
    logPrint(LOG_DEBUG, "[MzFileOrganizationManager] updateCompressParamInfo %s, queued videos %d, photos %d",
             utf8(folder).constData(), videos, photos);
}

void MzFileOrganizationManager::stopAllFileOrganization()
{
    QList<MzAutoOrgizationInfo> folders;
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        for (MzAutoOrgizationInfo &info : m_dirInfoList)
            info.status = MzAutoOrgizationStopped;
        // A copy, so that the counters are stored without holding the lock. Just the counters go
        // to the database; the stopped status set here stays in memory.
        folders = m_dirInfoList;
        // The quit goes on to delete the engine's tasks: none may be handed over after that.
        waitForHandOver(lock);
    }
    for (const MzAutoOrgizationInfo &info : folders)
        storeCounters(info);
}

// The pointer leads into m_dirInfoList: the caller must hold m_mutex, and must not use it after
// releasing the lock or waiting, when the list may have changed. Null for an unknown id.
MzAutoOrgizationInfo *MzFileOrganizationManager::folderById(const QString &selfId)
{
    for (MzAutoOrgizationInfo &info : m_dirInfoList) {
        if (info.selfId == selfId)
            return &info;
    }
    return nullptr;
}

void MzFileOrganizationManager::storeCounters(const MzAutoOrgizationInfo &info)
{
    MzSqlOperate::instance()->changeAutoOrgizationItemInfo(
        info.selfId, counterColumns(info.videoSucNum, info.videoFailNum, info.videoSaveSpace, info.imgSucNum,
                                    info.imgFailNum, info.imgSaveSpace));
}

int MzFileOrganizationManager::getFileOrganizationStatus(const QString &selfId)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Also the answer for an id that is not in the list.
    int status = MzAutoOrgizationNeverStarted;
    for (const MzAutoOrgizationInfo &info : m_dirInfoList) {
        if (info.selfId == selfId)
            status = info.status;
    }
    return status;
}

QList<MzAutoOrgizationInfo> MzFileOrganizationManager::getFileOrganizationList()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_dirInfoList;
}

QList<MzAutoCompressDayStatistics> MzFileOrganizationManager::getAutoCompressDayStatistics()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_dayStatistics;
}

// The worker

void MzFileOrganizationManager::threadWork()
{
    // Paces the slower work. Folder totals are recounted in cycles 0, 3, 6 and so on, statistics
    // in cycles 0, 10, 20 and so on if results have come in: a result arriving in cycle 11 shows
    // in the statistics from cycle 20.
    int counter = 0;
    while (!m_stop) {
        QList<MzAutoOrgizationInfo> all;
        QList<MzAutoOrgizationInfo> started;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            // The lists are copied so that the long walks over the disk run without the lock. They
            // can be out of date by the time they are used, which is why later steps look the
            // folder up again by id.
            all = m_dirInfoList;
            for (const MzAutoOrgizationInfo &info : m_dirInfoList) {
                if (info.status == MzAutoOrgizationOrganizing)
                    started.append(info);
            }
        }
        if (!started.isEmpty())
            scanTaskWork(started);
        if (counter % 3 == 0)
            scanDirWork(all);
        if (counter % 10 == 0 && m_statisticsDirty)
            statisticsAutoCompressInfoByDay();
        ++counter;
        std::unique_lock<std::mutex> lock(m_pauseMutex);
        // The predicate makes a stop end the pause at once and sends a spurious wake-up back to
        // sleep.
        m_pause.wait_for(lock, std::chrono::milliseconds(m_options.cycleMs), [this]() { return m_stop.load(); });
    }
}

// Returns 1 for a video, 0 for an image and -1 for a file to leave alone. Beware of the folder
// setting fileType, which runs the other way: there 0 rules out images and 1 rules out videos.
// Suffixes are compared in upper case, so clip.Mp4 counts as a video. Skipping the program's own
// outputs keeps a result from being compressed again.
int MzFileOrganizationManager::getFileType(const QFileInfo &file)
{
    static const QStringList videoSuffixes = {QStringLiteral("MP4"), QStringLiteral("AVI"), QStringLiteral("WMV"),
                                              QStringLiteral("MKV"), QStringLiteral("FLV"), QStringLiteral("MPEG"),
                                              QStringLiteral("MPG"), QStringLiteral("TS"),  QStringLiteral("MOV")};
    static const QStringList imageSuffixes = {QStringLiteral("PNG"),   QStringLiteral("JPG"),  QStringLiteral("JPEG"),
                                              QStringLiteral("BMP"),   QStringLiteral("WEBP"), QStringLiteral("TIFF"),
                                              QStringLiteral("BITMAP")};
    if (!file.isFile() || file.isSymLink())
        return -1;
    // The program's own files: temporaries (also below a temporary folder) and outputs.
    if (file.filePath().contains(QLatin1String("dqtmp")) || MzUtil::isOutputName(file.fileName()))
        return -1;
    const QString suffix = file.suffix().toUpper();
    if (videoSuffixes.contains(suffix))
        return 1;
    if (imageSuffixes.contains(suffix))
        return 0;
    return -1;
}

// Adds to the values passed in and calls itself for sub-folders, so the outermost caller has to
// start from zero. Work folders are skipped with everything below them.
void MzFileOrganizationManager::countDirFiles(const QString &dir, int &imgNum, int &videoNum, float &imgSizeMB,
                                              float &videoSizeMB)
{
    for (const QFileInfo &entry : listFolder(dir)) {
        if (entry.isDir()) {
            if (!MzUtil::isWorkDirName(entry.fileName()))
                countDirFiles(entry.filePath(), imgNum, videoNum, imgSizeMB, videoSizeMB);
            continue;
        }
        const int kind = getFileType(entry);
        if (kind == 0) {
            imgSizeMB = static_cast<float>(static_cast<double>(imgSizeMB) + toMB(entry.size()));
            ++imgNum;
        } else if (kind == 1) {
            videoSizeMB = static_cast<float>(static_cast<double>(videoSizeMB) + toMB(entry.size()));
            ++videoNum;
        }
    }
}

void MzFileOrganizationManager::scanDirWork(const QList<MzAutoOrgizationInfo> &folders)
{
    for (const MzAutoOrgizationInfo &folder : folders) {
        if (folder.path.isEmpty())
            continue;
        logPrint(LOG_DEBUG, "[MzFileOrganizationManager] scanDirWork start %s,%s", utf8(folder.selfId).constData(),
                 utf8(folder.path).constData());
        int imgNum = 0;
        int videoNum = 0;
        float imgSize = 0.0f;
        float videoSize = 0.0f;
        // Counts files whether or not they were compressed, and does not leave out nested watched
        // folders: a file in "/v/a/" counts for "/v/" as well when both are watched.
        countDirFiles(folder.path, imgNum, videoNum, imgSize, videoSize);
        logPrint(LOG_DEBUG, "[MzFileOrganizationManager] scanDirWork end,%s, %s %d,%d, %f, %f",
                 utf8(folder.selfId).constData(), utf8(folder.path).constData(), imgNum, videoNum,
                 static_cast<double>(imgSize), static_cast<double>(videoSize));
        MzSqlOperate::instance()->changeAutoOrgizationItemDirInfo(folder.selfId, imgNum, videoNum, imgSize, videoSize);
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            // Looked up again because the folder may have been removed during the walk.
            if (MzAutoOrgizationInfo *info = folderById(folder.selfId))
                info->setDirTotals(imgNum, videoNum, imgSize, videoSize);
        }
        emit sig_auto_dirInfo(folder.selfId, folder.path, imgNum, videoNum, imgSize, videoSize);
    }
}

// The task scan

void MzFileOrganizationManager::scanTaskWork(const QList<MzAutoOrgizationInfo> &folders)
{
    MzVideoCompressManger *videoEngine = engine();
    // Null when the object was stopped before an engine could be bound.
    if (!videoEngine)
        return;
    const int busyVideo = videoEngine->getTaskList(1).size();
    int busyImg = 0;
    if (m_hasPhotoModel) {
        // Queued behind the image batches sent in earlier cycles, so these have reached the model
        // before its rows are saved. The load read next, and the known paths later, then include
        // them.
        flushPhotoRows();
        QList<MzPhotoFileInfo> unfinished;
        if (!MzSqlOperate::instance()->queryAutoCompressImgRecords(QString(), -2, unfinished)) {
            // Unknown load: no image slot this cycle rather than too many.
            logPrint(LOG_WARN, "[MzFileOrganizationManager] scanTaskWork unfinished photos unreadable");
            busyImg = maxImgTasks;
        } else {
            busyImg = unfinished.size();
        }
    }
    ScanSlots scan;
    // More may be at work than the limit allows: with a limit of 5 and 7 busy the result is 0
    // instead of -2. The slots are shared by all folders of the cycle, so folders early in the
    // list are served first.
    scan.freeImg = std::max(0, maxImgTasks - busyImg);
    scan.freeVideo = std::max(0, maxVideoTasks - busyVideo);
    // Files changed after this moment count as unsettled. With a settle time of 10000 ms, one
    // written 4 seconds ago waits and one written 12 seconds ago passes.
    scan.settledBeforeMs = QDateTime::currentMSecsSinceEpoch() - m_options.settleMs;
    // At least one full cycle, however small the configured time is.
    scan.unseenWriterSpanMs = std::max<qint64>(m_options.unseenWriterSettleMs, m_options.cycleMs);
    logPrint(LOG_DEBUG,
             "[MzFileOrganizationManager] scanTaskWork all start imgNum %d, videoNum %d, curVideoTaskSize %d, "
             "curImgTaskSize %d",
             scan.freeImg, scan.freeVideo, busyVideo, busyImg);

    for (const MzAutoOrgizationInfo &folder : folders) {
        if (folder.path.isEmpty() || m_stop)
            continue;
        const int fileType = folder.paramInfo.fileType;
        logPrint(LOG_DEBUG, "[MzFileOrganizationManager] scanTaskWork one start %s,%s, fileType %d",
                 utf8(folder.selfId).constData(), utf8(folder.path).constData(), fileType);
        KnownPaths known;
        // The final slash keeps records of "/v2" out of the paths read for "/v".
        if (!readKnownPaths(MzUtil::appendSlash(folder.path), folder.paramInfo.takesImages(),
                            folder.paramInfo.takesVideos(), known)) {
            // Without what is known every file would look new: this folder waits for the next cycle.
            logPrint(LOG_WARN, "[MzFileOrganizationManager] scanTaskWork one skipped, known files unreadable, %s, %s",
                     utf8(folder.selfId).constData(), utf8(folder.path).constData());
            continue;
        }
        QList<QFileInfo> images;
        QList<QFileInfo> videos;
        // Takes slots and marks files as handed even if the folder turns out to be stopped below;
        // they are not given back in this cycle, and the next one counts afresh.
        collectNewFiles(folder.path, images, videos, scan, fileType, known);
        // The folder's settings as they are now, not as the cycle found them.
        MzAutoOrganziationCmpParamInfo settings;
        const int status = beginHandOver(folder.selfId, settings);
        // endHandOver is owed exactly when the status is organizing; leaving this block early
        // would keep stops and setting changes waiting for good. Nothing inside may wait for the
        // object's own thread either, as that thread can be in waitForHandOver. The engine was
        // bound above, so engine() does not wait here.
        if (status == MzAutoOrgizationOrganizing) {
            startVideoCompressWork(videos, settings);
            startImgTasks(images, settings, folder.selfId);
            endHandOver();
        }
        logPrint(LOG_DEBUG,
                 "[MzFileOrganizationManager] scanTaskWork one end,%s, %s, imgCnt %d, videoCnt %d, status %d, "
                 "fileType %d",
                 utf8(folder.selfId).constData(), utf8(folder.path).constData(), static_cast<int>(images.size()),
                 static_cast<int>(videos.size()), status, fileType);
    }
    logPrint(LOG_DEBUG, "[MzFileOrganizationManager] scanTaskWork all end imgNum %d, videoNum %d", scan.freeImg,
             scan.freeVideo);
}

// Fills known for the kinds asked for; a kind not wanted is left unread and does not fail the
// call. After false, known may be half filled and must not be used, since files missing from it
// would look new.
bool MzFileOrganizationManager::readKnownPaths(const QString &folder, bool images, bool videos, KnownPaths &known)
{
    MzSqlOperate *store = MzSqlOperate::instance();
    // Sources under the folder and results under it (a replaced source's new name, another
    // folder's output written here): none of them is new.
    if (images && !(store->queryAutoCompressImgInfilePaths(folder, known.images) &&
                    store->queryAutoCompressImgOutfilePaths(folder, known.images)))
        return false;
    if (videos && !(store->queryAutoCompressVideoInfilePaths(folder, known.videos) &&
                    store->queryAutoCompressVideoOutfilePaths(folder, known.videos)))
        return false;
    return true;
}

// Walks the tree depth first until no useful slot is left. The tests run from cheap to costly:
// kind, slots and known paths in memory, then size and time, then a database query, and last the
// check for a writer. scan is shared with the recursion and with the other folders of the cycle.
void MzFileOrganizationManager::collectNewFiles(const QString &dir, QList<QFileInfo> &images, QList<QFileInfo> &videos,
                                                ScanSlots &scan, int fileType, const KnownPaths &known)
{
    const auto noSlotLeft = [&]() {
        // Stops as soon as the wanted kind has run out: with fileType 0, no video slot and 3 image
        // slots left, going on would be useless, since images are not taken from this folder.
        return (scan.freeVideo <= 0 && scan.freeImg <= 0) || (fileType == 0 && scan.freeVideo <= 0) ||
               (fileType == 1 && scan.freeImg <= 0);
    };
    if (noSlotLeft())
        return;
    const QFileInfoList entries = listFolder(dir);
    for (const QFileInfo &entry : entries) {
        if (m_stop || noSlotLeft())
            return;
        if (entry.isDir()) {
            if (!MzUtil::isWorkDirName(entry.fileName()))
                collectNewFiles(entry.filePath(), images, videos, scan, fileType, known);
            continue;
        }
        const int kind = getFileType(entry);
        if (kind < 0)
            continue;
        const bool isImage = kind == 0;
        if (isImage ? (scan.freeImg <= 0 || fileType == 0) : (scan.freeVideo <= 0 || fileType == 1))
            continue;
        const QString path = entry.filePath();
        // handed covers overlapping folders: a file found through "/v/" is not taken again when
        // "/v/a/" is scanned in the same cycle, before a record for it can be seen in known.
        if ((isImage ? known.images : known.videos).contains(path) || scan.handed.contains(path))
            continue;
        // An empty file, or one still being written (copied in), waits for a later cycle.
        if (entry.size() <= 0 || entry.lastModified().toMSecsSinceEpoch() > scan.settledBeforeMs)
            continue;
        if (!isNewFile(entry, isImage))
            continue;
        // A copy that paused longer than the settle time still holds the file open for writing:
        // handed over now, half of it would be compressed. Where no lease can tell, only a file
        // that held still far longer counts as whole. It is looked at again next cycle.
        if (!MzFileFingerprint::isQuiet(path, scan.unseenWriterSpanMs)) {
            logPrint(LOG_DEBUG, "[MzFileOrganizationManager] collectNewFiles still being written, %s",
                     utf8(path).constData());
            continue;
        }
        // Marked and counted together, once every test has passed, so a file that has to wait uses
        // up no slot.
        scan.handed.insert(path);
        if (isImage) {
            images.append(entry);
            --scan.freeImg;
        } else {
            videos.append(entry);
            --scan.freeVideo;
        }
    }
}

// Asks the database about this one path. known was read earlier and for one folder, so this
// catches records it does not hold. The rows returned are not needed, just whether there are some.
bool MzFileOrganizationManager::isNewFile(const QFileInfo &file, bool isImage)
{
    if (!file.isFile())
        return false;
    // Any automatic record anywhere with this path as source or result.
    if (isImage) {
        QList<MzPhotoFileInfo> rows;
        return !MzSqlOperate::instance()->isExistAutoCompressImgRecords(file.filePath(), rows);
    }
    QList<MzVideoCompressRecordInfo> records;
    return !MzSqlOperate::instance()->isExistAutoCompressVideoRecords(file.filePath(), records);
}

// Builds file rows, tasks and records side by side, tied by their ids, and stores the rows before
// the engine gets a task. The batch stands or falls as a whole: if storing fails, no task starts,
// and the files are found again in a later cycle.
void MzFileOrganizationManager::startVideoCompressWork(const QList<QFileInfo> &videos,
                                                       const MzAutoOrganziationCmpParamInfo &paramInfo)
{
    if (videos.isEmpty())
        return;
    QList<MzVideoFileInfo> files;
    for (const QFileInfo &video : videos) {
        MzVideoFileInfo file;
        file.fileId = MzUtil::createUuid();
        file.filePath = video.filePath();
        file.fileName = video.fileName();
        file.fileSize = toMB(video.size());
        file.fileFormat = video.suffix();
        files.append(file);
    }

    const QString now = QDateTime::currentDateTime().toString(QLatin1String(kTimeFormat));
    // Shared by the batch, so that names planned for earlier files are avoided for later ones.
    QSet<QString> planned;
    QList<MzVideoCompressTaskInfo> tasks;
    QList<MzVideoCompressRecordInfo> records;
    QStringList paths;
    QStringList fileIds;
    for (const MzVideoFileInfo &file : files) {
        MzVideoCompressTaskInfo task;
        task.selfTaskId = MzUtil::createUuid();
        task.filePath = file.filePath;
        task.fileId = file.fileId;
        task.fileSize = file.fileSize;
        task.stream = file.stream;
        task.outFileId = MzUtil::createUuid();
        task.compressType = 0;
        task.compressTimes = 4.0f;
        task.status = MzVideoTaskStatusNew;
        // With this flag the engine reports the end through sig_vcAutoTaskFinish, on which the
        // folder counters depend.
        task.isAuto = true;
        applyFolderSettings(task, paramInfo, planned);
        tasks.append(task);
        // Made after applyFolderSettings, so that the record is built from the task's final output
        // name and settings.
        records.append(MzVideoCompressRecordInfo::startedFor(task, file.fileName, now));
        paths.append(file.filePath);
        fileIds.append(file.fileId);
    }
    // Without its record a task's file would look new again next cycle: nothing is handed over,
    // and no file row stays behind for a record that was never stored.
    MzSqlOperate *store = MzSqlOperate::instance();
    const bool filesStored = store->batchAddVideoFileInfoItems(files);
    if (!filesStored || !store->batchAddVideoCompressRecordItems(records)) {
        // File rows are taken back only if they were stored and the records then failed.
        if (filesStored)
            store->batchDeleteVideoFileInfoItems(fileIds);
        logPrint(LOG_ERROR, "[MzFileOrganizationManager] startVideoCompressWork records not stored, %s",
                 utf8(paths.join(QLatin1Char(';'))).constData());
        return;
    }
    // Last, so that a task which ends quickly already has a record to write its result to.
    engine()->appendTasks(tasks);
    logPrint(LOG_DEBUG, "[MzFileOrganizationManager] startVideoCompressWork %s",
             utf8(paths.join(QLatin1Char(';'))).constData());
}

void MzFileOrganizationManager::startImgTasks(const QList<QFileInfo> &images,
                                              const MzAutoOrganziationCmpParamInfo &paramInfo, const QString &selfId)
{
    if (images.isEmpty())
        return;
    QStringList paths;
    for (const QFileInfo &image : images)
        paths.append(image.filePath());
    // Returns before an image has been started, so the hand-over can end while the signal is still
    // queued. That is why startImgCompressWork checks the folder again.
    emit sig_startImgTasks(paths, paramInfo, selfId);
}

// Reads the status and raises the flag under one lock, so a stop either comes first and is seen
// here, or comes later and sees the flag. settings and the flag are touched only for an organizing
// folder; for another status or an unknown id there is nothing to end.
int MzFileOrganizationManager::beginHandOver(const QString &selfId, MzAutoOrganziationCmpParamInfo &settings)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const MzAutoOrgizationInfo *info = folderById(selfId);
    if (!info)
        return MzAutoOrgizationNeverStarted;
    if (info->status == MzAutoOrgizationOrganizing) {
        settings = info->paramInfo;
        m_handingOver = true;
    }
    return info->status;
}

void MzFileOrganizationManager::endHandOver()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_handingOver = false;
    }
    // Several callers may be waiting, for instance a stop and a change of settings, and each must
    // be woken.
    m_handOverDone.notify_all();
}

// Expects the lock on m_mutex to be held. The wait releases it and takes it back, so the folder
// list may differ afterwards and pointers from folderById must not be kept across the call. The
// thread that is handing over must not call it.
void MzFileOrganizationManager::waitForHandOver(std::unique_lock<std::mutex> &lock)
{
    m_handOverDone.wait(lock, [this]() { return !m_handingOver; });
}

// An empty selfId skips the folder check, and the settings sent along are used as they are.
void MzFileOrganizationManager::startImgCompressWork(QStringList t_imgFileList,
                                                     MzAutoOrganziationCmpParamInfo paramInfo, QString selfId)
{
    // Queued on this thread, so a stop, removal or change of settings made since it was sent has
    // already happened: only a folder still organizing gets its images, with its current settings.
    if (!selfId.isEmpty()) {
        // Held just for the look-up and the copy of the settings; the model is called without it.
        std::lock_guard<std::mutex> lock(m_mutex);
        const MzAutoOrgizationInfo *info = folderById(selfId);
        if (!info || info->status != MzAutoOrgizationOrganizing) {
            logPrint(LOG_DEBUG, "[MzFileOrganizationManager] startImgCompressWork folder no longer organizing, %s",
                     utf8(selfId).constData());
            return;
        }
        paramInfo = info->paramInfo;
    }
    const dq::MzPhotoInfo params = photoTemplate(paramInfo);
    if (!m_photoListModel) {
        logPrint(LOG_DEBUG, "[MzFileOrganizationManager] startImgCompressWork m_photoListModel == nullptr");
        return;
    }
    const QStringList guids = m_photoListModel->AddPhotos(t_imgFileList, params.cover, MzPhotoModuleWatchedFolder);
    if (!guids.isEmpty())
        m_photoListModel->ImgAsyncCompressBatch(guids, params);
}

// Results, recount and clean-up

void MzFileOrganizationManager::onPhotoCompressStatusChanged(dq::MzPhotoInfo info)
{
    // Interim states and photos of other modules are not counted.
    if (info.module != MzPhotoModuleWatchedFolder ||
        (info.status != MzPhotoStatusSuccess && info.status != MzPhotoStatusFailed))
        return;
    float saved = 0.0f;
    // A result larger than its source saves nothing: 10 MB turned into 12 MB counts as 0, not as
    // -2.
    if (info.status == MzPhotoStatusSuccess)
        saved = std::max(0.0f, toMB(static_cast<double>(info.file_size - info.outfilesize)));
    QList<MzAutoOrgizationInfo> changed;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The loop does not end at the first match: with "/v/" and "/v/a/" both organizing, a
        // photo in "/v/a/" counts for both.
        for (MzAutoOrgizationInfo &folder : m_dirInfoList) {
            if (folder.status != MzAutoOrgizationOrganizing || !MzUtil::isPathInDir(info.full_path, folder.path))
                continue;
            if (info.status == MzPhotoStatusFailed) {
                ++folder.imgFailNum;
            } else {
                ++folder.imgSucNum;
                folder.imgSaveSpace += saved;
            }
            changed.append(folder);
        }
    }
    // Sent from copies after the lock is released, so a receiver may call back into this object.
    for (const MzAutoOrgizationInfo &f : changed)
        emit sig_auto_compressInfo(f.selfId, f.videoSucNum, f.videoFailNum, f.videoSaveSpace, f.imgSucNum, f.imgFailNum,
                                   f.imgSaveSpace);
    m_statisticsDirty = true;
}

void MzFileOrganizationManager::onVideoAutoTaskFinish(QString selfTaskId, QString filePath, bool suc)
{
    float saved = 0.0f;
    if (suc) {
        MzVideoCompressRecordInfo record;
        // The ratio is source size over result size: 100 MB at ratio 4 leaves 25 and saves 75. A
        // ratio of 0 is excluded because of the division. If the record cannot be read, the
        // success is still counted, with nothing saved.
        if (MzSqlOperate::instance()->getVideoCompressRecordDetail(record, selfTaskId) && record.compressRatio > 0)
            saved = record.inFileSize - record.inFileSize / record.compressRatio;
    }
    QList<MzAutoOrgizationInfo> changed;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (MzAutoOrgizationInfo &folder : m_dirInfoList) {
            if (folder.status != MzAutoOrgizationOrganizing || !MzUtil::isPathInDir(filePath, folder.path))
                continue;
            if (suc) {
                ++folder.videoSucNum;
                folder.videoSaveSpace += saved;
            } else {
                ++folder.videoFailNum;
            }
            changed.append(folder);
        }
    }
    for (const MzAutoOrgizationInfo &f : changed)
        emit sig_auto_compressInfo(f.selfId, f.videoSucNum, f.videoFailNum, f.videoSaveSpace, f.imgSucNum, f.imgFailNum,
                                   f.imgSaveSpace);
    // Has the worker rebuild the day statistics in its next tenth cycle.
    m_statisticsDirty = true;
}

// Rebuilds a folder's counters from its stored records and replaces those kept in memory, so it
// corrects them instead of adding. On the way it drops finished records whose source has vanished.
void MzFileOrganizationManager::queryFileOrganizationInfo(const QList<MzAutoOrgizationInfo> &folders)
{
    MzSqlOperate *store = MzSqlOperate::instance();
    for (const MzAutoOrgizationInfo &folder : folders) {
        logPrint(LOG_DEBUG, "[MzFileOrganizationManager] queryFileOrganizationInfo start %s",
                 utf8(folder.path).constData());
        const QString prefix = MzUtil::appendSlash(folder.path);
        QList<MzVideoCompressRecordInfo> records;
        QList<MzPhotoFileInfo> photos;
        // Counters from a failed read would be zeros: the stored ones stay until a read succeeds.
        if (!store->queryAutoCompressVideoRecords(prefix, -1, records) ||
            !store->queryAutoCompressImgRecords(prefix, -1, photos)) {
            logPrint(LOG_WARN, "[MzFileOrganizationManager] queryFileOrganizationInfo records unreadable, %s",
                     utf8(folder.path).constData());
            continue;
        }
        int videoSuc = 0;
        int videoFail = 0;
        float videoSave = 0.0f;
        int imgSuc = 0;
        int imgFail = 0;
        float imgSave = 0.0f;
        // A source is gone only where its folder can be seen: a folder away keeps its records, so that
        // when it comes back its replaced files are known and not compressed once more.
        QHash<QString, bool> visible;
        // Remembers the answer for each source folder, so a thousand records from one folder cost
        // one look into it. If a whole sub-folder is missing, it is not visible, and its records
        // stay and are counted.
        const auto gone = [&visible](const QString &source, bool replaced, const QString &result) {
            if (sourceStillThere(source, replaced, result))
                return false;
            const QString dir = QFileInfo(source).absolutePath();
            auto it = visible.find(dir);
            if (it == visible.end())
                it = visible.insert(dir, folderVisible(dir));
            return it.value();
        };
        const bool folderHere = folderVisible(folder.path);
        if (!folderHere)
            logPrint(LOG_DEBUG, "[MzFileOrganizationManager] queryFileOrganizationInfo folder not visible, %s",
                     utf8(folder.path).constData());
        QStringList vanishedRecords;
        for (const MzVideoCompressRecordInfo &r : records) {
            // No end time means still unfinished: neither counted nor removed here.
            if (r.end_time.isEmpty())
                continue;
            // Replacement is assumed only for a successful task; after a failure an existing
            // output does not stand in for the source. While the watched folder itself is not
            // visible, no record is dropped.
            if (folderHere && gone(r.inPath, r.auto_replace && r.status == 1, r.outPath)) {
                vanishedRecords.append(r.selfId);
            } else if (r.status == 1) {
                ++videoSuc;
                if (r.compressRatio > 0)
                    videoSave += r.inFileSize - r.inFileSize / r.compressRatio;
            } else {
                ++videoFail;
            }
        }
        QStringList vanishedPhotos;
        for (const MzPhotoFileInfo &p : photos) {
            // Photos have no end time to go by here; their status tells whether they are finished.
            if (p.status != MzPhotoStatusSuccess && p.status != MzPhotoStatusFailed)
                continue;
            if (folderHere && gone(p.full_path, p.cover == 1 && p.status == MzPhotoStatusSuccess, p.outpath)) {
                vanishedPhotos.append(p.file_guid);
            } else if (p.status == MzPhotoStatusSuccess) {
                ++imgSuc;
                if (p.file_size > 0 && p.outfilesize > 0)
                    imgSave += toMB(static_cast<double>(p.file_size - p.outfilesize));
            } else {
                ++imgFail;
            }
        }
        if (!vanishedRecords.isEmpty())
            store->batchDeleteVideoCompressRecordItems(vanishedRecords);
        // Removed by the model on the object's own thread, some time after this job has moved on.
        // The counters below already leave these photos out.
        removePhotosLater(vanishedPhotos);

        store->changeAutoOrgizationItemInfo(folder.selfId,
                                            counterColumns(videoSuc, videoFail, videoSave, imgSuc, imgFail, imgSave));
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            // The folder may have been removed while its records were read; then there is no entry
            // to update.
            if (MzAutoOrgizationInfo *info = folderById(folder.selfId))
                info->setCompressCounters(videoSuc, videoFail, videoSave, imgSuc, imgFail, imgSave);
        }
        emit sig_auto_compressInfo(folder.selfId, videoSuc, videoFail, videoSave, imgSuc, imgFail, imgSave);
        logPrint(LOG_DEBUG,
                 "[MzFileOrganizationManager] queryFileOrganizationInfo end %s, v_suc %d, v_fail %d, v_save_size %f, "
                 "img_suc %d, img_fail %d, img_save_size %f",
                 utf8(folder.path).constData(), videoSuc, videoFail, static_cast<double>(videoSave), imgSuc, imgFail,
                 static_cast<double>(imgSave));
    }
}

void MzFileOrganizationManager::statisticsAutoCompressInfoByDay()
{
    // Cleared before the store is read: a result counted from here on sets it again and is read
    // by the next run, even when this read already missed it.
    m_statisticsDirty = false;
    QMap<QString, MzAutoCompressDayStatistics> images;
    QMap<QString, MzAutoCompressDayStatistics> videos;
    if (!MzSqlOperate::instance()->statisticsAutoCompressImgInfoByDay(images) ||
        !MzSqlOperate::instance()->statisticsAutoCompressVideoInfoByDay(videos)) {
        // A failed read keeps the previous statistics and asks for another try; half a result is
        // not shown.
        m_statisticsDirty = true;
        return;
    }
    QList<MzAutoCompressDayStatistics> days = MzAutoCompressDayStatistics::mergeByDay(images.values(), videos.values());
    std::sort(days.begin(), days.end(),
              [](const MzAutoCompressDayStatistics &a, const MzAutoCompressDayStatistics &b) { return a.day < b.day; });
    for (const MzAutoCompressDayStatistics &d : days)
        logPrint(LOG_DEBUG,
                 "[MzFileOrganizationManager] statisticsAutoCompressInfoByDay day %s, img %d, %f, %f, video %d, %f, %f",
                 utf8(d.day).constData(), d.imgSucNum, static_cast<double>(d.imgSucTotalSize),
                 static_cast<double>(d.imgSaveSpace), d.videoSucNum, static_cast<double>(d.videoSucTotalSize),
                 static_cast<double>(d.videoSaveSpace));
    if (!saveAutoCompressInfoByDay(days))
        m_statisticsDirty = true;
}

bool MzFileOrganizationManager::saveAutoCompressInfoByDay(const QList<MzAutoCompressDayStatistics> &days)
{
    // Kept in memory for the pages; rebuilt from the store whenever new results have come in.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_dayStatistics = days;
    return true;
}

// Deletes the records with the given status below dirPath, except those in nested watched folders
// and those of spared tasks. The engine's tasks have to be deleted before, since it is that step
// which names the spared ones.
void MzFileOrganizationManager::cleanUnfinishedRecords(const QString &dirPath, const QStringList &excludedDirs,
                                                       int status, const QStringList &sparedTaskIds)
{
    const QString prefix = MzUtil::appendSlash(dirPath);
    MzSqlOperate *store = MzSqlOperate::instance();
    QList<MzVideoCompressRecordInfo> records;
    store->queryAutoCompressVideoRecords(prefix, status, records);
    QStringList selfIds;
    for (const MzVideoCompressRecordInfo &r : records) {
        // Can be compared directly, because a video record carries the id of its task.
        if (underNone(r.inPath, excludedDirs) && !sparedTaskIds.contains(r.selfId))
            selfIds.append(r.selfId);
    }
    if (!selfIds.isEmpty())
        store->batchDeleteVideoCompressRecordItems(selfIds);

    QList<MzPhotoFileInfo> photos;
    store->queryAutoCompressImgRecords(prefix, status, photos);
    QStringList guids;
    for (const MzPhotoFileInfo &p : photos) {
        if (underNone(p.full_path, excludedDirs))
            guids.append(p.file_guid);
    }
    // Photo rows go through the model, so without one they stay. The model is called on the
    // current thread, without the change of thread that removePhotosLater makes.
    if (!guids.isEmpty() && m_photoListModel)
        m_photoListModel->RemovePhotos(guids);
}

// Deletes by status straight in the database, without asking the engine or the model, so work in
// progress would lose its records. The lists are read beforehand just for the numbers in the log.
void MzFileOrganizationManager::removeInterruptedRecords()
{
    MzSqlOperate *store = MzSqlOperate::instance();
    QList<MzVideoCompressRecordInfo> records;
    QList<MzPhotoFileInfo> photos;
    store->queryAutoCompressVideoRecords(QString(), 0, records);
    store->queryAutoCompressImgRecords(QString(), 0, photos);
    store->deleteAutoCompressVideoRecords(QString(), 0);
    store->deleteAutoCompressImgRecords(QString(), 0);
    logPrint(LOG_DEBUG, "[MzFileOrganizationManager] removeInterruptedRecords video %d, img %d",
             static_cast<int>(records.size()), static_cast<int>(photos.size()));
}

void MzFileOrganizationManager::cleanRecordsWhenDeviceReboot()
{
    // Five minutes back. Fixed once, so that both reads of the video records and the photo query
    // below use the same limit.
    const QString cutoffText = QDateTime::currentDateTime().addSecs(-300).toString(QLatin1String(kTimeFormat));
    MzSqlOperate *store = MzSqlOperate::instance();
    const auto interrupted = [&]() {
        QStringList ids;
        store->queryVideoRecordsByTime(ids, cutoffText, 0, false, 1, QStringLiteral("not supported"));
        return ids;
    };
    const QStringList candidates = interrupted();
    if (!candidates.isEmpty()) {
        // Tasks first (a record's identifier is its task's); one that has claimed its result is
        // left to finish. Read again afterwards: a task that finished meanwhile keeps its record.
        const QStringList spared = engine()->deleteUnclaimedTasks(candidates);
        const QStringList still = interrupted();
        QStringList selfIds;
        for (const QString &id : candidates) {
            // Both tests are needed. Of the candidates A, B and C, A may be spared by the engine
            // and B may have finished between the two reads; then only C loses its record.
            if (still.contains(id) && !spared.contains(id))
                selfIds.append(id);
        }
        if (!selfIds.isEmpty())
            store->batchDeleteVideoCompressRecordItems(selfIds);
    }
    if (m_photoListModel) {
        // Saved first, so that the query below also finds rows the model had not written yet.
        const int flushed = m_photoListModel->SaveDatabase(true);
        logPrint(LOG_DEBUG, "[MzFileOrganizationManager] cleanRecordsWhenDeviceReboot photos savedb count=%d", flushed);
        // Photo times are in microseconds, hence the factor: 1700000000000 ms become
        // 1700000000000000. Going back through the text drops the fraction of a second, so photos
        // and videos share one cutoff.
        const qint64 cutoffUs =
            QDateTime::fromString(cutoffText, QLatin1String(kTimeFormat)).toMSecsSinceEpoch() * 1000;
        QStringList guids;
        store->queryAutoCompressImgRecordIdsByTime(guids, cutoffUs, 0, false);
        if (!guids.isEmpty())
            m_photoListModel->RemovePhotos(guids);
    }
    // Recounts the folders in the background, since records may have been removed above.
    asyncQueryFileOrganizationInfo(getFileOrganizationList());
    logPrint(LOG_DEBUG, "[MzFileOrganizationManager] cleanRecordsWhenDeviceReboot");
}
