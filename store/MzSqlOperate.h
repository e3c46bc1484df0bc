#pragma once

#include <QList>
#include <QMap>
#include <QMutex>
#include <QObject>
#include <QPair>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>

#include "MzAutoCompressDayStatistics.h"
#include "MzAutoOrgizationInfo.h"
#include "MzPhotoFileInfo.h"
#include "MzVideoCompressRecordInfo.h"
#include "MzVideoFileInfo.h"

class QSqlDatabase;
class QSqlQuery;

// The task store: every row the program keeps, in "mydatabase.db" in the working directory.
// Operations block, may be called from any thread and are serialised by one mutex.
//
// Connections: Qt ties a connection to the thread that made it, and the store is called from the
// GUI thread, pool workers and engine threads alike. So every operation makes its own connection
// on the calling thread under the mutex, opens it, runs, closes and removes it before the mutex is
// released. No connection outlives an operation or crosses a thread, nothing is left behind when a
// pool thread ends, and the cost is that of the open and close that each operation does anyway.
class MzSqlOperate : public QObject
{
    Q_OBJECT

public:
    static MzSqlOperate *instance();

    // Creates the store's three tables in the working directory's database when they are missing.
    explicit MzSqlOperate(QObject *parent = nullptr);
    ~MzSqlOperate() override;

    // Store operations run so far in this process (each opens one connection), for benchmarks.
    static quint64 operationCount();

    // How long an operation waits for a database file that another program holds locked.
    void setBusyTimeout(int milliseconds);

    // Whether the database file can be opened, read and written, with the reason for the operator
    // when it cannot. A store of an older layout is brought up to date (upgradeTables); otherwise the
    // check writes nothing that stays: a damaged file is left as it is.
    bool checkDatabase(QString &reason);
    // Adds what the program's layout has and the store's tables lack, each column with the value its
    // rows read without it (insertFieldToTable). All or nothing: when a column cannot be added, the
    // file is left as it was and the reason says why.
    bool upgradeTables(QString &reason);
    // The database file the operations use now (it lies in the working directory).
    static QString databasePath();

    void createVideoFileInfoTable();
    void createVideoCompressRecordTable();
    void createAutoOrgizationInfoTable();

    // VideoFileInfoTable
    bool addVideoFileInfoItem(const MzVideoFileInfo &info);
    bool batchAddVideoFileInfoItems(const QList<MzVideoFileInfo> &infos);
    bool batchDeleteVideoFileInfoItems(const QStringList &fileIds);
    bool getVideoFileInfoDetail(MzVideoFileInfo &info, const QString &fileId);
    bool updateFFmpegVideoInfo(const QString &fileId, const MzVideoStreamInfo &stream);
    bool deleteVideoFileInfoItem(const QString &fileId);
    bool getVideoFileInfoItems(QList<MzVideoFileInfo> &infos);

    // VideoCompressRecordTable. Filters of 0 or 1 select that value; any other value selects all.
    bool batchAddVideoCompressRecordItems(const QList<MzVideoCompressRecordInfo> &records);
    bool deleteVideoCompressRecordItem(const QString &selfId);
    bool batchDeleteVideoCompressRecordItems(const QStringList &selfIds);
    bool getVideoCompressRecordItems(QList<MzVideoCompressRecordInfo> &records, int isAuto, int status);
    bool countOfVideoCompressRecordItems(int &count, const QString &searchText, int isAuto);
    bool getVideoCompressRecordDetail(MzVideoCompressRecordInfo &record, const QString &selfId);
    bool changeVideoCompressRecordStatus(const QString &selfId, int status, const QString &endTime, float compressRatio,
                                         const QString &failReason);
    bool addVideoCompressRecordItem(const MzVideoCompressRecordInfo &record);
    bool queryVideoCompressRecordItems(QList<MzVideoCompressRecordInfo> &records, const QString &searchText,
                                       const QStringList &excludedIds, int isAuto, int status, int startPos,
                                       int pageSize);

    // Single fields of a VideoCompressRecordTable row.
    bool changeVideoCompressRecordStartTime(const QString &selfId, const QString &startTime);
    bool changeVideoCompressRecordSplitTime(const QString &selfId, const QString &splitTime);
    bool changeVideoCompressRecordOutputFile(const QString &selfId, const QString &outPath);
    bool chnageVideoCompressRecordCompressParams(const QString &selfId, MzVideoCompressParamInfo params);
    bool changeVideoCompressRecordSplitTimeDur(const QString &selfId, float seconds);
    bool changeVideoCompressRecordConvertTimeDur(const QString &selfId, float seconds);
    bool changeVideoCompressRecordFirstUploadTime(const QString &selfId, const QString &uploadTime);
    // The output settings of a record that has not finished (status 0): output name and format,
    // mode, encoder and replacing of the source; a finished record is left as it is.
    bool changeVideoCompressRecordOutputSettings(const QString &selfId, const QString &outPath,
                                                 const QString &outputFormat, int compressMode, int videotype,
                                                 bool autoReplace);
    // Whether the record's result replaces its source.
    bool changeVideoCompressRecordAutoReplace(const QString &selfId, bool autoReplace);

    // Automatic video records. A folder prefix matches itself exactly; empty means every folder.
    bool deleteAutoCompressVideoRecords(const QString &dirPrefix, int status);
    bool isExistAutoCompressVideoRecords(const QString &path, QList<MzVideoCompressRecordInfo> &records);
    bool queryAutoCompressVideoRecords(const QString &dirPrefix, int status, QList<MzVideoCompressRecordInfo> &records);
    bool queryVideoRecordsByTime(QStringList &selfIds, const QString &time, int status, bool before, int isAuto,
                                 const QString &excludedReason);
    bool batchDeleteVideoRecordsByTime(const QString &time, int status, bool before, int isAuto,
                                       const QString &excludedReason);
    bool queryAutoCompressVideoInfilePaths(const QString &dirPrefix, QSet<QString> &paths);
    // The outPath of every automatic video record whose result lies under the prefix.
    bool queryAutoCompressVideoOutfilePaths(const QString &dirPrefix, QSet<QString> &paths);
    bool statisticsAutoCompressVideoInfoByDay(QMap<QString, MzAutoCompressDayStatistics> &days);

    // AutoOrgizationInfoTable
    bool batchAddAutoOrgizationItems(const QList<MzAutoOrgizationInfo> &items);
    bool batchDelAutoOrgizationItems(const QStringList &selfIds);
    bool changeAutoOrgizationItemStatus(const QString &selfId, int status);
    bool changeAutoOrgizationItemDirInfo(const QString &selfId, int imgTotalNum, int videoTotalNum, float imgTotalSize,
                                         float videoTotalSize);
    bool changeAutoOrgizationItemCompressParamInfo(const QString &selfId, MzAutoOrganziationCmpParamInfo paramInfo);
    bool changeAutoOrgizationItemInfo(const QString &selfId, const QMap<QString, QVariant> &values);
    bool delAutoOrgizationItemsByStatus(int status);
    // Status -2 lists every folder.
    bool getAutoOrgizationItems(QList<MzAutoOrgizationInfo> &items, int status);
    void insertFieldToTable(const QString &tableName, const QString &fieldName, const QString &fieldType,
                            const QString &defaultValue);

    // The photo table (the program passes "MzPhotoFileInfo").
    bool MzPhotoTableCreateCmd(const QString &tableName);
    bool MzPhotoTableSelectCmd(const QString &tableName, QList<MzPhotoFileInfo> &rows, int module,
                               const QSet<int> &statuses);
    // The row of one photo, to read back what was just written.
    bool MzPhotoTableSelectByGuidCmd(const QString &tableName, const QString &guid, QList<MzPhotoFileInfo> &rows);
    bool MzPhotoTableInsertCmd(const QString &tableName, const QList<MzPhotoFileInfo> &rows);
    bool MzPhotoTableUpdateCmd(const QString &tableName, const QList<MzPhotoFileInfo> &rows);
    bool MzPhotoTableUpdateThumbCmd(const QString &tableName, const QList<MzPhotoFileInfo> &rows);
    bool MzPhotoTableDeleteCmd(const QString &tableName, const QStringList &guids);

    // Automatic photo records (module 1).
    bool isExistAutoCompressImgRecords(const QString &path, QList<MzPhotoFileInfo> &rows);
    bool deleteAutoCompressImgRecords(const QString &dirPrefix, int st);
    bool queryAutoCompressImgRecords(const QString &dirPrefix, int st, QList<MzPhotoFileInfo> &rows);
    bool queryAutoCompressImgRecordIdsByTime(QStringList &guids, qint64 time, int st, bool before);
    bool queryAutoCompressImgInfilePaths(const QString &dirPrefix, QSet<QString> &paths);
    // The outpath of every automatic photo row whose result lies under the prefix.
    bool queryAutoCompressImgOutfilePaths(const QString &dirPrefix, QSet<QString> &paths);
    bool statisticsAutoCompressImgInfoByDay(QMap<QString, MzAutoCompressDayStatistics> &days);

private:
    using Binder = std::function<void(QSqlQuery &)>;
    using RowReader = std::function<void(const QSqlQuery &)>;

    // One prepared statement under the lock on a fresh connection; each result row goes to the
    // reader. Returns whether it ran.
    bool execute(const QString &sql, const Binder &bind, const RowReader &row = nullptr);
    bool execute(const QString &sql, const QVariantList &values, const RowReader &row = nullptr);
    // The same, followed by the operation's result line.
    bool runStatement(const char *name, const QString &sql, const QVariantList &values, const RowReader &row = nullptr);
    // One transaction: the statement is prepared, bound and run for each element in turn; the
    // first failure rolls everything back.
    bool runBatch(const char *name, const QString &sql, int count, const std::function<void(QSqlQuery &, int)> &bind);
    // The same with a statement of its own for each step: prepare prepares and binds step i.
    bool runSteps(const char *name, int count, const std::function<bool(QSqlQuery &, int)> &prepare);
    // These statements, each with its values, in one transaction.
    bool runTransaction(const char *name, const QList<QPair<QString, QVariantList>> &statements);
    bool runPhotoBatch(const char *name, const char *emptyWord, bool logPrepareFailure, const QString &sql, int count,
                       const std::function<void(QSqlQuery &, int)> &bind);
    void createTable(const QStringList &statements);

    QMutex m_mutex;
    int m_busyTimeoutMs = 5000;
};
