/*
 * Checks the text the store logs and what its operations report when the database cannot be
 * opened. The fixture sends the logger to a file in the test's folder and resets it afterwards;
 * lines() reads that file back without the headers, so the tests compare the messages alone.
 */
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <string>

#include "MzLogger.h"
#include "MzSqlOperate.h"
#include "TempWorkDir.h"

namespace {

const QString kPhotos = QStringLiteral("MzPhotoFileInfo");

// Logs every level into a file of the test's folder and gives back what was written.
class StoreLogTest : public TempDirTest
{
protected:
    void SetUp() override
    {
        LogConfig config;
        config.level = LOG_ALL;
        config.path = QFile::encodeName(work.filePath("store.log")).toStdString();
        setLogConfig(config);
    }
    // The logger's settings are not tied to the fixture, so without the reset later tests would go
    // on logging into this test's file.
    void TearDown() override { setLogConfig(LogConfig()); }

    std::string lines() const
    {
        QFile f(work.filePath("store.log"));
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        QStringList out;
        for (const QString &line : QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts)) {
            int end = -1; // the header is five bracketed fields
            // For "[a][b][c][d][e]text" end goes 2, 5, 8, 11, 14 and the text from 15 on is kept.
            // Brackets of the message, such as "[MzSqlOperate]", come later and survive.
            for (int i = 0; i < 5; ++i)
                end = line.indexOf(QLatin1Char(']'), end + 1);
            out << line.mid(end + 1);
        }
        return out.join('\n').toStdString();
    }
};

TEST_F(StoreLogTest, WritesTheResultAndBatchLines)
{
    MzSqlOperate store;
    ASSERT_TRUE(store.MzPhotoTableCreateCmd(kPhotos));
    MzVideoFileInfo f;
    f.fileId = "a";
    store.batchAddVideoFileInfoItems({});
    // Two records with one key make the insert fail and log its rollback.
    store.batchAddVideoFileInfoItems({f, f});
    QList<MzVideoCompressRecordInfo> found;
    store.isExistAutoCompressVideoRecords("/x", found);
    store.MzPhotoTableInsertCmd(kPhotos, {});
    MzPhotoFileInfo p;
    p.file_guid = "g";
    store.MzPhotoTableInsertCmd(kPhotos, {p, p});
    store.MzPhotoTableInsertCmd(kPhotos, {p});
    store.MzPhotoTableUpdateCmd(kPhotos, {});
    store.MzPhotoTableDeleteCmd(kPhotos, {});
    const QStringList expected = {
        "[MzSqlOperate] batchAddVideoFileInfoItems isok 1",
        "MzSqlOperate batchAddVideoFileInfoItems rollback success",
        "[MzSqlOperate] batchAddVideoFileInfoItems isok 0",
        "[MzSqlOperate] isExistAutoCompressVideoRecords isok 1, isfind 0",
        "MzSqlOperate::MzPhotoTableInsertCmd no data need insert",
        "MzSqlOperate::MzPhotoTableInsertCmd l_query.exec failed l_cmd = INSERT INTO MzPhotoFileInfo "
        "(file_guid,full_path,file_name,file_suffix,thumb_path,file_size,width,height,status,mode,"
        "simplemode,custommode,outsuffix,outpath,imageUrl,imageType,quality,imageRatio,imageWH,"
        "outfilesize,compresstime,starttime,endtime,code,message,cover,module) VALUES "
        "(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?); ",
        "MzSqlOperate::MzPhotoTableInsertCmd success contents=1",
        "MzSqlOperate::MzPhotoTableUpdateCmd no data need update",
        "MzSqlOperate::MzPhotoTableDeleteCmd no data need delete",
    };
    // The whole file is compared, so an extra line fails the test too; creating the photo table,
    // for one, must log nothing.
    EXPECT_EQ(lines(), expected.join('\n').toStdString());
}

TEST_F(StoreLogTest, DatabaseThatCannotOpenFailsEveryOperation)
{
    MzSqlOperate store;
    TempWorkDir broken;
    // SQLite cannot open a directory as a database file. The store was built before this one
    // existed, so it has to open the file when an operation runs.
    ASSERT_TRUE(QDir(broken.path()).mkdir("mydatabase.db"));
    MzVideoFileInfo f;
    f.fileId = "a";
    MzPhotoFileInfo p;
    p.file_guid = "g";
    int count = 5;
    QList<MzAutoOrgizationInfo> folders;
    EXPECT_FALSE(store.addVideoFileInfoItem(f));
    EXPECT_FALSE(store.batchAddVideoFileInfoItems({f}));
    EXPECT_FALSE(store.countOfVideoCompressRecordItems(count, "x", 0));
    // A failed count leaves the caller's variable as it was.
    EXPECT_EQ(count, 5);
    EXPECT_FALSE(store.getAutoOrgizationItems(folders, -2));
    EXPECT_FALSE(store.MzPhotoTableCreateCmd(kPhotos));
    EXPECT_FALSE(store.MzPhotoTableInsertCmd(kPhotos, {p}));
    EXPECT_NE(lines().find("MzSqlOperate::MzPhotoTableInsertCmd open database failed"), std::string::npos);
}

} // namespace
