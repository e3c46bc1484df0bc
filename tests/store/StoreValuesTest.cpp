/*
 * Checks that values survive the way through MzSqlOperate into SQLite and back: awkward texts,
 * floats, flags, defaults and NULLs. Most tests fill a struct, store it, read it into a second
 * struct and compare the two. Where the stored form itself matters, such as a column's type or
 * position, SqlProbe reads the table directly or writes values the store would not produce. The
 * fixture opens one store per test with all four tables ready.
 */
#include <gtest/gtest.h>

#include "MzSqlOperate.h"
#include "SqlProbe.h"
#include "TempWorkDir.h"

namespace {

const QString kPhotos = QStringLiteral("MzPhotoFileInfo");
// Holds both kinds of quotes, non-ASCII letters, a semicolon and a comment mark. Pasted unescaped
// into a statement it would end the literal early, so reading it back unchanged shows that the
// text was treated as data.
const QString kAwkward = QStringLiteral("/data/it's \"ours\" 视频/片段'1; DROP TABLE x;--.mp4");

class StoreValuesTest : public TempDirTest
{
protected:
    // The photo table is not part of the store's construction. A failed assertion in SetUp makes
    // gtest skip the test body.
    void SetUp() override { ASSERT_TRUE(store.MzPhotoTableCreateCmd(kPhotos)); }
    // Built after the base class and destroyed before it, so the temporary folder is there for the
    // store's whole life.
    MzSqlOperate store;
};

TEST_F(StoreValuesTest, VideoFileRoundTripsEveryField)
{
    MzVideoFileInfo in;
    in.fileId = "id'1";
    in.filePath = kAwkward;
    in.fileName = "片段'1.mp4";
    in.fileSize = 0.5f;
    in.fileFormat = "MP4";
    // Positional, in the order the fields are checked below: width, height, bit rate, fps, the two
    // codecs, duration, pixel format, transloadNum. Reordering the struct would silently shift
    // these values.
    in.stream = {1920, 1088, 4500, 12.3f, "h264", "aac", 61.25f, "yuv420p", 2};
    ASSERT_TRUE(store.addVideoFileInfoItem(in));
    // The same fileId again breaks the primary key, and the call must report that as false.
    EXPECT_FALSE(store.addVideoFileInfoItem(in));

    MzVideoFileInfo out;
    ASSERT_TRUE(store.getVideoFileInfoDetail(out, "id'1"));
    EXPECT_EQ(out.fileId, in.fileId);
    EXPECT_EQ(out.filePath, kAwkward);
    EXPECT_EQ(out.fileName, in.fileName);
    EXPECT_FLOAT_EQ(out.fileSize, 0.5f);
    EXPECT_EQ(out.fileFormat, "MP4");
    EXPECT_EQ(out.stream.frameWidth, 1920);
    EXPECT_EQ(out.stream.frameHeight, 1088);
    EXPECT_EQ(out.stream.videoBitRate, 4500);
    EXPECT_EQ(out.stream.fps, 12.3f);
    EXPECT_EQ(out.stream.videoCodec, "h264");
    EXPECT_EQ(out.stream.audioCodec, "aac");
    EXPECT_EQ(out.stream.videoDur, 61.25f);
    EXPECT_EQ(out.stream.pix_fmt, "yuv420p");
    EXPECT_EQ(out.stream.transloadNum, 2);

    // Starts with one blank item to show that the getter appends: the stored file is then at index
    // 1, and callers who want only the stored items must pass an empty list.
    QList<MzVideoFileInfo> all = {MzVideoFileInfo()};
    ASSERT_TRUE(store.getVideoFileInfoItems(all));
    ASSERT_EQ(all.size(), 2);
    EXPECT_EQ(all.at(1).filePath, kAwkward);

    MzVideoFileInfo untouched;
    untouched.fileName = "kept";
    // True means that the query ran, not that a row was found; for an unknown id the struct keeps
    // what it held.
    EXPECT_TRUE(store.getVideoFileInfoDetail(untouched, "missing"));
    EXPECT_EQ(untouched.fileName, "kept");

    ASSERT_TRUE(store.deleteVideoFileInfoItem("id'1"));
    all.clear();
    ASSERT_TRUE(store.getVideoFileInfoItems(all));
    EXPECT_TRUE(all.isEmpty());
}

TEST_F(StoreValuesTest, MediaUpdateKeepsSixDigitsAndLeavesTheFile)
{
    MzVideoFileInfo in;
    in.fileId = "f";
    in.filePath = kAwkward;
    in.fileSize = 3.75f;
    ASSERT_TRUE(store.addVideoFileInfoItem(in));
    // 3723.456 has seven significant digits and comes back as 3723.46, while 29.97 has four and is
    // unchanged.
    MzVideoStreamInfo s{640, 360, 800, 29.97f, "hevc", "", 3723.456f, "yuv420p", 1};
    ASSERT_TRUE(store.updateFFmpegVideoInfo("f", s));
    MzVideoFileInfo out;
    ASSERT_TRUE(store.getVideoFileInfoDetail(out, "f"));
    EXPECT_EQ(out.stream.fps, 29.97f);
    EXPECT_EQ(out.stream.videoDur, 3723.46f);
    EXPECT_EQ(out.stream.videoCodec, "hevc");
    EXPECT_EQ(out.stream.frameWidth, 640);
    // The media update touches the stream fields only; path and size stay as first stored.
    EXPECT_EQ(out.filePath, kAwkward);
    EXPECT_FLOAT_EQ(out.fileSize, 3.75f);
}

TEST_F(StoreValuesTest, RecordInsertWritesStatusZeroInTableOrder)
{
    MzVideoCompressRecordInfo in;
    in.selfId = "r'1";
    in.inPath = kAwkward;
    // Not what gets stored: an insert writes status 0 whatever the struct says, and both reads
    // below expect that 0.
    in.status = 1;
    in.compressTimes = 2.5f;
    in.compressMode = 2;
    in.taskFailReason = "it's \"broken\"";
    in.isAutoCompress = true;
    in.inFileSize = 12.3f;
    ASSERT_TRUE(store.batchAddVideoCompressRecordItems({in}));
    in.selfId = "r2";
    ASSERT_TRUE(store.addVideoCompressRecordItem(in));

    SqlProbe probe;
    // SELECT * returns the columns in table order, so the indexes below are positions in the
    // table: 8 is status, 10 compressTimes, 11 compressMode. Without a match value(0) is an empty
    // list and the size check stops the test.
    const QVariantList row = probe.rows("SELECT * FROM VideoCompressRecordTable WHERE selfId=?", {"r'1"}).value(0);
    ASSERT_EQ(row.size(), 31);
    EXPECT_EQ(row.at(8).toInt(), 0);
    EXPECT_EQ(probe.scalar("SELECT typeof(status) FROM VideoCompressRecordTable LIMIT 1").toString(), "integer");
    EXPECT_DOUBLE_EQ(row.at(10).toDouble(), 2.5);
    EXPECT_EQ(row.at(11).toInt(), 2);

    MzVideoCompressRecordInfo out;
    ASSERT_TRUE(store.getVideoCompressRecordDetail(out, "r'1"));
    EXPECT_EQ(out.status, 0);
    EXPECT_EQ(out.inPath, kAwkward);
    EXPECT_EQ(out.taskFailReason, in.taskFailReason);
    EXPECT_EQ(out.compressTimes, 2.5f);
    EXPECT_EQ(out.compressMode, 2);
    EXPECT_EQ(out.inFileSize, 12.3f);
    EXPECT_TRUE(out.isAutoCompress);
    EXPECT_FALSE(out.auto_replace);
    // Never set above, so this is the struct's default, stored and read back.
    EXPECT_EQ(out.output_format, "mp4");
}

TEST_F(StoreValuesTest, RecordFieldUpdates)
{
    MzVideoCompressRecordInfo in;
    in.selfId = "r";
    in.start_time = "2024-05-01 10:00:00";
    // VBR and 20 differ from the defaults CQP and 32, so the later write of default parameters is
    // visible in the row.
    in.params.bitRateControlType = "VBR";
    in.params.QP_min = 20;
    in.convert_time_dur = 4.0f;
    ASSERT_TRUE(store.batchAddVideoCompressRecordItems({in}));

    ASSERT_TRUE(store.changeVideoCompressRecordStartTime("r", "2024-05-02 01:02:03"));
    // Times are kept as plain text and not parsed, so even this comes back unchanged.
    ASSERT_TRUE(store.changeVideoCompressRecordSplitTime("r", "it's 12:00"));
    ASSERT_TRUE(store.changeVideoCompressRecordFirstUploadTime("r", "2024-05-02 01:05:00"));
    ASSERT_TRUE(store.changeVideoCompressRecordOutputFile("r", kAwkward));
    ASSERT_TRUE(store.chnageVideoCompressRecordCompressParams("r", MzVideoCompressParamInfo()));
    ASSERT_TRUE(store.changeVideoCompressRecordSplitTimeDur("r", 1.5f));
    ASSERT_TRUE(store.changeVideoCompressRecordConvertTimeDur("r", 0.0f));
    ASSERT_TRUE(store.changeVideoCompressRecordStatus("r", 1, "2024-05-02 02:00:00", 2.5f, ""));
    // An update that matches no row still succeeds, and the count of 1 below shows that it adds
    // none.
    ASSERT_TRUE(store.changeVideoCompressRecordStatus("missing", 1, "x", 1.0f, "y"));

    SqlProbe probe;
    const QVariantList params =
        probe
            .rows("SELECT iFrameInterval,outFrameRate,bitRateControlType,QP_min,QP_max,outBitRate,videotype,audiotype,"
                  "disableBFrame, typeof(convert_time_dur) FROM VideoCompressRecordTable")
            .value(0);
    // The first nine values are the defaults of MzVideoCompressParamInfo in column order. "real"
    // shows that the duration was stored as 0.0 and did not become NULL.
    EXPECT_EQ(params, QVariantList({100, 1000, "CQP", 32, 32, 500, 1, 3, 0, "real"}));
    EXPECT_EQ(probe.count("VideoCompressRecordTable"), 1);

    MzVideoCompressRecordInfo out;
    ASSERT_TRUE(store.getVideoCompressRecordDetail(out, "r"));
    EXPECT_EQ(out.start_time, "2024-05-02 01:02:03");
    EXPECT_EQ(out.split_time, "it's 12:00");
    EXPECT_EQ(out.first_upload_time, "2024-05-02 01:05:00");
    EXPECT_EQ(out.outPath, kAwkward);
    EXPECT_EQ(out.split_time_dur, 1.5f);
    EXPECT_EQ(out.convert_time_dur, 0.0f);
    EXPECT_EQ(out.status, 1);
    EXPECT_EQ(out.end_time, "2024-05-02 02:00:00");
    EXPECT_EQ(out.compressRatio, 2.5f);
    EXPECT_EQ(out.taskFailReason, "");
}

TEST_F(StoreValuesTest, TextsAreStoredEmptyNeverNull)
{
    MzVideoFileInfo file;
    file.fileId = "f";
    MzVideoCompressRecordInfo rec;
    rec.selfId = "r";
    MzAutoOrgizationInfo folder;
    folder.selfId = "a";
    MzPhotoFileInfo photo;
    photo.file_guid = "p";
    ASSERT_TRUE(store.addVideoFileInfoItem(file));
    ASSERT_TRUE(store.batchAddVideoCompressRecordItems({rec}));
    // QString() is null, not just empty; end_time and taskFailReason must still be stored as empty
    // text.
    ASSERT_TRUE(store.changeVideoCompressRecordStatus("r", 0, QString(), 0.0f, QString()));
    ASSERT_TRUE(store.batchAddAutoOrgizationItems({folder}));
    ASSERT_TRUE(store.MzPhotoTableInsertCmd(kPhotos, {photo}));

    SqlProbe probe;
    for (const QString &table :
         QStringList({"VideoFileInfoTable", "VideoCompressRecordTable", "AutoOrgizationInfoTable", kPhotos})) {
        for (const QVariantList &col : probe.rows(QStringLiteral("PRAGMA table_info(%1)").arg(table))) {
            const QString name = col.at(1).toString();
            // Number columns are passed over, and so are three photo columns to which the rule is
            // not applied.
            if (col.at(2).toString() != "TEXT" || QStringList({"taskid", "serverip", "connection"}).contains(name))
                continue;
            // typeof gives 'text' for an empty string and 'null' for NULL, which toString() on the
            // value could not tell apart. Each table holds a single row, so one scalar is enough.
            EXPECT_EQ(probe.scalar(QStringLiteral("SELECT typeof(%1) FROM %2").arg(name, table)).toString(), "text")
                << table.toStdString() << "." << name.toStdString();
        }
    }
}

TEST_F(StoreValuesTest, ReadingRulesNullIsZeroAndAnyNonZeroFlagIsTrue)
{
    MzVideoCompressRecordInfo rec;
    rec.selfId = "r";
    MzAutoOrgizationInfo folder;
    folder.selfId = "a";
    MzVideoFileInfo file;
    file.fileId = "f";
    ASSERT_TRUE(store.batchAddVideoCompressRecordItems({rec}));
    ASSERT_TRUE(store.batchAddAutoOrgizationItems({folder}));
    ASSERT_TRUE(store.addVideoFileInfoItem(file));
    SqlProbe probe;
    // Integer affinity cannot convert 'x' or 'abc', so they stay text and must read as false and
    // 0, while the flag value 2 must read as true.
    probe.exec("UPDATE VideoCompressRecordTable SET compressType=NULL, compressTimes=NULL, isAutoCompress=2, "
               "auto_replace='x', fileName=NULL, QP_min='abc'");
    probe.exec("UPDATE AutoOrgizationInfoTable SET status=NULL, isCover=0, videoMp4Format=2, imgTotalSize=NULL");
    // REAL affinity turns the text '1.25' into a number as it is stored.
    probe.exec("UPDATE VideoFileInfoTable SET frameWidth=NULL, fileSize='1.25'");

    MzVideoCompressRecordInfo out;
    ASSERT_TRUE(store.getVideoCompressRecordDetail(out, "r"));
    EXPECT_EQ(out.compressType, 0);
    EXPECT_EQ(out.compressTimes, 0.0f);
    EXPECT_TRUE(out.isAutoCompress);
    EXPECT_FALSE(out.auto_replace);
    EXPECT_EQ(out.fileName, "");
    EXPECT_EQ(out.params.QP_min, 0);

    QList<MzAutoOrgizationInfo> folders;
    ASSERT_TRUE(store.getAutoOrgizationItems(folders, -2));
    ASSERT_EQ(folders.size(), 1);
    EXPECT_EQ(folders.at(0).status, 0);
    EXPECT_FALSE(folders.at(0).paramInfo.isCover);
    EXPECT_TRUE(folders.at(0).paramInfo.videoMp4Format);
    EXPECT_EQ(folders.at(0).imgTotalSize, 0.0f);

    MzVideoFileInfo fileOut;
    ASSERT_TRUE(store.getVideoFileInfoDetail(fileOut, "f"));
    EXPECT_EQ(fileOut.stream.frameWidth, 0);
    EXPECT_EQ(fileOut.fileSize, 1.25f);
}

TEST_F(StoreValuesTest, FolderRoundTripsDefaultsAndSettings)
{
    MzAutoOrgizationInfo folder;
    folder.selfId = "a'1";
    folder.path = kAwkward;
    ASSERT_TRUE(store.batchAddAutoOrgizationItems({folder}));
    QList<MzAutoOrgizationInfo> items;
    // Asks for status -1, which is what a new folder is stored with.
    ASSERT_TRUE(store.getAutoOrgizationItems(items, -1));
    ASSERT_EQ(items.size(), 1);
    const MzAutoOrgizationInfo d = items.at(0);
    EXPECT_EQ(d.path, kAwkward);
    EXPECT_EQ(d.status, -1);
    EXPECT_EQ(d.paramInfo.fileType, -1);
    EXPECT_EQ(d.paramInfo.compressMode, 0);
    EXPECT_EQ(d.paramInfo.videoEncodeType, 1);
    EXPECT_FALSE(d.paramInfo.videoMp4Format);
    EXPECT_FALSE(d.paramInfo.imgJPGFormat);
    EXPECT_TRUE(d.paramInfo.isCover);

    // Each setting differs from the default checked above, for example fileType 1 against -1 and
    // isCover false against true, so a field the update left out would show.
    MzAutoOrganziationCmpParamInfo p;
    p.fileType = 1;
    p.compressMode = 2;
    p.videoEncodeType = 0;
    p.videoMp4Format = true;
    p.imgJPGFormat = true;
    p.isCover = false;
    p.outputPath = kAwkward + "/out";
    ASSERT_TRUE(store.changeAutoOrgizationItemCompressParamInfo("a'1", p));
    ASSERT_TRUE(store.changeAutoOrgizationItemStatus("a'1", 1));
    items.clear();
    // The folder is found under its new status 1, so the status change is checked by the filter
    // itself.
    ASSERT_TRUE(store.getAutoOrgizationItems(items, 1));
    ASSERT_EQ(items.size(), 1);
    const MzAutoOrganziationCmpParamInfo q = items.at(0).paramInfo;
    EXPECT_EQ(q.fileType, 1);
    EXPECT_EQ(q.compressMode, 2);
    EXPECT_EQ(q.videoEncodeType, 0);
    EXPECT_TRUE(q.videoMp4Format);
    EXPECT_TRUE(q.imgJPGFormat);
    EXPECT_FALSE(q.isCover);
    EXPECT_EQ(q.outputPath, p.outputPath);
}

} // namespace
