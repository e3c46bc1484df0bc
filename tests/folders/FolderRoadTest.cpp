#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include "DeviceSim.h"
#include "EngineClips.h"
#include "EngineTestSupport.h"
#include "FolderTestSupport.h"
#include "MzSqlOperate.h"
#include "RunFfmpeg.h"
#include "StoreChange.h"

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
        model = std::make_unique<dq::MzPhotoListModel>(photoModelOptions(devices), nullptr);
        model->SetDatabase(MzSqlOperate::instance());
        engine = std::make_unique<MzVideoCompressManger>(MzVideoCompressManger::Timing{40, 0},
                                                         [devices]() { return devices; });
        MzFileOrganizationManager::Options options;
        options.cycleMs = 300;
        options.settleMs = 0;
        makeManager(options);
    }

    // A photo-like picture that recompresses smaller.
    static bool makePicture(const QString &path)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        return runFfmpeg({"-f", "lavfi", "-i", "testsrc2=s=640x480", "-frames:v", "1", "-q:v", "1", path});
    }

    // How many of the photo reports the spy holds are ends, in success or failure.
    static int endedPhotos(const QSignalSpy &reports)
    {
        int n = 0;
        for (const QList<QVariant> &args : reports) {
            const dq::MzPhotoInfo info = args.at(0).value<dq::MzPhotoInfo>();
            n += info.status == MzPhotoStatusSuccess || info.status == MzPhotoStatusFailed ? 1 : 0;
        }
        return n;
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

// A store that stops writing after the hand-over (full, read-only): no source is replaced, each
// result keeps its own name, and once the store is mended nothing is handed over a second time.
TEST_F(FolderRoadTest, AStoreThatStopsWritingAfterTheHandOverReplacesNothing)
{
    MzFileOrganizationManager::Options options;
    options.runWorker = false;
    options.settleMs = 0;
    makeManager(options);
    MzAutoOrganziationCmpParamInfo replace;
    replace.fileType = 0;
    replace.isCover = true;
    addFolder(dir("w"), replace);
    QMap<QString, QByteArray> sources;
    for (const char *name : {"a.mp4", "b.mp4"}) {
        ASSERT_TRUE(EngineClips::make(dir("w/") + name, 2.0, "320x240", {"-b:v", "3M"}));
        sources[dir("w/") + name] = md5(dir("w/") + name);
    }
    scan();
    ASSERT_EQ(taskPaths(), QSet<QString>(sources.keyBegin(), sources.keyEnd()));
    QStringList broken;
    for (const char *table : {"VideoCompressRecordTable", "VideoFileInfoTable"}) {
        for (const char *change : {"INSERT", "UPDATE", "DELETE"}) {
            broken << QStringLiteral("CREATE TRIGGER full_%1_%2 BEFORE %2 ON %1 BEGIN SELECT RAISE(ABORT, "
                                     "'database or disk is full'); END")
                          .arg(table, change);
        }
    }
    ASSERT_TRUE(changeStore(work.filePath("mydatabase.db"), broken));
    ASSERT_TRUE(waitUntil([&]() { return engine->getTaskList(1).isEmpty(); }, 60000));
    ASSERT_TRUE(waitUntil([&]() { return manager->getFileOrganizationList().first().videoFailNum == 2; }, 5000));
    const QStringList files = filesIn(dir("w"));
    ASSERT_EQ(files.size(), 4) << files.join(' ').toStdString();
    for (auto it = sources.begin(); it != sources.end(); ++it)
        EXPECT_EQ(md5(it.key()), it.value()) << it.key().toStdString();

    QStringList mended;
    for (const char *table : {"VideoCompressRecordTable", "VideoFileInfoTable"}) {
        for (const char *change : {"INSERT", "UPDATE", "DELETE"})
            mended << QStringLiteral("DROP TRIGGER full_%1_%2").arg(table, change);
    }
    ASSERT_TRUE(changeStore(work.filePath("mydatabase.db"), mended));
    scan();
    scan();
    EXPECT_TRUE(engine->getTaskList(1).isEmpty());
    QList<MzVideoCompressRecordInfo> records;
    ASSERT_TRUE(MzSqlOperate::instance()->queryAutoCompressVideoRecords(QString(), -1, records));
    EXPECT_EQ(records.size(), 2);
    EXPECT_EQ(filesIn(dir("w")), files);

    // The next start: the results of the failed tasks go with their records, and only the
    // untouched sources are handed over again.
    MzVideoCompressManger::finishUnfinishedReplacements();
    MzVideoCompressManger::removeUnfinishedTemporaries();
    MzFileOrganizationManager::removeInterruptedRecords();
    EXPECT_EQ(filesIn(dir("w")), (QStringList{"a.mp4", "b.mp4"}));
    scan();
    EXPECT_EQ(taskPaths(), QSet<QString>(sources.keyBegin(), sources.keyEnd()));
}

// Photos on the whole road: replaced once (x.png by x.jpg), counted, never handed over again; a
// removal stores the model's pending rows first, so the finished photos keep their rows.
TEST_F(FolderRoadTest, PhotosReplaceOnceAndRemovalKeepsFinishedRows)
{
    MzFileOrganizationManager::Options options;
    options.runWorker = false;
    options.settleMs = 0;
    makeManager(options);
    ASSERT_TRUE(makePicture(work.filePath("a.jpg")));
    ASSERT_TRUE(makePicture(work.filePath("b.png")));
    const QByteArray sourceA = md5(work.filePath("a.jpg"));
    MzAutoOrganziationCmpParamInfo params;
    params.fileType = 1;
    params.imgJPGFormat = true;
    params.isCover = true;
    const MzAutoOrgizationInfo folder = addFolder(dir("photos"), params);
    ASSERT_TRUE(QFile::rename(work.filePath("a.jpg"), dir("photos/a.jpg")));
    ASSERT_TRUE(QFile::rename(work.filePath("b.png"), dir("photos/b.png")));

    QSignalSpy reports(model.get(), &dq::MzPhotoListModel::CompressStatusChanged);
    const auto ended = [&reports]() { return endedPhotos(reports); };
    scan();
    ASSERT_TRUE(waitUntil([&]() { return ended() == 2; }, 60000));
    EXPECT_EQ(filesIn(dir("photos")), (QStringList{"a.jpg", "b.jpg"}));
    EXPECT_NE(md5(dir("photos/a.jpg")), sourceA);
    // Counted live, by the queued handler.
    ASSERT_TRUE(waitUntil([&]() { return manager->getFileOrganizationList().first().imgSucNum == 2; }, 5000));
    EXPECT_GT(manager->getFileOrganizationList().first().imgSaveSpace, 0.0f);

    // The next cycle flushes the rows; the recount keeps b.png's (replaced by b.jpg) and nothing
    // is handed over again.
    scan();
    manager->queryFileOrganizationInfo(manager->getFileOrganizationList());
    settle(300);
    scan();
    QList<MzPhotoFileInfo> rows;
    ASSERT_TRUE(MzSqlOperate::instance()->queryAutoCompressImgRecords(QString(), -1, rows));
    ASSERT_EQ(rows.size(), 2);
    for (const MzPhotoFileInfo &row : rows)
        EXPECT_EQ(row.status, MzPhotoStatusSuccess) << row.full_path.toStdString();
    EXPECT_EQ(manager->getFileOrganizationList().first().imgSucNum, 2);
    EXPECT_EQ(filesIn(dir("photos")), (QStringList{"a.jpg", "b.jpg"}));

    manager->removeOneFileOrganization(folder.selfId, folder.path, false);
    settle(200);
    rows.clear();
    ASSERT_TRUE(MzSqlOperate::instance()->queryAutoCompressImgRecords(QString(), -1, rows));
    EXPECT_EQ(rows.size(), 2);
}

// A finished photo whose row is still pending in the model when its folder is removed keeps it.
TEST_F(FolderRoadTest, RemovalStoresPendingPhotoRowsFirst)
{
    MzFileOrganizationManager::Options options;
    options.runWorker = false;
    options.settleMs = 0;
    makeManager(options);
    ASSERT_TRUE(makePicture(dir("photos/a.jpg")));
    MzAutoOrganziationCmpParamInfo params;
    params.fileType = 1;
    params.isCover = false;
    params.outputPath = dir("results");
    const MzAutoOrgizationInfo folder = addFolder(dir("photos"), params);
    // Removed the moment the photo succeeds, while its ended row waits in the model.
    bool removed = false;
    QObject::connect(model.get(), &dq::MzPhotoListModel::CompressStatusChanged, manager.get(),
                     [&](const dq::MzPhotoInfo &info) {
                         if (info.status == MzPhotoStatusSuccess && !removed) {
                             removed = true;
                             manager->removeOneFileOrganization(folder.selfId, folder.path, false);
                         }
                     });
    scan();
    ASSERT_TRUE(waitUntil([&]() { return removed; }, 60000));
    QList<MzPhotoFileInfo> rows;
    ASSERT_TRUE(MzSqlOperate::instance()->queryAutoCompressImgRecords(QString(), -1, rows));
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows.first().status, MzPhotoStatusSuccess);
    EXPECT_EQ(filesIn(dir("results")).size(), 1);
}

// A phone's photo with a second picture after its end is not covered: its result stays beside it
// under its marked name, and later scans hand neither over again.
TEST_F(FolderRoadTest, APhotoKeptBesideItsResultIsHandedOverOnce)
{
    MzFileOrganizationManager::Options options;
    options.runWorker = false;
    options.settleMs = 0;
    makeManager(options);
    ASSERT_TRUE(makePicture(work.filePath("a.jpg")));
    ASSERT_TRUE(runFfmpeg({"-f", "lavfi", "-i", "testsrc2=s=160x120", "-frames:v", "1", work.filePath("b.jpg")}));
    QFile phone(work.filePath("a.jpg"));
    QFile second(work.filePath("b.jpg"));
    ASSERT_TRUE(phone.open(QIODevice::Append) && second.open(QIODevice::ReadOnly));
    phone.write(second.readAll());
    phone.close();
    const QByteArray source = md5(work.filePath("a.jpg"));
    MzAutoOrganziationCmpParamInfo params;
    params.fileType = 1;
    params.imgJPGFormat = true;
    params.isCover = true;
    addFolder(dir("photos"), params);
    ASSERT_TRUE(QFile::rename(work.filePath("a.jpg"), dir("photos/IMG_0001.JPG")));

    QSignalSpy reports(model.get(), &dq::MzPhotoListModel::CompressStatusChanged);
    const auto ended = [&reports]() { return endedPhotos(reports); };
    scan();
    ASSERT_TRUE(waitUntil([&]() { return ended() == 1; }, 60000));
    for (int i = 0; i < 3; ++i) {
        scan();
        settle(500);
    }
    EXPECT_EQ(ended(), 1);
    const QStringList files = filesIn(dir("photos"));
    ASSERT_EQ(files.size(), 2) << files.join(' ').toStdString();
    EXPECT_EQ(files.first(), "IMG_0001.JPG");
    EXPECT_EQ(md5(dir("photos/IMG_0001.JPG")), source);
    EXPECT_TRUE(files.last().startsWith("IMG_0001_DQ")) << files.last().toStdString();
}
