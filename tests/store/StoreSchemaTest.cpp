/*
 * Checks the layout of the SQLite file behind MzSqlOperate: which tables, columns and indexes a
 * fresh store has, and what becomes of a file that is older, damaged or not a file at all. The
 * store under test does the work, while SqlProbe reads or prepares the same database with plain
 * SQL, so the store's own reading code is not its only witness. Both find mydatabase.db through
 * the working directory, which the fixture's temporary folder supplies. The column lists serve
 * twice, as the expected layout and as the source from which olderTable builds earlier layouts.
 */
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include "MzSqlOperate.h"
#include "SqlProbe.h"
#include "TempWorkDir.h"

namespace {

// "name TYPE" per column in table order, as PRAGMA table_info reports them; the first is the key.
const QStringList kVideoFileInfoTable = {"fileId TEXT",          "filePath TEXT",         "fileName TEXT",
                                         "fileSize REAL",        "fileFormat TEXT",       "frameWidth INTERGER",
                                         "frameHeight INTERGER", "videoBitRate INTERGER", "fps REAL",
                                         "videoCodec TEXT",      "audioCodec TEXT",       "videoDur REAL",
                                         "pix_fmt TEXT",         "transloadNum INTERGER"};

// SQLite reports a declared type exactly as it was written, so the spelling here must match the
// store's CREATE statement letter for letter. INTERGER contains INT, which is enough for SQLite to
// give the column integer affinity. taskFailReason stands last, so a column added by an upgrade
// lands in the same place as in a new table.
const QStringList kVideoCompressRecordTable = {"selfId TEXT",
                                               "fileName TEXT",
                                               "inPath TEXT",
                                               "inFileId TEXT",
                                               "inFileSize REAL",
                                               "outPath TEXT",
                                               "outFileId TEXT",
                                               "output_format TEXT",
                                               "status INTERGER",
                                               "compressType INTERGER",
                                               "compressTimes REAL",
                                               "compressMode INTERGER",
                                               "iFrameInterval INTERGER",
                                               "outFrameRate INTERGER",
                                               "bitRateControlType TEXT",
                                               "QP_min INTERGER",
                                               "QP_max INTERGER",
                                               "outBitRate INTERGER",
                                               "videotype INTERGER",
                                               "audiotype INTERGER",
                                               "disableBFrame INTERGER",
                                               "start_time TEXT",
                                               "split_time TEXT",
                                               "end_time TEXT",
                                               "first_upload_time TEXT",
                                               "convert_time_dur REAL",
                                               "split_time_dur REAL",
                                               "isAutoCompress INTERGER",
                                               "auto_replace INTERGER",
                                               "compressRatio REAL",
                                               "taskFailReason TEXT"};

// Twenty columns, a number that InsertFieldToTableAddsOnlyMissingColumns repeats as a literal; a
// new column here means changing that test too. isCover and outputPath close the list, so an
// upgraded table ends up in the same order as a new one.
const QStringList kAutoOrgizationInfoTable = {"selfId TEXT",
                                              "path TEXT",
                                              "imgTotalNum INTERGER",
                                              "videoTotalNum INTERGER",
                                              "imgTotalSize REAL",
                                              "videoTotalSize REAL",
                                              "imgSucNum INTERGER",
                                              "imgFailNum INTERGER",
                                              "videoSucNum INTERGER",
                                              "videoFailNum INTERGER",
                                              "imgSaveSpace REAL",
                                              "videoSaveSpace REAL",
                                              "status INTERGER",
                                              "fileType INTERGER",
                                              "compressMode INTERGER",
                                              "videoEncodeType INTERGER",
                                              "videoMp4Format INTERGER",
                                              "imgJPGFormat INTERGER",
                                              "isCover INTERGER",
                                              "outputPath TEXT"};

// Here the order differs after an upgrade: thumb_path (index 4) and simplemode (index 11) sit in
// the middle, but SQLite can only append added columns. The older photo table test depends on that
// difference.
const QStringList kMzPhotoFileInfo = {
    "file_guid TEXT",       "full_path TEXT",        "file_name TEXT",      "file_suffix TEXT", "thumb_path TEXT",
    "file_size INTERGER",   "width INTERGER",        "height INTERGER",     "taskid TEXT",      "status INTERGER",
    "mode INTERGER",        "simplemode INTERGER",   "custommode INTERGER", "outsuffix TEXT",   "outpath TEXT",
    "imageUrl TEXT",        "imageType TEXT",        "quality TEXT",        "imageRatio TEXT",  "imageWH TEXT",
    "outfilesize INTERGER", "compresstime INTERGER", "starttime INTERGER",  "endtime INTERGER", "serverip TEXT",
    "serverport INTERGER",  "code INTERGER",         "message TEXT",        "connection TEXT",  "cover INTERGER",
    "module INTERGER"};

struct TableCase
{
    const char *table;
    // Not owned. It points at one of the constants above, which live as long as the program; the
    // address of a temporary list would dangle by the time the test body runs.
    const QStringList *columns;
};

// TEST_P needs a gtest fixture and a parameter source; TempDirTest brings the first, so every
// table is checked in a folder of its own.
class StoreSchemaTest : public TempDirTest, public ::testing::WithParamInterface<TableCase>
{
};

// Runs once per TableCase. The index check at the end does not depend on the parameter: it lists
// the whole database, and sql IS NOT NULL drops the automatic key indexes, for which SQLite keeps
// no CREATE text.
TEST_P(StoreSchemaTest, TableInfoAsDeclared)
{
    MzSqlOperate store;
    // The other three tables come with the store's construction, the photo table only with this
    // call. It is made in every case because the index list below names its two indexes.
    ASSERT_TRUE(store.MzPhotoTableCreateCmd("MzPhotoFileInfo"));
    SqlProbe probe;
    const QVector<QVariantList> info =
        probe.rows(QStringLiteral("PRAGMA table_info(%1)").arg(QLatin1String(GetParam().table)));
    const QStringList &expected = *GetParam().columns;
    // Has to be fatal: the loop runs over info and would index past the end of expected if the
    // table had more columns.
    ASSERT_EQ(info.size(), expected.size());
    for (int i = 0; i < info.size(); ++i) {
        const QVariantList &col = info.at(i); // cid, name, type, notnull, dflt_value, pk
        EXPECT_EQ(col.at(1).toString() + " " + col.at(2).toString(), expected.at(i)) << i;
        // Holds for the key as well, since in SQLite a TEXT PRIMARY KEY does not imply NOT NULL.
        EXPECT_EQ(col.at(3).toInt(), 0) << i;
        EXPECT_TRUE(col.at(4).isNull()) << i;
        // pk is the column's position within the key counted from 1, and 0 for a column outside
        // it; a second key column would show up as 2.
        EXPECT_EQ(col.at(5).toInt(), i == 0 ? 1 : 0) << i;
    }
    // Besides the keys' own, only the lookup indexes of the record and photo tables exist.
    EXPECT_EQ(
        probe
            .scalar("SELECT group_concat(name) FROM (SELECT name FROM sqlite_master WHERE type='index' AND "
                    "sql IS NOT NULL ORDER BY name)")
            .toString(),
        "MzPhotoFileInfo_byFullPath,MzPhotoFileInfo_byOutpath,VideoCompressRecordTable_byEndTime,"
        "VideoCompressRecordTable_byInPath,VideoCompressRecordTable_byOutPath,VideoCompressRecordTable_byStartTime");
}

// gtest numbers the cases /0 to /3 in this order. A further table needs its column list above and
// one more TableCase here.
INSTANTIATE_TEST_SUITE_P(Tables, StoreSchemaTest,
                         ::testing::Values(TableCase{"VideoFileInfoTable", &kVideoFileInfoTable},
                                           TableCase{"VideoCompressRecordTable", &kVideoCompressRecordTable},
                                           TableCase{"AutoOrgizationInfoTable", &kAutoOrgizationInfoTable},
                                           TableCase{"MzPhotoFileInfo", &kMzPhotoFileInfo}));

// Holds no store, unlike a fixture that opens one in SetUp, because several tests must write an
// older file before the first MzSqlOperate sees it.
class StoreStartTest : public TempDirTest
{
};

TEST_F(StoreStartTest, SecondStartKeepsRowsAndOtherFolderHasItsOwnFile)
{
    MzAutoOrgizationInfo folder;
    folder.selfId = "f1";
    MzPhotoFileInfo photo;
    photo.file_guid = "p1";
    {
        // The inner block ends this store's life before the second one opens, so the rows can only
        // come from the file.
        MzSqlOperate first;
        // The file has to be there after construction alone, before any call has written to it.
        EXPECT_TRUE(QFile::exists(work.filePath("mydatabase.db")));
        ASSERT_TRUE(first.batchAddAutoOrgizationItems({folder}));
        ASSERT_TRUE(first.MzPhotoTableCreateCmd("MzPhotoFileInfo"));
        ASSERT_TRUE(first.MzPhotoTableInsertCmd("MzPhotoFileInfo", {photo}));
    }
    MzSqlOperate second;
    // Creating a table that already exists must report success and keep p1, which is read back
    // below.
    EXPECT_TRUE(second.MzPhotoTableCreateCmd("MzPhotoFileInfo"));
    QList<MzAutoOrgizationInfo> folders;
    QList<MzPhotoFileInfo> photos;
    // With -2 a folder comes back whatever its status in these tests: here the default of -1, in
    // the older layout test 1.
    EXPECT_TRUE(second.getAutoOrgizationItems(folders, -2));
    // Neither a module of -1 nor an empty status list narrows the result.
    EXPECT_TRUE(second.MzPhotoTableSelectCmd("MzPhotoFileInfo", photos, -1, {}));
    EXPECT_EQ(folders.size(), 1);
    EXPECT_EQ(photos.size(), 1);

    // The same store object follows the working directory: another folder, another database.
    TempWorkDir other;
    // Never queried itself. Constructing it gives the new folder its database, and then the older
    // object, second, is asked: it must see no folders there instead of f1.
    MzSqlOperate elsewhere;
    // Still holds f1 from the read above and is emptied so that isEmpty() speaks of the new folder
    // only.
    folders.clear();
    EXPECT_TRUE(second.getAutoOrgizationItems(folders, -2));
    EXPECT_TRUE(folders.isEmpty());
    EXPECT_TRUE(QFile::exists(other.filePath("mydatabase.db")));
}

TEST_F(StoreStartTest, InsertFieldToTableAddsOnlyMissingColumns)
{
    MzSqlOperate store;
    MzAutoOrgizationInfo folder;
    folder.selfId = "f1";
    ASSERT_TRUE(store.batchAddAutoOrgizationItems({folder}));
    SqlProbe probe;
    // path already exists, so the call must change nothing and the table keeps its 20 columns.
    store.insertFieldToTable("AutoOrgizationInfoTable", "path", "TEXT", "x");
    EXPECT_EQ(probe.rows("PRAGMA table_info(AutoOrgizationInfoTable)").size(), 20);

    // The apostrophe checks that the column name is quoted on its way into the ALTER statement.
    store.insertFieldToTable("AutoOrgizationInfoTable", "note's", "INTERGER", "7");
    const QVector<QVariantList> info = probe.rows("PRAGMA table_info(AutoOrgizationInfoTable)");
    // SQLite appends an added column, so the 21st entry, info.last(), must be the new one.
    ASSERT_EQ(info.size(), 21);
    EXPECT_EQ(info.last().at(1).toString(), "note's");
    // f1 was stored before the column existed, so the value also has to reach older rows. The 7
    // proves the column too: SQLite may take an unknown double-quoted name for a string, and that
    // would read as 0.
    EXPECT_EQ(probe.scalar("SELECT \"note's\" FROM AutoOrgizationInfoTable WHERE selfId='f1'").toInt(), 7);
    // The value was passed as the text "7"; the integer affinity of INTERGER makes it a number.
    EXPECT_EQ(probe.scalar("SELECT typeof(\"note's\") FROM AutoOrgizationInfoTable").toString(), "integer");
}

// The CREATE statement of a table as an older program made it: the columns of `columns` without
// those it did not have yet.
QString olderTable(const QString &name, const QStringList &columns, const QStringList &lacking)
{
    QStringList kept;
    for (const QString &column : columns) {
        // The name is the part before the first space: "isCover INTERGER" is compared as isCover.
        // The first column kept becomes the key, so the key itself must not be listed in lacking.
        if (!lacking.contains(column.section(' ', 0, 0)))
            kept << (kept.isEmpty() ? column + " PRIMARY KEY" : column);
    }
    // For example, {"selfId TEXT", "path TEXT", "isCover INTERGER"} lacking isCover gives "selfId
    // TEXT PRIMARY KEY, path TEXT" between the brackets.
    return QStringLiteral("CREATE TABLE %1 (%2)").arg(name, kept.join(", "));
}

// Names come in table order, so an index into the result is the column's position. An unknown
// table gives an empty list, not an error.
QStringList columnNames(SqlProbe &probe, const QString &table)
{
    QStringList names;
    for (const QVariantList &col : probe.rows(QStringLiteral("PRAGMA table_info(%1)").arg(table)))
        names << col.at(1).toString();
    return names;
}

// A store of an older layout, without the folders' output folder and replacing switch and the
// records' failure reason: brought up to date at open, its rows read as before and the missing
// settings are stored from then on.
TEST_F(StoreStartTest, AnOlderLayoutIsBroughtUpToDateAndKeepsItsRows)
{
    {
        // The probe creates the file before any store exists and is gone at the end of the block,
        // so the store opens tables it did not make.
        SqlProbe probe;
        probe.exec(olderTable("VideoCompressRecordTable", kVideoCompressRecordTable, {"taskFailReason"}));
        probe.exec(olderTable("AutoOrgizationInfoTable", kAutoOrgizationInfoTable, {"isCover", "outputPath"}));
        // Columns not named here stay NULL, so the reads further down also cover rows that are
        // only partly filled.
        probe.exec("INSERT INTO VideoCompressRecordTable (selfId, inPath, status, isAutoCompress, end_time) "
                   "VALUES ('r1', '/w/a.mp4', 1, 1, '2026-01-01 10:00:00')");
        probe.exec("INSERT INTO AutoOrgizationInfoTable (selfId, path, status, fileType, videoEncodeType) "
                   "VALUES ('f1', '/w', 1, 0, 0)");
    }
    MzSqlOperate store;
    QString reason;
    EXPECT_TRUE(store.checkDatabase(reason)) << reason.toStdString();
    {
        SqlProbe probe;
        // From 30 columns back to 31 for the records, and from 18 to 20 for the folders.
        EXPECT_EQ(columnNames(probe, "VideoCompressRecordTable").size(), kVideoCompressRecordTable.size());
        EXPECT_TRUE(columnNames(probe, "VideoCompressRecordTable").contains("taskFailReason"));
        EXPECT_EQ(columnNames(probe, "AutoOrgizationInfoTable").size(), kAutoOrgizationInfoTable.size());
    }

    QList<MzAutoOrgizationInfo> folders;
    ASSERT_TRUE(store.getAutoOrgizationItems(folders, -2));
    ASSERT_EQ(folders.size(), 1);
    EXPECT_EQ(folders.first().path, "/w");
    EXPECT_EQ(folders.first().status, 1);
    EXPECT_EQ(folders.first().paramInfo.fileType, 0);
    // A new folder has isCover on by default, so the added column must give f1 that value; a
    // stored 0 would read as false and switch the setting off.
    EXPECT_TRUE(folders.first().paramInfo.isCover); // as it read while the column was missing
    EXPECT_EQ(folders.first().paramInfo.outputPath, "");
    MzVideoCompressRecordInfo record;
    ASSERT_TRUE(store.getVideoCompressRecordDetail(record, "r1"));
    EXPECT_EQ(record.status, 1);
    EXPECT_EQ(record.inPath, "/w/a.mp4");

    // Starts from the settings just read, because the change call takes the whole set at once and
    // the other values should stay as they are.
    MzAutoOrganziationCmpParamInfo settings = folders.first().paramInfo;
    settings.isCover = false;
    settings.outputPath = "/out";
    EXPECT_TRUE(store.changeAutoOrgizationItemCompressParamInfo("f1", settings));
    folders.clear();
    ASSERT_TRUE(store.getAutoOrgizationItems(folders, -2));
    EXPECT_EQ(folders.first().paramInfo.outputPath, "/out");
    EXPECT_FALSE(folders.first().paramInfo.isCover);
    MzVideoCompressRecordInfo fresh;
    fresh.selfId = "r2";
    EXPECT_TRUE(store.batchAddVideoCompressRecordItems({fresh}));
    // Status, end time, ratio and failure reason are written together, so this update only works
    // if taskFailReason was really added.
    EXPECT_TRUE(store.changeVideoCompressRecordStatus("r2", 0, "2026-01-02 10:00:00", 0.0f, "Compress failed"));
    ASSERT_TRUE(store.getVideoCompressRecordDetail(fresh, "r2"));
    EXPECT_EQ(fresh.taskFailReason, "Compress failed");
}

// An older photo table without two columns in the middle: the upgrade adds them at the end, and
// its rows still read, filter, update and take new rows by their own columns.
TEST_F(StoreStartTest, AnOlderPhotoTableReadsItsRowsByColumnAfterTheUpgrade)
{
    {
        SqlProbe probe;
        // Leaves 29 columns. In this table index 4 is file_size, where a new table has thumb_path,
        // so a read by fixed position would mix up the fields.
        probe.exec(olderTable("MzPhotoFileInfo", kMzPhotoFileInfo, {"thumb_path", "simplemode"}));
        // p1 and p2 differ in module, status and folder, so each query below can match exactly one
        // of them.
        probe.exec("INSERT INTO MzPhotoFileInfo (file_guid, full_path, file_size, status, mode, outsuffix, outpath, "
                   "outfilesize, starttime, cover, module) VALUES ('p1', '/w/a.jpg', 5000, 2, 1, 'webp', "
                   "'/w/a_DQ123456_Tovra.webp', 2000, 1700000000000000, 1, 1)");
        probe.exec(
            "INSERT INTO MzPhotoFileInfo (file_guid, full_path, status, module) VALUES ('p2', '/h/b.png', 3, 0)");
    }
    MzSqlOperate store;
    QString reason;
    ASSERT_TRUE(store.checkDatabase(reason)) << reason.toStdString();
    ASSERT_TRUE(store.MzPhotoTableCreateCmd("MzPhotoFileInfo"));
    {
        SqlProbe probe;
        // module was the last of the 29 columns, at index 28; the two added ones follow it in the
        // order of the current layout.
        EXPECT_EQ(columnNames(probe, "MzPhotoFileInfo").mid(28), (QStringList{"module", "thumb_path", "simplemode"}));
    }

    // Shared by three different queries that must all read p1 alike, each field from its own
    // column.
    auto expectOld = [](const MzPhotoFileInfo &p) {
        EXPECT_EQ(p.file_guid, "p1");
        EXPECT_EQ(p.full_path, "/w/a.jpg");
        EXPECT_EQ(p.thumb_path, "");
        EXPECT_EQ(p.file_size, 5000);
        EXPECT_EQ(p.status, 2);
        EXPECT_EQ(p.mode, 1);
        EXPECT_EQ(p.simplemode, 1); // as it read while the column was missing
        EXPECT_EQ(p.outsuffix, "webp");
        EXPECT_EQ(p.outpath, "/w/a_DQ123456_Tovra.webp");
        EXPECT_EQ(p.outfilesize, 2000);
        // Too large for 32 bits, so the value must stay a 64-bit integer from the column to the
        // field.
        EXPECT_EQ(p.starttime, 1700000000000000LL);
        EXPECT_EQ(p.cover, 1);
        EXPECT_EQ(p.module, 1);
    };
    QList<MzPhotoFileInfo> rows;
    ASSERT_TRUE(store.MzPhotoTableSelectCmd("MzPhotoFileInfo", rows, 1, {2}));
    ASSERT_EQ(rows.size(), 1);
    expectOld(rows.first());
    rows.clear();
    // Finds p1 by its folder; p2 lies under /h/.
    ASSERT_TRUE(store.queryAutoCompressImgRecords("/w/", 1, rows));
    ASSERT_EQ(rows.size(), 1);
    expectOld(rows.first());
    rows.clear();
    // Looks the row up by its output path, not by the source file.
    ASSERT_TRUE(store.isExistAutoCompressImgRecords("/w/a_DQ123456_Tovra.webp", rows));
    ASSERT_EQ(rows.size(), 1);
    expectOld(rows.first());
    rows.clear();
    // Leaves p2 in rows, which the update below takes as its starting point.
    ASSERT_TRUE(store.MzPhotoTableSelectCmd("MzPhotoFileInfo", rows, 0, {3}));
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows.first().full_path, "/h/b.png");

    MzPhotoFileInfo changed = rows.first();
    changed.status = 2;
    changed.simplemode = 2;
    changed.outpath = "/h/b_DQ654321_Tovra.jpg";
    changed.thumb_path = "/t/b.png";
    changed.width = 640;
    ASSERT_TRUE(store.MzPhotoTableUpdateCmd("MzPhotoFileInfo", {changed}));
    // The thumbnail path has an update call of its own. Run second, it must not undo what the
    // first one wrote, which is why the fields of both are checked afterwards.
    ASSERT_TRUE(store.MzPhotoTableUpdateThumbCmd("MzPhotoFileInfo", {changed}));
    MzPhotoFileInfo fresh;
    fresh.file_guid = "p3";
    fresh.full_path = "/h/c.bmp";
    fresh.thumb_path = "/t/c.png";
    // Differs from the 1 that older rows read after the upgrade, so it shows that the inserted
    // value itself reached the appended column.
    fresh.simplemode = 0;
    fresh.file_size = 7000;
    ASSERT_TRUE(store.MzPhotoTableInsertCmd("MzPhotoFileInfo", {fresh}));
    rows.clear();
    // Module 0 covers p2 and the new p3, whose module was left at its default; p1 belongs to
    // module 1 and stays out.
    ASSERT_TRUE(store.MzPhotoTableSelectCmd("MzPhotoFileInfo", rows, 0, {}));
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows.at(0).status, 2);
    EXPECT_EQ(rows.at(0).simplemode, 2);
    EXPECT_EQ(rows.at(0).outpath, "/h/b_DQ654321_Tovra.jpg");
    EXPECT_EQ(rows.at(0).thumb_path, "/t/b.png");
    EXPECT_EQ(rows.at(0).width, 640);
    EXPECT_EQ(rows.at(1).full_path, "/h/c.bmp");
    EXPECT_EQ(rows.at(1).thumb_path, "/t/c.png");
    EXPECT_EQ(rows.at(1).simplemode, 0);
    EXPECT_EQ(rows.at(1).file_size, 7000);
    EXPECT_EQ(rows.at(1).status, 0);
}

// An older store whose record table cannot take a column (here it is a view): the store is refused
// with the reason, and no table of it is changed, not even the one that could have been.
TEST_F(StoreStartTest, AnOlderLayoutThatCannotBeAlteredIsRefusedAndLeftAsItWas)
{
    // Joins the CREATE text of every table, view and index in name order, so two equal strings
    // mean that nothing was added, dropped or altered. Automatic key indexes have a NULL there,
    // which group_concat skips.
    const QString schemaQuery = "SELECT group_concat(sql, ';') FROM (SELECT sql FROM sqlite_master ORDER BY name)";
    QString schema;
    {
        SqlProbe probe;
        probe.exec(olderTable("VideoFileInfoTable", kVideoFileInfoTable, {}));
        // The rows' real table has another name; the view below carries the name the store looks
        // for and shows the same 30 columns. SQLite refuses ALTER TABLE ADD COLUMN on a view.
        probe.exec(olderTable("OldRecords", kVideoCompressRecordTable, {"taskFailReason"}));
        probe.exec("CREATE VIEW VideoCompressRecordTable AS SELECT * FROM OldRecords");
        // This table could take its missing column without trouble. That it must stay without it
        // shows that the upgrade is all or nothing.
        probe.exec(olderTable("AutoOrgizationInfoTable", kAutoOrgizationInfoTable, {"outputPath"}));
        // Read before the store is constructed, so the comparison covers the constructor as well
        // as checkDatabase.
        schema = probe.scalar(schemaQuery).toString();
    }
    MzSqlOperate store;
    QString reason;
    EXPECT_FALSE(store.checkDatabase(reason));
    // The reason names the table and the column that could not be added, joined by a dot.
    EXPECT_TRUE(reason.contains("VideoCompressRecordTable.taskFailReason")) << reason.toStdString();
    SqlProbe probe;
    EXPECT_EQ(probe.scalar(schemaQuery).toString(), schema);
    EXPECT_FALSE(columnNames(probe, "AutoOrgizationInfoTable").contains("outputPath"));
}

} // namespace

// The start-up check finds a store that cannot be used, says why, and leaves the file as it was.
TEST_F(StoreStartTest, CheckFindsADamagedOrMissingStoreAndChangesNothing)
{
    MzSqlOperate store;
    QString reason;
    EXPECT_TRUE(store.checkDatabase(reason)) << reason.toStdString();
    EXPECT_EQ(MzSqlOperate::databasePath(), work.filePath("mydatabase.db"));
    {
        SqlProbe probe;
        // A check that succeeds must leave no table of this name behind.
        EXPECT_EQ(probe.scalar("SELECT COUNT(1) FROM sqlite_master WHERE name = 'MzWriteCheck'").toInt(), 0);
    }

    // Not a database: the file stays byte for byte as it was, with no journal beside it.
    const QByteArray garbage = QByteArray("not a database, just bytes ").repeated(800);
    {
        // Replaces the healthy database with 27 * 800 = 21600 bytes that lack SQLite's header. The
        // block closes the file, and so flushes it, before the next store opens it.
        QFile file(work.filePath("mydatabase.db"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(garbage);
    }
    // Constructing a store on such a file must get through without changing it; the failure is
    // reported by checkDatabase.
    MzSqlOperate again;
    reason.clear();
    EXPECT_FALSE(again.checkDatabase(reason));
    // The text says that the file is damaged or is not a database file. Only its beginning is
    // compared, so details may follow.
    EXPECT_TRUE(reason.startsWith(QStringLiteral("文件已损坏或不是数据库文件"))) << reason.toStdString();
    QFile file(work.filePath("mydatabase.db"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), garbage);
    // The pattern would also match the -journal, -wal and -shm files that SQLite puts beside a
    // database.
    EXPECT_EQ(QDir(work.path()).entryList({"mydatabase.db*"}, QDir::Files), QStringList{"mydatabase.db"});

    // A folder where the file should be.
    TempWorkDir other;
    // A directory of that name cannot be opened as a database. The store object again is used once
    // more, as it follows the working directory into the new folder.
    ASSERT_TRUE(QDir(other.path()).mkdir("mydatabase.db"));
    reason.clear();
    EXPECT_FALSE(again.checkDatabase(reason));
    EXPECT_FALSE(reason.isEmpty());
}
