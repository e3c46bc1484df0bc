/*
 * Covers what happens between the start button and the engine: the choice of extension, codec and
 * output folder, the check of free disk space, and the starter that joins them. The rules are
 * tested as plain functions, the disk check with volumes made up by the test and once with the
 * real system. The starter runs on a real store, with devices, volumes, name draws and engine
 * replaced by callbacks. A start that is refused has to leave the store as it was and hand nothing
 * to the engine.
 */
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include "MzDiskSpaceCheck.h"
#include "MzSqlOperate.h"
#include "MzVideoStartRules.h"
#include "MzVideoTaskStarter.h"
#include "StoreHelpers.h"
#include "TempWorkDir.h"

namespace {

// Describes a source without needing it on disk, since QFileInfo just takes the path apart here.
// The size is whatever the test claims, in MB. The id comes from the name alone, so equal names in
// two folders share an id.
MzVideoFileInfo fileAt(const QString &path, float sizeMB)
{
    const QFileInfo info(path);
    MzVideoFileInfo file;
    file.fileId = QStringLiteral("id-") + info.fileName();
    file.filePath = path;
    file.fileName = info.fileName();
    file.fileFormat = info.suffix();
    file.fileSize = sizeMB;
    return file;
}

// One row of the table: the source name, the mp4 choice and the wanted codec number go in, the
// extension and the codec number actually used are expected.
struct ExtensionCase
{
    const char *fileName;
    bool outputMp4;
    int videotype;
    const char *extension;
    int outVideotype;
};

class OutputExtensionTest : public ::testing::TestWithParam<ExtensionCase>
{
};

TEST_P(OutputExtensionTest, SuffixMp4ChoiceAndCodecGiveExtensionAndCodec)
{
    const ExtensionCase c = GetParam();
    const QString suffix = QFileInfo(QString::fromUtf8(c.fileName)).suffix();
    const QString extension = MzVideoStartRules::outputExtension(suffix, c.outputMp4);
    EXPECT_EQ(extension, QString::fromUtf8(c.extension));
    // The codec depends on the extension just chosen, not on the source's suffix: clip.avi with
    // the mp4 choice becomes mp4 and keeps type 1, without it stays avi and gets type 0.
    EXPECT_EQ(MzVideoStartRules::outputVideoType(extension, c.videotype), c.outVideotype);
}

// Without the mp4 choice avi, flv and wmv stay and force type 0, whatever was asked for; mpg and
// mpeg turn into mp4; mkv, mov and ts keep both suffix and type. Suffixes are compared without
// regard to case, but a kept one is returned as written, so AVI stays AVI.
INSTANTIATE_TEST_SUITE_P(
    Table, OutputExtensionTest,
    ::testing::Values(ExtensionCase{"clip.mp4", true, 1, "mp4", 1}, ExtensionCase{"clip.avi", true, 1, "mp4", 1},
                      ExtensionCase{"clip.avi", false, 1, "avi", 0}, ExtensionCase{"CLIP.AVI", false, 1, "AVI", 0},
                      ExtensionCase{"CLIP.FLV", false, 1, "FLV", 0}, ExtensionCase{"clip.flv", false, 1, "flv", 0},
                      ExtensionCase{"clip.Wmv", false, 1, "Wmv", 0}, ExtensionCase{"clip.wmv", false, 0, "wmv", 0},
                      ExtensionCase{"clip.mpg", false, 1, "mp4", 1}, ExtensionCase{"CLIP.MPG", false, 1, "mp4", 1},
                      ExtensionCase{"clip.MPEG", false, 0, "mp4", 0}, ExtensionCase{"clip.mkv", false, 1, "mkv", 1},
                      ExtensionCase{"clip.MOV", false, 1, "MOV", 1}, ExtensionCase{"clip.ts", false, 0, "ts", 0}));

// The result has one folder for each file, in the same order. A true flag ignores the chosen
// folder; a false one with no folder chosen sends all files to the first source's folder, here /a
// twice.
TEST(OutputDirsTest, BesideEachSourceOrTheFolderOrTheFirstSourcesFolder)
{
    const QList<MzVideoFileInfo> files = {fileAt(QStringLiteral("/a/one.mp4"), 1),
                                          fileAt(QStringLiteral("/b/two.mp4"), 1)};
    EXPECT_EQ(MzVideoStartRules::outputDirs(files, QStringLiteral("/out"), true),
              (QStringList{QStringLiteral("/a"), QStringLiteral("/b")}));
    EXPECT_EQ(MzVideoStartRules::outputDirs(files, QStringLiteral("/out"), false),
              (QStringList{QStringLiteral("/out"), QStringLiteral("/out")}));
    EXPECT_EQ(MzVideoStartRules::outputDirs(files, QString(), false),
              (QStringList{QStringLiteral("/a"), QStringLiteral("/a")}));
}

// Volumes by mount point, as the test sets them.
class DiskSpaceTest : public ::testing::Test
{
protected:
    // Finds the volume with the longest mount point that contains the path. The added slash makes
    // the match end at a folder name, so /mnt/data does not count as lying on /mnt/d. Each path
    // asked about is noted, which lets a test check the order of the questions.
    MzDiskSpaceCheck::VolumeProvider provider()
    {
        return [this](const QString &path) {
            asked << path;
            MzStorageVolume best;
            for (const MzStorageVolume &volume : volumes) {
                if ((path + QLatin1Char('/')).startsWith(volume.rootPath + QLatin1Char('/')) &&
                    volume.rootPath.size() > best.rootPath.size())
                    best = volume;
            }
            return best;
        };
    }
    void addVolume(const QString &root, double freeMB, bool valid = true, bool ready = true)
    {
        MzStorageVolume volume;
        volume.rootPath = root;
        volume.freeMB = freeMB;
        volume.valid = valid;
        volume.ready = ready;
        volumes << volume;
    }
    bool check(const QList<MzVideoFileInfo> &files, const QString &outDir, bool outToSourceDir)
    {
        // Cleared so that a message from an earlier check in the same test cannot satisfy a later
        // expectation. The fixed folder is the program's own, whose volume has a need of its own.
        message.clear();
        return MzDiskSpaceCheck::check(files, outDir, outToSourceDir, QStringLiteral("/opt/korvane"), provider(),
                                       message);
    }

    QList<MzStorageVolume> volumes;
    QStringList asked;
    QString message;
};

// The sources add up to 4000 MB, so their volume needs 2000; the largest has 3000, so the
// program's volume needs 4500. Exactly that much passes, and one MB less on either volume is
// refused with that volume's name.
TEST_F(DiskSpaceTest, OutputVolumeNeedsHalfTheSumAndProgramVolumeOneAndAHalfTheLargest)
{
    const QList<MzVideoFileInfo> files = {fileAt(QStringLiteral("/mnt/d/a/big.mp4"), 3000),
                                          fileAt(QStringLiteral("/mnt/d/b/small.mp4"), 1000)};
    addVolume(QStringLiteral("/opt"), 4500);
    addVolume(QStringLiteral("/mnt/d"), 2000);
    EXPECT_TRUE(check(files, QString(), true));
    EXPECT_EQ(asked.first(), QStringLiteral("/opt/korvane"));

    volumes[1].freeMB = 1999;
    EXPECT_FALSE(check(files, QString(), true));
    EXPECT_EQ(message, QStringLiteral("/mnt/d盘存储空间不足"));

    // Puts the output volume back to its limit, so that the program's volume is the one that falls
    // short.
    volumes[1].freeMB = 2000;
    volumes[0].freeMB = 4499;
    EXPECT_FALSE(check(files, QString(), true));
    EXPECT_EQ(message, QStringLiteral("/opt盘存储空间不足"));
}

// Each 100 MB source needs 50 MB on its volume, and /mnt/e and /mnt/f have 10. Both are named in
// one message, sorted by mount point although f comes first among both the volumes and the files.
TEST_F(DiskSpaceTest, NamesEveryShortVolumeInMountPointOrder)
{
    addVolume(QStringLiteral("/"), 100000);
    addVolume(QStringLiteral("/mnt/f"), 10);
    addVolume(QStringLiteral("/mnt/e"), 10);
    const QList<MzVideoFileInfo> files = {fileAt(QStringLiteral("/mnt/f/one.mp4"), 100),
                                          fileAt(QStringLiteral("/home/two.mp4"), 100),
                                          fileAt(QStringLiteral("/mnt/e/three.mp4"), 100)};
    EXPECT_FALSE(check(files, QString(), true));
    EXPECT_EQ(message, QStringLiteral("/mnt/e,/mnt/f盘存储空间不足"));

    // All into one chosen folder: only its volume counts.
    EXPECT_TRUE(check(files, QStringLiteral("/home/out"), false));
}

TEST_F(DiskSpaceTest, InvalidOrUnreadyVolumesAreSkipped)
{
    // Both volumes report no free space, so the check can pass just because a volume that is not
    // valid or not ready is left out. An empty list of files passes too.
    addVolume(QStringLiteral("/opt"), 0, false);
    addVolume(QStringLiteral("/mnt/d"), 0, true, false);
    EXPECT_TRUE(check({fileAt(QStringLiteral("/mnt/d/a.mp4"), 500)}, QString(), true));
    EXPECT_TRUE(check({}, QString(), true));
}

TEST(SystemVolumeTest, LinuxVolumesAreFoundByMountPointAndChecked)
{
    TempWorkDir work;
    const MzStorageVolume volume = MzDiskSpaceCheck::systemVolume(work.path());
    ASSERT_TRUE(volume.valid);
    EXPECT_TRUE(volume.ready);
    EXPECT_TRUE(volume.rootPath.startsWith(QLatin1Char('/')));
    EXPECT_GT(volume.freeMB, 0);
    // A folder not made yet lies on its parent's volume.
    EXPECT_EQ(MzDiskSpaceCheck::systemVolume(work.filePath(QStringLiteral("not/yet"))).rootPath, volume.rootPath);

    // A source far larger than any disk is refused, naming the real volume.
    QString message;
    // About a million million MB. Sources, output and program all lie in the test's folder, so
    // both needs fall on one volume, and its name still appears once in the message.
    const MzVideoFileInfo huge = fileAt(work.filePath(QStringLiteral("huge.mp4")), 1.0e12f);
    EXPECT_FALSE(
        MzDiskSpaceCheck::check({huge}, QString(), true, work.path(), &MzDiskSpaceCheck::systemVolume, message));
    EXPECT_EQ(message, volume.rootPath + QStringLiteral("盘存储空间不足"));
}

// The start on a real store in a temporary folder, with the devices, volumes and engine under the
// test's control.
class TaskStarterTest : public TempDirTest
{
protected:
    void SetUp() override
    {
        // The callbacks read the fixture's members when they are called, so a test can change the
        // connection, the free space or the running tasks between two starts without setting them
        // again.
        starter.setDeviceCheck([this] { return connected; });
        starter.setVolumeProvider([this](const QString &) {
            MzStorageVolume volume;
            volume.valid = volume.ready = true;
            volume.rootPath = QStringLiteral("/");
            volume.freeMB = freeMB;
            return volume;
        });
        starter.setEngine(
            [this](const QList<MzVideoCompressTaskInfo> &tasks) {
                // The records must be in the store before the engine sees the tasks.
                for (const MzVideoCompressTaskInfo &task : tasks) {
                    MzVideoCompressRecordInfo record;
                    EXPECT_TRUE(MzSqlOperate::instance()->getVideoCompressRecordDetail(record, task.selfTaskId));
                    EXPECT_EQ(record.selfId, task.selfTaskId);
                }
                handed << tasks;
            },
            [this] { return running; });
    }

    MzVideoFileInfo source(const QString &name, float sizeMB = 10) { return fileAt(work.filePath(name), sizeMB); }

    // Stores the failed record that a repeated start is meant to replace.
    void storeOldRecord(const QString &id)
    {
        MzVideoCompressRecordInfo record;
        record.selfId = id;
        record.taskFailReason = QStringLiteral("upload failed");
        ASSERT_TRUE(MzSqlOperate::instance()->batchAddVideoCompressRecordItems({record}));
    }

    // Declared ahead of the starter, so the tables are there before it is made and the object is
    // destroyed after it.
    MzSqlOperate tables; // creates the tables in this test's folder
    MzVideoTaskStarter starter;
    bool connected = true;
    double freeMB = 100000;
    QList<MzVideoCompressTaskInfo> running;
    QList<MzVideoCompressTaskInfo> handed;
};

TEST_F(TaskStarterTest, BuildsTasksAndRecordsAndStoresThemFirst)
{
    MzVideoCompressParamInfo params;
    params.videotype = 1;
    params.bitRateControlType = QStringLiteral("CBR");
    params.outBitRate = 900;
    MzVideoTaskStarter::Settings settings;
    settings.params = params;
    settings.compressType = -1;
    settings.compressModel = 2;
    settings.compressTimes = 3.5f;
    settings.outputMp4 = false;
    // The two sources differ in suffix and in its case, which shows that format and codec are
    // worked out for each file and not once for the whole start.
    const MzVideoTaskStarter::Result result =
        starter.start({source(QStringLiteral("a.mp4")), source(QStringLiteral("b.AVI"))}, settings);

    ASSERT_TRUE(result.started) << result.message.toStdString();
    ASSERT_EQ(handed.size(), 2);
    EXPECT_EQ(result.startedFileIds, (QStringList{QStringLiteral("id-a.mp4"), QStringLiteral("id-b.AVI")}));
    const MzVideoCompressTaskInfo &mp4 = handed.at(0);
    const MzVideoCompressTaskInfo &avi = handed.at(1);
    EXPECT_EQ(mp4.status, 1);
    EXPECT_EQ(mp4.outputFormat, QStringLiteral("mp4"));
    EXPECT_EQ(mp4.params.videotype, 1);
    EXPECT_EQ(avi.outputFormat, QStringLiteral("AVI"));
    // The settings ask for type 1, but an AVI output forces 0. The mp4 task still has 1, so the
    // change is made on each task's own parameters.
    EXPECT_EQ(avi.params.videotype, 0);
    // The name is the source's base name, _DQ, six digits, _Tovra and the kept suffix.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("/b_DQ[0-9]{6}_Tovra\\.AVI$")).match(avi.outPath).hasMatch());
    EXPECT_EQ(QFileInfo(avi.outPath).path(), work.path());
    EXPECT_EQ(avi.compressType, -1);
    EXPECT_EQ(avi.compressModel, 2);
    EXPECT_FLOAT_EQ(avi.compressTimes, 3.5f);
    EXPECT_EQ(avi.params.outBitRate, 900);
    EXPECT_NE(avi.selfTaskId, mp4.selfTaskId);
    EXPECT_NE(avi.outFileId, avi.selfTaskId);

    MzVideoCompressRecordInfo record;
    ASSERT_TRUE(MzSqlOperate::instance()->getVideoCompressRecordDetail(record, avi.selfTaskId));
    EXPECT_EQ(record.fileName, QStringLiteral("b.AVI"));
    EXPECT_EQ(record.inPath, avi.filePath);
    EXPECT_EQ(record.outPath, avi.outPath);
    EXPECT_EQ(record.output_format, QStringLiteral("AVI"));
    // The record starts at 0, unfinished, while the task handed to the engine has status 1. The
    // end time stays empty for the same reason.
    EXPECT_EQ(record.status, 0);
    EXPECT_EQ(record.compressMode, 2);
    EXPECT_EQ(record.params.videotype, 0);
    EXPECT_EQ(record.params.bitRateControlType, QStringLiteral("CBR"));
    EXPECT_FALSE(record.start_time.isEmpty());
    EXPECT_TRUE(record.end_time.isEmpty());
}

TEST_F(TaskStarterTest, OutputNamesSkipExistingFilesLinksRunningTasksAndEachOther)
{
    // The draws are used in this order. For the first clip 111111 exists on disk and 222222 is
    // free. For the second 222222 is now taken by the first, 333333 belongs to a running task,
    // 555555 is a link, and 444444 is free.
    QList<int> draws = {111111, 222222, 222222, 333333, 555555, 444444};
    starter.setNameDraw([&draws] { return draws.takeFirst(); });
    QFile existing(work.filePath(QStringLiteral("clip_DQ111111_Tovra.mp4")));
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    // The link's target does not exist, and Qt's exists() follows links and reports false for it.
    // The name is taken all the same, so links need a test of their own.
    ASSERT_TRUE(QFile::link(work.filePath(QStringLiteral("nowhere/x.mp4")),
                            work.filePath(QStringLiteral("clip_DQ555555_Tovra.mp4"))));
    MzVideoCompressTaskInfo other;
    other.outPath = work.filePath(QStringLiteral("clip_DQ333333_Tovra.mp4"));
    running << other;

    // Two sources of the same name from different folders go to one output folder, so that they
    // compete for the same names.
    const QString sub = work.filePath(QStringLiteral("sub"));
    ASSERT_TRUE(QDir().mkpath(sub));
    MzVideoTaskStarter::Settings settings;
    settings.outDir = work.path();
    settings.outToSourceDir = false;
    const auto result = starter.start({source(QStringLiteral("clip.mp4")), fileAt(sub + "/clip.mp4", 1)}, settings);
    ASSERT_TRUE(result.started);
    EXPECT_EQ(handed.at(0).outPath, work.filePath(QStringLiteral("clip_DQ222222_Tovra.mp4")));
    EXPECT_EQ(handed.at(1).outPath, work.filePath(QStringLiteral("clip_DQ444444_Tovra.mp4")));
}

TEST_F(TaskStarterTest, RefusedStartsKeepTheReplacedRecord)
{
    storeOldRecord(QStringLiteral("old"));
    // 500 MB needs 250 on the output volume, so the 10 MB set below are too little and 100000 are
    // plenty.
    const MzVideoFileInfo file = source(QStringLiteral("clip.mp4"), 500);

    connected = false;
    // The third argument lists the records that the new start replaces.
    auto result = starter.start({file}, {}, {QStringLiteral("old")});
    EXPECT_FALSE(result.started);
    EXPECT_EQ(result.message, QStringLiteral("设备未连接"));

    connected = true;
    freeMB = 10;
    result = starter.start({file}, {}, {QStringLiteral("old")});
    EXPECT_FALSE(result.started);
    EXPECT_EQ(result.message, QStringLiteral("/盘存储空间不足"));

    EXPECT_TRUE(handed.isEmpty());
    EXPECT_EQ(storedRecordIds(), QStringList{QStringLiteral("old")});

    freeMB = 100000;
    // Once nothing stands in the way, the old record goes and the new task's record is the only
    // one left, so the removal belongs to a successful start.
    result = starter.start({file}, {}, {QStringLiteral("old")});
    ASSERT_TRUE(result.started);
    EXPECT_EQ(storedRecordIds(), QStringList{handed.at(0).selfTaskId});
}

TEST_F(TaskStarterTest, FailedRecordInsertRefusesTheStart)
{
    storeOldRecord(QStringLiteral("old"));
    // Makes the database itself refuse new records, so the start gets past the device and disk
    // checks and fails at the store.
    ASSERT_TRUE(refuseRecordInserts(work.filePath(QStringLiteral("mydatabase.db"))));
    const auto result = starter.start({source(QStringLiteral("clip.mp4"))}, {}, {QStringLiteral("old")});
    EXPECT_FALSE(result.started);
    EXPECT_EQ(result.message, MzVideoTaskStarter::recordsNotStoredText());
    EXPECT_TRUE(result.startedFileIds.isEmpty());
    EXPECT_TRUE(handed.isEmpty());
    // The old record is still there after the failed insert: removing it and adding the new one
    // succeed or fail together, as far as the store shows.
    EXPECT_EQ(storedRecordIds(), QStringList{QStringLiteral("old")});
}

} // namespace
