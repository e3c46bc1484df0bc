/*
 * Checks the plain record types that the rest of the program passes around: their starting values,
 * small calculations, copying and conversion. Most tests build records directly and compare
 * fields. The last one sends five kinds of record through queued signals from the test thread to a
 * receiver living in another thread, then stops that thread and compares what arrived. Sender and
 * Receiver are declared in this source file, so the moc output has to be included at its end.
 */
#include <QObject>
#include <QSignalSpy>
#include <QThread>

#include <gtest/gtest.h>

#include "MzAutoCompressDayStatistics.h"
#include "MzAutoOrgizationInfo.h"
#include "MzDeviceInfo.h"
#include "MzPhotoInfo.h"
#include "MzVideoCompressRecordInfo.h"
#include "MzVideoCompressTaskInfo.h"
#include "MzVideoFileInfo.h"

TEST(Records, DefaultsAsSpecified)
{
    MzDeviceInfo dev;
    // -1 keeps a device that has not been filled in apart from one whose type or error code is 0.
    EXPECT_EQ(dev.deviceType, -1);
    EXPECT_EQ(dev.errCode, -1);
    EXPECT_FALSE(dev.isConnect);
    EXPECT_EQ(dev.curload + dev.maxload + dev.freespace + dev.uploadingTaskNum + dev.failCount, 0);

    MzVideoStreamInfo stream;
    EXPECT_FALSE(stream.isProbed());

    MzVideoCompressParamInfo params;
    EXPECT_EQ(params.bitRateControlType, "CQP");
    // Lower and upper limit start out equal, so the default quantiser is the single value 32 and
    // not a range.
    EXPECT_EQ(params.QP_min, 32);
    EXPECT_EQ(params.QP_max, 32);
    EXPECT_EQ(params.iFrameInterval, 100);
    EXPECT_EQ(params.videotype, 1);

    MzVideoCompressRecordInfo rec;
    EXPECT_EQ(rec.output_format, "mp4");
    EXPECT_EQ(rec.compressType, -1);
    EXPECT_EQ(rec.compressMode, 1);
    EXPECT_FLOAT_EQ(rec.compressTimes, 1.0f);
    EXPECT_FALSE(rec.isAutoCompress || rec.auto_replace);

    MzAutoOrganziationCmpParamInfo folderParams;
    // Without a choice by the user a folder takes both kinds of file.
    EXPECT_TRUE(folderParams.takesVideos() && folderParams.takesImages());
    EXPECT_EQ(folderParams.compressMode, 0);
    EXPECT_EQ(folderParams.videoEncodeType, 1);
    EXPECT_TRUE(folderParams.isCover);
    EXPECT_EQ(MzAutoOrgizationInfo().status, -1);

    dq::MzPhotoInfo photo;
    // A photo's status starts at 0, unlike the folder's -1 above; for photos it is stage that
    // starts at -1.
    EXPECT_EQ(photo.status, 0);
    EXPECT_EQ(photo.simplemode, 1);
    EXPECT_EQ(photo.outsuffix, "jpg");
    EXPECT_EQ(photo.stage, -1);
    EXPECT_TRUE(photo.saveThumb);
    EXPECT_TRUE(photo.lastProgressTime.isNull());
    EXPECT_TRUE(photo.isEmpty());
}

TEST(Records, LoadUnits)
{
    // The same rule that ProbeOutputTest reaches through the parser, called directly: the area in
    // units of 1920x1080, rounded up. An empty frame gives 0 and not 1.
    const struct {
        int w, h, units;
    } cases[] = {{1920, 1080, 1}, {1920, 1088, 2}, {3840, 2160, 4}, {4096, 2160, 5},
                 {1280, 720, 1},  {0, 0, 0},       {65535, 65535, 2072}};
    for (const auto &c : cases)
        EXPECT_EQ(MzVideoStreamInfo::loadUnits(c.w, c.h), c.units) << c.w << "x" << c.h;
}

TEST(Records, FileTypeSelection)
{
    MzAutoOrganziationCmpParamInfo p;
    const struct {
        int fileType;
        bool videos, images;
    } cases[] = {{0, true, false}, {1, false, true}, {-1, true, true}, {2, true, true}};
    for (const auto &c : cases) {
        p.fileType = c.fileType;
        EXPECT_EQ(p.takesVideos(), c.videos) << c.fileType;
        EXPECT_EQ(p.takesImages(), c.images) << c.fileType;
    }
}

TEST(Records, CopiesAreIndependent)
{
    MzDeviceInfo dev;
    dev.videoIds << "a";
    // Qt lists share their data after a copy until one side writes, so the copy has to be changed
    // for the test to show anything.
    MzDeviceInfo copy = dev;
    copy.videoIds << "b";
    EXPECT_EQ(dev.videoIds.size(), 1);

    MzVideoCompressTaskInfo task;
    MzVideoCompressTaskInfo taskCopy = task;
    taskCopy.subTasks.append(MzVideoCompressSubTaskInfo());
    EXPECT_TRUE(task.subTasks.isEmpty());

    MzVideoFileInfo file;
    file.stream.frameWidth = 100;
    MzVideoFileInfo fileCopy = file;
    fileCopy.stream.frameWidth = 200;
    EXPECT_EQ(file.stream.frameWidth, 100);
}

TEST(Records, RemainingTime)
{
    EXPECT_EQ(MzVideoCompressTaskInfo::remainingSeconds(100, 40), 60);
    // The result never drops below 1: 50 - 99 would be -49, and 0 - 0 would be 0.
    EXPECT_EQ(MzVideoCompressTaskInfo::remainingSeconds(50, 99), 1);
    EXPECT_EQ(MzVideoCompressTaskInfo::remainingSeconds(0, 0), 1);
}

TEST(Records, PhotoRoundTripDropsLiveFields)
{
    dq::MzPhotoInfo photo;
    photo.file_guid = "g";
    photo.full_path = "/a/b.png";
    photo.outfilesize = 42;
    photo.module = 1;
    // Progress, stage and saveThumb get values other than their defaults, so that any of them
    // carried through toFileInfo() would show up below.
    photo.progress = 50;
    photo.stage = 2;
    photo.saveThumb = false;
    const dq::MzPhotoInfo back(photo.toFileInfo());
    // The three are back at their starting values, while the identifying fields and the output
    // size have survived.
    EXPECT_EQ(back.progress, 0);
    EXPECT_EQ(back.stage, -1);
    EXPECT_TRUE(back.saveThumb);
    EXPECT_EQ(back.file_guid, "g");
    EXPECT_EQ(back.full_path, "/a/b.png");
    EXPECT_EQ(back.outfilesize, 42);
    EXPECT_EQ(back.module, 1);
    // The difference is 2600000 and the answer 3, so the arguments are microseconds and 2.6 s is
    // not cut down to 2.
    EXPECT_EQ(dq::MzPhotoInfo::secondsBetween(1000000, 3600000), 3);
}

TEST(Records, DayMerge)
{
    MzAutoCompressDayStatistics img1, img3, vid2, vid3;
    img1.day = "2026-01-01";
    img1.imgSucNum = 2;
    img3.day = "2026-01-03";
    img3.imgSucNum = 1;
    vid2.day = "2026-01-02";
    vid2.videoSucNum = 4;
    vid2.videoSaveSpace = 10;
    vid3.day = "2026-01-03";
    vid3.videoSucNum = 5;
    // The result is not sorted by date: the days of the first list come first in their own order,
    // then the days found only in the second. 2026-01-03 is in both, becomes one entry at index 1
    // with both counts, and 2026-01-02 ends up last.
    const auto merged = MzAutoCompressDayStatistics::mergeByDay({img1, img3}, {vid2, vid3});
    ASSERT_EQ(merged.size(), 3);
    EXPECT_EQ(merged[0].day, "2026-01-01");
    EXPECT_EQ(merged[1].day, "2026-01-03");
    EXPECT_EQ(merged[1].imgSucNum, 1);
    EXPECT_EQ(merged[1].videoSucNum, 5);
    EXPECT_EQ(merged[2].day, "2026-01-02");
    EXPECT_EQ(merged[2].imgSucNum, 0);
    EXPECT_EQ(merged[2].videoSucNum, 4);
}

// Records travel between threads in queued signals; each must arrive intact.
namespace {
// Parameters are passed by value, and a queued connection copies them into an event, which needs
// their types to be known to Qt's meta-type system.
class Sender : public QObject
{
    Q_OBJECT
signals:
    void devices(QList<MzDeviceInfo> list, int code);
    void file(MzVideoFileInfo info);
    void task(MzVideoCompressTaskInfo task);
    void folderParams(MzAutoOrganziationCmpParamInfo params);
    void photo(dq::MzPhotoInfo info);
};

// After moveToThread the slots run in the other thread. Each one stores its record first and then
// raises received, so the count stands for records already stored.
class Receiver : public QObject
{
    Q_OBJECT
public:
    QList<MzDeviceInfo> gotDevices;
    MzVideoFileInfo gotFile;
    MzVideoCompressTaskInfo gotTask;
    MzAutoOrganziationCmpParamInfo gotParams;
    dq::MzPhotoInfo gotPhoto;
    int received = 0;
public slots:
    // The second argument is accepted but ignored; it makes the connection cover a signal with two
    // parameters.
    void onDevices(QList<MzDeviceInfo> list, int) { gotDevices = list; ++received; }
    void onFile(MzVideoFileInfo info) { gotFile = info; ++received; }
    void onTask(MzVideoCompressTaskInfo task) { gotTask = task; ++received; }
    void onParams(MzAutoOrganziationCmpParamInfo params) { gotParams = params; ++received; }
    void onPhoto(dq::MzPhotoInfo info) { gotPhoto = info; ++received; }
};
} // namespace

TEST(Records, CrossThreadsThroughQueuedSignals)
{
    Sender sender;
    Receiver receiver;
    QThread thread;
    // An object can only be pushed away by the thread it lives in, and it must have no parent, so
    // this is done here by the test thread. The events wait in the queue until the new thread's
    // event loop runs.
    receiver.moveToThread(&thread);
    thread.start();
    // The queued type is stated outright, so the copy through the event queue happens whatever
    // thread the two objects are in.
    QObject::connect(&sender, &Sender::devices, &receiver, &Receiver::onDevices, Qt::QueuedConnection);
    QObject::connect(&sender, &Sender::file, &receiver, &Receiver::onFile, Qt::QueuedConnection);
    QObject::connect(&sender, &Sender::task, &receiver, &Receiver::onTask, Qt::QueuedConnection);
    QObject::connect(&sender, &Sender::folderParams, &receiver, &Receiver::onParams, Qt::QueuedConnection);
    QObject::connect(&sender, &Sender::photo, &receiver, &Receiver::onPhoto, Qt::QueuedConnection);

    MzDeviceInfo dev;
    dev.ip = "127.0.0.2";
    dev.videoIds << "v1";
    MzVideoFileInfo file;
    file.fileId = "f";
    file.stream.videoCodec = "h264";
    MzVideoCompressTaskInfo task;
    task.selfTaskId = "t";
    // Data nested inside a record, such as this subtask, the id list and the stream details, has
    // to make the trip too.
    MzVideoCompressSubTaskInfo sub;
    sub.subSelfTaskId = "t_000";
    task.subTasks << sub;
    MzAutoOrganziationCmpParamInfo params;
    params.outputPath = "/out";
    dq::MzPhotoInfo photo;
    photo.file_guid = "p";
    photo.progress = 7;

    emit sender.devices({dev}, 2);
    emit sender.file(file);
    emit sender.task(task);
    emit sender.folderParams(params);
    emit sender.photo(photo);

    // Emitting only posts events, so the test waits for the slots, for at most 200 x 10 ms = 2 s,
    // and stops early once all five have run.
    for (int i = 0; i < 200 && receiver.received < 5; ++i)
        QThread::msleep(10);
    // The thread is ended before the first ASSERT, because a failing one returns at once and
    // destroying a QThread that still runs aborts the program. After wait() no slot can change the
    // received records any more.
    thread.quit();
    thread.wait();

    ASSERT_EQ(receiver.received, 5);
    ASSERT_EQ(receiver.gotDevices.size(), 1);
    EXPECT_EQ(receiver.gotDevices[0].ip, "127.0.0.2");
    EXPECT_EQ(receiver.gotDevices[0].videoIds, QStringList{"v1"});
    EXPECT_EQ(receiver.gotFile.stream.videoCodec, "h264");
    ASSERT_EQ(receiver.gotTask.subTasks.size(), 1);
    EXPECT_EQ(receiver.gotTask.subTasks[0].subSelfTaskId, "t_000");
    EXPECT_EQ(receiver.gotParams.outputPath, "/out");
    EXPECT_EQ(receiver.gotPhoto.file_guid, "p");
    EXPECT_EQ(receiver.gotPhoto.progress, 7);
}

#include "RecordsTest.moc"
