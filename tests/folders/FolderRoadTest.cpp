#include <QDir>
#include <QFile>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include "DeviceSim.h"
#include "EngineClips.h"
#include "EngineTestSupport.h"
#include "FolderTestSupport.h"
#include "MzSqlOperate.h"

// Watched folders on the whole road: the worker hands the files over, an emulated device
// compresses them, the results land where the folder's settings say.
class FolderRoadTest : public FolderTest
{
protected:
    void SetUp() override
    {
        FolderTest::SetUp();
        ASSERT_TRUE(sim.start({"rk3588"})) << sim.lastError().toStdString();
        const QList<MzDeviceInfo> devices = sim.connectedDevices();
        manager.reset();
        engine = std::make_unique<MzVideoCompressManger>(MzVideoCompressManger::Timing{40, 0},
                                                         [devices]() { return devices; });
        MzFileOrganizationManager::Options options;
        options.cycleMs = 300;
        options.settleMs = 0;
        makeManager(options);
    }

    DeviceSim sim;
};

// A replaced a.avi comes back as a.mp4 exactly once and is never compressed again; without
// replacing, the result goes to the output folder and the source stays as it was.
TEST_F(FolderRoadTest, ResultsReplaceOnceOrGoToTheOutputFolder)
{
    const QStringList rich{"-b:v", "3M"};
    ASSERT_TRUE(EngineClips::make(work.filePath("a.avi"), 2.0, "320x240", rich));
    ASSERT_TRUE(EngineClips::make(work.filePath("b.mkv"), 2.0, "320x240", rich));
    const QByteArray sourceB = md5(work.filePath("b.mkv"));

    MzAutoOrganziationCmpParamInfo replace;
    replace.fileType = 0;
    replace.videoMp4Format = true;
    replace.isCover = true;
    MzAutoOrganziationCmpParamInfo keep;
    keep.fileType = 0;
    keep.isCover = false;
    keep.outputPath = dir("results");
    QSignalSpy results(manager.get(), &MzFileOrganizationManager::sig_auto_compressInfo);
    const MzAutoOrgizationInfo replaced = addFolder(dir("replaced"), replace);
    const MzAutoOrgizationInfo kept = addFolder(dir("kept"), keep);
    ASSERT_TRUE(QFile::rename(work.filePath("a.avi"), dir("replaced/a.avi")));
    ASSERT_TRUE(QFile::rename(work.filePath("b.mkv"), dir("kept/b.mkv")));

    ASSERT_TRUE(waitUntil(
        [&]() {
            int done = 0;
            for (const MzAutoOrgizationInfo &f : manager->getFileOrganizationList())
                done += f.videoSucNum;
            return done == 2;
        },
        90000));
    EXPECT_EQ(filesIn(dir("replaced")), QStringList{"a.mp4"});
    EXPECT_GT(EngineClips::duration(dir("replaced/a.mp4")), 1.5);
    EXPECT_EQ(filesIn(dir("kept")), QStringList{"b.mkv"});
    EXPECT_EQ(md5(dir("kept/b.mkv")), sourceB);
    const QStringList out = filesIn(dir("results"));
    ASSERT_EQ(out.size(), 1);
    EXPECT_TRUE(out.first().startsWith("b_DQ") && out.first().endsWith("_Tovra.mkv")) << out.first().toStdString();

    QList<MzVideoCompressRecordInfo> records;
    MzSqlOperate::instance()->queryAutoCompressVideoRecords(dir("replaced/"), -1, records);
    ASSERT_EQ(records.size(), 1);
    EXPECT_EQ(records.first().status, 1);
    EXPECT_EQ(records.first().outPath, dir("replaced/a.mp4"));

    // The recount keeps the replaced record, and later cycles hand nothing over again.
    manager->queryFileOrganizationInfo(manager->getFileOrganizationList());
    settle(1500);
    EXPECT_TRUE(engine->getTaskList(1).isEmpty());
    records.clear();
    MzSqlOperate::instance()->queryAutoCompressVideoRecords(QString(), -1, records);
    EXPECT_EQ(records.size(), 2);
    EXPECT_EQ(filesIn(dir("replaced")), QStringList{"a.mp4"});
    for (const MzAutoOrgizationInfo &f : manager->getFileOrganizationList()) {
        EXPECT_EQ(f.videoSucNum, 1);
        EXPECT_GT(f.videoSaveSpace, 0.0f);
    }
}
