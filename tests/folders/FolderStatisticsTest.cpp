/*
 * Drives the folder manager against a real store and real files in temporary folders, then checks
 * its success, failure and saved-space counters. The helpers build finished video and photo rows
 * that the tests write straight into the store, so nothing is actually compressed. Counters are
 * reached by three routes: a recount from the store, live result signals emitted by hand on the
 * engine and the photo model, and statistics grouped by day. The fixture supplies the manager,
 * engine and model that the tests share. Some effects arrive later than the call that causes them,
 * so the tests wait or settle before checking them.
 */
#include <QDateTime>
#include <QDir>
#include <QSignalSpy>

#include <thread>

#include <gtest/gtest.h>

#include "EngineTestSupport.h"
#include "FolderTestSupport.h"
#include "MzSqlOperate.h"

namespace {

// Gives a video record that has ended, with its size in MB. Tests that need one still in progress
// clear end_time afterwards, since status 0 alone is also what a failed record carries. Saved
// space follows from size and ratio as size - size / ratio.
MzVideoCompressRecordInfo endedRecord(const QString &id, const QString &inPath, int status, float sizeMB, float ratio)
{
    MzVideoCompressRecordInfo r;
    r.selfId = id;
    r.inPath = inPath;
    r.inFileSize = sizeMB;
    r.isAutoCompress = true;
    r.start_time = "2026-03-02 09:00:00";
    r.status = status;
    r.end_time = "2026-03-02 09:10:00";
    r.compressRatio = ratio;
    return r;
}

// Sizes here are in bytes, unlike the MB of the video records, so the tests write them as
// multiples of 1048576.
MzPhotoFileInfo endedPhoto(const QString &guid, const QString &path, int status, qint64 size, qint64 outSize)
{
    MzPhotoFileInfo p;
    p.file_guid = guid;
    p.full_path = path;
    p.status = status;
    p.module = MzPhotoModuleWatchedFolder;
    p.file_size = size;
    p.outfilesize = outSize;
    // The end time is in microseconds, hence the factor of 1000 on Qt's milliseconds. It falls on
    // the same day as the end time given to the video records, which lets the per-day test expect
    // both in one entry.
    p.endtime = QDateTime(QDate(2026, 3, 2), QTime(12, 0)).toMSecsSinceEpoch() * 1000;
    return p;
}

QStringList recordIds()
{
    QList<MzVideoCompressRecordInfo> records;
    MzSqlOperate::instance()->queryAutoCompressVideoRecords(QString(), -1, records);
    QStringList ids;
    for (const MzVideoCompressRecordInfo &r : records)
        ids.append(r.selfId);
    // Sorted so that callers can compare with a literal list whatever order the store returns.
    ids.sort();
    return ids;
}

} // namespace

using FolderStatisticsTest = FolderTest;

// The recount from the store: successes, failures and saved space; records whose source has gone
// leave the store, but a source replaced by its result under another name (a.avi put back as
// a.mp4) is still there, and the result is not handed over again.
TEST_F(FolderStatisticsTest, RecountKeepsReplacedSourcesAndDropsVanishedOnes)
{
    const QString root = dir("w");
    ASSERT_TRUE(writeFile(root + "/a.mp4"));
    ASSERT_TRUE(writeFile(root + "/failed.mp4"));
    ASSERT_TRUE(writeFile(root + "/p.jpg"));
    MzVideoCompressRecordInfo replaced = endedRecord("replaced", root + "/a.avi", 1, 10.0f, 4.0f);
    replaced.outPath = root + "/a.mp4";
    replaced.auto_replace = true;
    // Its source is missing just like that of "vanished", but it has no end time, so the recount
    // must neither drop it nor count it as a failure.
    MzVideoCompressRecordInfo running = endedRecord("running", root + "/gone-running.mp4", 0, 5.0f, 0.0f);
    running.end_time.clear();
    ASSERT_TRUE(storeRecords({replaced, endedRecord("failed", root + "/failed.mp4", 0, 3.0f, 0.0f),
                              endedRecord("vanished", root + "/gone.mp4", 1, 8.0f, 2.0f), running}));
    // The second photo has no file on disk, so its failure must not show up in the image counters
    // and its row must go.
    ASSERT_TRUE(MzSqlOperate::instance()->MzPhotoTableInsertCmd(
        dq::MzPhotoListModel::tableName(),
        {endedPhoto("photo", root + "/p.jpg", MzPhotoStatusSuccess, 3 * 1048576, 1048576),
         endedPhoto("photo-gone", root + "/q.jpg", MzPhotoStatusFailed, 10, 0)}));

    const MzAutoOrgizationInfo folder = addFolder(root, {}, false);
    QSignalSpy counters(manager.get(), &MzFileOrganizationManager::sig_auto_compressInfo);
    manager->queryFileOrganizationInfo({folder});
    ASSERT_EQ(counters.size(), 1);
    const QList<QVariant> c = counters.first();
    // "vanished" is left out of both figures: counting it would give 2 videos and 7.5 + (8 - 8 /
    // 2) = 11.5 MB saved.
    EXPECT_EQ(c.at(1).toInt(), 1);            // videos done
    EXPECT_EQ(c.at(2).toInt(), 1);            // videos failed
    EXPECT_FLOAT_EQ(c.at(3).toFloat(), 7.5f); // 10 MB at ratio 4
    EXPECT_EQ(c.at(4).toInt(), 1);            // images done
    EXPECT_EQ(c.at(5).toInt(), 0);
    EXPECT_FLOAT_EQ(c.at(6).toFloat(), 2.0f);
    EXPECT_EQ(recordIds(), (QStringList{"failed", "replaced", "running"}));
    // The photo rows are polled for, because their removal may finish after the query has
    // returned.
    ASSERT_TRUE(waitUntil([&]() { return photoPaths() == QSet<QString>{root + "/p.jpg"}; }, 5000));

    // The recounted figures must also have reached the folder's row in the store, not just the
    // signal.
    QList<MzAutoOrgizationInfo> rows;
    MzSqlOperate::instance()->getAutoOrgizationItems(rows, -2);
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows.first().videoSucNum, 1);
    EXPECT_FLOAT_EQ(rows.first().videoSaveSpace, 7.5f);
    EXPECT_FLOAT_EQ(rows.first().imgSaveSpace, 2.0f);

    // Both a.mp4 and failed.mp4 are on disk when the folder starts. Neither may become a task: one
    // is the result of a recorded source, the other already has a failed record.
    manager->startFileOrganization(folder.selfId, root, {});
    scan();
    EXPECT_TRUE(engine->getTaskList(1).isEmpty());
}

// Results count live for every started folder that holds the file; a photo-page photo and a
// stopped folder count nothing.
TEST_F(FolderStatisticsTest, LiveResultsCountForEveryStartedFolderHoldingTheFile)
{
    ASSERT_TRUE(writeFile(dir("w/in/v.mp4")));
    // Still running as far as the store knows, so the recounts leave it to the live count.
    MzVideoCompressRecordInfo v1 = endedRecord("v1", dir("w/in/v.mp4"), 1, 4.0f, 2.0f);
    v1.end_time.clear();
    ASSERT_TRUE(storeRecords({v1}));
    QSignalSpy counters(manager.get(), &MzFileOrganizationManager::sig_auto_compressInfo);
    const MzAutoOrgizationInfo outer = addFolder(dir("w"));
    const MzAutoOrgizationInfo inner = addFolder(dir("w/in"));
    const MzAutoOrgizationInfo stopped = addFolder(dir("w/in/deep"), {}, false);
    // The name "inside" begins with "in", so matching folders by bare text prefix would wrongly
    // relate the two; a folder holds a file only at a path separator.
    const MzAutoOrgizationInfo sibling = addFolder(dir("w/inside"));
    // Drops signals caused by adding the folders, so that the count below covers just the results.
    counters.clear();

    emit engine->sig_vcAutoTaskFinish("v1", dir("w/in/v.mp4"), true);
    // This path lies in the outer, inner and stopped folders, but only the first two are started
    // and may count it.
    emit engine->sig_vcAutoTaskFinish("v2", dir("w/in/deep/x.mp4"), false);
    dq::MzPhotoInfo photo;
    photo.full_path = dir("w/in/p.png");
    photo.module = MzPhotoModuleWatchedFolder;
    photo.status = MzPhotoStatusSuccess;
    photo.file_size = 3 * 1048576;
    photo.outfilesize = 1048576;
    emit model->CompressStatusChanged(photo);
    dq::MzPhotoInfo pagePhoto = photo;
    pagePhoto.module = MzPhotoModulePhotoPage;
    emit model->CompressStatusChanged(pagePhoto);
    // Three results that count, times two started folders holding each file, make 6 signals.
    ASSERT_TRUE(waitUntil([&]() { return counters.size() >= 6; }, 5000));
    // Leaves time for a surplus signal, say from the photo-page photo or the stopped folder, which
    // the wait for at least 6 would not notice.
    settle(100);
    EXPECT_EQ(counters.size(), 6);

    QMap<QString, MzAutoOrgizationInfo> byId;
    for (const MzAutoOrgizationInfo &f : manager->getFileOrganizationList())
        byId.insert(f.selfId, f);
    for (const MzAutoOrgizationInfo *f : {&outer, &inner}) {
        EXPECT_EQ(byId[f->selfId].videoSucNum, 1);
        // The signal carries no size; the 2 MB come from the stored record of v1: 4 - 4 / 2.
        EXPECT_FLOAT_EQ(byId[f->selfId].videoSaveSpace, 2.0f);
        EXPECT_EQ(byId[f->selfId].videoFailNum, 1);
        EXPECT_EQ(byId[f->selfId].imgSucNum, 1);
        EXPECT_FLOAT_EQ(byId[f->selfId].imgSaveSpace, 2.0f);
    }
    EXPECT_EQ(byId[stopped.selfId].videoFailNum, 0);
    EXPECT_EQ(byId[sibling.selfId].videoSucNum, 0);

    // At quit the live counters are stored; the stored status stays.
    manager->stopAllFileOrganization();
    QList<MzAutoOrgizationInfo> rows;
    MzSqlOperate::instance()->getAutoOrgizationItems(rows, MzAutoOrgizationOrganizing);
    // The outer, inner and sibling folders keep their organizing status in the store, while the
    // manager itself now reports them as stopped.
    ASSERT_EQ(rows.size(), 3);
    for (const MzAutoOrgizationInfo &row : rows) {
        if (row.selfId == inner.selfId) {
            EXPECT_EQ(row.imgSucNum, 1);
        }
    }
    EXPECT_EQ(manager->getFileOrganizationStatus(inner.selfId), MzAutoOrgizationStopped);
}

// Grouping goes by the day of the end time, one entry per day in ascending order. No folder is
// registered and none of the files exist, so the figures rest on the stored rows alone.
TEST_F(FolderStatisticsTest, PerDayStatisticsMergeImagesAndVideos)
{
    ASSERT_TRUE(storeRecords({endedRecord("v1", dir("w/a.mp4"), 1, 10.0f, 2.0f),
                              endedRecord("v2", dir("w/b.mp4"), 1, 4.0f, 4.0f),
                              endedRecord("v3", dir("w/c.mp4"), 0, 4.0f, 0.0f)}));
    MzVideoCompressRecordInfo earlier = endedRecord("v4", dir("w/d.mp4"), 1, 2.0f, 2.0f);
    // All records start on 2 March, so only this end time can put v4 into an entry of its own.
    earlier.end_time = "2026-03-01 23:00:00";
    ASSERT_TRUE(storeRecords({earlier}));
    ASSERT_TRUE(MzSqlOperate::instance()->MzPhotoTableInsertCmd(
        dq::MzPhotoListModel::tableName(),
        {endedPhoto("p", dir("w/p.jpg"), MzPhotoStatusSuccess, 2 * 1048576, 1048576)}));

    manager->statisticsAutoCompressInfoByDay();
    const QList<MzAutoCompressDayStatistics> days = manager->getAutoCompressDayStatistics();
    ASSERT_EQ(days.size(), 2);
    EXPECT_EQ(days.at(0).day, "2026-03-01");
    EXPECT_EQ(days.at(0).videoSucNum, 1);
    EXPECT_EQ(days.at(1).day, "2026-03-02");
    EXPECT_EQ(days.at(1).videoSucNum, 2);
    // Only successes add to the total, 10 + 4; the 4 MB of the failed v3 stay out. Saved space is
    // (10 - 10 / 2) + (4 - 4 / 4) = 8.
    EXPECT_FLOAT_EQ(days.at(1).videoSucTotalSize, 14.0f);
    EXPECT_FLOAT_EQ(days.at(1).videoSaveSpace, 8.0f);
    EXPECT_EQ(days.at(1).imgSucNum, 1);
    EXPECT_FLOAT_EQ(days.at(1).imgSaveSpace, 1.0f);
}

// A folder that is away (a drive or share gone, or mounted empty) keeps its records: when it
// comes back, the files its results replaced are known and nothing is compressed again.
TEST_F(FolderStatisticsTest, AFolderAwayKeepsItsRecordsAndIsNotCompressedAgain)
{
    const QString root = dir("w");
    const QString away = dir("w-away");
    const struct
    {
        const char *name;
        bool emptyInItsPlace;
    } cases[] = {{"moved away", false}, {"an empty folder in its place", true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Each round starts from fresh files and an empty store, because both cases reuse the same
        // paths and record ids.
        QDir(root).removeRecursively();
        ASSERT_TRUE(writeFile(root + "/a.mp4"));
        ASSERT_TRUE(writeFile(root + "/sub/b.mp4"));
        ASSERT_TRUE(writeFile(root + "/p.jpg"));
        MzSqlOperate::instance()->deleteAutoCompressVideoRecords(QString(), -1);
        MzSqlOperate::instance()->deleteAutoCompressImgRecords(QString(), -1);
        // Replaced in place: each result carries its source's name.
        MzVideoCompressRecordInfo a = endedRecord("a", root + "/a.mp4", 1, 8.0f, 2.0f);
        MzVideoCompressRecordInfo b = endedRecord("b", root + "/sub/b.mp4", 1, 4.0f, 2.0f);
        for (MzVideoCompressRecordInfo *r : {&a, &b}) {
            r->outPath = r->inPath;
            r->auto_replace = true;
        }
        ASSERT_TRUE(storeRecords({a, b}));
        MzPhotoFileInfo p = endedPhoto("p", root + "/p.jpg", MzPhotoStatusSuccess, 2 * 1048576, 1048576);
        p.outpath = p.full_path;
        p.cover = 1;
        ASSERT_TRUE(MzSqlOperate::instance()->MzPhotoTableInsertCmd(dq::MzPhotoListModel::tableName(), {p}));
        const MzAutoOrgizationInfo folder = addFolder(root, {}, false);

        ASSERT_TRUE(QDir().rename(root, away));
        if (c.emptyInItsPlace) {
            // The folder's path exists again but holds nothing, so checking merely that the folder
            // is there would take every source for deleted.
            ASSERT_TRUE(QDir().mkpath(root));
        }
        QSignalSpy counters(manager.get(), &MzFileOrganizationManager::sig_auto_compressInfo);
        manager->queryFileOrganizationInfo({folder});
        ASSERT_EQ(counters.size(), 1);
        // Results still count while their files are out of reach: two videos and one photo.
        EXPECT_EQ(counters.first().at(1).toInt(), 2);
        EXPECT_EQ(counters.first().at(4).toInt(), 1);
        // Gives a mistaken removal running in the background time to show before the rows are
        // checked.
        settle(50);
        EXPECT_EQ(recordIds(), (QStringList{"a", "b"}));
        EXPECT_EQ(photoPaths(), QSet<QString>{root + "/p.jpg"});

        // Clears the empty folder out of the way so that the real one can be renamed back.
        QDir(root).removeRecursively();
        ASSERT_TRUE(QDir().rename(away, root));
        manager->queryFileOrganizationInfo({folder});
        manager->startFileOrganization(folder.selfId, root, {});
        scan();
        EXPECT_TRUE(engine->getTaskList(1).isEmpty());
        // Still a single photo: the scan must not add p.jpg a second time.
        EXPECT_EQ(model->GetPhotoInfoByStatus(-1, MzPhotoModuleWatchedFolder).size(), 1);
        EXPECT_EQ(recordIds(), (QStringList{"a", "b"}));
        manager->removeOneFileOrganization(folder.selfId, root, false);
        // Background work for this folder has to end before the next round deletes its files and
        // rows.
        manager->waitForJobs();
    }
}

// A result counted while the per-day statistics read the store is not lost: the flag that asks
// for the next run stays set.
TEST_F(FolderStatisticsTest, AResultCountedDuringTheStatisticsReadIsReadNextTime)
{
    {
        // The statistics wait for the store while another program holds it.
        StoreLock lock(true, 1500);
        std::thread statistics([this]() { manager->statisticsAutoCompressInfoByDay(); });
        // The flag is cleared before the store is read, so seeing it false means the run has
        // begun. Clearing it after the read instead would wipe out the mark left by the result
        // emitted next.
        const bool started = waitUntil([&]() { return !manager->statisticsDirty(); }, 1000);
        emit engine->sig_vcAutoTaskFinish("late", dir("w/late.mp4"), false);
        settle(50);
        statistics.join();
        // Checked after the join with a non-fatal expectation: leaving the test early would
        // destroy a joinable std::thread, which terminates the program.
        EXPECT_TRUE(started);
    }
    EXPECT_TRUE(manager->statisticsDirty());
}
