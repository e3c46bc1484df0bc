/*
 * Covers the video record table and the watched folders: listing, counting and paging with filters
 * and search text, finding and deleting automatic records by folder, file and time, and the daily
 * sums. The records mostly go in through store(), which needs two steps for each one, and results
 * are often compared by their ids, as a list where order matters and as a set where it does not.
 * Search text ignores letter case while folder prefixes do not; in both, wildcard characters stand
 * for themselves.
 */
#include <QSet>

#include <gtest/gtest.h>

#include "MzSqlOperate.h"
#include "SqlProbe.h"
#include "TempWorkDir.h"

namespace {

MzVideoCompressRecordInfo rec(const QString &id, bool isAuto, int status, const QString &inPath, const QString &start,
                              const QString &outPath = QString())
{
    MzVideoCompressRecordInfo r;
    r.selfId = id;
    r.isAutoCompress = isAuto;
    r.status = status;
    r.inPath = inPath;
    r.outPath = outPath;
    r.start_time = start;
    return r;
}

QStringList ids(const QList<MzVideoCompressRecordInfo> &records)
{
    QStringList out;
    for (const MzVideoCompressRecordInfo &r : records)
        out << r.selfId;
    return out;
}

QSet<QString> idSet(const QList<MzVideoCompressRecordInfo> &records)
{
    // Kept in a variable because both iterators must come from one list; two calls of ids() would
    // give two.
    const QStringList l = ids(records);
    return QSet<QString>(l.begin(), l.end());
}

// Stores the records and then sets each status, since an insert always writes 0.
void store(MzSqlOperate &s, const QList<MzVideoCompressRecordInfo> &records)
{
    // A fatal failure in here returns from this helper alone; the calling code still goes on.
    ASSERT_TRUE(s.batchAddVideoCompressRecordItems(records));
    for (const MzVideoCompressRecordInfo &r : records)
        ASSERT_TRUE(s.changeVideoCompressRecordStatus(r.selfId, r.status, r.end_time, r.compressRatio, ""));
}

// ---- listing, count and page of the record table

class StoreListingTest : public TempDirTest
{
protected:
    void SetUp() override
    {
        // One record a day, so newest first means a2, a1, m4, m3, m2, m1. Names come in pairs that
        // a raw LIKE would mix up: Holiday_2024 and holidayX2024 for the underscore, 100% and 1000
        // for the percent sign.
        store(s, {rec("m1", false, 0, "/Videos/Holiday_2024.mp4", "2024-01-01 10:00:00"),
                  rec("m2", false, 1, "/videos/holidayX2024.MP4", "2024-01-02 10:00:00"),
                  rec("m3", false, 1, "/v/100%.mp4", "2024-01-03 10:00:00"),
                  rec("m4", false, 0, "D:\\v\\1000.mp4", "2024-01-04 10:00:00"),
                  rec("a1", true, 1, "/Videos/HOLIDAY_2024.mkv", "2024-01-05 10:00:00"),
                  rec("a2", true, 0, "/w/x.mp4", "2024-01-06 10:00:00")});
    }
    MzSqlOperate s;
};

TEST_F(StoreListingTest, ListsByFiltersNewestFirst)
{
    struct Case
    {
        int isAuto, status;
        QStringList expected;
    };
    // Values other than 0 and 1 do not filter: isAuto 2 with status 0 gives a2, m4 and m1 from
    // both kinds, and status 2 gives both automatic records.
    const Case cases[] = {
        {0, -1, {"m4", "m3", "m2", "m1"}}, {1, 1, {"a1"}},       {-1, -1, {"a2", "a1", "m4", "m3", "m2", "m1"}},
        {2, 0, {"a2", "m4", "m1"}},        {0, 1, {"m3", "m2"}}, {1, 2, {"a2", "a1"}},
    };
    for (const Case &c : cases) {
        QList<MzVideoCompressRecordInfo> list = {rec("old", false, 0, "", "")};
        ASSERT_TRUE(s.getVideoCompressRecordItems(list, c.isAuto, c.status));
        EXPECT_EQ(ids(list), QStringList({"old"}) + c.expected) << c.isAuto << " " << c.status;
    }
}

TEST_F(StoreListingTest, CountsBySearchTextAndFilter)
{
    struct Case
    {
        QString search;
        int isAuto;
        int expected;
    };
    // holiday matches m1 and m2 among the manual records, and with a1 makes three over both kinds.
    // With the underscore m2 drops out, and the backslash is found in m4 alone.
    const Case cases[] = {
        {"", -1, 6},         {"", 0, 4},   {"", 1, 2},     {"", 2, 6},   {"holiday", 0, 2}, {"HOLIDAY", -1, 3},
        {"holiday_", -1, 2}, {"_", -1, 2}, {"100%", 0, 1}, {"%", -1, 1}, {"\\", -1, 1},     {"it's", -1, 0},
    };
    for (const Case &c : cases) {
        // An unlikely start value shows that the call also writes a result of 0.
        int count = -7;
        ASSERT_TRUE(s.countOfVideoCompressRecordItems(count, c.search, c.isAuto));
        EXPECT_EQ(count, c.expected) << c.search.toStdString() << " " << c.isAuto;
    }
}

TEST_F(StoreListingTest, PagesWithSearchExclusionAndFilters)
{
    struct Case
    {
        QString search;
        QStringList excluded;
        int isAuto, status, start, size;
        QStringList expected;
    };
    // start counts rows, not pages, and applies after the filters: without m3 the manual list is
    // m4, m2, m1, so start 1 and size 2 give m2 and m1.
    const Case cases[] = {
        {"", {}, 0, -1, 0, 2, {"m4", "m3"}},
        {"", {}, 0, -1, 2, 2, {"m2", "m1"}},
        {"", {"m3"}, 0, -1, 1, 2, {"m2", "m1"}},
        {"", {"m3", "a2"}, -1, -1, 0, 10, {"a1", "m4", "m2", "m1"}},
        {"Holiday", {}, 0, -1, 0, 10, {"m2", "m1"}},
        {"holiday_", {}, -1, 1, 0, 10, {"a1"}},
        {"%", {}, -1, -1, 0, 10, {"m3"}},
        {"", {}, -1, 0, 1, 10, {"m4", "m1"}},
    };
    for (const Case &c : cases) {
        QList<MzVideoCompressRecordInfo> page;
        ASSERT_TRUE(s.queryVideoCompressRecordItems(page, c.search, c.excluded, c.isAuto, c.status, c.start, c.size));
        EXPECT_EQ(ids(page), c.expected) << c.search.toStdString() << " " << c.start;
    }
}

// ---- automatic video records

class StoreAutoVideoTest : public TempDirTest
{
protected:
    void SetUp() override
    {
        // Folders that are easily confused with "/data/a/" or with one another: ab, a_b, a%b, aXb,
        // one with a backslash and the upper-case A. x and x2 share one source path, and m is a
        // manual record inside the folder.
        store(s, {rec("x", true, 1, "/data/a/x.mp4", "2024-01-01 10:00:00", "/data/a/x_out.mp4"),
                  rec("y", true, 0, "/data/a/sub/y.mp4", "2024-01-01 11:00:00"),
                  rec("z", true, 0, "/data/ab/z.mp4", "2024-01-01 12:00:00"),
                  rec("w", true, 1, "/DATA/A/w.mp4", "2024-01-01 13:00:00"),
                  rec("u", true, 1, "/data/a_b/u.mp4", "2024-01-01 14:00:00"),
                  rec("v", true, 1, "/data/a%b/v.mp4", "2024-01-01 15:00:00"),
                  rec("t", true, 1, "/data/aXb/t.mp4", "2024-01-01 16:00:00"),
                  rec("e", true, 1, "/data/a\\b/e.mp4", "2024-01-01 17:00:00"),
                  rec("x2", true, 0, "/data/a/x.mp4", "2024-01-01 18:00:00"),
                  rec("m", false, 0, "/data/a/m.mp4", "2024-01-01 19:00:00", "/data/a/m_out.mp4")});
    }
    MzSqlOperate s;
};

TEST_F(StoreAutoVideoTest, FolderPrefixMatchesOnlyItsOwnFolder)
{
    struct Case
    {
        QString prefix;
        int status;
        QSet<QString> expected;
    };
    // t in aXb must not show up for a_b or a%b, and the prefix "/data/A/" finds nothing because of
    // its case. Here 0 and 1 are the stored status itself. An empty prefix means any folder, yet
    // leaves out the manual m.
    const Case cases[] = {
        {"/data/a/", -1, {"x", "y", "x2"}},
        {"/data/a/", 0, {"y", "x2"}},
        {"/data/a/", 1, {"x"}},
        {"/data/a_b/", -1, {"u"}},
        {"/data/a%b/", -1, {"v"}},
        {"/data/a\\b/", -1, {"e"}},
        {"/DATA/A/", -1, {"w"}},
        {"/data/A/", -1, {}},
        {"", 0, {"y", "z", "x2"}},
    };
    for (const Case &c : cases) {
        QList<MzVideoCompressRecordInfo> list;
        ASSERT_TRUE(s.queryAutoCompressVideoRecords(c.prefix, c.status, list));
        EXPECT_EQ(idSet(list), c.expected) << c.prefix.toStdString() << " " << c.status;
    }
    QSet<QString> paths = {"kept"};
    ASSERT_TRUE(s.queryAutoCompressVideoInfilePaths("/data/a/", paths));
    // x and x2 add a single path, and what the set held before is kept.
    EXPECT_EQ(paths, QSet<QString>({"kept", "/data/a/x.mp4", "/data/a/sub/y.mp4"}));
    paths.clear();
    ASSERT_TRUE(s.queryAutoCompressVideoInfilePaths("", paths));
    // Nine automatic records with one path shared make 8.
    EXPECT_EQ(paths.size(), 8);
}

TEST_F(StoreAutoVideoTest, DeletesByFolderAndStatusKeepOtherFoldersAndManualRecords)
{
    ASSERT_TRUE(s.deleteAutoCompressVideoRecords("/data/a_b/", -1));
    // Removes y and x2; x stays because its status is 1.
    ASSERT_TRUE(s.deleteAutoCompressVideoRecords("/data/a/", 0));
    QList<MzVideoCompressRecordInfo> all;
    ASSERT_TRUE(s.getVideoCompressRecordItems(all, -1, -1));
    EXPECT_EQ(idSet(all), QSet<QString>({"x", "z", "w", "v", "t", "e", "m"}));
    ASSERT_TRUE(s.deleteAutoCompressVideoRecords("", 0));
    ASSERT_TRUE(s.deleteAutoCompressVideoRecords("", -1));
    all.clear();
    ASSERT_TRUE(s.getVideoCompressRecordItems(all, -1, -1));
    EXPECT_EQ(ids(all), QStringList({"m"}));
}

TEST_F(StoreAutoVideoTest, KnownFileBySourceOrOutputOfAutomaticRecordsOnly)
{
    QList<MzVideoCompressRecordInfo> found;
    EXPECT_TRUE(s.isExistAutoCompressVideoRecords("/data/a/x_out.mp4", found));
    EXPECT_EQ(ids(found), QStringList({"x"}));
    found.clear();
    EXPECT_TRUE(s.isExistAutoCompressVideoRecords("/data/a/x.mp4", found));
    EXPECT_EQ(idSet(found), QSet<QString>({"x", "x2"}));
    EXPECT_FALSE(s.isExistAutoCompressVideoRecords("/data/a/m.mp4", found));
    EXPECT_FALSE(s.isExistAutoCompressVideoRecords("/data/a/m_out.mp4", found));
    EXPECT_FALSE(s.isExistAutoCompressVideoRecords("/DATA/a/x.mp4", found));
}

TEST_F(StoreAutoVideoTest, RecordsByTimeIncludeTheMomentAndSkipTheExcludedReason)
{
    ASSERT_TRUE(s.changeVideoCompressRecordStatus("z", 0, "", 0, "not supported"));
    SqlProbe probe;
    // In SQL a comparison with NULL is not true, so a plain test for a different reason would lose
    // x2, which the second case expects.
    probe.exec("UPDATE VideoCompressRecordTable SET taskFailReason=NULL WHERE selfId='x2'");
    struct Case
    {
        QString time;
        int status;
        bool before;
        QSet<QString> expected;
    };
    // The moment itself counts in both directions: y at 11:00:00 is found before and after that
    // time. z would match the first case at 12:00:00 but carries the excluded reason.
    const Case cases[] = {
        {"2024-01-01 12:00:00", 0, true, {"y"}},
        {"2024-01-01 11:00:00", 0, false, {"y", "x2"}},
        {"2024-01-01 11:00:00", -1, true, {"x", "y"}},
        {"2024-01-01 16:00:00", 1, false, {"t", "e"}},
    };
    for (const Case &c : cases) {
        QStringList out = {"kept"};
        ASSERT_TRUE(s.queryVideoRecordsByTime(out, c.time, c.status, c.before, 1, "not supported"));
        EXPECT_EQ(out.takeFirst(), "kept");
        EXPECT_EQ(QSet<QString>(out.begin(), out.end()), c.expected) << c.time.toStdString();
    }
    QStringList manual;
    // The argument after the direction picks the kind: 1 for automatic records, 0 for manual ones.
    ASSERT_TRUE(s.queryVideoRecordsByTime(manual, "2024-01-01 00:00:00", -1, false, 0, "not supported"));
    EXPECT_EQ(manual, QStringList({"m"}));

    // Same filter as the second case, so y and x2 go; z is spared by its reason.
    ASSERT_TRUE(s.batchDeleteVideoRecordsByTime("2024-01-01 11:00:00", 0, false, 1, "not supported"));
    QList<MzVideoCompressRecordInfo> rest;
    ASSERT_TRUE(s.queryAutoCompressVideoRecords("", 0, rest));
    EXPECT_EQ(ids(rest), QStringList({"z"}));
}

class StoreVideoStatisticsTest : public TempDirTest
{
protected:
    MzSqlOperate s;
};

TEST_F(StoreVideoStatisticsTest, SumsSuccessfulAutomaticRecordsPerDay)
{
    auto done = [](const QString &id, bool isAuto, int status, float mb, float ratio, const QString &end) {
        MzVideoCompressRecordInfo r = rec(id, isAuto, status, "/d/" + id, "2024-05-01 00:00:00");
        r.inFileSize = mb;
        r.compressRatio = ratio;
        r.end_time = end;
        return r;
    };
    // The start day is the same throughout, so c under the next day shows that the end time
    // decides. a and b hold the first and the last second of one day.
    store(s, {done("a", true, 1, 100, 4, "2024-05-01 00:00:00"), done("b", true, 1, 50, 2, "2024-05-01 23:59:59"),
              done("c", true, 1, 10, 2, "2024-05-02 00:00:00"), done("manual", false, 1, 999, 2, "2024-05-01 10:00:00"),
              done("failed", true, 0, 999, 0, "2024-05-01 10:00:00")});
    QMap<QString, MzAutoCompressDayStatistics> days;
    days["2024-04-30"].imgSucNum = 7;
    // Replaced by the counted 2 and not added to it, while the day before, for which there are no
    // records, keeps its image count.
    days["2024-05-01"].videoSucNum = 99;
    ASSERT_TRUE(s.statisticsAutoCompressVideoInfoByDay(days));
    ASSERT_EQ(days.keys(), QStringList({"2024-04-30", "2024-05-01", "2024-05-02"}));
    EXPECT_EQ(days["2024-04-30"].imgSucNum, 7);
    const MzAutoCompressDayStatistics first = days["2024-05-01"];
    EXPECT_EQ(first.day, "2024-05-01");
    EXPECT_FLOAT_EQ(first.videoSucTotalSize, 150.0f);
    // Saved space is size minus size divided by ratio: 100 - 25 = 75 and 50 - 25 = 25.
    EXPECT_FLOAT_EQ(first.videoSaveSpace, 100.0f);
    EXPECT_EQ(first.videoSucNum, 2);
    EXPECT_EQ(first.imgSucNum, 0);
    EXPECT_FLOAT_EQ(days["2024-05-02"].videoSaveSpace, 5.0f);
}

// ---- watched folders

class StoreFolderTest : public TempDirTest
{
protected:
    MzSqlOperate s;
};

TEST_F(StoreFolderTest, StatusSelectorsAndDeleteByStatus)
{
    QList<MzAutoOrgizationInfo> items;
    // Unlike video records, folders are stored with the status they are given.
    for (const auto &p :
         {qMakePair(QString("never"), -1), qMakePair(QString("stopped"), 0), qMakePair(QString("running"), 1)}) {
        MzAutoOrgizationInfo f;
        f.selfId = p.first;
        f.status = p.second;
        items << f;
    }
    ASSERT_TRUE(s.batchAddAutoOrgizationItems(items));
    struct Case
    {
        int status;
        QStringList expected;
    };
    // Here -1 is a real status and -2 stands for any; in the record queries -1 means no filter. An
    // unknown 5 finds nothing.
    for (const Case &c : {Case{-2, {"never", "stopped", "running"}}, Case{-1, {"never"}}, Case{0, {"stopped"}},
                          Case{1, {"running"}}, Case{5, {}}}) {
        QList<MzAutoOrgizationInfo> out;
        ASSERT_TRUE(s.getAutoOrgizationItems(out, c.status));
        QStringList got;
        for (const MzAutoOrgizationInfo &f : out)
            got << f.selfId;
        EXPECT_EQ(got, c.expected) << c.status;
    }
    ASSERT_TRUE(s.delAutoOrgizationItemsByStatus(-1));
    QList<MzAutoOrgizationInfo> rest;
    ASSERT_TRUE(s.getAutoOrgizationItems(rest, -2));
    EXPECT_EQ(rest.size(), 2);
}

} // namespace
