/*
 * Gives the engine tests their common ground: polling that keeps Qt events flowing, ready-made
 * tasks and records, a pipe that holds ffmpeg back, a signal recorder and the fixture that owns
 * engine and recorder. A test usually builds a task, stores its rows, hands it to the engine and
 * then polls. Since the recorder's slots are queued, it fills only while waitUntil or settle
 * processes events on the test's thread.
 */
#include "EngineTestSupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "DeviceSim.h"
#include "MzLogger.h"
#include "MzSqlOperate.h"
#include "MzUtil.h"
#include "MzVideoFileInfo.h"

// The condition is checked before the clock, so it runs at least once even with a timeout of 0,
// and one that already holds returns true without processing an event. It runs on the calling
// thread, between rounds of event processing.
bool waitUntil(const std::function<bool()> &condition, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        // Keeps the loop from spinning when no events are pending.
        QThread::msleep(5);
    }
    return true;
}

void settle(int ms)
{
    // The condition never holds, so the full time passes and the false result carries no meaning.
    waitUntil([]() { return false; }, ms);
}

BlockingSource::BlockingSource(const QString &path) : m_path(path)
{
    ::mkfifo(QFile::encodeName(path).constData(), 0600);
}

BlockingSource::~BlockingSource()
{
    // `done` holds at once, so this makes one attempt to open the pipe and frees a reader that is
    // waiting at that moment.
    release([]() { return true; }, 0);
}

bool BlockingSource::release(const std::function<bool()> &done, int timeoutMs)
{
    // The pipe is opened anew in every round, because one opening frees only the readers waiting
    // just then. An ffmpeg that starts after an ffprobe is let through by a later round.
    return waitUntil(
        [&]() {
            // Opening without blocking succeeds only while a reader waits; closing gives it end of file.
            const int fd = ::open(QFile::encodeName(m_path).constData(), O_WRONLY | O_NONBLOCK);
            // The result is negative while no reader waits; then there is nothing to close and the
            // next round tries again.
            if (fd >= 0)
                ::close(fd);
            return done();
        },
        timeoutMs);
}

MzVideoCompressTaskInfo makeTask(const QString &id, const QString &filePath, int status, int splitMode)
{
    MzVideoCompressTaskInfo task;
    task.selfTaskId = id;
    task.filePath = filePath;
    task.uploadPath = filePath;
    // Derived from the task id, so "cutrel" gets "cutrel-file", and tests can work out the path of
    // its converted copy.
    task.fileId = id + QStringLiteral("-file");
    task.status = status;
    task.splitMode = splitMode;
    task.stream.frameWidth = 64;
    task.stream.frameHeight = 48;
    task.stream.videoBitRate = 100;
    task.stream.videoDur = 3;
    task.stream.transloadNum = 1;
    task.fileSize = 0.1f;
    task.estTotalTime = 10;
    return task;
}

MzVideoCompressSubTaskInfo makeSegment(const QString &taskId, const QString &base, const QString &segmentPath,
                                       int status)
{
    MzVideoCompressSubTaskInfo sub;
    // Task "cut" with base "000" gives "cut_000". No device is set, so a test that depends on one
    // fills in devIp itself.
    sub.subSelfTaskId = taskId + QLatin1Char('_') + base;
    sub.segmentPath = segmentPath;
    sub.status = status;
    sub.fileSize = 0.1f;
    return sub;
}

void storeRecord(const MzVideoCompressTaskInfo &task)
{
    MzVideoCompressRecordInfo record;
    record.selfId = task.selfTaskId;
    record.inPath = task.filePath;
    // Does not follow the task: one built with status 6 still gets a row with 0, and a test that
    // needs a finished row changes it afterwards.
    record.status = 0;
    record.isAutoCompress = task.isAuto;
    MzSqlOperate::instance()->addVideoCompressRecordItem(record);
}

// A task as the video page starts it: its file row without stream information, its record with
// status 0, a planned output name beside the source.
MzVideoCompressTaskInfo startedTask(const QString &id, const QString &path, const QString &outputFormat, bool isAuto)
{
    const QFileInfo info(path);
    MzVideoFileInfo file;
    file.fileId = id + QStringLiteral("-file");
    file.filePath = path;
    file.fileName = info.fileName();
    file.fileFormat = info.suffix();
    // Bytes to megabytes, divided as doubles before narrowing: 3145728 bytes become 3.0.
    file.fileSize = static_cast<float>(info.size() / 1024.0 / 1024.0);
    MzSqlOperate::instance()->addVideoFileInfoItem(file);

    MzVideoCompressTaskInfo task;
    task.selfTaskId = id;
    task.filePath = path;
    task.fileId = file.fileId;
    task.fileSize = file.fileSize;
    task.outputFormat = outputFormat;
    task.outPath = MzUtil::getOutputFilePath(info.absolutePath(), path, outputFormat);
    task.outFileId = id + QStringLiteral("-out");
    task.compressType = 0;
    task.compressModel = 1;
    task.compressTimes = 4.0f;
    task.status = MzVideoTaskStatusNew;
    task.isAuto = isAuto;
    task.replaceOriginal = isAuto;

    // The record is derived from the task, so this comes after the fields above, the planned
    // output path included, have been set.
    const MzVideoCompressRecordInfo record = MzVideoCompressRecordInfo::startedFor(task, file.fileName, QString());
    MzSqlOperate::instance()->addVideoCompressRecordItem(record);
    return task;
}

MzVideoCompressRecordInfo storedRecord(const QString &selfId)
{
    MzVideoCompressRecordInfo record;
    MzSqlOperate::instance()->getVideoCompressRecordDetail(record, selfId);
    return record;
}

void prepareStore()
{
    MzSqlOperate *store = MzSqlOperate::instance();
    store->createVideoFileInfoTable();
    store->createVideoCompressRecordTable();
    store->createAutoOrgizationInfoTable();
}

EngineSignals::EngineSignals(MzVideoCompressManger *engine)
{
    // Queued delivery runs each slot on the recorder's thread, whichever thread emitted. That is
    // why the containers need no lock, and why nothing is recorded until events are processed.
    connect(
        engine, &MzVideoCompressManger::sig_vcTaskStatusChanged, this,
        [this](QString id, int status, QString reason, int stage) {
            statuses.push_back({id, status, reason, stage});
        },
        Qt::QueuedConnection);
    connect(
        engine, &MzVideoCompressManger::sig_toastMsg, this, [this](QString msg) { toasts << msg; },
        Qt::QueuedConnection);
    connect(
        engine, &MzVideoCompressManger::sig_refreshTaskList, this, [this]() { ++refreshes; }, Qt::QueuedConnection);
    connect(
        engine, &MzVideoCompressManger::sig_vcAutoTaskFinish, this,
        [this](QString id, QString path, bool suc) {
            autoFinish.push_back({id, suc ? 1 : 0, path, -1});
        },
        Qt::QueuedConnection);
    connect(
        engine, &MzVideoCompressManger::sig_vcTaskProgressChanged, this,
        [this](QString id, int percent, int remain, int state, int stage) {
            Q_UNUSED(remain)
            Q_UNUSED(stage)
            progress.push_back({id, percent, QString(), state});
        },
        Qt::QueuedConnection);
}

bool EngineSignals::hasStatus(const QString &id, int status, const QString &reason) const
{
    for (const Report &report : statuses) {
        // A null reason, the default, matches any reason. An empty but non-null one such as ""
        // matches only reports without a reason.
        if (report.id == id && report.status == status && (reason.isNull() || report.reason == reason))
            return true;
    }
    return false;
}

int EngineSignals::countStatus(const QString &id, int status) const
{
    int count = 0;
    for (const Report &report : statuses)
        count += report.id == id && report.status == status ? 1 : 0;
    return count;
}

void useTestLogFromEnvironment()
{
    const QByteArray logFile = qgetenv("KORVANE_TEST_LOG");
    // An unset or empty variable leaves the log configuration as it is.
    if (!logFile.isEmpty()) {
        LogConfig config;
        config.level = LOG_DEBUG;
        config.path = logFile.toStdString();
        setLogConfig(config);
    }
}

void EngineTest::SetUp()
{
    useTestLogFromEnvironment();
    prepareStore();
}

void EngineTest::TearDown()
{
    // The recorder goes first, so nothing the engine sends while shutting down is recorded.
    seen.reset();
    engine.reset();
}

void EngineTest::startEngine(MzVideoCompressManger::DeviceSource devices, int cycleMs)
{
    MzVideoCompressManger::Timing timing;
    timing.cycleMs = cycleMs;
    timing.releasePauseMs = 0;
    // Also replaces a running engine; the old one is destroyed only after the new one has been
    // built. The recorder connects in its constructor, so it has to follow the engine it listens
    // to.
    engine = std::make_unique<MzVideoCompressManger>(timing, std::move(devices));
    seen = std::make_unique<EngineSignals>(engine.get());
}

MzVideoCompressTaskInfo EngineTest::taskInList(const QString &id) const
{
    for (const MzVideoCompressTaskInfo &task : engine->getTaskList(-1)) {
        if (task.selfTaskId == id)
            return task;
    }
    // An unknown id yields a default task with an empty id, which is what inList tests for. A
    // status read from this result does not by itself prove that the task is listed.
    return MzVideoCompressTaskInfo();
}

bool EngineTest::inList(const QString &id) const
{
    return !taskInList(id).selfTaskId.isEmpty();
}

bool EngineTest::ended(const QString &id, int timeoutMs) const
{
    // A failure counts once its record is written too, which follows the task's leaving the list.
    return waitUntil(
        [&]() {
            // The record is read only once the task has left and a 0 was reported, which spares a
            // store query in most polling rounds.
            return !inList(id) && (seen->hasStatus(id, MzVideoTaskStatusDone) ||
                                   (seen->hasStatus(id, 0) && !storedRecord(id).end_time.isEmpty()));
        },
        timeoutMs);
}
