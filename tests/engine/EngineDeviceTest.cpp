#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <future>
#include <limits>
#include <memory>

#include "DeviceSim.h"
#include "EngineClips.h"
#include "EngineTestSupport.h"
#include "MzNetworkManager.h"

namespace {

// The scheduler against emulated devices with the real device clients.
class EngineDeviceTest : public EngineTest
{
protected:
    static void SetUpTestSuite()
    {
        clips = std::make_unique<QTemporaryDir>();
        // At a high rate, so that the devices' results come out below the source.
        ASSERT_TRUE(EngineClips::make(clip("short.mp4"), 1.0, QStringLiteral("320x240"), {"-b:v", "3M"}));
        ASSERT_TRUE(EngineClips::make(clip("long.mp4"), 30.0));
    }
    static void TearDownTestSuite() { clips.reset(); }
    static QString clip(const QString &name) { return clips->filePath(name); }

    void startDevices(const QStringList &families, int cycleMs = 40)
    {
        ASSERT_TRUE(sim.start(families)) << sim.lastError().toStdString();
        const QList<MzDeviceInfo> devices = sim.connectedDevices();
        startEngine([devices]() { return devices; }, cycleMs);
    }

    // Sends a clip to a device as the upload job would and returns the device's task id.
    QString upload(int device, const QString &file, const QString &key = QStringLiteral("setup"))
    {
        QString taskId;
        EXPECT_TRUE(MzNetworkManager::instance()->uploadCompress(
            sim.address(device), key, file, MzVideoCompressParamInfo(), taskId, "yuv420p", sim.deviceType(device)))
            << taskId.toStdString();
        return taskId;
    }

    bool deviceKnows(int device, const QString &taskId)
    {
        QString message;
        int progress = 0;
        qint64 size = 0;
        int code = -1;
        return MzNetworkManager::instance()->getTaskStatus(sim.address(device), taskId, message, progress, size, code,
                                                           sim.deviceType(device));
    }

    int deviceLoad(int device)
    {
        int cur = 0, max = 0, free = 0;
        MzNetworkManager::instance()->getDeviceLoadInfo(sim.address(device), cur, max, free, sim.deviceType(device));
        return cur;
    }

    // A task compressing on a device, as the upload job leaves it.
    MzVideoCompressTaskInfo compressingOn(const QString &id, int device, const QString &deviceTaskId)
    {
        MzVideoCompressTaskInfo task = makeTask(id, clip("short.mp4"), 6, 0);
        task.devIp = sim.address(device);
        task.devType = sim.deviceType(device);
        task.deviceTaskId = deviceTaskId;
        // With an output name the download really goes to the device.
        task.outputFormat = QStringLiteral("mp4");
        task.outPath = work.filePath(id + QStringLiteral("_compress.mp4"));
        storeRecord(task);
        return task;
    }

    DeviceSim sim;
    static std::unique_ptr<QTemporaryDir> clips;
};

std::unique_ptr<QTemporaryDir> EngineDeviceTest::clips;

} // namespace

TEST_F(EngineDeviceTest, PlacesAWaitingTaskOnTheLeastLoadedDevice)
{
    startDevices({"rk3588", "rk3588"});
    ASSERT_TRUE(sim.set(0, "readrate", "1"));
    const QString running = upload(0, clip("long.mp4"));
    ASSERT_TRUE(waitUntil([&]() { return deviceLoad(0) > 0; }));

    MzVideoCompressTaskInfo task = makeTask("place", clip("short.mp4"), 4, 0);
    storeRecord(task);
    engine->appendTask(task);
    ASSERT_TRUE(waitUntil([&]() { return taskInList("place").status == 5; }));
    EXPECT_EQ(taskInList("place").devIp, sim.address(1));
    EXPECT_EQ(taskInList("place").devType, 1);
    ASSERT_TRUE(waitUntil([&]() { return seen->hasStatus("place", 5); }));
    EXPECT_FALSE(taskInList("place").firstUploadTime.isEmpty());
    EXPECT_EQ(storedRecord("place").first_upload_time, taskInList("place").firstUploadTime);
    MzNetworkManager::instance()->deleteFile(sim.address(0), running, true, true, false, 1);
}

TEST_F(EngineDeviceTest, RK3588LoadBonusAndThe3531Reserve)
{
    // Both report a maximum of 4 units; a class-5 file fits only the RK3588 with its bonus.
    startDevices({"3531", "rk3588"});
    ASSERT_TRUE(sim.set(0, "maxload", "4"));
    ASSERT_TRUE(sim.set(1, "maxload", "4"));
    MzVideoCompressTaskInfo task = makeTask("bonus", clip("short.mp4"), 4, 0);
    task.stream.frameWidth = 3840;
    task.stream.frameHeight = 2160;
    task.stream.transloadNum = 4;
    engine->appendTask(task);
    ASSERT_TRUE(waitUntil([&]() { return taskInList("bonus").status == 5; }));
    EXPECT_EQ(taskInList("bonus").devIp, sim.address(1));
}

// A maximum at the top of the int range stays there with the RK3588 bonus, and the device takes work.
TEST_F(EngineDeviceTest, ALoadAtTheIntLimitNeitherWrapsNorStopsPlacement)
{
    startDevices({"rk3588"});
    ASSERT_TRUE(sim.set(0, "maxload", "2147483647"));
    const QList<MzDeviceInfo> loads = engine->batchGetDeviceLoadInfo(sim.connectedDevices(), {});
    ASSERT_EQ(loads.size(), 1);
    EXPECT_EQ(loads.first().maxload, std::numeric_limits<int>::max());
    MzVideoCompressTaskInfo task = makeTask("limit", clip("short.mp4"), 4, 0);
    storeRecord(task);
    engine->appendTask(task);
    ASSERT_TRUE(waitUntil([&]() { return taskInList("limit").status == 5; }));
}

TEST_F(EngineDeviceTest, NoRoomOnAnyDeviceFailsWithReachedMaxSpace)
{
    startDevices({"3531"});
    ASSERT_TRUE(sim.set(0, "disk", "0"));
    MzVideoCompressTaskInfo whole = makeTask("nospace", clip("short.mp4"), 4, 0);
    // One segment without room fails the cut task, and its other segments are not tried again.
    MzVideoCompressTaskInfo cut = makeTask("nospacecut", clip("short.mp4"), 4, 1);
    for (const char *base : {"000", "001"})
        cut.subTasks.append(makeSegment("nospacecut", base, clip("short.mp4"), 4));
    storeRecord(whole);
    storeRecord(cut);
    engine->appendTasks({whole, cut});
    for (const char *id : {"nospace", "nospacecut"}) {
        ASSERT_TRUE(waitUntil([&]() { return !inList(id); }));
        EXPECT_TRUE(seen->hasStatus(id, 0, "Reached max space"));
        EXPECT_TRUE(waitUntil([&]() { return storedRecord(id).taskFailReason == "Reached max space"; }));
    }
    ASSERT_TRUE(waitUntil([&]() { return seen->toasts.contains("[short.mp4]\n压缩失败，压缩盒空间不足"); }));
    settle(200);
    EXPECT_EQ(seen->countStatus("nospace", 0), 1);
    EXPECT_EQ(seen->countStatus("nospacecut", 0), 1);
}

TEST_F(EngineDeviceTest, FourDevicesTakeSixFilesACycleSpreadOverTheDevices)
{
    startDevices({"rk3588", "rk3588", "rk3588", "rk3588"}, 1500);
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(sim.set(i, "slowupload", "1")); // the uploads stay under way
    MzVideoCompressTaskInfo cut = makeTask("four", clip("short.mp4"), 4, 1);
    for (int i = 0; i < 8; ++i)
        cut.subTasks.append(makeSegment("four", QStringLiteral("00%1").arg(i), clip("short.mp4"), 4));
    engine->appendTask(cut);
    auto placed = [&]() {
        QMap<QString, int> perDevice;
        for (const MzVideoCompressSubTaskInfo &sub : taskInList("four").subTasks) {
            if (sub.status == 5)
                ++perDevice[sub.devIp];
        }
        return perDevice;
    };
    auto placedCount = [&]() {
        int n = 0;
        for (int perDevice : placed())
            n += perDevice;
        return n;
    };
    ASSERT_TRUE(waitUntil([&]() { return placedCount() >= 6; }));
    settle(300); // the rest of the cycle: nothing more goes out
    const QMap<QString, int> first = placed();
    const int total = placedCount();
    EXPECT_EQ(total, 6);
    EXPECT_EQ(first.size(), 4);
    for (int n : first)
        EXPECT_LE(n, 2);
    // The last two go out in the next cycle.
    ASSERT_TRUE(waitUntil([&]() { return placedCount() == 8; }));
    sim.stop(); // ends the uploads
}

TEST_F(EngineDeviceTest, PollsTasksOfBothFamiliesToDone)
{
    startDevices({"rk3588", "3531"});
    ASSERT_TRUE(sim.set(0, "hang", "/fileCompress/download")); // the downloads stay under way
    ASSERT_TRUE(sim.set(1, "hang", "/FileDownload"));
    engine->appendTasks(
        {compressingOn("rk", 0, upload(0, clip("short.mp4"))), compressingOn("hisi", 1, upload(1, clip("short.mp4")))});
    for (const char *id : {"rk", "hisi"}) {
        ASSERT_TRUE(waitUntil([&]() { return taskInList(id).status == 7; })) << id;
        const MzVideoCompressTaskInfo done = taskInList(id);
        EXPECT_TRUE(done.compressDone);
        EXPECT_GT(done.resultSize, 0);
        EXPECT_EQ(done.progress, 98);
        ASSERT_TRUE(waitUntil([&]() { return taskInList(id).downloadStarted; })) << id;
        ASSERT_TRUE(waitUntil([&]() { return seen->hasStatus(id, 7); })) << id;
    }
    settle(300);
    for (const char *id : {"rk", "hisi"})
        EXPECT_EQ(taskInList(id).status, 7) << id << ": the download is still under way";
    sim.stop(); // ends the downloads
}

// A device whose progress reply trickles holds up its own task only: the other device's task is
// polled to its end and a waiting task is placed meanwhile.
TEST_F(EngineDeviceTest, ATricklingProgressReplyHoldsUpOnlyItsOwnTask)
{
    startDevices({"rk3588", "3531"});
    ASSERT_TRUE(sim.set(0, "trickle", "/fileCompress/progress"));
    ASSERT_TRUE(sim.set(1, "hang", "/FileDownload")); // the download stays under way
    engine->appendTasks({compressingOn("slow", 0, upload(0, clip("short.mp4"))),
                         compressingOn("sound", 1, upload(1, clip("short.mp4")))});
    ASSERT_TRUE(waitUntil([&]() { return taskInList("sound").status == 7; }, 4000));
    EXPECT_TRUE(taskInList("sound").compressDone);
    MzVideoCompressTaskInfo third = makeTask("third", clip("short.mp4"), 4, 0);
    storeRecord(third);
    engine->appendTask(third);
    ASSERT_TRUE(waitUntil([&]() { return taskInList("third").status >= 5; }, 4000));
    EXPECT_EQ(taskInList("slow").status, 6);
    EXPECT_EQ(taskInList("slow").pollFailCount, 0);
    // The trickling reply ends at the deadline of its exchange as a failed poll.
    ASSERT_TRUE(waitUntil([&]() { return taskInList("slow").pollFailCount >= 1; }, 10000));
    EXPECT_EQ(taskInList("slow").status, 6);
    sim.stop();
}

TEST_F(EngineDeviceTest, PollsSegmentsAndReportsTheAggregate)
{
    startDevices({"rk3588", "3531"});
    ASSERT_TRUE(sim.set(0, "hang", "/fileCompress/download")); // the downloads stay under way
    ASSERT_TRUE(sim.set(1, "hang", "/FileDownload"));
    MzVideoCompressTaskInfo cut = makeTask("segs", clip("short.mp4"), 6, 1);
    for (int i = 0; i < 2; ++i) {
        MzVideoCompressSubTaskInfo sub = makeSegment("segs", QStringLiteral("00%1").arg(i), clip("short.mp4"), 6);
        sub.devIp = sim.address(i);
        sub.devType = sim.deviceType(i);
        sub.deviceTaskId = upload(i, clip("short.mp4"));
        sub.outPath = work.filePath(QStringLiteral("00%1_compress.mp4").arg(i));
        cut.subTasks.append(sub);
    }
    engine->appendTask(cut);
    ASSERT_TRUE(waitUntil([&]() { return seen->hasStatus("segs", 7); }));
    ASSERT_TRUE(waitUntil([&]() {
        const MzVideoCompressTaskInfo task = taskInList("segs");
        return task.subTasks.size() == 2 && task.subTasks.at(0).downloadStarted && task.subTasks.at(1).downloadStarted;
    }));
    for (const MzVideoCompressSubTaskInfo &sub : taskInList("segs").subTasks) {
        EXPECT_EQ(sub.status, 7);
        EXPECT_EQ(sub.progress, 0);
        EXPECT_GT(sub.resultSize, 0);
    }
    sim.stop(); // ends the downloads
}

TEST_F(EngineDeviceTest, ARefusedVideoFailsAsNotSupported)
{
    startDevices({"rk3588"});
    const QString deviceTask = upload(0, clip("short.mp4"));
    ASSERT_TRUE(sim.set(0, "progress510"));
    engine->appendTask(compressingOn("refused", 0, deviceTask));
    ASSERT_TRUE(waitUntil([&]() { return !inList("refused"); }));
    EXPECT_TRUE(seen->hasStatus("refused", 0, "not supported"));
    EXPECT_TRUE(waitUntil([&]() { return storedRecord("refused").taskFailReason == "not supported"; }));
    settle(100);
    EXPECT_TRUE(seen->toasts.isEmpty());
}

TEST_F(EngineDeviceTest, TheFifthFailedPollFailsTheTaskOnce)
{
    startDevices({"rk3588", "3531"});
    const QString rkTask = upload(0, clip("short.mp4"));
    const QString hisiTask = upload(1, clip("short.mp4"));
    ASSERT_TRUE(sim.set(0, "http500", "/fileCompress/progress"));
    ASSERT_TRUE(sim.set(1, "http500", "/TaskStatus"));
    engine->appendTasks({compressingOn("rkpoll", 0, rkTask), compressingOn("hisipoll", 1, hisiTask)});
    for (const char *id : {"rkpoll", "hisipoll"}) {
        ASSERT_TRUE(waitUntil([&]() { return !inList(id); })) << id;
        EXPECT_TRUE(waitUntil([&]() { return storedRecord(id).taskFailReason == "Get progress failed"; })) << id;
    }
    settle(200);
    EXPECT_EQ(seen->countStatus("rkpoll", 0), 1);
    EXPECT_EQ(seen->countStatus("hisipoll", 0), 1);
    EXPECT_TRUE(seen->toasts.contains("[short.mp4]\n重试5次后,获取进度依旧失败，放弃该任务"));
}

TEST_F(EngineDeviceTest, LostAndRemovedDevicesFailTheirTasksAndFreeTheDevice)
{
    startDevices({"rk3588", "rk3588"});
    ASSERT_TRUE(sim.set(0, "readrate", "1"));
    ASSERT_TRUE(sim.set(1, "readrate", "1"));
    const QString first = upload(0, clip("long.mp4"));
    const QString second = upload(1, clip("long.mp4"));
    engine->appendTasks({compressingOn("lost", 0, first), compressingOn("stays", 1, second)});
    ASSERT_TRUE(waitUntil([&]() { return taskInList("lost").progress > 0 && taskInList("stays").progress > 0; }));

    engine->onDeviceConnectFail(sim.address(0));
    ASSERT_TRUE(waitUntil([&]() { return !inList("lost"); }));
    // The record is written just after the task leaves the list.
    EXPECT_TRUE(waitUntil([&]() { return storedRecord("lost").taskFailReason == "Device disconnected"; }));
    ASSERT_TRUE(waitUntil([&]() { return !deviceKnows(0, first); }));
    settle(200);
    EXPECT_TRUE(inList("stays"));
    EXPECT_TRUE(deviceKnows(1, second));

    engine->onDeviceRemoved({sim.address(1)});
    ASSERT_TRUE(waitUntil([&]() { return !inList("stays"); }));
    // The record is written just after the task leaves the list.
    EXPECT_TRUE(waitUntil([&]() { return storedRecord("stays").taskFailReason == "Device removed"; }));
    ASSERT_TRUE(waitUntil([&]() { return !deviceKnows(1, second); }));
}

TEST_F(EngineDeviceTest, DeletingATaskFreesItsDeviceTasksAndStopsItsUploads)
{
    startDevices({"rk3588"});
    ASSERT_TRUE(sim.set(0, "readrate", "1"));
    const QString compressing = upload(0, clip("long.mp4"));
    ASSERT_TRUE(sim.set(0, "slowupload", "4"));

    MzVideoCompressTaskInfo cut = makeTask("gone", clip("long.mp4"), 6, 1);
    MzVideoCompressSubTaskInfo onDevice = makeSegment("gone", "000", clip("long.mp4"), 6);
    onDevice.devIp = sim.address(0);
    onDevice.devType = 1;
    onDevice.deviceTaskId = compressing;
    MzVideoCompressSubTaskInfo sending = makeSegment("gone", "001", clip("long.mp4"), 5);
    sending.devIp = sim.address(0);
    sending.devType = 1;
    cut.subTasks = {onDevice, sending};
    engine->appendTask(cut);

    const QString address = sim.address(0);
    const QString file = clip("long.mp4");
    auto segmentUpload = std::async(std::launch::async, [address, file]() {
        QString result;
        return MzNetworkManager::instance()->uploadCompress(address, "gone_001", file, MzVideoCompressParamInfo(),
                                                            result, "yuv420p", 1);
    });
    settle(500); // the upload is under way at 4 KiB/s

    engine->deleteTasks({"gone"});
    EXPECT_FALSE(inList("gone"));
    ASSERT_EQ(segmentUpload.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_FALSE(segmentUpload.get());
    ASSERT_TRUE(waitUntil([&]() { return !deviceKnows(0, compressing); }));
}
