/*
 * Feeds status reports, device events and deletions to a live task engine, then checks its task
 * list, the stored history records and the signals collected in `seen`. The fixture builds a fresh
 * engine and recorder for each test. Reports sent through the engine's signal take effect while
 * events are processed, so those tests emit, wait until the effect shows, and often settle a
 * little longer to catch an effect that must not come. Other tests call the engine's handlers
 * directly, and one checks the removal of noted temporary files without giving the engine a task.
 */
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <gtest/gtest.h>

#include <future>
#include <sys/stat.h>

#include "EngineTestSupport.h"
#include "MzProcessManager.h"
#include "MzSqlOperate.h"
#include "MzUtil.h"
#include "MzVideoCompressRecordInfo.h"

namespace {

// Long cycles: these tests drive the status handling themselves, the scheduler only idles.
constexpr int kIdleCycleMs = 60000;

class EngineStatusTest : public EngineTest
{
protected:
    void SetUp() override
    {
        // The base call creates the store's tables, which storeRecord and storedRecord depend on.
        EngineTest::SetUp();
        // With the default cycle of 40 ms the scheduler could act on the listed tasks while a test
        // is still checking them.
        startEngine({}, kIdleCycleMs);
    }

    void report(const QString &id, int status, const QString &reason = QString())
    {
        // Emits the engine's own signal from outside, with the stage fixed at 2. Its return does
        // not mean that the report has been handled, so callers follow it with waitUntil.
        emit engine->sig_taskStatusChanged(id, status, reason, 2);
    }

    // Writes one byte, so the file exists and is not empty. The parent folder must exist already,
    // because QFile creates the file but no folders. A failed ASSERT_TRUE leaves only this helper,
    // not the calling test.
    static void touch(const QString &path)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("x");
    }
};

} // namespace

TEST_F(EngineStatusTest, AStateReportIsWrittenBackAndPassedOn)
{
    engine->appendTask(makeTask("four", work.filePath("v.mp4"), 3, -1));
    report("four", 4);
    ASSERT_TRUE(waitUntil([&]() { return taskInList("four").status == 4; }));
    // The recorder's connections are queued, so the passed-on report may still be waiting when the
    // list already shows 4.
    settle(50);
    EXPECT_TRUE(seen->hasStatus("four", 4));
    // The step from 3 to 4 keeps the task in the list, so no refresh is due.
    EXPECT_EQ(seen->refreshes, 0);
}

TEST_F(EngineStatusTest, AStaleWriteBackNeverTakesATaskBackAlongItsRoad)
{
    // Write-backs delivered out of order, as two pool workers may run them.
    const struct
    {
        // The accepted order is not plain numeric order: 6 must not lift "marked" out of 0,
        // although it is higher, while further down a 0 still ends "converted", which stands at 4.
        const char *id;
        int status;
        std::vector<int> late;
    } cases[] = {
        {"compressing", 6, {5, 4, 1}}, // a stale upload or placement state
        {"converted", 4, {3, 2}},      // a stale conversion state after the conversion's end
        {"marked", 0, {6, 4}},         // marked failed, its failure report still to come
    };
    for (const auto &c : cases) {
        engine->appendTask(makeTask(c.id, work.filePath("v.mp4"), c.status, c.status == 4 ? -2 : 0));
        // The handler is called directly, without the signal, so the late statuses arrive in just
        // this order and the result can be checked without waiting. For "converted", 3 and then 2
        // are offered and the status stays 4.
        for (int late : c.late)
            engine->taskStatusWork(late, c.id, QString());
        EXPECT_EQ(taskInList(c.id).status, c.status) << c.id;
    }
    // Moving on, failing and ending still land.
    engine->taskStatusWork(7, "compressing", QString());
    EXPECT_EQ(taskInList("compressing").status, 7);
    engine->taskStatusWork(0, "converted", "Service error");
    EXPECT_FALSE(inList("converted"));
    engine->taskStatusWork(8, "compressing", QString());
    EXPECT_FALSE(inList("compressing"));
    // The task already has status 0 and must still leave the list, so a report that equals the
    // current status cannot simply be dropped.
    engine->taskStatusWork(0, "marked", "Service error");
    EXPECT_FALSE(inList("marked"));
}

TEST_F(EngineStatusTest, TheStartRemovesOnlyNotedTemporariesOfUnfinishedTasksBesideTheirOutput)
{
    // The cases vary the record's status and the place and name of the noted file. In "elsewhere"
    // the first file has a temporary's name but lies outside the output folder, and the second
    // lies inside it under an ordinary name; both must survive.
    const struct
    {
        const char *id;
        int status;
        QStringList noted; // relative to the output's folder
        bool removed;
    } cases[] = {
        {"crashed", 0, {"out_dqtmp.mp4", "out_dqtmp1.mkv"}, true}, // a download and its remux
        {"tagged", 0, {"out_dqtmp_dqtmp.mp4"}, true},              // the remux that carries the source's tags
        {"finished", 1, {"out_dqtmp.mp4"}, false},
        {"elsewhere", 0, {"../out_dqtmp.mp4", "user.mp4"}, false},
    };
    for (const auto &c : cases) {
        const QString dir = work.filePath(c.id);
        QDir().mkpath(dir);
        MzVideoCompressRecordInfo record;
        record.selfId = c.id;
        record.outPath = dir + "/out.mp4";
        record.status = c.status;
        ASSERT_TRUE(MzSqlOperate::instance()->addVideoCompressRecordItem(record));
        // The finished record also gets an end time and a ratio through the status change, so the
        // removal meets a complete finished record.
        if (c.status == 1) {
            ASSERT_TRUE(MzSqlOperate::instance()->changeVideoCompressRecordStatus(c.id, 1, "2026-12-31 10:00:00", 2.0f,
                                                                                  QString()));
        }
        for (const QString &name : c.noted) {
            touch(dir + "/" + name);
            // cleanPath resolves the "..", so the first file of "elsewhere" is noted directly
            // under the work folder, plainly outside its task's output folder.
            MzVideoCompressManger::noteTemporary(c.id, QDir::cleanPath(dir + "/" + name));
        }
    }
    // One call handles all four tasks, so files to remove and files to keep are told apart within
    // the same pass.
    MzVideoCompressManger::removeUnfinishedTemporaries();
    for (const auto &c : cases) {
        for (const QString &name : c.noted)
            EXPECT_EQ(QFile::exists(work.filePath(c.id) + "/" + name), !c.removed) << c.id << " " << name.toStdString();
    }
    // Nothing stays behind here, not even for the two tasks whose files were kept.
    EXPECT_TRUE(QDir(work.filePath("MzFileWorkDir/Unfinished")).isEmpty());
}

TEST_F(EngineStatusTest, AFailureEndsARunningTaskAndIsRecorded)
{
    const MzVideoCompressTaskInfo task = makeTask("fails", work.filePath("v.mp4"), 6, 0);
    // The failure is written into an existing history row, so the row is stored before any report
    // is sent.
    storeRecord(task);
    engine->appendTask(task);
    // Both reports are emitted before events are processed again, as when a service error and a
    // lost connection hit the same task together.
    report("fails", 0, "Service error");
    report("fails", 0, "Device disconnected");
    ASSERT_TRUE(waitUntil([&]() { return !inList("fails") && seen->refreshes > 0; }));
    settle(100);
    EXPECT_EQ(seen->refreshes, 1); // the task left once
    const MzVideoCompressRecordInfo record = storedRecord("fails");
    EXPECT_EQ(record.status, 0);
    EXPECT_FALSE(record.end_time.isEmpty());
    // Either reason is accepted, since the two reports may be worked off in either order.
    EXPECT_TRUE(QStringList({"Service error", "Device disconnected"}).contains(record.taskFailReason));
    EXPECT_EQ(seen->countStatus("fails", 0), 2); // the page sees both
}

TEST_F(EngineStatusTest, AFailureForATaskThatHasEndedLeavesItsRecord)
{
    // The task is never appended to the engine; only its finished record exists, so the late
    // failure finds nothing in the list to end.
    const MzVideoCompressTaskInfo task = makeTask("ended", work.filePath("v.mp4"), 8, 0);
    storeRecord(task);
    MzSqlOperate::instance()->changeVideoCompressRecordStatus("ended", 1, "2024-01-01 10:00:00", 2.5f, QString());
    report("ended", 0, "Device disconnected");
    // The report is still passed on, which also shows that it went through the engine before the
    // record is checked.
    ASSERT_TRUE(waitUntil([&]() { return seen->hasStatus("ended", 0); }));
    settle(100);
    const MzVideoCompressRecordInfo record = storedRecord("ended");
    EXPECT_EQ(record.status, 1);
    EXPECT_FLOAT_EQ(record.compressRatio, 2.5f);
    EXPECT_TRUE(record.taskFailReason.isEmpty());
    EXPECT_EQ(seen->refreshes, 0);
}

TEST_F(EngineStatusTest, ALateFailureNeverUndoesAStoredResult)
{
    MzVideoCompressTaskInfo task = makeTask("late", work.filePath("late.mp4"), 7, 0);
    task.isAuto = true;
    storeRecord(task);
    engine->appendTask(task);
    EXPECT_FALSE(engine->claimTaskResult("not-in-list"));
    // After this claim a failure may no longer end the task. The claim comes before the result is
    // stored, and it fails for an id that is not in the list.
    ASSERT_TRUE(engine->claimTaskResult("late"));
    MzSqlOperate::instance()->changeVideoCompressRecordStatus("late", 1, "2024-01-01 10:00:00", 3.0f, QString());

    report("late", 0, "Device disconnected"); // the device went away just after the result arrived
    ASSERT_TRUE(waitUntil([&]() { return seen->hasStatus("late", 0); }));
    settle(100);
    // The failure was passed on but did not remove the claimed task; it leaves with the 8 below.
    EXPECT_TRUE(inList("late"));
    EXPECT_EQ(storedRecord("late").status, 1);

    report("late", 8);
    // Exactly one refresh and one automatic finish are expected in total, so the ignored failure
    // must have caused neither.
    ASSERT_TRUE(waitUntil([&]() { return !inList("late") && seen->refreshes == 1; }));
    ASSERT_EQ(seen->autoFinish.size(), 1u);
    EXPECT_EQ(seen->autoFinish.at(0).status, 1);
    EXPECT_EQ(seen->autoFinish.at(0).reason, work.filePath("late.mp4"));
    EXPECT_EQ(storedRecord("late").status, 1);
}

TEST_F(EngineStatusTest, AnAutomaticTaskReportsItsEndToTheFolderManager)
{
    for (int status : {8, 0}) {
        MzVideoCompressTaskInfo task = makeTask(QStringLiteral("auto%1").arg(status), "/w/f.mp4", 6, 0);
        task.isAuto = true;
        engine->appendTask(task);
        report(task.selfTaskId, status, status == 0 ? "Service error" : "");
        // The recorder keeps the entries of both rounds, so the wait looks for the current id at
        // the end instead of for any entry.
        ASSERT_TRUE(
            waitUntil([&]() { return !seen->autoFinish.empty() && seen->autoFinish.back().id == task.selfTaskId; }));
        EXPECT_EQ(seen->autoFinish.back().status, status == 8 ? 1 : 0);
        EXPECT_EQ(seen->autoFinish.back().reason, "/w/f.mp4");
    }
    // Both tasks ran on the same engine: one refresh for each gives 2.
    ASSERT_TRUE(waitUntil([&]() { return seen->refreshes == 2; }));
}

TEST_F(EngineStatusTest, LostAndRemovedDevicesFailExactlyTheirTasks)
{
    auto onDevice = [](const char *id, const char *ip) {
        MzVideoCompressTaskInfo task = makeTask(id, QStringLiteral("/v/%1.mp4").arg(id), 6, 0);
        task.devIp = ip;
        return task;
    };
    // The cut task has no device of its own here; its two segments sit on different devices, so
    // losing either one must fail the whole task.
    MzVideoCompressTaskInfo cut = makeTask("cut", "/v/cut.mp4", 6, 1);
    MzVideoCompressSubTaskInfo onY = makeSegment("cut", "000", "/s/000.mp4", 6);
    onY.devIp = "127.0.0.12";
    MzVideoCompressSubTaskInfo onX = makeSegment("cut", "001", "/s/001.mp4", 6);
    onX.devIp = "127.0.0.11";
    cut.subTasks = {onY, onX};
    // Split modes -1 and -2 mark tasks that a single lost device must not fail, even though they
    // carry its address. Only the loss of all devices ends them.
    MzVideoCompressTaskInfo undecided = makeTask("undecided", "/v/u.mp4", 4, -1);
    undecided.devIp = "127.0.0.11";
    MzVideoCompressTaskInfo cutting = makeTask("cutting", "/v/c.mp4", 4, -2);
    cutting.devIp = "127.0.0.11";
    const QList<MzVideoCompressTaskInfo> all = {onDevice("onx", "127.0.0.11"), cut, onDevice("ony", "127.0.0.12"),
                                                undecided, cutting};
    const QStringList ids = {"onx", "cut", "ony", "undecided", "cutting"};

    // An empty address means every device, whereas an empty removal list means none. The address
    // in the last case is only a prefix of the others and must match no task.
    const struct
    {
        const char *name;
        std::function<void()> event;
        const char *reason;
        QStringList failed;
    } cases[] = {
        {"one device lost",
         [&]() { engine->onDeviceConnectFail("127.0.0.11"); },
         "Device disconnected",
         {"onx", "cut"}},
        {"all devices lost", [&]() { engine->onDeviceConnectFail(QString()); }, "Device disconnected", ids},
        {"device removed", [&]() { engine->onDeviceRemoved({"127.0.0.12"}); }, "Device removed", {"cut", "ony"}},
        {"nothing removed", [&]() { engine->onDeviceRemoved({}); }, "Device removed", {}},
        {"other case", [&]() { engine->onDeviceConnectFail("127.0.0.1"); }, "Device disconnected", {}},
    };
    for (const auto &c : cases) {
        // Each case needs the full list and an empty recorder. The event lambdas read `engine`
        // when they run, so they act on this new engine.
        startEngine({}, kIdleCycleMs);
        engine->appendTasks(all);
        c.event();
        // For "one device lost" this waits for 5 - 2 = 3 tasks. Where no task should fail it holds
        // at once, and the settle below gives a wrong failure time to show.
        ASSERT_TRUE(waitUntil([&]() { return engine->getTaskList(-1).size() == all.size() - c.failed.size(); }))
            << c.name;
        settle(100);
        for (const QString &id : ids) {
            EXPECT_EQ(inList(id), !c.failed.contains(id)) << c.name << " " << id.toStdString();
            EXPECT_EQ(seen->hasStatus(id, 0, c.reason), c.failed.contains(id)) << c.name << " " << id.toStdString();
        }
    }
}

TEST_F(EngineStatusTest, ReleaseRemovesWorkFilesAndKillsTheConversion)
{
    MzVideoCompressTaskInfo cut = makeTask("cutrel", "/v/cut.mp4", 6, 1);
    cut.subTasks = {makeSegment("cutrel", "000", "/s/000.mp4", 6)};
    // The files touched below need these folders to exist, as touch creates none.
    const QString sliceIn = MzUtil::getSliceInDir("cutrel");
    const QString sliceOut = MzUtil::getSliceOutDir("cutrel");
    touch(sliceIn + "/000.mp4");
    touch(sliceOut + "/000_compress.mp4");
    const QString cutCopy = MzUtil::getConvertMp4Path(cut.fileId);
    touch(cutCopy);

    MzVideoCompressTaskInfo converting = makeTask("convrel", "/v/conv.avi", 3, -1);
    const QString convertCopy = MzUtil::getConvertMp4Path(converting.fileId);
    const QString fifo = work.filePath("input.fifo");
    // Nothing ever writes to the pipe, so ffmpeg blocks on opening it and the conversion runs
    // until it is killed.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    auto conversion = std::async(std::launch::async, [fifo, convertCopy]() {
        return MzProcessManager::instance()->convertToMp4WithKeyCmdStr(fifo, convertCopy, "convrel", QString());
    });
    // Deleting before the child has a process id would leave nothing to kill, and the conversion
    // would stay blocked on the pipe.
    ASSERT_TRUE(waitUntil([]() { return MzProcessManager::instance()->convertPid("convrel") > 0; }));
    engine->appendTasks({cut, converting});

    engine->deleteTasks({"cutrel", "convrel"});
    EXPECT_TRUE(engine->getTaskList(-1).isEmpty());
    ASSERT_EQ(conversion.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_FALSE(conversion.get());
    // The list is empty as soon as deleteTasks returns, but the files may go later, so their
    // removal is waited for.
    ASSERT_TRUE(waitUntil(
        [&]() { return !QFileInfo::exists(sliceIn) && !QFileInfo::exists(sliceOut) && !QFile::exists(cutCopy); }));
    EXPECT_FALSE(QFile::exists(convertCopy));
    EXPECT_TRUE(seen->statuses.empty()); // deleting reports nothing
}
