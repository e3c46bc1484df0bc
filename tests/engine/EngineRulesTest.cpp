/*
 * Checks the compression engine's rules by feeding its functions tables of inputs and comparing
 * the answers: quantisers and bit rates, source and result checks, segment lengths, the state and
 * progress of cut tasks, and the choice of a device. Rules that are static functions are called
 * directly; the others run through a fixture that starts an engine before each test. Where a
 * result must reach the task list or the stored record, the test stores and appends the task
 * before it asks for the computation.
 */
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <climits>
#include <cmath>

#include "EngineClips.h"
#include "EngineTestSupport.h"
#include "MzSqlOperate.h"
#include "MzUtil.h"

namespace {

// A file of the given size in MB without writing its bytes.
QString sizedFile(const QString &path, double megabytes)
{
    QFile file(path);
    // EXPECT, because gtest's ASSERT macros return without a value and do not compile in a
    // function that returns a QString. After a failure the path still comes back.
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    EXPECT_TRUE(file.resize(static_cast<qint64>(megabytes * 1024 * 1024)));
    return path;
}

MzDeviceInfo device(const QString &ip, int type, int maxload, int curload, int freespace)
{
    MzDeviceInfo info;
    info.ip = ip;
    info.deviceType = type;
    info.maxload = maxload;
    info.curload = curload;
    info.freespace = freespace;
    return info;
}

MzVideoStreamInfo streamOfUnits(int units)
{
    MzVideoStreamInfo stream;
    stream.frameWidth = 1920;
    stream.frameHeight = 1080;
    stream.transloadNum = units;
    return stream;
}

class EngineRulesTest : public EngineTest
{
protected:
    void SetUp() override
    {
        // gtest calls only the most derived SetUp, so the base one has to be called here, before
        // the engine starts.
        EngineTest::SetUp();
        startEngine();
    }
};

} // namespace

// Type 0 takes a fixed quantiser from the model and the source's bit rate. It rises with the rate
// for models 0 and 1, and falls from 29 to 24 for model 2. Model 7 gets the same 29 at 5120 as
// model 2.
TEST_F(EngineRulesTest, PresetQuantisersByModelAndBitRate)
{
    const struct
    {
        int model;
        float kbps;
        // -1 says that there is no quantiser: model 2 has none for 4096 kbps, and such a task is
        // dropped.
        int qp;
    } cases[] = {
        {1, 4.9f * 1024, 32}, {1, 50 * 1024, 33}, {1, 100 * 1024, 34}, {1, 0, 32},          {0, 1000, 37},
        {0, 12 * 1024, 37},   {0, 60000, 38},     {0, 200000, 39},     {2, 4096, -1},       {2, 5120, 29},
        {2, 12 * 1024, 28},   {2, 30000, 26},     {2, 50 * 1024, 25},  {2, 100 * 1024, 24}, {7, 5120, 29},
    };
    for (const auto &c : cases) {
        MzVideoCompressParamInfo param;
        engine->getCompressParamsInfo(param, 0, c.model, 1.0f, QString(), c.kbps, 60);
        EXPECT_EQ(param.QP_min, c.qp) << c.model << " " << c.kbps;
        EXPECT_EQ(param.QP_max, c.qp);
        EXPECT_EQ(param.bitRateControlType, "CQP");
        EXPECT_EQ(param.iFrameInterval, 0);
        EXPECT_EQ(param.outBitRate, 500);
    }
}

// The target is the rate of the whole file over the multiple, less the part that is not video.
// First row: 100 MB in 400 s is 2048 kbps, half of it 1024; 2048 - 1600 = 448 is not video, and
// 1024 - 448 = 576.
TEST(EngineBitRate, TargetMultipleRates)
{
    const struct
    {
        // Second row: 100 MB in 100 s is 8192 kbps, so 7392 is not video, more than the whole
        // target of 4096; 800 / 2 = 400 is used instead. In the third row the same fallback gives
        // 100 / 4 = 25, which the floor lifts to 100.
        float size, duration, kbps, times, expected;
    } cases[] = {
        {100, 400, 1600, 2, 576}, // the worked example
        {100, 100, 800, 2, 400},  // audio share above the target: the rate over the multiple
        {100, 400, 100, 4, 100},  // floor
    };
    for (const auto &c : cases)
        EXPECT_NEAR(MzVideoCompressManger::getTimesOutBitRate(c.size, c.duration, c.kbps, c.times), c.expected, 0.01f);

    // Unknown duration, bit rate or multiple never give a rate that is no number.
    const float unknown[][4] = {{100, 0, 0, 2}, {100, 0, 1600, 0.5f}, {100, 400, 0, 0}, {0, 0, 0, 0}, {100, 0, 0, 0}};
    for (const auto &c : unknown) {
        const float rate = MzVideoCompressManger::getTimesOutBitRate(c[0], c[1], c[2], c[3]);
        // Infinity would pass the check against 100, so finiteness needs a check of its own.
        EXPECT_TRUE(std::isfinite(rate)) << c[0] << " " << c[1] << " " << c[2] << " " << c[3];
        EXPECT_GE(rate, 100);
    }
}

TEST_F(EngineRulesTest, TargetMultipleAndCustomBlocks)
{
    const QString file = sizedFile(work.filePath("hundred.mp4"), 100);

    MzVideoCompressParamInfo multiple;
    engine->getCompressParamsInfo(multiple, 1, 1, 2.0f, file, 1600, 400);
    EXPECT_EQ(multiple.outBitRate, 576);
    EXPECT_EQ(multiple.bitRateControlType, "CBR");
    EXPECT_EQ(multiple.QP_min, 0);
    EXPECT_EQ(multiple.iFrameInterval, 0);

    MzVideoCompressParamInfo custom;
    custom.bitRateControlType = "CBR";
    custom.outBitRate = 800;
    custom.iFrameInterval = 50;
    // The requested rate is turned into a multiple, 1600 / 800 = 2, which gives 576 once more. The
    // caller's frame interval survives.
    engine->getCompressParamsInfo(custom, 2, 1, 1.0f, file, 1600, 400);
    EXPECT_EQ(custom.outBitRate, 576);
    EXPECT_EQ(custom.QP_max, 0);
    EXPECT_EQ(custom.iFrameInterval, 50);

    // A requested rate of 0 skips that step and takes the quantiser of model 1 at this bit rate,
    // 32.
    MzVideoCompressParamInfo zeroRate;
    zeroRate.bitRateControlType = "CBR";
    zeroRate.outBitRate = 0;
    engine->getCompressParamsInfo(zeroRate, 2, 1, 1.0f, file, 1600, 400);
    EXPECT_EQ(zeroRate.outBitRate, 0);
    EXPECT_EQ(zeroRate.QP_min, 32);

    MzVideoCompressParamInfo vbr;
    vbr.bitRateControlType = "VBR";
    vbr.outBitRate = 900;
    engine->getCompressParamsInfo(vbr, 2, 1, 1.0f, file, 1600, 400);
    EXPECT_EQ(vbr.outBitRate, 900);
    EXPECT_EQ(vbr.QP_min, 32);
}

// Without a source bit rate or duration the usual sum cannot be done, so the request itself is
// kept. The row that asks for 50 lies below the floor of 100 and is checked against the bounds
// alone.
TEST_F(EngineRulesTest, CustomConstantRateWithUnknownSourceStaysFinite)
{
    const QString file = sizedFile(work.filePath("unknown.mp4"), 10);
    const struct
    {
        float kbps, duration;
        int requested;
    } cases[] = {{0, 0, 800}, {0, 60, 800}, {1600, 0, 800}, {1600, 0, 3000}, {0, 60, 50}};
    for (const auto &c : cases) {
        MzVideoCompressParamInfo param;
        param.bitRateControlType = "CBR";
        param.outBitRate = c.requested;
        engine->getCompressParamsInfo(param, 2, 1, 1.0f, file, c.kbps, c.duration);
        EXPECT_GE(param.outBitRate, 100) << c.kbps << " " << c.duration << " " << c.requested;
        EXPECT_LT(param.outBitRate, 1000000);
        if (c.requested >= 100) {
            EXPECT_NEAR(param.outBitRate, c.requested, 1); // the operator's rate stands
        }
    }
}

TEST_F(EngineRulesTest, QualityFirstBelowFiveMegabitsDropsTheTask)
{
    for (bool isAuto : {false, true}) {
        MzVideoCompressTaskInfo task = makeTask(isAuto ? "auto-low" : "manual-low", work.filePath("low.mp4"), 1, -1);
        task.isAuto = isAuto;
        task.compressType = 0;
        task.compressModel = 2;
        task.stream.videoBitRate = 4096;
        storeRecord(task);
        engine->appendTask(task);
        EXPECT_FALSE(engine->updateTaskCompressParams(task));
        ASSERT_TRUE(waitUntil([&]() { return !inList(task.selfTaskId); }));
        EXPECT_TRUE(seen->hasStatus(task.selfTaskId, 0, "Bit rate is lower than 5M"));
        const MzVideoCompressRecordInfo record = storedRecord(task.selfTaskId);
        // A manual task leaves no history row; an automatic one keeps its failed row.
        EXPECT_EQ(record.selfId.isEmpty(), !isAuto);
        if (isAuto) {
            EXPECT_EQ(record.taskFailReason, "Bit rate is lower than 5M");
        }
    }
    ASSERT_EQ(seen->toasts.size(), 2);
    EXPECT_EQ(seen->toasts.at(0), "[low.mp4]\n码率低于5M,不能以画质优先模式输出,任务已移除");
}

// 60000 kbps lies between model 1's steps at 50 x 1024 and 100 x 1024, hence 33. List and record
// are read separately, as one can be right without the other.
TEST_F(EngineRulesTest, ComputedParametersReachTheListAndTheRecord)
{
    MzVideoCompressTaskInfo task = makeTask("params", work.filePath("p.mp4"), 1, -1);
    task.compressType = 0;
    task.compressModel = 1;
    task.stream.videoBitRate = 60000;
    storeRecord(task);
    engine->appendTask(task);
    ASSERT_TRUE(engine->updateTaskCompressParams(task));
    EXPECT_EQ(taskInList("params").params.QP_min, 33);
    EXPECT_EQ(storedRecord("params").params.QP_max, 33);
    EXPECT_EQ(storedRecord("params").params.bitRateControlType, "CQP");
}

// -1 stands for an unknown size or length, -2 for a picture that is too large, 1 for a usable
// source. The load units decide what is too large: 1920x1080 passes with 5 and is refused with 6.
// A length of 0 is unknown, 0.04 s is enough.
TEST(EngineValidity, FrameSizeAndLoadClass)
{
    const struct
    {
        int width, height, units;
        float seconds;
        int verdict;
    } cases[] = {{0, 1080, 1, 10, -1},   {1920, 0, 1, 10, -1},   {7680, 4320, 16, 10, -2},
                 {3840, 2160, 4, 10, 1}, {1920, 1080, 5, 10, 1}, {1920, 1080, 6, 10, -2},
                 {64, 48, 1, 10, 1},     {640, 480, 1, 0, -1},   {64, 48, 1, 0.04f, 1}};
    for (const auto &c : cases) {
        MzVideoStreamInfo stream;
        stream.frameWidth = c.width;
        stream.frameHeight = c.height;
        stream.transloadNum = c.units;
        stream.videoDur = c.seconds;
        EXPECT_EQ(MzVideoCompressManger::checkTaskValid(QString(), stream), c.verdict)
            << c.width << "x" << c.height << " " << c.seconds << " s";
    }
    EXPECT_EQ(MzVideoCompressManger::loadClass(3), 3);
    EXPECT_EQ(MzVideoCompressManger::loadClass(4), 5);
}

// A whole result lasts as long as its source within a few frames (one percent of a long one), and
// shows the picture at the size that was sent.
TEST(EngineValidity, WholeResultLengthAndPictureSize)
{
    // In short clips the frames decide: 6 s at 1 fps may lose 1 s but not 3. In long ones the
    // percent does: 100 s may lose 0.8 s but not 1.5 s. A frame rate of 0 must still leave a
    // tolerance, which lets 2 s lose 0.1 s.
    const struct
    {
        double seconds, fps, result;
        bool whole;
    } lengths[] = {
        {1.52, 29.97, 0.76, false}, {1.52, 29.97, 1.55, true}, {1.52, 26.6, 1.42, true}, {1.52, 30, 1.3, false},
        {0.5, 30, 0.25, false},     {6, 1, 3, false},          {6, 1, 5, true},          {100, 25, 99.2, true},
        {100, 25, 98.5, false},     {3600, 30, 1800, false},   {2, 0, 1.9, true},        {2, 0, 1.8, false},
    };
    for (const auto &c : lengths)
        EXPECT_EQ(std::fabs(c.result - c.seconds) <= MzVideoCompressManger::wholeLengthTolerance(c.seconds, c.fps),
                  c.whole)
            << c.result << " s of " << c.seconds << " s at " << c.fps << " fps";

    // An odd side may move by one pixel either way to become even: 321x241 fits 320x240 and
    // 322x242, but not 323x241. A quarter turn swaps the sides before they are compared, so
    // 1080x1920 fits 1920x1080 only with the flag set.
    const struct
    {
        int width, height, resultWidth, resultHeight;
        bool quarterTurn, fits;
    } sizes[] = {
        {1920, 1080, 1920, 1080, false, true},  {1920, 1080, 32, 32, false, false},
        {1920, 1080, 1920, 1088, false, false}, {321, 241, 322, 242, false, true},
        {321, 241, 320, 240, false, true},      {321, 241, 323, 241, false, false},
        {1920, 1080, 1080, 1920, true, true},   {1920, 1080, 1080, 1920, false, false},
        {1920, 1080, 0, 0, false, false},
    };
    for (const auto &c : sizes)
        EXPECT_EQ(
            MzVideoCompressManger::pictureSizeFits(c.width, c.height, c.resultWidth, c.resultHeight, c.quarterTurn),
            c.fits)
            << c.resultWidth << "x" << c.resultHeight << " for " << c.width << "x" << c.height;
}

// 0 means that the file stays whole, which holds up to 32 s. Above that the length grows with the
// duration: 30 s, then 45 s from 961 and 60 s from 3601.
TEST(EngineSegments, SegmentLengthTable)
{
    const struct
    {
        float duration;
        // The four-device rows at 20480 kbps expect a third of the usual length, 15 instead of 45
        // at 961 s. One kbps more and the length is 10, which the 21601 s row at 30000 kbps gets
        // too. With five devices 100 s is back at 30.
        int kbps, devices, seconds;
    } cases[] = {
        {0, 1000, 2, 0},      {32, 1000, 4, 0},      {33, 1000, 2, 30},     {960, 1000, 2, 30},
        {961, 1000, 2, 45},   {3600, 1000, 3, 45},   {3601, 1000, 1, 60},   {21600, 1000, 0, 60},
        {30000, 1000, 3, 90}, {33, 20480, 4, 10},    {961, 20480, 4, 15},   {961, 20481, 4, 10},
        {3601, 20480, 4, 20}, {21601, 20480, 4, 30}, {21601, 30000, 4, 10}, {100, 1000, 5, 30},
    };
    for (const auto &c : cases)
        EXPECT_EQ(MzVideoCompressManger::segmentSeconds(c.duration, c.kbps, c.devices), c.seconds)
            << c.duration << " s, " << c.kbps << " kbps, " << c.devices << " devices";
}

TEST_F(EngineRulesTest, SegmentTimeProbesAnUnprobedFileAndStoresWhatItFound)
{
    const QString clip = work.filePath("short.mp4");
    ASSERT_TRUE(EngineClips::make(clip, 2.0));
    MzVideoFileInfo row;
    row.fileId = "short-file";
    row.filePath = clip;
    ASSERT_TRUE(MzSqlOperate::instance()->addVideoFileInfoItem(row));

    // The blank stream makes the call read the clip itself. At 2 s the clip is too short to cut,
    // hence 0, yet what was read must reach both this stream and the stored row, which was added
    // without any stream details.
    MzVideoStreamInfo stream;
    EXPECT_EQ(engine->getSegmentTime(clip, "short-file", stream, 2), 0);
    EXPECT_EQ(stream.frameWidth, 64);
    MzVideoFileInfo stored;
    ASSERT_TRUE(MzSqlOperate::instance()->getVideoFileInfoDetail(stored, "short-file"));
    EXPECT_EQ(stored.stream.frameHeight, 48);
    EXPECT_GT(stored.stream.videoDur, 1.5f);
}

TEST_F(EngineRulesTest, ShortLastSegmentJoinsTheOneBefore)
{
    const QString dir = MzUtil::getSliceInDir("tail");
    const QString a = dir + "/000.mp4";
    const QString b = dir + "/001.mp4";
    const QString c = dir + "/002.mp4";
    ASSERT_TRUE(EngineClips::make(a, 3.0));
    ASSERT_TRUE(EngineClips::make(b, 3.0));
    ASSERT_TRUE(EngineClips::make(c, 1.2));

    // The calls that must leave the segments alone come first, because the last one joins files on
    // disk.
    EXPECT_TRUE(engine->mergeShortLastSegment({work.filePath("never-probed.mp4")}, "tail"));
    EXPECT_FALSE(engine->mergeShortLastSegment({b, c}, "tail")); // one full segment and a short tail
    EXPECT_TRUE(engine->mergeShortLastSegment({a, b}, "tail"));  // nothing short

    // The 1.2 s tail goes into 001: 3.0 + 1.2 = 4.2 s. The leeway of 0.3 s is small enough that a
    // 001 left at 3 s would fail.
    ASSERT_TRUE(engine->mergeShortLastSegment({a, b, c}, "tail"));
    const QStringList left = MzUtil::getDirFiles(dir);
    ASSERT_EQ(left.size(), 2);
    EXPECT_EQ(QFileInfo(left.at(1)).fileName(), "001.mp4");
    EXPECT_NEAR(EngineClips::duration(left.at(1)), 4.2, 0.3);
}

// One segment at 6 makes the task 6, and so do segments on both sides of that state, as in {5, 7}
// and {4, 8}. The task is at 8 only when all its segments are. A segment at 0 counts like one at
// 4: {0, 8} gives 6 just as {4, 8} does.
TEST(EngineAggregate, SegmentStatesGiveTheTaskState)
{
    const struct
    {
        std::vector<int> states;
        int aggregate;
    } cases[] = {
        {{}, 4},     {{4, 4}, 4}, {{0, 4}, 4}, {{4, 5}, 5}, {{5, 5}, 5}, {{5, 4, 4}, 5}, {{4, 6}, 6},    {{6, 6}, 6},
        {{4, 8}, 6}, {{5, 6}, 6}, {{5, 7}, 6}, {{7, 7}, 7}, {{7, 8}, 7}, {{8, 8}, 8},    {{6, 7, 8}, 6}, {{0, 8}, 6},
    };
    for (const auto &c : cases) {
        MzVideoCompressTaskInfo task;
        task.splitMode = 1;
        for (int state : c.states) {
            MzVideoCompressSubTaskInfo sub;
            sub.status = state;
            task.subTasks.append(sub);
        }
        EXPECT_EQ(MzVideoCompressManger::getSplitTaskStatus(task), c.aggregate) << ::testing::PrintToString(c.states);
    }
}

TEST_F(EngineRulesTest, ShownProgressOfWholeAndCutTasks)
{
    MzVideoCompressTaskInfo whole;
    whole.splitMode = 0;
    whole.progress = 54;
    EXPECT_EQ(engine->getTaskProgress(whole), 54);

    const struct
    {
        // A cut task shows the mean of its segments, where the upload is worth 10 and the
        // compression 88. {6, 50} is 10 + 0.88 x 50 = 54, and the mean with a waiting segment is
        // 27. At 7 a segment counts 98, so with a finished one (98 + 100) / 2 = 99.
        std::vector<std::pair<int, int>> segments; // state, progress
        int shown;
    } cases[] = {
        {{}, 0},        {{{6, 50}, {4, 0}}, 27}, {{{8, 0}, {8, 0}}, 100}, {{{7, 0}, {8, 0}}, 99},
        {{{5, 50}}, 5}, {{{6, 100}}, 98},        {{{4, 0}, {0, 0}}, 0},
    };
    for (const auto &c : cases) {
        MzVideoCompressTaskInfo task;
        task.splitMode = 1;
        for (const auto &s : c.segments) {
            MzVideoCompressSubTaskInfo sub;
            sub.status = s.first;
            sub.progress = s.second;
            task.subTasks.append(sub);
        }
        EXPECT_EQ(engine->getTaskProgress(task), c.shown) << c.segments.size();
    }
}

TEST_F(EngineRulesTest, DeviceAcceptanceTable)
{
    const QString small = sizedFile(work.filePath("small.mp4"), 1);
    const QString big = sizedFile(work.filePath("big.mp4"), 1000);

    // What the engine already runs on 10.0.0.9 in the busy rows: an upload of a small file.
    MzVideoCompressTaskInfo uploading = makeTask("busy", small, 5, 0);
    uploading.devIp = "127.0.0.9";

    const struct
    {
        // Type 0 holds 2 units back: 8 - 5 - 2 = 1 is just enough for class 1, but 8 - 4 - 2 = 2
        // is not for class 5. Type 1 holds nothing back, so 24 - 4 = 20 takes class 5 with ease.
        const char *name;
        QString file;
        int units;
        // The 1000 MB file is estimated at 1800 MB and the free space must be larger, not equal.
        MzDeviceInfo device;
        // In the busy rows the engine's own upload weighs on top of the load the device reports:
        // 24 - 18 = 6 would take class 5, but the upload's 5 leaves only 1.
        bool busy;
        int verdict;
    } cases[] = {
        {"rk3588 bonus takes class 5", small, 4, device("127.0.0.1", 1, 8 + 16, 4, 51200), false, 1},
        {"3531 reserve refuses class 5", small, 4, device("127.0.0.1", 0, 8, 4, 51200), false, 0},
        {"3531 exactly enough", small, 1, device("127.0.0.1", 0, 8, 5, 51200), false, 1},
        {"idle, estimate equals free space", big, 1, device("127.0.0.1", 1, 24, 0, 1800), false, -1},
        {"idle, one MB more", big, 1, device("127.0.0.1", 1, 24, 0, 1801), false, 1},
        {"busy device never gives -1", big, 1, device("127.0.0.9", 1, 24, 0, 1800), true, 0},
        {"busy device with room", big, 1, device("127.0.0.9", 1, 24, 0, 5000), true, 1},
        {"busy, upload's class counts", small, 4, device("127.0.0.9", 1, 24, 18, 51200), true, 0},
        {"no load reported", small, 1, device("127.0.0.1", 1, 0, 0, 51200), false, 0},
        // Figures at the int limits are counted in 64 bits: they neither wrap nor overflow.
        {"maximum at the bottom of the int range", small, 1, device("127.0.0.1", 0, INT_MIN, 0, 51200), false, 0},
        {"current load at the bottom of the int range", small, 1, device("127.0.0.1", 1, 24, INT_MIN, 51200), false, 1},
        {"maximum at the top of the int range", small, 1, device("127.0.0.1", 0, INT_MAX, -3, 51200), false, 1},
    };
    for (const auto &c : cases) {
        // Removes the upload of the row before. An id that is not in the list is ignored, so the
        // first pass may do this too.
        engine->deleteTasks({"busy"});
        if (c.busy) {
            uploading.stream.transloadNum = c.units;
            engine->appendTask(uploading);
        }
        EXPECT_EQ(engine->checkdeviceLoad(c.file, streamOfUnits(c.units), c.device), c.verdict) << c.name;
    }
}

TEST_F(EngineRulesTest, PlacedFilesWeighOnTheirDevice)
{
    const QString small = sizedFile(work.filePath("small.mp4"), 1);
    MzVideoCompressTaskInfo cut = makeTask("cut", small, 6, 1);
    cut.stream.transloadNum = 4;
    MzVideoCompressSubTaskInfo compressing = makeSegment("cut", "000", small, 6);
    compressing.devIp = "127.0.0.9";
    cut.subTasks.append(compressing);
    engine->appendTask(cut);
    // A segment the device works on adds one unit for a large frame: 24 - 18 - 1 >= 5.
    EXPECT_EQ(engine->checkdeviceLoad(small, streamOfUnits(4), device("127.0.0.9", 1, 24, 18, 51200)), 1);
    // One unit more leaves 24 - 19 - 1 = 4, below the 5 needed. Without the weight of the placed
    // segment it would be 5 and pass.
    EXPECT_EQ(engine->checkdeviceLoad(small, streamOfUnits(4), device("127.0.0.9", 1, 24, 19, 51200)), 0);
}

// When no device accepts, the verdict of the last one tried counts, not the best or the worst:
// {full, loaded, full} gives -1 and {full, full, loaded} gives 0.
TEST_F(EngineRulesTest, DeviceChoiceTakesTheFirstThatAcceptsElseTheLastVerdict)
{
    const QString small = sizedFile(work.filePath("small.mp4"), 1);
    const MzDeviceInfo full = device("127.0.0.1", 1, 24, 0, 0);      // -1: no disk even when idle
    const MzDeviceInfo loaded = device("127.0.0.2", 0, 8, 8, 51200); // 0: no load left now
    const MzDeviceInfo open = device("127.0.0.3", 1, 24, 0, 51200);  // 1
    const struct
    {
        QList<MzDeviceInfo> devices;
        int verdict;
        const char *chosen;
    } cases[] = {
        {{}, 0, ""},
        {{full, loaded, full}, -1, ""},
        {{full, full, loaded}, 0, ""},
        {{full, open, loaded}, 1, "127.0.0.3"},
        {{loaded, open}, 1, "127.0.0.3"},
    };
    for (const auto &c : cases) {
        MzDeviceInfo chosen;
        EXPECT_EQ(engine->DynamicSchemeUr(small, streamOfUnits(1), c.devices, chosen), c.verdict);
        EXPECT_EQ(chosen.ip, QString::fromLatin1(c.chosen));
    }
}

// Devices with equal load come out as d, c, a, b, so the order of ties is part of the rule.
// Another algorithm, even a stable one, would fail here.
TEST(EngineDeviceOrder, LoadOrderKeepsQtFiveQuicksortForTies)
{
    QList<MzDeviceInfo> four;
    for (const char *ip : {"a", "b", "c", "d"})
        four.append(device(ip, 1, 24, 0, 51200));
    MzVideoCompressManger::sortDevicesByLoad(four);
    QStringList order;
    for (const MzDeviceInfo &d : four)
        order << d.ip;
    EXPECT_EQ(order, QStringList({"d", "c", "a", "b"}));

    QList<MzDeviceInfo> two{device("x", 1, 24, 2, 51200), device("y", 1, 24, 0, 51200)};
    // Uploads count beside the reported load: y has 0 + 3 = 3 against 2 for x, so x comes first
    // although y reports less.
    two[1].uploadingTaskNum = 3;
    MzVideoCompressManger::sortDevicesByLoad(two);
    EXPECT_EQ(two.at(0).ip, "x");
    EXPECT_EQ(two.at(1).ip, "y");

    QList<MzDeviceInfo> three{device("p", 1, 24, 1, 0), device("q", 1, 24, 1, 0), device("r", 1, 24, 0, 0)};
    MzVideoCompressManger::sortDevicesByLoad(three);
    EXPECT_EQ(three.at(0).ip, "r");
}
