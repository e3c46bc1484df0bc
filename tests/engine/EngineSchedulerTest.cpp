/*
 * Runs the engine's scheduling against tasks placed at a chosen stage and watches what it starts,
 * how many jobs run at once and what it reports. Where a limit is tested, a source that blocks its
 * reader keeps the jobs going: a wait lets the expected ones start, then a pause leaves time for
 * one too many to show itself. Releasing the source lets the held jobs end. The last tests turn to
 * folder matching, list handling and the removal of work folders.
 */
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include "EngineTestSupport.h"
#include "MzUtil.h"

namespace {

class EngineSchedulerTest : public EngineTest
{
protected:
    // Fetches the whole list anew on each call, so waitUntil can poll it and see tasks change.
    int countWhere(const std::function<bool(const MzVideoCompressTaskInfo &)> &test)
    {
        int n = 0;
        for (const MzVideoCompressTaskInfo &task : engine->getTaskList(-1))
            n += test(task) ? 1 : 0;
        return n;
    }
};

} // namespace

TEST_F(EngineSchedulerTest, AtMostThreeProbesRunAtATime)
{
    startEngine();
    BlockingSource source(work.filePath("v.mp4")); // every probe waits on it
    for (const char *id : {"p1", "p2", "p3", "p4"})
        engine->appendTask(makeTask(id, source.path(), 1, -1));
    ASSERT_TRUE(waitUntil([&]() { return countWhere([](auto &t) { return t.preprocessState == 1; }) == 3; }));
    // The wait ends as soon as three probes run; the pause gives a fourth the chance to start
    // before the count is taken again.
    settle(200);
    EXPECT_EQ(countWhere([](auto &t) { return t.preprocessState == 1; }), 3);
    EXPECT_EQ(taskInList("p4").preprocessState, 0);
    // Unreadable, each then waits for its conversion, which fails in turn.
    EXPECT_TRUE(source.release([&]() { return engine->getTaskList(-1).isEmpty(); }, 30000));
}

// Stage 2 waits for a conversion and stage 3 converts. The blocked stream check holds c1 at 3, and
// c2 must stay at 2 for as long.
TEST_F(EngineSchedulerTest, OneConversionAtATimeInListOrder)
{
    startEngine();
    BlockingSource first(work.filePath("a.avi")); // the conversion's stream check waits on it
    engine->appendTasks({makeTask("c1", first.path(), 2, -1), makeTask("c2", work.filePath("b.avi"), 2, -1)});
    ASSERT_TRUE(waitUntil([&]() { return taskInList("c1").status == 3; }));
    ASSERT_TRUE(waitUntil([&]() { return seen->hasStatus("c1", 3); }));
    EXPECT_EQ(seen->statuses.front().stage, 0);
    settle(300); // several placement cycles: none starts while one converts
    EXPECT_EQ(taskInList("c2").status, 2);
    EXPECT_FALSE(seen->hasStatus("c2", 3));
    // Once the first has failed, the second converts (and fails too: there is no such file).
    EXPECT_TRUE(first.release([&]() { return !inList("c1"); }));
    ASSERT_TRUE(waitUntil([&]() { return seen->hasStatus("c2", 0, "Transcoding failed"); }));
    EXPECT_TRUE(seen->hasStatus("c1", 0, "Transcoding failed"));
}

// The first row has no frame width and the second has 16 load units, which checkTaskValid answers
// with -1 and -2. Each verdict has its own reason, expected in both the signal and the record, and
// its own toast.
TEST_F(EngineSchedulerTest, InvalidSourceFailsBeforeItsConversion)
{
    startEngine();
    const struct
    {
        const char *id;
        int width, units;
        const char *reason;
        const char *toast;
    } cases[] = {
        {"noframe", 0, 1, "Failed to obtain the video information", "[noframe.avi]\n获取视频信息失败，请稍后重试"},
        {"eightk", 7680, 16, "Resolution not supported", "[eightk.avi]\n压缩失败，分辨率不支持"},
    };
    for (const auto &c : cases) {
        MzVideoCompressTaskInfo task = makeTask(c.id, work.filePath(QStringLiteral("%1.avi").arg(c.id)), 2, -1);
        task.stream.frameWidth = c.width;
        task.stream.transloadNum = c.units;
        storeRecord(task);
        engine->appendTask(task);
        ASSERT_TRUE(waitUntil([&]() { return !inList(c.id); }));
        EXPECT_TRUE(seen->hasStatus(c.id, 0, c.reason));
        EXPECT_TRUE(waitUntil([&]() { return storedRecord(c.id).taskFailReason == c.reason; }));
        ASSERT_TRUE(waitUntil([&]() { return seen->toasts.contains(c.toast); }));
    }
}

// -2 marks a task being cut and -1 one still undecided. Two cuts may run at once, but a file above
// 4096 MB lets none start behind it: 5000 holds back the 100 that follows, 4096 does not. In the
// third row the big file comes second and still starts beside the small one.
TEST_F(EngineSchedulerTest, AtMostTwoCutsAndNoneBehindABigFile)
{
    const struct
    {
        std::vector<float> sizes;
        std::vector<int> modes;
    } cases[] = {
        {{100, 100, 100}, {-2, -2, -1}},
        {{5000, 100}, {-2, -1}},
        {{100, 5000, 100}, {-2, -2, -1}},
        {{4096, 100}, {-2, -2}},
    };
    BlockingSource source(work.filePath("v.mp4")); // long enough to be cut: every cut waits on it
    for (const auto &c : cases) {
        startEngine();
        for (size_t i = 0; i < c.sizes.size(); ++i) {
            MzVideoCompressTaskInfo task = makeTask(QStringLiteral("s%1").arg(i), source.path(), 4, -1);
            task.fileSize = c.sizes[i];
            // Files of up to 32 s stay whole, so 100 s makes each task due for a cut.
            task.stream.videoDur = 100;
            engine->appendTask(task);
        }
        ASSERT_TRUE(waitUntil([&]() { return taskInList("s0").splitMode == -2; }));
        settle(200);
        for (size_t i = 0; i < c.modes.size(); ++i)
            EXPECT_EQ(taskInList(QStringLiteral("s%1").arg(i)).splitMode, c.modes[i])
                << ::testing::PrintToString(c.sizes) << " task " << i;
        // A failed cut leaves a task for one device.
        EXPECT_TRUE(source.release([&]() {
            return countWhere([](auto &t) { return t.splitMode == 0; }) == static_cast<int>(c.sizes.size());
        }));
        // The ids s0, s1 and so on repeat in each row, so each row needs an engine without the
        // tasks of the last one.
        seen.reset();
        engine.reset();
    }
}

TEST_F(EngineSchedulerTest, WithoutDevicesAWaitingTaskWaits)
{
    startEngine();
    engine->appendTask(makeTask("waiting", work.filePath("v.mp4"), 4, 0));
    // Time for several cycles: the task must stay at 4 without a status report, while progress
    // reports still go out.
    settle(400);
    EXPECT_EQ(taskInList("waiting").status, 4);
    EXPECT_TRUE(seen->statuses.empty());
    ASSERT_FALSE(seen->progress.empty());
    EXPECT_EQ(seen->progress.back().stage, 4);
}

TEST_F(EngineSchedulerTest, UploadProgressOfAWholeTaskStopsAtNine)
{
    startEngine();
    // A size of 0 has to reach 9 as well, so an unknown size must not stall the estimate.
    for (float size : {50.0f, 0.0f, 400.0f}) {
        MzVideoCompressTaskInfo task = makeTask(QStringLiteral("up%1").arg(size), work.filePath("v.mp4"), 5, 0);
        task.fileSize = size;
        engine->appendTask(task);
    }
    ASSERT_TRUE(waitUntil([&]() { return taskInList("up50").progress == 9 && taskInList("up0").progress == 9; }));
    settle(200);
    EXPECT_EQ(taskInList("up50").progress, 9);
    EXPECT_EQ(taskInList("up50").remainTime, 9); // 10 s estimated, 9 % done
    EXPECT_EQ(taskInList("up400").progress, 0);  // below a whole percent a cycle: never moves
    int last = 0;
    for (const EngineSignals::Report &report : seen->progress) {
        if (report.id != "up50")
            continue;
        EXPECT_GE(report.status, last);
        last = report.status;
    }
}

TEST_F(EngineSchedulerTest, SegmentUploadProgressFeedsTheShownPercent)
{
    startEngine();
    MzVideoCompressTaskInfo cut = makeTask("cutup", work.filePath("v.mp4"), 5, 1);
    MzVideoCompressSubTaskInfo uploading = makeSegment("cutup", "000", work.filePath("000.mp4"), 5);
    uploading.fileSize = 40; // 25 % a cycle
    cut.subTasks = {uploading, makeSegment("cutup", "001", work.filePath("001.mp4"), 8)};
    engine->appendTask(cut);
    // The estimate stops at 99, not 100. The shown value is then 54.95, which is cut to 54 rather
    // than rounded up.
    ASSERT_TRUE(waitUntil([&]() { return taskInList("cutup").subTasks.at(0).progress == 99; }));
    // (0.99 x 0.10 + 1) / 2
    ASSERT_TRUE(waitUntil([&]() { return taskInList("cutup").progress == 54; }));
}

// Characters are compared without regard to folder borders, so D:/a/bc/x.mp4 counts as inside
// D:/a/b, and the case of the drive letter matters. An excluded prefix wins over the folder.
TEST(EngineEntryPoints, TaskInDirIsAPlainPrefixTest)
{
    const struct
    {
        const char *path, *dir;
        QStringList excluded;
        bool inside;
    } cases[] = {
        {"D:/a/bc/x.mp4", "D:/a/b", {}, true},
        {"D:/a/b/x.mp4", "D:/a/b", {"D:/a/b"}, false},
        {"D:/a/b/sub/x.mp4", "D:/a/b", {"D:/a/b/sub"}, false},
        {"D:/a/b/x.mp4", "D:/a/b", {"D:/a/b/sub"}, true},
        {"d:/a/b/x.mp4", "D:/a/b", {}, false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(MzVideoCompressManger::isTaskInDir(c.path, c.dir, c.excluded), c.inside) << c.path;
}

TEST_F(EngineSchedulerTest, ListFiltersDeletionsAndVideoIds)
{
    startEngine({}, 60000); // no polling of the made-up device tasks
    MzVideoCompressTaskInfo manual = makeTask("m", "/w/a/m.mp4", 6, 0);
    manual.deviceTaskId = "dev-m";
    MzVideoCompressTaskInfo automatic = makeTask("auto", "/w/a/x.mp4", 6, 1);
    automatic.isAuto = true;
    MzVideoCompressSubTaskInfo first = makeSegment("auto", "000", "/s/000.mp4", 6);
    first.deviceTaskId = "dev-a0";
    MzVideoCompressSubTaskInfo second = makeSegment("auto", "001", "/s/001.mp4", 6);
    second.deviceTaskId = "dev-a1";
    automatic.subTasks = {first, second};
    // Being cut, so that no cycle starts a job of its own for it (a split job would report too).
    MzVideoCompressTaskInfo other = makeTask("other", "/w/b/y.mp4", 4, -2);
    other.isAuto = true;
    engine->appendTasks({manual, automatic, other});

    // -1 lists all tasks, 1 the automatic ones and 5 the manual one.
    EXPECT_EQ(engine->getTaskList(-1).size(), 3);
    EXPECT_EQ(engine->getTaskList(1).size(), 2);
    ASSERT_EQ(engine->getTaskList(5).size(), 1);
    EXPECT_EQ(engine->getTaskList(5).at(0).selfTaskId, "m");

    // The answer follows the order of the list, not of the question, and names a cut task once
    // however many of its segments match.
    EXPECT_EQ(engine->getTaskIdsByVideoIds({"dev-a1", "dev-a0", "dev-m", "nothing"}), QStringList({"m", "auto"}));

    // Ids are compared with case, so M leaves m in the list.
    engine->deleteTasks({"unknown", "M"});
    EXPECT_EQ(engine->getTaskList(-1).size(), 3);
    // Only auto goes: m is in the folder but manual, and other is automatic but in another folder.
    // No failure is reported for a deleted task.
    engine->deleteDirAutoTasks("/w/a", {});
    EXPECT_FALSE(inList("auto"));
    EXPECT_TRUE(inList("m"));
    EXPECT_TRUE(inList("other"));
    EXPECT_TRUE(seen->statuses.empty() || !seen->hasStatus("auto", 0));

    engine->failTasks({"m", "other"}, "not supported");
    ASSERT_TRUE(waitUntil([&]() { return !inList("m") && !inList("other"); }));
    EXPECT_TRUE(seen->hasStatus("m", 0, "not supported"));
    EXPECT_TRUE(seen->hasStatus("other", 0, "not supported"));
    // The tasks stood at 6 and 4, yet both failures are reported with stage 2.
    for (const EngineSignals::Report &report : seen->statuses) {
        if (report.status == 0) {
            EXPECT_EQ(report.stage, 2) << report.id.toStdString();
        }
    }
}

TEST_F(EngineSchedulerTest, RemovingWorkFoldersKeepsScreens)
{
    const QString screen = MzUtil::getScreenPath("keep");
    QFile shot(screen);
    ASSERT_TRUE(shot.open(QIODevice::WriteOnly));
    // Closed before the removal, since Windows does not normally delete a file that is still open.
    shot.close();
    const QString slice = MzUtil::getSliceInDir("gone");
    const QString converted = MzUtil::getConvertMp4Path("gone");
    QFile copy(converted);
    ASSERT_TRUE(copy.open(QIODevice::WriteOnly));
    copy.close();
    // The returned path is dropped: the call is made for the folder, which the check below expects
    // to be gone.
    MzUtil::getSliceOutDir("gone");

    MzVideoCompressManger::removeWorkDirs();
    EXPECT_TRUE(QFile::exists(screen));
    EXPECT_FALSE(QFileInfo::exists(slice));
    EXPECT_FALSE(QFileInfo::exists(work.filePath("MzFileWorkDir/convertMp4")));
    EXPECT_FALSE(QFileInfo::exists(work.filePath("MzFileWorkDir/SliceFileOut")));
    EXPECT_TRUE(QFileInfo::exists(work.filePath("MzFileWorkDir")));
}
