/*
 * Drives one store from eleven callers at once, six plain threads, four pool tasks and the test's
 * own thread, and checks that no call fails. The callers share the store, one folder row and the
 * atomic failure counter; their other keys are their own. The row counts are taken once they have
 * finished.
 */
#include <QThreadPool>
#include <QtConcurrent>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "MzSqlOperate.h"
#include "SqlProbe.h"
#include "TempWorkDir.h"

namespace {

const QString kPhotos = QStringLiteral("MzPhotoFileInfo");

class StoreConcurrencyTest : public TempDirTest
{
protected:
    void SetUp() override { ASSERT_TRUE(s.MzPhotoTableCreateCmd(kPhotos)); }

    // A caller's mix of writes, reads, a transaction and deletes; counts every failed call.
    void work(int worker, int rounds)
    {
        for (int i = 0; i < rounds; ++i) {
            // The worker number keeps the keys apart, as in w3_7, so no insert can meet another
            // caller's key.
            const QString id = QStringLiteral("w%1_%2").arg(worker).arg(i);
            MzVideoCompressRecordInfo r;
            r.selfId = id;
            r.inPath = "/v/" + id;
            r.start_time = QStringLiteral("2024-01-01 00:00:%1").arg(i % 60, 2, 10, QLatin1Char('0'));
            MzPhotoFileInfo p;
            p.file_guid = id;
            p.module = 1;
            int count = 0;
            QList<MzVideoCompressRecordInfo> page;
            QList<MzPhotoFileInfo> photos;
            QMap<QString, MzAutoCompressDayStatistics> days;
            // A braced list is evaluated from left to right, so the insert comes before the status
            // change and the delete comes last.
            const bool ok[] = {
                s.batchAddVideoCompressRecordItems({r}),
                s.changeVideoCompressRecordStatus(id, 1, "2024-01-02 00:00:00", 2.0f, ""),
                s.countOfVideoCompressRecordItems(count, "v/w", -1),
                s.queryVideoCompressRecordItems(page, "", {}, -1, -1, 0, 5),
                s.MzPhotoTableInsertCmd(kPhotos, {p}),
                s.MzPhotoTableSelectCmd(kPhotos, photos, 1, {}),
                s.statisticsAutoCompressImgInfoByDay(days),
                s.changeAutoOrgizationItemInfo("folder", {{"imgSucNum", i}}),
                i % 2 == 0 ? s.deleteVideoCompressRecordItem(id) : true,
            };
            for (bool b : ok)
                failures += b ? 0 : 1;
        }
    }

    MzSqlOperate s;
    std::atomic<int> failures{0};
};

TEST_F(StoreConcurrencyTest, ManyThreadsNeverFailOneAnother)
{
    MzAutoOrgizationInfo folder;
    folder.selfId = "folder";
    ASSERT_TRUE(s.batchAddAutoOrgizationItems({folder}));
    const int rounds = 16;
    std::vector<std::thread> threads;
    for (int w = 0; w < 6; ++w)
        threads.emplace_back([this, w] { work(w, rounds); });
    QList<QFuture<void>> pooled;
    for (int w = 6; w < 10; ++w)
        pooled << QtConcurrent::run(QThreadPool::globalInstance(), [this, w] { work(w, rounds); });
    work(10, rounds);
    // The tasks hold this, so they have to end before the fixture goes and before the rows are
    // counted.
    for (std::thread &t : threads)
        t.join();
    for (QFuture<void> &f : pooled)
        f.waitForFinished();

    EXPECT_EQ(failures.load(), 0);
    SqlProbe probe;
    // The rounds with an even number delete their record, leaving 8 of 16 for each worker: 11 * 8
    // = 88 videos, against 11 * 16 = 176 photos.
    EXPECT_EQ(probe.count("VideoCompressRecordTable"), 11 * (rounds / 2));
    EXPECT_EQ(probe.count("MzPhotoFileInfo"), 11 * rounds);
    EXPECT_EQ(probe.scalar("SELECT COUNT(1) FROM VideoCompressRecordTable WHERE status=1").toInt(), 11 * (rounds / 2));
}

} // namespace
