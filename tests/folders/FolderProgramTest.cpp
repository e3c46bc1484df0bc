/*
 * Runs the built program as its own process on a watched folder and judges it from outside, by the
 * store, the files on disk and its log. SetUp prepares the installed copy, the emulated device and
 * the settings. The test then writes the folder into the store, starts the process, moves finished
 * files in and polls until records and files agree. The folder has to be stored before start(),
 * since nothing registers it afterwards. A later scan is then awaited to show that no file is
 * taken twice.
 */
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSettings>

#include <gtest/gtest.h>

#include <memory>

#include "DeviceSim.h"
#include "EngineClips.h"
#include "EngineTestSupport.h"
#include "FolderTestSupport.h"
#include "MzAutoOrgizationInfo.h"
#include "MzSqlOperate.h"
#include "MzUtil.h"
#include "ProgramCopy.h"
#include "RunFfmpeg.h"
#include "TempWorkDir.h"

namespace {

// The null path and -1 leave folder and status open, so failed and finished records come back
// together. The query's own result is dropped: the polling caller compares the number of records
// and asks again.
QList<MzVideoCompressRecordInfo> autoRecords()
{
    QList<MzVideoCompressRecordInfo> records;
    MzSqlOperate::instance()->queryAutoCompressVideoRecords(QString(), -1, records);
    return records;
}

} // namespace

// The real program, started on a folder registered and started in its store, against an emulated
// device: what is put into the folder is compressed without a click, at the program's own pace (a
// task scan a minute), or fails with its reason; each source is replaced once, or stays as it was.
class FolderProgramTest : public TempDirTest
{
protected:
    // A failed ASSERT here keeps the test body from running, but TearDown still runs, with process
    // possibly null.
    void SetUp() override
    {
        // The install directory has a name outside ASCII, so the program must also work from such
        // a path.
        ASSERT_TRUE(copy.install(QStringLiteral(KORVANE_PROGRAM), work.filePath(QStringLiteral("程序")),
                                 work.filePath(QStringLiteral("runtime"))));
        ASSERT_TRUE(sim.start({"rk3588"})) << sim.lastError().toStdString();
        // Written after the device has started, because its address is asked for here. QSettings
        // puts the values on disk at the latest when this local object is destroyed, which is
        // before any test calls start().
        QSettings settings(work.filePath(QStringLiteral("config.ini")), QSettings::IniFormat);
        settings.setValue(QStringLiteral("config/serverPaths"), QStringList{sim.address(0)});
        settings.setValue(QStringLiteral("Log/log_level"), 1);
    }

    void TearDown() override
    {
        // Null when the test ended before start(). Waiting after the kill lets the process end
        // before the members and the working folder it uses are torn down.
        if (process) {
            process->kill();
            process->waitForFinished(5000);
        }
    }

    // Left to the test to call, because the folder must already be in the store.
    void start()
    {
        process = copy.start(work.path());
        ASSERT_TRUE(process->waitForStarted(10000));
    }

    QString log() const { return copy.log(); }

    DeviceSim sim;
    std::unique_ptr<QProcess> process;
    ProgramCopy copy;
};

TEST_F(FolderProgramTest, WhatIsPutIntoAStartedFolderIsCompressedWithoutAClick)
{
    const QString watched = work.filePath(QStringLiteral("watched"));
    ASSERT_TRUE(QDir().mkpath(watched + "/sub"));
    {
        MzSqlOperate store; // the program's tables in its working directory
        MzAutoOrgizationInfo folder;
        folder.selfId = MzUtil::createUuid();
        folder.path = watched;
        folder.status = MzAutoOrgizationOrganizing;
        // -1 admits videos and images alike, while 1 would admit images only.
        folder.paramInfo.fileType = -1;
        // These two settings change names as well as contents: a.avi ends as a.mp4 and d.png as
        // d.jpg.
        folder.paramInfo.videoMp4Format = true;
        folder.paramInfo.imgJPGFormat = true;
        folder.paramInfo.isCover = true;
        ASSERT_TRUE(store.batchAddAutoOrgizationItems({folder}));
    }
    start();

    // Dropped in while the program runs: made aside, then moved in whole.
    const QStringList rich{"-b:v", "3M"};
    // 3 Mbit/s is generous for 320x240, about 750 KB for two seconds, which leaves the compression
    // something to save.
    ASSERT_TRUE(EngineClips::make(work.filePath("a.avi"), 2.0, "320x240", rich));
    ASSERT_TRUE(EngineClips::make(work.filePath("b.mp4"), 2.0, "320x240", rich));
    for (const char *picture : {"c.jpg", "d.png"})
        ASSERT_TRUE(runFfmpeg(
            {"-f", "lavfi", "-i", "testsrc2=s=640x480", "-frames:v", "1", "-q:v", "1", work.filePath(picture)}));
    // The suffix gets these files past the scan's choice of kinds, but 4096 equal bytes are no
    // video or picture, so they must end as failures.
    for (const char *junk : {"broken.mp4", "junk.jpg"}) {
        QFile broken(work.filePath(junk));
        ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
        broken.write(QByteArray(4096, 'k'));
    }
    // Taken before the move, as the program may replace a file at any time after it. a.avi and
    // d.png need no hash: their new suffix shows the replacement.
    const QByteArray sourceB = md5(work.filePath("b.mp4"));
    const QByteArray sourceC = md5(work.filePath("c.jpg"));
    const QByteArray sourceBroken = md5(work.filePath("broken.mp4"));
    const QByteArray sourceJunk = md5(work.filePath("junk.jpg"));
    for (const char *name : {"a.avi", "broken.mp4", "c.jpg", "d.png", "junk.jpg"})
        ASSERT_TRUE(QFile::rename(work.filePath(name), watched + "/" + name));
    ASSERT_TRUE(QFile::rename(work.filePath("b.mp4"), watched + "/sub/b.mp4"));
    // The watched folder's own files in name order; the one in sub is checked separately.
    const QStringList finished = {"a.mp4", "broken.mp4", "c.jpg", "d.jpg", "junk.jpg"};

    // Every file ends: done, or failed with its reason.
    ASSERT_TRUE(waitUntil(
        [&]() {
            const QList<MzVideoCompressRecordInfo> records = autoRecords();
            // Three videos went in: a.avi, sub/b.mp4 and broken.mp4.
            if (records.size() != 3)
                return false;
            for (const MzVideoCompressRecordInfo &r : records) {
                if (r.end_time.isEmpty())
                    return false;
            }
            QList<MzPhotoFileInfo> photos;
            MzSqlOperate::instance()->queryAutoCompressImgRecords(QString(), -1, photos);
            for (const MzPhotoFileInfo &p : photos) {
                if (p.status != MzPhotoStatusSuccess && p.status != MzPhotoStatusFailed)
                    return false;
            }
            // A result is recorded before it takes its source's place.
            return photos.size() == 3 && filesIn(watched) == finished && filesIn(watched + "/sub").size() == 1;
        },
        150000))
        << log().right(3000).toStdString();
    for (const MzVideoCompressRecordInfo &r : autoRecords()) {
        if (r.inPath.endsWith("broken.mp4")) {
            // A record that is still running has status 0 too. The wait above has seen an end time
            // on each record, so here 0 means failed.
            EXPECT_EQ(r.status, 0);
            EXPECT_FALSE(r.taskFailReason.isEmpty());
        } else {
            EXPECT_EQ(r.status, 1) << r.inPath.toStdString() << " " << r.taskFailReason.toStdString();
        }
    }
    QList<MzPhotoFileInfo> photos;
    MzSqlOperate::instance()->queryAutoCompressImgRecords(QString(), -1, photos);
    for (const MzPhotoFileInfo &p : photos) {
        if (p.full_path.endsWith("junk.jpg")) {
            EXPECT_EQ(p.status, MzPhotoStatusFailed);
            EXPECT_FALSE(p.message.isEmpty());
        } else {
            EXPECT_EQ(p.status, MzPhotoStatusSuccess) << p.full_path.toStdString() << " " << p.message.toStdString();
        }
    }
    EXPECT_EQ(filesIn(watched + "/sub"), QStringList{"b.mp4"});
    EXPECT_EQ(md5(watched + "/broken.mp4"), sourceBroken);
    EXPECT_EQ(md5(watched + "/junk.jpg"), sourceJunk);
    EXPECT_NE(md5(watched + "/c.jpg"), sourceC);
    EXPECT_NE(md5(watched + "/sub/b.mp4"), sourceB);
    // The sources last 2.0 seconds; the margin allows for a slightly shorter result but not for a
    // cut one.
    EXPECT_GT(EngineClips::duration(watched + "/a.mp4"), 1.5);
    EXPECT_GT(EngineClips::duration(watched + "/sub/b.mp4"), 1.5);

    // The next task scan hands nothing over again: each source was replaced exactly once.
    const QByteArray replacedB = md5(watched + "/sub/b.mp4");
    const QByteArray replacedC = md5(watched + "/c.jpg");
    const QByteArray replacedD = md5(watched + "/d.jpg");
    // Counted before the wait, so that only a scan ending after the hashes were taken satisfies
    // it. With a scan a minute, 90 seconds are enough for one.
    const int scans = log().count(QLatin1String("scanTaskWork all end"));
    ASSERT_TRUE(waitUntil([&]() { return log().count(QLatin1String("scanTaskWork all end")) > scans; }, 90000));
    EXPECT_EQ(autoRecords().size(), 3);
    // One such line in the whole log means that the videos went over in a single call and the
    // later scan made no second one.
    EXPECT_EQ(log().count(QLatin1String("startVideoCompressWork ")), 1);
    EXPECT_EQ(md5(watched + "/sub/b.mp4"), replacedB);
    EXPECT_EQ(md5(watched + "/c.jpg"), replacedC);
    EXPECT_EQ(md5(watched + "/d.jpg"), replacedD);
    photos.clear();
    MzSqlOperate::instance()->queryAutoCompressImgRecords(QString(), -1, photos);
    EXPECT_EQ(photos.size(), 3);
    EXPECT_EQ(filesIn(watched), finished);
}
