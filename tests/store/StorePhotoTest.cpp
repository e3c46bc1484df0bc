/*
 * Covers the photo table: what an insert and the two kinds of update write, how rows are selected,
 * how automatic photos are found and deleted by folder, status and time, and how successes are
 * summed up per local day. One fixture creates the table; a second one adds eleven rows whose
 * paths differ just enough to trip a loose match. Module 1 marks the automatic photos, and the
 * calls for automatic records must pass over module 0. Status 2 counts as success and 3 as
 * failure.
 */
#include <QDateTime>

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "MzSqlOperate.h"
#include "SqlProbe.h"
#include "TempWorkDir.h"

namespace {

const QString kPhotos = QStringLiteral("MzPhotoFileInfo");

MzPhotoFileInfo photo(const QString &guid, int module, int status, const QString &path = QString())
{
    MzPhotoFileInfo p;
    p.file_guid = guid;
    p.module = module;
    p.status = status;
    p.full_path = path.isEmpty() ? "/p/" + guid + ".jpg" : path;
    return p;
}

// Every stored field set to a value of its own.
MzPhotoFileInfo fullPhoto(const QString &guid, int salt)
{
    // The salt tells two versions of one record apart: with salt 1 the width is 101 and the
    // thumbnail "/thumb/1", with salt 2 they are 102 and "/thumb/2".
    MzPhotoFileInfo p;
    p.file_guid = guid;
    // Non-ASCII text and both kinds of quote have to come back unchanged.
    p.full_path = QStringLiteral("/照片/it's \"%1\".png").arg(salt);
    p.file_name = QStringLiteral("name%1").arg(salt);
    p.file_suffix = "png";
    p.thumb_path = QStringLiteral("/thumb/%1").arg(salt);
    // Larger than 4294967295, so a value cut to 32 bits anywhere on the way would not match.
    p.file_size = 5000000000LL + salt;
    p.width = 100 + salt;
    p.height = 200 + salt;
    p.taskid = "task";
    p.status = 2;
    p.mode = 1;
    p.simplemode = 2;
    p.custommode = 1;
    p.outsuffix = "webp";
    p.outpath = QStringLiteral("/out/%1").arg(salt);
    p.imageUrl = "u";
    p.imageType = "webp";
    p.quality = "70";
    p.imageRatio = "0.5";
    p.imageWH = "10x20";
    p.outfilesize = 1000 + salt;
    p.compresstime = 3 + salt;
    // Times are microseconds since the epoch, so the end lies 3000000 of them, three seconds,
    // after the start.
    p.starttime = 1700000000000000LL + salt;
    p.endtime = 1700000003000000LL + salt;
    p.serverip = "127.0.0.2";
    p.serverport = 8003;
    p.code = 404;
    p.message = "失败";
    p.connection = "conn";
    p.cover = 1;
    p.module = 1;
    return p;
}

class StorePhotoTest : public TempDirTest
{
protected:
    void SetUp() override { ASSERT_TRUE(s.MzPhotoTableCreateCmd(kPhotos)); }

    MzPhotoFileInfo readBack(const QString &guid)
    {
        QList<MzPhotoFileInfo> rows;
        // Module -1 and an empty status set select the whole table.
        EXPECT_TRUE(s.MzPhotoTableSelectCmd(kPhotos, rows, -1, {}));
        for (const MzPhotoFileInfo &p : rows) {
            if (p.file_guid == guid)
                return p;
        }
        // This does not stop the test: the caller goes on with a default record, whose fields then
        // fail their own checks.
        ADD_FAILURE() << "no row " << guid.toStdString();
        return MzPhotoFileInfo();
    }

    MzSqlOperate s;
};

TEST_F(StorePhotoTest, InsertStoresAllButTheLiveColumns)
{
    const MzPhotoFileInfo in = fullPhoto("g'1", 1);
    ASSERT_TRUE(s.MzPhotoTableInsertCmd(kPhotos, {in}));
    const MzPhotoFileInfo out = readBack("g'1");
    EXPECT_EQ(out.full_path, in.full_path);
    EXPECT_EQ(out.file_name, in.file_name);
    EXPECT_EQ(out.file_suffix, in.file_suffix);
    EXPECT_EQ(out.thumb_path, in.thumb_path);
    EXPECT_EQ(out.file_size, in.file_size);
    EXPECT_EQ(out.width, in.width);
    EXPECT_EQ(out.height, in.height);
    EXPECT_EQ(out.status, in.status);
    EXPECT_EQ(out.mode, in.mode);
    EXPECT_EQ(out.simplemode, in.simplemode);
    EXPECT_EQ(out.custommode, in.custommode);
    EXPECT_EQ(out.outsuffix, in.outsuffix);
    EXPECT_EQ(out.outpath, in.outpath);
    EXPECT_EQ(out.imageUrl, in.imageUrl);
    EXPECT_EQ(out.imageType, in.imageType);
    EXPECT_EQ(out.quality, in.quality);
    EXPECT_EQ(out.imageRatio, in.imageRatio);
    EXPECT_EQ(out.imageWH, in.imageWH);
    EXPECT_EQ(out.outfilesize, in.outfilesize);
    EXPECT_EQ(out.compresstime, in.compresstime);
    EXPECT_EQ(out.starttime, in.starttime);
    EXPECT_EQ(out.endtime, in.endtime);
    EXPECT_EQ(out.code, in.code);
    EXPECT_EQ(out.message, in.message);
    EXPECT_EQ(out.cover, in.cover);
    EXPECT_EQ(out.module, in.module);
    // Live values of a job in flight are never stored.
    EXPECT_EQ(out.taskid, "");
    EXPECT_EQ(out.serverip, "");
    EXPECT_EQ(out.serverport, 0);
    EXPECT_EQ(out.connection, "");
}

TEST_F(StorePhotoTest, UpdateLeavesThumbnailAndThumbnailUpdateLeavesTheRest)
{
    ASSERT_TRUE(s.MzPhotoTableInsertCmd(kPhotos, {fullPhoto("g", 1)}));
    // Same key, other salt: a field read back with 2 was written by the update, one with 1 was
    // left alone.
    const MzPhotoFileInfo changed = fullPhoto("g", 2);
    ASSERT_TRUE(s.MzPhotoTableUpdateCmd(kPhotos, {changed}));
    MzPhotoFileInfo out = readBack("g");
    EXPECT_EQ(out.thumb_path, "/thumb/1");
    EXPECT_EQ(out.width, 101);
    EXPECT_EQ(out.height, 201);
    EXPECT_EQ(out.full_path, changed.full_path);
    EXPECT_EQ(out.file_size, changed.file_size);
    EXPECT_EQ(out.outpath, changed.outpath);
    EXPECT_EQ(out.endtime, changed.endtime);
    EXPECT_EQ(out.serverip, "");

    MzPhotoFileInfo thumb = fullPhoto("g", 3);
    thumb.full_path = "/elsewhere";
    ASSERT_TRUE(s.MzPhotoTableUpdateThumbCmd(kPhotos, {thumb}));
    out = readBack("g");
    EXPECT_EQ(out.thumb_path, "/thumb/3");
    EXPECT_EQ(out.width, 103);
    EXPECT_EQ(out.height, 203);
    EXPECT_EQ(out.full_path, changed.full_path);
    EXPECT_EQ(out.outfilesize, changed.outfilesize);
    EXPECT_TRUE(s.MzPhotoTableUpdateCmd(kPhotos, {}));
    EXPECT_TRUE(s.MzPhotoTableUpdateThumbCmd(kPhotos, {}));
}

TEST_F(StorePhotoTest, SelectByModuleAndStatusesAppends)
{
    ASSERT_TRUE(s.MzPhotoTableInsertCmd(
        kPhotos, {photo("p0", 0, 0), photo("p2", 0, 2), photo("a2", 1, 2), photo("a3", 1, 3), photo("a4", 1, 4)}));
    struct Case
    {
        int module;
        QSet<int> statuses;
        QStringList expected;
    };
    // Both filters have to match: module 0 with status 4 finds nothing, although a4 has that
    // status in module 1. The lists are compared in order, so rows are expected as inserted.
    const Case cases[] = {
        {-1, {}, {"p0", "p2", "a2", "a3", "a4"}},
        {1, {2, 3}, {"a2", "a3"}},
        {0, {}, {"p0", "p2"}},
        {0, {4}, {}},
    };
    for (const Case &c : cases) {
        // A row already in the list has to stay in front, since the call appends.
        QList<MzPhotoFileInfo> rows = {photo("old", 0, 0)};
        ASSERT_TRUE(s.MzPhotoTableSelectCmd(kPhotos, rows, c.module, c.statuses));
        QStringList got;
        for (const MzPhotoFileInfo &p : rows)
            got << p.file_guid;
        EXPECT_EQ(got, QStringList({"old"}) + c.expected) << c.module;
    }
}

// ---- automatic photo records

class StoreAutoPhotoTest : public StorePhotoTest
{
protected:
    void SetUp() override
    {
        StorePhotoTest::SetUp();
        // Near misses for "/data/a/": ab shares its beginning without the slash, up differs in
        // case, page is not automatic. us and uX differ where LIKE would take the underscore as a
        // wildcard, and dup repeats the source path of ok.
        QList<MzPhotoFileInfo> rows = {photo("n", 1, 0, "/data/a/n.jpg"),      photo("c", 1, 1, "/data/a/sub/c.jpg"),
                                       photo("ok", 1, 2, "/data/a/ok.jpg"),    photo("f", 1, 3, "/data/a/f.jpg"),
                                       photo("w", 1, 4, "/data/a/w.jpg"),      photo("ab", 1, 2, "/data/ab/x.jpg"),
                                       photo("up", 1, 2, "/DATA/A/up.jpg"),    photo("us", 1, 2, "/data/a_b/us.jpg"),
                                       photo("uX", 1, 2, "/data/aXb/uX.jpg"),  photo("dup", 1, 3, "/data/a/ok.jpg"),
                                       photo("page", 0, 2, "/data/a/page.jpg")};
        // The list order sets the times: n is 1000, c 1001, ok 1002, up to page at 1010.
        for (int i = 0; i < rows.size(); ++i)
            rows[i].starttime = 1000 + i;
        rows.last().outpath = "/data/a/page_out.jpg";
        rows[2].outpath = "/data/a/ok_out.jpg";
        ASSERT_TRUE(s.MzPhotoTableInsertCmd(kPhotos, rows));
    }

    static QSet<QString> guids(const QList<MzPhotoFileInfo> &rows)
    {
        QSet<QString> out;
        for (const MzPhotoFileInfo &p : rows)
            out << p.file_guid;
        return out;
    }
};

TEST_F(StoreAutoPhotoTest, QueriesBySelectorAndExactFolder)
{
    struct Case
    {
        QString prefix;
        int st;
        QSet<QString> expected;
    };
    // The selector is not the stored status: -1 takes the automatic rows whatever their status, 1
    // the successes with status 2, 0 the rest. The values -2 and 5 take the rows that are neither
    // 2 nor 3, here n, c and w. Subfolders count as part of the folder, and an empty prefix means
    // any folder.
    const Case cases[] = {
        {"/data/a/", -1, {"n", "c", "ok", "f", "w", "dup"}},
        {"/data/a/", 0, {"n", "c", "f", "w", "dup"}},
        {"/data/a/", 1, {"ok"}},
        {"/data/a/", -2, {"n", "c", "w"}},
        {"/data/a/", 5, {"n", "c", "w"}},
        {"/data/a_b/", -1, {"us"}},
        {"/DATA/A/", -1, {"up"}},
        {"", 1, {"ok", "ab", "up", "us", "uX"}},
    };
    for (const Case &c : cases) {
        QList<MzPhotoFileInfo> rows;
        ASSERT_TRUE(s.queryAutoCompressImgRecords(c.prefix, c.st, rows));
        EXPECT_EQ(guids(rows), c.expected) << c.prefix.toStdString() << " " << c.st;
    }
    QSet<QString> paths;
    ASSERT_TRUE(s.queryAutoCompressImgInfilePaths("/data/a/", paths));
    // Six automatic rows lie in the folder, but ok and dup share one path.
    EXPECT_EQ(paths.size(), 5);
    EXPECT_FALSE(paths.contains("/data/a/page.jpg"));
}

TEST_F(StoreAutoPhotoTest, KnownFileAndIdsByTime)
{
    QList<MzPhotoFileInfo> rows;
    EXPECT_TRUE(s.isExistAutoCompressImgRecords("/data/a/ok_out.jpg", rows));
    EXPECT_EQ(guids(rows), QSet<QString>({"ok"}));
    EXPECT_FALSE(s.isExistAutoCompressImgRecords("/data/a/page.jpg", rows));
    EXPECT_FALSE(s.isExistAutoCompressImgRecords("/data/a/page_out.jpg", rows));

    struct Case
    {
        qint64 time;
        int st;
        bool before;
        QStringList expected;
    };
    // Both directions include the moment itself: up to 1001 gives n and c, from 1002 starts with
    // ok. Selector 7 finds the success just as 1 would, unlike 5 in the folder query. From 1008
    // with 0, uX is dropped as a success and dup at 1009 remains.
    const Case cases[] = {
        {1001, -1, true, {"n", "c"}}, {1001, 0, true, {"n", "c"}},
        {1002, 7, true, {"ok"}},      {1002, 1, false, {"ok", "ab", "up", "us", "uX"}},
        {1008, 0, false, {"dup"}},
    };
    for (const Case &c : cases) {
        QStringList ids = {"kept"};
        ASSERT_TRUE(s.queryAutoCompressImgRecordIdsByTime(ids, c.time, c.st, c.before));
        EXPECT_EQ(ids, QStringList({"kept"}) + c.expected) << c.time << " " << c.st;
    }
}

TEST_F(StoreAutoPhotoTest, DeletesBySelectorAndExactFolder)
{
    // For deletes 5 does not narrow by status: it removes us, a success, which the same value
    // would skip in the query.
    ASSERT_TRUE(s.deleteAutoCompressImgRecords("/data/a_b/", 5));
    ASSERT_TRUE(s.deleteAutoCompressImgRecords("/data/a/", 0));
    QList<MzPhotoFileInfo> rows;
    ASSERT_TRUE(s.MzPhotoTableSelectCmd(kPhotos, rows, -1, {}));
    EXPECT_EQ(guids(rows), QSet<QString>({"ok", "ab", "up", "uX", "page"}));
    ASSERT_TRUE(s.deleteAutoCompressImgRecords("", 1));
    rows.clear();
    ASSERT_TRUE(s.MzPhotoTableSelectCmd(kPhotos, rows, -1, {}));
    EXPECT_EQ(guids(rows), QSet<QString>({"page"}));
}

// Runs the body with the process in a time zone eight hours east of UTC.
class ShanghaiTime
{
public:
    // qgetenv gives an empty value both for an unset and for an empty variable, so the flag is
    // needed to restore the right one.
    ShanghaiTime() : m_had(qEnvironmentVariableIsSet("TZ")), m_old(qgetenv("TZ"))
    {
        qputenv("TZ", "Asia/Shanghai");
        tzset();
    }
    ~ShanghaiTime()
    {
        if (m_had)
            qputenv("TZ", m_old);
        else
            qunsetenv("TZ");
        tzset();
    }

private:
    bool m_had;
    QByteArray m_old;
};

TEST_F(StorePhotoTest, DayStatisticsCountLocalDays)
{
    // Has to stand before the first QDateTime, as local times are worked out with the zone in
    // force.
    ShanghaiTime zone;
    auto endedAt = [](const QString &guid, int module, int status, const QDateTime &local) {
        MzPhotoFileInfo p = photo(guid, module, status);
        p.file_size = 3 * 1024 * 1024;
        p.outfilesize = 1024 * 1024;
        // Milliseconds to microseconds plus half a second: 23:59:59 becomes 23:59:59.5, which
        // rounding up would push into the next day.
        p.endtime = local.toMSecsSinceEpoch() * 1000 + 500000;
        return p;
    };
    const QDateTime lastSecond(QDate(2024, 5, 1), QTime(23, 59, 59), Qt::LocalTime);
    const QDateTime midnight(QDate(2024, 5, 2), QTime(0, 0, 0), Qt::LocalTime);
    // Eight hours back, the two moments are 15:59:59 and 16:00:00 UTC on the same day, so grouping
    // by UTC day would merge them.
    ASSERT_EQ(lastSecond.toUTC().date(), QDate(2024, 5, 1));
    ASSERT_EQ(midnight.toUTC().date(), QDate(2024, 5, 1));
    ASSERT_TRUE(s.MzPhotoTableInsertCmd(kPhotos, {endedAt("a", 1, 2, lastSecond), endedAt("b", 1, 2, midnight),
                                                  endedAt("c", 1, 2, midnight.addSecs(1800)),
                                                  endedAt("failed", 1, 3, midnight), endedAt("page", 0, 2, midnight)}));
    QMap<QString, MzAutoCompressDayStatistics> days;
    ASSERT_TRUE(s.statisticsAutoCompressImgInfoByDay(days));
    ASSERT_EQ(days.keys(), QStringList({"2024-05-01", "2024-05-02"}));
    EXPECT_EQ(days["2024-05-01"].imgSucNum, 1);
    EXPECT_EQ(days["2024-05-02"].imgSucNum, 2);
    // Two photos of 3 MB each count here, and each shrank to 1 MB: 2 * 3 = 6 in total, 2 * 2 = 4
    // saved.
    EXPECT_FLOAT_EQ(days["2024-05-02"].imgSucTotalSize, 6.0f);
    EXPECT_FLOAT_EQ(days["2024-05-02"].imgSaveSpace, 4.0f);
    EXPECT_EQ(days["2024-05-02"].day, "2024-05-02");
    EXPECT_EQ(days["2024-05-02"].videoSucNum, 0);

    // The video statistics read their local day texts as they are, so the two maps share keys.
    MzVideoCompressRecordInfo r;
    r.selfId = "v";
    r.isAutoCompress = true;
    r.inFileSize = 10;
    ASSERT_TRUE(s.batchAddVideoCompressRecordItems({r}));
    ASSERT_TRUE(s.changeVideoCompressRecordStatus("v", 1, midnight.toString("yyyy-MM-dd hh:mm:ss"), 2, ""));
    QMap<QString, MzAutoCompressDayStatistics> videoDays;
    ASSERT_TRUE(s.statisticsAutoCompressVideoInfoByDay(videoDays));
    EXPECT_EQ(videoDays.keys(), QStringList({"2024-05-02"}));
}

TEST_F(StorePhotoTest, NoSuccessfulAutomaticPhotoLeavesStatisticsEmpty)
{
    // Each row misses by one condition: a is automatic but failed, b succeeded but is not
    // automatic.
    ASSERT_TRUE(s.MzPhotoTableInsertCmd(kPhotos, {photo("a", 1, 3), photo("b", 0, 2)}));
    QMap<QString, MzAutoCompressDayStatistics> days;
    EXPECT_TRUE(s.statisticsAutoCompressImgInfoByDay(days));
    EXPECT_TRUE(days.isEmpty());
}

} // namespace
