/*
 * Checks against a real SQLite file that the store's batch inserts are stored whole or not at all,
 * and that deletes and updates touch the rows they name. A table of cases gives four insert calls
 * one signature, so the same test bodies run once for each table. Changes go through the store and
 * are mostly counted through a SqlProbe, a second connection that sees committed data and nothing
 * else.
 */
#include <QSqlQuery>

#include <gtest/gtest.h>

#include <functional>

#include "MzSqlOperate.h"
#include "SqlProbe.h"
#include "TempWorkDir.h"

namespace {

const QString kPhotos = QStringLiteral("MzPhotoFileInfo");

// One batch operation: stores rows keyed "k0", "k1", ... and counts them.
struct BatchCase
{
    const char *name;
    const char *table;
    std::function<bool(MzSqlOperate &, const QStringList &keys)> add;
};

MzVideoFileInfo file(const QString &id)
{
    MzVideoFileInfo f;
    f.fileId = id;
    return f;
}

MzVideoCompressRecordInfo record(const QString &id)
{
    MzVideoCompressRecordInfo r;
    r.selfId = id;
    return r;
}

MzAutoOrgizationInfo folder(const QString &id)
{
    MzAutoOrgizationInfo f;
    f.selfId = id;
    return f;
}

MzPhotoFileInfo photo(const QString &id)
{
    MzPhotoFileInfo p;
    p.file_guid = id;
    return p;
}

// T follows from the return type of make, so build(k, &file) yields a QList of MzVideoFileInfo.
// Order and repeats are kept: {"k3", "k3"} becomes two records with one key.
template <typename T> QList<T> build(const QStringList &keys, T (*make)(const QString &))
{
    QList<T> list;
    for (const QString &k : keys)
        list << make(k);
    return list;
}

const BatchCase kBatches[] = {
    {"VideoFiles", "VideoFileInfoTable",
     [](MzSqlOperate &s, const QStringList &k) { return s.batchAddVideoFileInfoItems(build(k, &file)); }},
    {"VideoRecords", "VideoCompressRecordTable",
     [](MzSqlOperate &s, const QStringList &k) { return s.batchAddVideoCompressRecordItems(build(k, &record)); }},
    {"Folders", "AutoOrgizationInfoTable",
     [](MzSqlOperate &s, const QStringList &k) { return s.batchAddAutoOrgizationItems(build(k, &folder)); }},
    {"Photos", "MzPhotoFileInfo",
     [](MzSqlOperate &s, const QStringList &k) { return s.MzPhotoTableInsertCmd(kPhotos, build(k, &photo)); }},
};

class StoreBatchTest : public TempDirTest, public ::testing::WithParamInterface<BatchCase>
{
protected:
    // The photo table has to be created under its name first; the other three tables are used here
    // without such a step.
    void SetUp() override { ASSERT_TRUE(store.MzPhotoTableCreateCmd(kPhotos)); }
    MzSqlOperate store;
};

TEST_P(StoreBatchTest, DuplicateInTheMiddleStoresNothing)
{
    const BatchCase &c = GetParam();
    SqlProbe probe;
    ASSERT_TRUE(c.add(store, {"k1"}));
    // k0 stands ahead of the clash with the stored k1, so a count still at 1 shows that not even
    // that row was kept.
    EXPECT_FALSE(c.add(store, {"k0", "k1", "k2"}));
    EXPECT_EQ(probe.count(c.table), 1);
    EXPECT_FALSE(c.add(store, {"k3", "k3"}));
    EXPECT_EQ(probe.count(c.table), 1);
    EXPECT_TRUE(c.add(store, {}));
    EXPECT_TRUE(c.add(store, {"k0", "k2"}));
    EXPECT_EQ(probe.count(c.table), 3);
}

TEST_P(StoreBatchTest, FailedCommitReportsFailureAndStoresNothing)
{
    const BatchCase &c = GetParam();
    // The reader below runs on this same thread and lets go only after the failed call, so waiting
    // for it could not help.
    store.setBusyTimeout(0);
    SqlProbe reader;
    // An open read transaction keeps the writer from committing.
    ASSERT_TRUE(reader.database().transaction());
    {
        // SQLite's BEGIN is deferred, so the shared lock is taken by this first read and not by
        // transaction(). The query is gone at the end of the block, but the lock lasts until the
        // commit.
        QSqlQuery q(reader.database());
        ASSERT_TRUE(q.exec(QStringLiteral("SELECT COUNT(1) FROM ") + c.table));
        ASSERT_TRUE(q.next());
    }
    EXPECT_FALSE(c.add(store, {"k0", "k1"}));
    ASSERT_TRUE(reader.database().commit());
    EXPECT_EQ(reader.count(c.table), 0);
    // The same keys succeed on the second try, so the failed commit left neither rows nor an open
    // transaction behind.
    EXPECT_TRUE(c.add(store, {"k0", "k1"}));
    EXPECT_EQ(reader.count(c.table), 2);
}

INSTANTIATE_TEST_SUITE_P(Batches, StoreBatchTest, ::testing::ValuesIn(kBatches),
                         [](const ::testing::TestParamInfo<BatchCase> &info) { return info.param.name; });

class StoreDeleteBatchTest : public TempDirTest
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(store.MzPhotoTableCreateCmd(kPhotos));
        // The quote in b'c would end a string literal early if keys were pasted into the SQL text.
        // The order counts too: a later test expects d at index 2.
        const QStringList keys = {"a", "b'c", "d"};
        ASSERT_TRUE(store.batchAddVideoFileInfoItems(build(keys, &file)));
        ASSERT_TRUE(store.batchAddVideoCompressRecordItems(build(keys, &record)));
        ASSERT_TRUE(store.batchAddAutoOrgizationItems(build(keys, &folder)));
        ASSERT_TRUE(store.MzPhotoTableInsertCmd(kPhotos, build(keys, &photo)));
    }
    MzSqlOperate store;
};

TEST_F(StoreDeleteBatchTest, DeletesTheListedKeysAndIgnoresUnknownOnes)
{
    // The unknown key stands between two stored ones, so a delete that stopped at it would leave a
    // behind.
    const QStringList del = {"b'c", "missing", "a"};
    EXPECT_TRUE(store.batchDeleteVideoFileInfoItems(del));
    EXPECT_TRUE(store.batchDeleteVideoCompressRecordItems(del));
    EXPECT_TRUE(store.batchDelAutoOrgizationItems(del));
    EXPECT_TRUE(store.MzPhotoTableDeleteCmd(kPhotos, del));
    EXPECT_TRUE(store.batchDeleteVideoFileInfoItems({}));
    EXPECT_TRUE(store.batchDeleteVideoCompressRecordItems({}));
    EXPECT_TRUE(store.batchDelAutoOrgizationItems({}));
    EXPECT_TRUE(store.MzPhotoTableDeleteCmd(kPhotos, {}));
    SqlProbe probe;
    const QPair<QString, QString> keyed[] = {{"VideoFileInfoTable", "fileId"},
                                             {"VideoCompressRecordTable", "selfId"},
                                             {"AutoOrgizationInfoTable", "selfId"},
                                             {"MzPhotoFileInfo", "file_guid"}};
    // group_concat joins the keys that are left with commas, so "d" proves both which row remains
    // and that it is alone.
    for (const auto &t : keyed)
        EXPECT_EQ(probe.scalar(QStringLiteral("SELECT group_concat(%1) FROM %2").arg(t.second, t.first)).toString(),
                  "d")
            << t.first.toStdString();
}

TEST_F(StoreDeleteBatchTest, SingleDeletesAndUnknownRowsReportSuccess)
{
    EXPECT_TRUE(store.deleteVideoFileInfoItem("b'c"));
    EXPECT_TRUE(store.deleteVideoCompressRecordItem("b'c"));
    // Success means that the statement ran, not that a row matched.
    EXPECT_TRUE(store.deleteVideoCompressRecordItem("missing"));
    EXPECT_TRUE(store.changeVideoCompressRecordStatus("missing", 1, "x", 2.0f, ""));
    EXPECT_TRUE(store.updateFFmpegVideoInfo("missing", MzVideoStreamInfo()));
    EXPECT_TRUE(store.MzPhotoTableUpdateCmd(kPhotos, {photo("missing")}));
    SqlProbe probe;
    EXPECT_EQ(probe.count("VideoFileInfoTable"), 2);
    EXPECT_EQ(probe.count("VideoCompressRecordTable"), 2);
    EXPECT_EQ(probe.count("MzPhotoFileInfo"), 3);
}

TEST_F(StoreDeleteBatchTest, FolderFieldMapWritesOnlyItsColumns)
{
    MzAutoOrgizationInfo changed;
    changed.imgTotalNum = 9;
    QMap<QString, QVariant> counters = {{"videoSucNum", 3},    {"videoFailNum", 1}, {"videoSaveSpace", 12.5f},
                                        {"imgSucNum", 4},      {"imgFailNum", 2},   {"imgSaveSpace", 0.25f},
                                        {"status", QVariant()}};
    ASSERT_TRUE(store.changeAutoOrgizationItemDirInfo("d", 9, 8, 7.5f, 6.5f));
    EXPECT_TRUE(store.changeAutoOrgizationItemInfo("d", counters));
    // An entry with a null value is no error beside real counters, but as the sole entry it leaves
    // nothing to write and the call fails.
    EXPECT_FALSE(store.changeAutoOrgizationItemInfo("d", {{"status", QVariant()}}));
    // A valid column next to an unknown one must not be written either: imgSucNum is still 4
    // below, not 100.
    EXPECT_FALSE(store.changeAutoOrgizationItemInfo("d", {{"imgSucNum", 100}, {"nosuchcolumn", 1}}));
    // A key is a column name and nothing more; taken as SQL text this one would reset imgSucNum to
    // 0.
    EXPECT_FALSE(store.changeAutoOrgizationItemInfo("d", {{"imgSucNum=0,status", 1}}));

    QList<MzAutoOrgizationInfo> items;
    ASSERT_TRUE(store.getAutoOrgizationItems(items, -2));
    const MzAutoOrgizationInfo d = items.at(2);
    ASSERT_EQ(d.selfId, "d");
    EXPECT_EQ(d.videoSucNum, 3);
    EXPECT_EQ(d.videoFailNum, 1);
    EXPECT_FLOAT_EQ(d.videoSaveSpace, 12.5f);
    EXPECT_EQ(d.imgSucNum, 4);
    EXPECT_EQ(d.imgFailNum, 2);
    EXPECT_FLOAT_EQ(d.imgSaveSpace, 0.25f);
    EXPECT_EQ(d.status, -1);
    EXPECT_EQ(d.imgTotalNum, 9);
    EXPECT_EQ(d.videoTotalNum, 8);
    EXPECT_FLOAT_EQ(d.imgTotalSize, 7.5f);
    EXPECT_FLOAT_EQ(d.videoTotalSize, 6.5f);
    EXPECT_EQ(items.at(0).videoSucNum, 0);
}

} // namespace
