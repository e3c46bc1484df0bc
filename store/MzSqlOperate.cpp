/*
 * Stores video files, compression records, folder tasks and photo rows in one SQLite file. A
 * public operation builds its SQL and values and hands them to execute for one statement, or to
 * runSteps or runPhotoBatch for an all-or-nothing batch. These take the mutex, open a connection
 * of their own and drop both before returning, so operations run one after another, whichever
 * thread calls. MzSqlRecordCodec supplies the column lists, and its positions tie the statements,
 * the bound values and the rows read back together. The tables are made first and then brought up
 * to the current column lists.
 */
#include "MzSqlOperate.h"

#include <QDir>
#include <QMutexLocker>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include <memory>

#include "MzLogger.h"
#include "MzSqlConnection.h"
#include "MzSqlRecordCodec.h"

namespace {

using Codec = MzSqlRecordCodec;

void logResult(const char *name, bool ok)
{
    logPrint(LOG_ALL, "[MzSqlOperate] %s isok %d", name, ok ? 1 : 0);
}

// Ends a batch: a failed batch and a failed commit both leave nothing stored and report false.
bool finishTransaction(QSqlDatabase &db, QSqlQuery &query, bool ok, const char *name)
{
    // An unfinished statement can make SQLite refuse to end the transaction, so the query is reset
    // before the commit or rollback. A refused commit falls through to the rollback below, which
    // is why success is returned from one place only.
    query.finish();
    if (ok) {
        if (db.commit())
            return true;
        logPrint(LOG_DEBUG, "MzSqlOperate %s commit fail", name);
    }
    if (db.rollback())
        logPrint(LOG_DEBUG, "MzSqlOperate %s rollback success", name);
    else
        logPrint(LOG_DEBUG, "MzSqlOperate %s rollback fail", name);
    return false;
}

// The exact folder match: LIKE on the escaped prefix, then a case-sensitive comparison, since
// SQLite's LIKE ignores ASCII case. Three values are bound for it, see prefixValues().
QString prefixCondition(const char *column)
{
    // The column name is put in twice and three values stay open. For the prefix /data/Cam/ the
    // LIKE part also accepts /data/cam/a.mp4, and the substr comparison then drops it because the
    // case differs. The comparison is by characters, not by path parts: /data/Cam without its
    // final slash would also take in /data/Cam2/a.mp4.
    return QStringLiteral("%1 LIKE ? ESCAPE '\\' AND substr(%1, 1, length(?))=?").arg(QLatin1String(column));
}

// The order follows the three question marks of prefixCondition: the escaped pattern with its
// closing wildcard, then the plain prefix for length() and again for the comparison. Only the
// first is escaped, since the other two are compared as ordinary text.
QVariantList prefixValues(const QString &prefix)
{
    return {Codec::text(Codec::escapeLike(prefix) + QLatin1Char('%')), Codec::text(prefix), Codec::text(prefix)};
}

// LIKE already ignores ASCII case, exactly the folding lower() does, so the search matches
// "lower(inPath) LIKE lower(:searchText)" without converting every path first.
const char *const kSearchCondition = "inPath LIKE :searchText ESCAPE '\\'";

// For the search text cam the pattern is %cam%, which finds it anywhere in the path. Empty text
// would give %%, which matches every path that is not NULL; both callers leave the condition out
// instead.
QString containsPattern(const QString &text)
{
    return QLatin1Char('%') + Codec::escapeLike(text) + QLatin1Char('%');
}

// Table and column names cannot be bound as parameters, so they are written into the statement in
// double quotes, with a quote inside the name doubled: a"b becomes "a""b". The QString copy is
// needed because replace changes the string it is called on.
QString quotedIdentifier(const QString &name)
{
    return QLatin1Char('"') + QString(name).replace(QLatin1Char('"'), QStringLiteral("\"\"")) + QLatin1Char('"');
}

// For the column type and default in ALTER TABLE, which takes no bound parameters either. A single
// quote inside the value is doubled, so it's becomes 'it''s'.
QString quotedLiteral(const QString &value)
{
    return QLatin1Char('\'') + QString(value).replace(QLatin1Char('\''), QStringLiteral("''")) + QLatin1Char('\'');
}

// Every column of the table, in table order, one positional parameter each.
QString insertStatement(const char *table, const QVector<MzSqlColumn> &columns)
{
    return QStringLiteral("INSERT INTO %1 (%2) VALUES (%3);")
        .arg(QLatin1String(table), Codec::columnNames(columns), Codec::placeholders(columns.size()));
}

// Binds the i-th key of a batch of deletes.
std::function<void(QSqlQuery &, int)> bindKeys(const QStringList &keys)
{
    // The function keeps a reference to the list, not a copy, so the list must live until the
    // batch has run. Callers pass their own argument and run the batch before they return.
    return [&keys](QSqlQuery &q, int i) { q.addBindValue(Codec::text(keys.at(i))); };
}

// Just 0 and 1 narrow a query; a caller passes another value, such as -1, to leave the condition
// out. Statement and binder must make the same test, or a placeholder is left without its value.
// The automatic-record queries follow another rule, see autoVideoWhere.
bool isFilterValue(int value)
{
    return value == 0 || value == 1;
}

// Appends every row of a result to a list of records, resolving the column names once.
template <typename Record, typename Read>
std::function<void(const QSqlQuery &)> appendRows(QList<Record> &list, const QVector<MzSqlColumn> &columns, Read read)
{
    // A std::function may be copied, and the copies must share one set of resolved positions, so
    // these sit behind a shared pointer. They are filled at the first row, when the result's
    // columns are known; an empty result never resolves them. The list and the column table are
    // held by reference and must outlive the run.
    auto index = std::make_shared<QVector<int>>();
    return [&list, &columns, read, index](const QSqlQuery &q) {
        if (index->isEmpty())
            *index = Codec::resolve(q, columns);
        list.append(read(q, *index));
    };
}

std::function<void(const QSqlQuery &)> appendVideoRecords(QList<MzVideoCompressRecordInfo> &list)
{
    return appendRows(list, Codec::videoRecordColumns(), &Codec::readVideoRecord);
}

std::function<void(const QSqlQuery &)> appendPhotoRows(QList<MzPhotoFileInfo> &list)
{
    return appendRows(list, Codec::photoColumns(), &Codec::readPhoto);
}

// Photo columns that insert and update write; taskid, serverip, serverport and connection are
// live values that are never stored.
const QVector<int> &photoInsertColumns()
{
    // Positions in Codec::photoColumns(), not names. Left out are 8, 24, 25 and 28, the four live
    // values. A column added or moved in the codec's list shifts these numbers, so this list,
    // photoUpdateColumns, the thumbnail update and the status position in MzPhotoTableSelectCmd
    // have to change with it.
    static const QVector<int> columns = {0,  1,  2,  3,  4,  5,  6,  7,  9,  10, 11, 12, 13, 14,
                                         15, 16, 17, 18, 19, 20, 21, 22, 23, 26, 27, 29, 30};
    return columns;
}

const QVector<int> &photoUpdateColumns()
{
    // The insert list without 0, 4, 6 and 7. Position 0 is file_guid, the key the update searches
    // by, and the other three are written by MzPhotoTableUpdateThumbCmd alone, so an ordinary
    // update keeps what that command stored.
    static const QVector<int> columns = {1,  2,  3,  5,  9,  10, 11, 12, 13, 14, 15, 16,
                                         17, 18, 19, 20, 21, 22, 23, 26, 27, 29, 30};
    return columns;
}

// Gives one "name=?" for each position, joined by commas. The caller must bind the values in the
// same order and the guid after them: for {4, 6, 7} there are three assignments, and the guid is
// the fourth value.
QString photoSetList(const QVector<int> &columns)
{
    QStringList parts;
    for (int c : columns)
        parts << QStringLiteral("%1=?").arg(QLatin1String(Codec::photoColumns().at(c).name));
    return parts.join(QLatin1Char(','));
}

// Outcome selectors of the automatic photo rows: -1 all, 0 not succeeded, otherwise succeeded.
QString photoOutcome(int st)
{
    // The text starts with AND, so it can only follow a WHERE clause that already has a condition.
    // It carries the status as a literal and adds nothing to bind. A photo has succeeded at status
    // 2, while the video statistics count status 1.
    if (st == -1)
        return QString();
    return st == 0 ? QStringLiteral(" AND status!=2") : QStringLiteral(" AND status=2");
}

// With a folder the clause holds three placeholders, without one it holds none. prefixValuesIfAny
// makes the same test on the same prefix, so the two must be called with equal arguments for the
// values to fit the statement.
QString photoFolderWhere(const QString &dirPrefix)
{
    return dirPrefix.isEmpty()
               ? QStringLiteral(" WHERE module=1")
               : QStringLiteral(" WHERE ") + prefixCondition("full_path") + QStringLiteral(" AND module=1");
}

QVariantList prefixValuesIfAny(const QString &dirPrefix)
{
    return dirPrefix.isEmpty() ? QVariantList() : prefixValues(dirPrefix);
}

} // namespace

// Each operation makes a connection of its own, so the number of connections made is the number of
// operations. Table creation, the column checks and connections that failed to open are counted
// too; a photo batch without rows is not, as it returns before connecting.
quint64 MzSqlOperate::operationCount()
{
    return MzSqlConnection::connectionCount();
}

MzSqlOperate *MzSqlOperate::instance()
{
    // C++ initialises a local static once even when several threads arrive together, so the tables
    // are made by one of them while the others wait. The object is not deleted, so the pointer
    // stays valid until the process ends.
    static MzSqlOperate *store = new MzSqlOperate();
    return store;
}

MzSqlOperate::MzSqlOperate(QObject *parent) : QObject(parent)
{
    // The order matters. In a new file these calls make the tables with every current column and
    // upgradeTables finds nothing to do. In an older file CREATE TABLE IF NOT EXISTS leaves the
    // existing tables untouched, and upgradeTables then adds the columns they lack.
    createVideoFileInfoTable();
    createVideoCompressRecordTable();
    createAutoOrgizationInfoTable();
    QString reason;
    // The reason is not kept, since a constructor returns nothing; checkDatabase runs the same
    // upgrade again and hands its reason to the caller.
    upgradeTables(reason);
}

MzSqlOperate::~MzSqlOperate() = default;

void MzSqlOperate::setBusyTimeout(int milliseconds)
{
    // The operations read the timeout under this mutex when they open their connection, so a new
    // value counts from the next operation on and leaves a running one alone.
    QMutexLocker lock(&m_mutex);
    m_busyTimeoutMs = milliseconds;
}

namespace {

// Turns a driver error into a message for the user: a plain cause, then the driver's own text in
// brackets. As an example of the masking below, the extended code 264 is 8 + 256, so its low byte
// is 8 and it is reported as read-only. An error without a native code converts to 0 and gets the
// general text.
QString databaseFailureText(const QSqlError &error)
{
    QString what;
    // SQLite's primary result codes; an extended code keeps its primary one in the low byte.
    switch (error.nativeErrorCode().toInt() & 0xff) {
    case 11: // SQLITE_CORRUPT
    case 26: // SQLITE_NOTADB
        what = QStringLiteral("文件已损坏或不是数据库文件");
        break;
    case 8: // SQLITE_READONLY
        what = QStringLiteral("文件或所在文件夹只读，无法写入");
        break;
    case 14: // SQLITE_CANTOPEN
        what = QStringLiteral("无法打开或创建该文件，所在文件夹可能不可写");
        break;
    case 5: // SQLITE_BUSY
    case 6: // SQLITE_LOCKED
        what = QStringLiteral("文件正被其他程序占用");
        break;
    case 13: // SQLITE_FULL
        what = QStringLiteral("磁盘空间已满");
        break;
    default:
        what = QStringLiteral("无法读写该文件");
        break;
    }
    // simplified() folds line breaks and runs of spaces, so the message stays on one line.
    return QStringLiteral("%1（%2）").arg(what, error.text().simplified());
}

} // namespace

QString MzSqlOperate::databasePath()
{
    // Resolved against the working directory at the time of the call. It names the file the
    // connections open as long as the working directory does not change in between, because they
    // open the same relative name.
    return QDir::current().absoluteFilePath(MzSqlConnection::databaseFileName());
}

// Answers whether the store can be used: the file opens, its schema can be read, it accepts a
// write and its tables have all current columns. On false, reason holds a text for the user.
bool MzSqlOperate::checkDatabase(QString &reason)
{
    {
        // This block must end before upgradeTables is called, since that function locks the same
        // mutex and opens its own connections. Leaving the block closes this connection and frees
        // the mutex.
        QMutexLocker lock(&m_mutex);
        MzSqlConnection connection(m_busyTimeoutMs);
        if (!connection.isOpen()) {
            // Opening failed, so no query has run yet and the error is held by the database
            // handle. Further down it is taken from the query.
            reason = databaseFailureText(connection.database().lastError());
            return false;
        }
        QSqlQuery query(connection.database());
        // Reading the schema finds a damaged file; a table made in a transaction that is rolled back
        // finds a file or folder that cannot be written, and leaves the file as it was.
        if (!query.exec(QStringLiteral("SELECT count(*) FROM sqlite_master")) ||
            !query.exec(QStringLiteral("BEGIN IMMEDIATE"))) {
            reason = databaseFailureText(query.lastError());
            return false;
        }
        // BEGIN IMMEDIATE has already taken the write lock, so a file in use by another writer is
        // found there, and this statement is left to show whether a change can be made.
        const bool ok = query.exec(QStringLiteral("CREATE TABLE MzWriteCheck (x)"));
        // Kept before the ROLLBACK, because running another statement on the same query replaces
        // its last error.
        const QSqlError writeError = query.lastError();
        query.exec(QStringLiteral("ROLLBACK"));
        if (!ok) {
            reason = databaseFailureText(writeError);
            return false;
        }
    }
    // Records written to a table that lacks a column would fail or read wrong, one by one and
    // unseen: a store that cannot be brought up to date is refused like one that cannot be opened.
    return upgradeTables(reason);
}

// Works in four steps: list the missing columns, try all additions in a transaction that is
// undone, add them for real, then list again. Each step takes and frees the mutex by itself, since
// insertFieldToTable in the third one locks it too. True means that every table that exists has
// all its columns.
bool MzSqlOperate::upgradeTables(QString &reason)
{
    struct Missing
    {
        QString table;
        MzSqlColumn column;
    };
    // Each table is paired with the codec's column list, which is the layout to reach. A new
    // column in one of those lists is therefore found and added here without a further change, as
    // long as SQLite can add it to an existing table.
    const QList<QPair<QString, const QVector<MzSqlColumn> *>> tables = {
        {QStringLiteral("VideoFileInfoTable"), &Codec::videoFileColumns()},
        {QStringLiteral("VideoCompressRecordTable"), &Codec::videoRecordColumns()},
        {QStringLiteral("AutoOrgizationInfoTable"), &Codec::autoOrgizationColumns()},
        {QStringLiteral("MzPhotoFileInfo"), &Codec::photoColumns()},
    };
    // Called before and after the upgrade. It returns false only when a schema query fails;
    // missing columns are no failure and are collected in the list. An older file can thus be told
    // from one that could not be read.
    const auto missingColumns = [&](QList<Missing> &missing, QString &error) {
        QMutexLocker lock(&m_mutex);
        MzSqlConnection connection(m_busyTimeoutMs);
        QSqlQuery query(connection.database());
        for (const auto &table : tables) {
            query.prepare(QStringLiteral("SELECT name FROM pragma_table_info(?);"));
            query.addBindValue(table.first);
            if (!query.exec()) {
                error = query.lastError().text();
                return false;
            }
            QSet<QString> present;
            while (query.next())
                present.insert(query.value(0).toString());
            // A table not made yet (the photo table comes with the photo engine) gets the whole layout then.
            if (present.isEmpty())
                continue;
            for (const MzSqlColumn &column : *table.second) {
                if (!present.contains(QLatin1String(column.name)))
                    missing.append({table.first, column});
            }
        }
        return true;
    };
    QList<Missing> missing;
    QString error;
    if (!missingColumns(missing, error)) {
        reason = databaseFailureText(QSqlError(error, QString(), QSqlError::StatementError));
        return false;
    }
    if (missing.isEmpty())
        return true;
    // Built in the same order as missing, so names.at(i) below is the label of missing.at(i).
    QStringList names;
    for (const Missing &m : qAsConst(missing))
        names.append(m.table + QLatin1Char('.') + QLatin1String(m.column.name));
    logPrint(LOG_WARN, "[MzSqlOperate] upgradeTables older layout, missing %s",
             names.join(QStringLiteral(", ")).toUtf8().constData());

    // Tried first in a transaction that is rolled back, so that a column that cannot be added leaves
    // every table as it was.
    {
        QMutexLocker lock(&m_mutex);
        MzSqlConnection connection(m_busyTimeoutMs);
        QSqlQuery query(connection.database());
        bool ok = query.exec(QStringLiteral("BEGIN IMMEDIATE"));
        for (int i = 0; ok && i < missing.size(); ++i) {
            const Missing &m = missing.at(i);
            // SQLite cannot add a primary key column to an existing table, so such a column ends
            // the trial without running a statement.
            ok = !QString::fromLatin1(m.column.type).contains(QLatin1String("PRIMARY KEY")) &&
                 query.exec(QStringLiteral("ALTER TABLE %1 ADD COLUMN %2 %3 DEFAULT %4;")
                                .arg(quotedIdentifier(m.table), quotedIdentifier(QLatin1String(m.column.name)),
                                     quotedLiteral(Codec::columnType(m.column)),
                                     quotedLiteral(Codec::columnDefault(m.column))));
            if (!ok)
                error = QStringLiteral("%1: %2").arg(names.at(i), query.lastError().text().simplified());
        }
        // Runs after a successful trial as well. The trial only proves that all additions work
        // together; the lasting change is made by the loop further down.
        query.exec(QStringLiteral("ROLLBACK"));
        if (!ok) {
            reason = QStringLiteral("数据库为旧版本，无法补上缺少的列（%1）").arg(error);
            logPrint(LOG_ERROR, "[MzSqlOperate] upgradeTables failed, %s", error.toUtf8().constData());
            return false;
        }
    }
    // insertFieldToTable returns nothing and logs its own failures, so the outcome is read from
    // the schema afterwards. It also looks for the column before adding it, so one that has
    // appeared since the first listing is passed over.
    for (const Missing &m : qAsConst(missing))
        insertFieldToTable(m.table, QLatin1String(m.column.name), Codec::columnType(m.column),
                           Codec::columnDefault(m.column));
    QList<Missing> left;
    // Both parts are needed: an empty list proves the upgrade only when the schema could be read.
    if (missingColumns(left, error) && left.isEmpty())
        return true;
    reason = QStringLiteral("数据库为旧版本，无法补上缺少的列（%1）").arg(names.join(QStringLiteral(", ")));
    logPrint(LOG_ERROR, "[MzSqlOperate] upgradeTables failed, %s", reason.toUtf8().constData());
    return false;
}

// Runs the statements in the given order on one connection. The table has to come ahead of its
// indexes, as an index can only be made on an existing table.
void MzSqlOperate::createTable(const QStringList &statements)
{
    QMutexLocker lock(&m_mutex);
    MzSqlConnection connection(m_busyTimeoutMs);
    QSqlQuery query(connection.database());
    for (const QString &sql : statements)
        query.exec(sql);
}

void MzSqlOperate::createVideoFileInfoTable()
{
    createTable({QStringLiteral("CREATE TABLE IF NOT EXISTS VideoFileInfoTable (%1)")
                     .arg(Codec::columnDefinitions(Codec::videoFileColumns()))});
}

void MzSqlOperate::createVideoCompressRecordTable()
{
    // Lookup indexes for the pages ordered by start time, the path search and the daily
    // statistics (the last two read only the index), and for the watched folders' look-up of a
    // result path; they change no column and no result.
    createTable({QStringLiteral("CREATE TABLE IF NOT EXISTS VideoCompressRecordTable (%1)")
                     .arg(Codec::columnDefinitions(Codec::videoRecordColumns())),
                 QStringLiteral("CREATE INDEX IF NOT EXISTS VideoCompressRecordTable_byStartTime ON "
                                "VideoCompressRecordTable (isAutoCompress, start_time)"),
                 QStringLiteral("CREATE INDEX IF NOT EXISTS VideoCompressRecordTable_byInPath ON "
                                "VideoCompressRecordTable (isAutoCompress, inPath)"),
                 QStringLiteral("CREATE INDEX IF NOT EXISTS VideoCompressRecordTable_byOutPath ON "
                                "VideoCompressRecordTable (isAutoCompress, outPath)"),
                 QStringLiteral("CREATE INDEX IF NOT EXISTS VideoCompressRecordTable_byEndTime ON "
                                "VideoCompressRecordTable (isAutoCompress, status, end_time, inFileSize, "
                                "compressRatio)")});
}

void MzSqlOperate::createAutoOrgizationInfoTable()
{
    createTable({QStringLiteral("CREATE TABLE IF NOT EXISTS AutoOrgizationInfoTable (%1)")
                     .arg(Codec::columnDefinitions(Codec::autoOrgizationColumns()))});
}

// The path of every single statement: lock, connect, prepare, bind, run, then pass each row to the
// reader. The result tells whether the statement ran, so a SELECT without a match returns true and
// the reader is not called. Both bind and row may be empty. The reader runs with the mutex held
// and must not call the store again.
bool MzSqlOperate::execute(const QString &sql, const Binder &bind, const RowReader &row)
{
    // The order of these three locals is a rule for all operations. They are destroyed in reverse:
    // first the query, then the connection, which may only be removed once no query uses it, and
    // last the lock, which must cover the connection's whole life.
    QMutexLocker lock(&m_mutex);
    MzSqlConnection connection(m_busyTimeoutMs);
    QSqlQuery query(connection.database());
    // Rows are read once from first to last, so Qt need not keep those already passed. It must be
    // set before the statement runs.
    query.setForwardOnly(true);
    query.prepare(sql);
    if (bind)
        bind(query);
    const bool ok = query.exec();
    if (ok && row) {
        while (query.next())
            row(query);
    }
    return ok;
}

bool MzSqlOperate::execute(const QString &sql, const QVariantList &values, const RowReader &row)
{
    // Binds the values by position, so their order must be that of the question marks in the SQL.
    // The list is held by reference, which is enough because the other overload has finished with
    // the binder when it returns.
    return execute(
        sql,
        [&values](QSqlQuery &q) {
            for (const QVariant &v : values)
                q.addBindValue(v);
        },
        row);
}

// Adds the log line to execute. For an UPDATE or DELETE, true means that the statement ran, not
// that a row was changed: an unknown id also gives true.
bool MzSqlOperate::runStatement(const char *name, const QString &sql, const QVariantList &values, const RowReader &row)
{
    const bool ok = execute(sql, values, row);
    logResult(name, ok);
    return ok;
}

bool MzSqlOperate::runBatch(const char *name, const QString &sql, int count,
                            const std::function<void(QSqlQuery &, int)> &bind)
{
    // The same text is prepared again for each item and then bound with that item's values. An
    // item whose statement cannot be prepared stops the batch, and runSteps undoes the items
    // before it.
    return runSteps(name, count, [&sql, &bind](QSqlQuery &q, int i) {
        if (!q.prepare(sql))
            return false;
        bind(q, i);
        return true;
    });
}

// Runs count steps in one transaction and stores all of them or none. The first step that cannot
// be prepared or run ends the loop, and finishTransaction rolls back. With a count of 0 an empty
// transaction is committed and the result is true.
bool MzSqlOperate::runSteps(const char *name, int count, const std::function<bool(QSqlQuery &, int)> &prepare)
{
    bool ok = false;
    {
        // The block ends the query, the connection and the lock before the result is logged, so
        // the mutex is not held for the log call.
        QMutexLocker lock(&m_mutex);
        MzSqlConnection connection(m_busyTimeoutMs);
        QSqlDatabase &db = connection.database();
        QSqlQuery query(db);
        if (!db.transaction())
            return false;
        ok = true;
        for (int i = 0; i < count && ok; ++i)
            ok = prepare(query, i) && query.exec();
        ok = finishTransaction(db, query, ok, name);
    }
    logResult(name, ok);
    return ok;
}

bool MzSqlOperate::runTransaction(const char *name, const QList<QPair<QString, QVariantList>> &statements)
{
    // Unlike runBatch, each step has its own SQL. The steps run in list order within the
    // transaction, so a later statement sees what an earlier one changed, and callers can rely on
    // that order.
    return runSteps(name, statements.size(), [&statements](QSqlQuery &q, int i) {
        if (!q.prepare(statements.at(i).first))
            return false;
        for (const QVariant &v : statements.at(i).second)
            q.addBindValue(v);
        return true;
    });
}

bool MzSqlOperate::addVideoFileInfoItem(const MzVideoFileInfo &info)
{
    const bool ok = execute(insertStatement("VideoFileInfoTable", Codec::videoFileColumns()),
                            [&info](QSqlQuery &q) { Codec::bindVideoFile(q, info); });
    logResult("addVideoFileInfoItem", ok);
    return ok;
}

bool MzSqlOperate::batchAddVideoFileInfoItems(const QList<MzVideoFileInfo> &infos)
{
    return runBatch("batchAddVideoFileInfoItems", insertStatement("VideoFileInfoTable", Codec::videoFileColumns()),
                    infos.size(), [&infos](QSqlQuery &q, int i) { Codec::bindVideoFile(q, infos.at(i)); });
}

bool MzSqlOperate::batchDeleteVideoFileInfoItems(const QStringList &fileIds)
{
    return runBatch("batchDeleteVideoFileInfoItems", QStringLiteral("DELETE FROM  VideoFileInfoTable  WHERE fileId=?;"),
                    fileIds.size(), bindKeys(fileIds));
}

// When no row has this id the reader is not called: info stays as the caller passed it and the
// result is still true. A caller who must know whether the file exists has to look at info.
bool MzSqlOperate::getVideoFileInfoDetail(MzVideoFileInfo &info, const QString &fileId)
{
    QVector<int> index;
    return runStatement("getVideoFileInfoDetail", QStringLiteral("SELECT * FROM VideoFileInfoTable WHERE fileId=?;"),
                        {Codec::text(fileId)}, [&](const QSqlQuery &q) {
                            if (index.isEmpty())
                                index = Codec::resolve(q, Codec::videoFileColumns());
                            Codec::readVideoFile(q, index, info);
                        });
}

// The float goes through a text of six digits, which removes the noise of widening it to double:
// 29.97f is 29.969999..., becomes "29.97" and is stored as 29.97. Larger values lose digits the
// same way, so 12345.678 is stored as 12345.7.
bool MzSqlOperate::updateFFmpegVideoInfo(const QString &fileId, const MzVideoStreamInfo &stream)
{
    // Frame rate and duration are stored to six significant digits.
    auto sixDigits = [](float v) { return QString::number(static_cast<double>(v), 'g', 6).toDouble(); };
    return runStatement("updateFFmpegVideoInfo",
                        QStringLiteral("UPDATE VideoFileInfoTable SET frameWidth=?,frameHeight=?,videoBitRate=?,fps=?,"
                                       "videoCodec=?,audioCodec=?,videoDur=?,pix_fmt=?,transloadNum=? WHERE fileId=?;"),
                        {stream.frameWidth, stream.frameHeight, stream.videoBitRate, sixDigits(stream.fps),
                         Codec::text(stream.videoCodec), Codec::text(stream.audioCodec), sixDigits(stream.videoDur),
                         Codec::text(stream.pix_fmt), stream.transloadNum, Codec::text(fileId)});
}

bool MzSqlOperate::deleteVideoFileInfoItem(const QString &fileId)
{
    return runStatement("deleteVideoFileInfoItem", QStringLiteral("DELETE FROM VideoFileInfoTable WHERE fileId=?;"),
                        {Codec::text(fileId)});
}

bool MzSqlOperate::getVideoFileInfoItems(QList<MzVideoFileInfo> &infos)
{
    return runStatement("getVideoFileInfoItems", QStringLiteral("SELECT * FROM  VideoFileInfoTable;"), {},
                        appendRows(infos, Codec::videoFileColumns(), [](const QSqlQuery &q, const QVector<int> &idx) {
                            MzVideoFileInfo info;
                            Codec::readVideoFile(q, idx, info);
                            return info;
                        }));
}

bool MzSqlOperate::batchAddVideoCompressRecordItems(const QList<MzVideoCompressRecordInfo> &records)
{
    return runBatch("batchAddVideoCompressRecordItems",
                    insertStatement("VideoCompressRecordTable", Codec::videoRecordColumns()), records.size(),
                    [&records](QSqlQuery &q, int i) { Codec::bindVideoRecord(q, records.at(i)); });
}

bool MzSqlOperate::deleteVideoCompressRecordItem(const QString &selfId)
{
    return runStatement("deleteVideoCompressRecordItem",
                        QStringLiteral("DELETE FROM VideoCompressRecordTable WHERE selfId=?;"), {Codec::text(selfId)});
}

bool MzSqlOperate::batchDeleteVideoCompressRecordItems(const QStringList &selfIds)
{
    // An automatic record takes its file rows with it: the folder scan makes new ones at every
    // hand-over, and nothing else refers to them.
    const QString fileRows = QStringLiteral(
        "DELETE FROM VideoFileInfoTable WHERE fileId IN (SELECT inFileId FROM VideoCompressRecordTable WHERE selfId=? "
        "AND isAutoCompress=1 UNION SELECT outFileId FROM VideoCompressRecordTable WHERE selfId=? AND "
        "isAutoCompress=1);");
    const QString record = QStringLiteral("DELETE FROM  VideoCompressRecordTable  WHERE selfId=?;");
    // Two statements for each id, the file rows first, because their subselect finds the file ids
    // through the record that the second one deletes. For a record that is not automatic the
    // subselect is empty and only the record goes. Two ids make four statements, all in one
    // transaction.
    QList<QPair<QString, QVariantList>> statements;
    for (const QString &selfId : selfIds) {
        statements.append({fileRows, {Codec::text(selfId), Codec::text(selfId)}});
        statements.append({record, {Codec::text(selfId)}});
    }
    return runTransaction("batchDeleteVideoCompressRecordItems", statements);
}

bool MzSqlOperate::getVideoCompressRecordItems(QList<MzVideoCompressRecordInfo> &records, int isAuto, int status)
{
    // Conditions and values grow side by side, so each question mark meets its own value. With
    // isAuto 1 and status -1 the clause is WHERE isAutoCompress=? with the single value 1; with
    // neither filter the WHERE is left out and all records are returned.
    QStringList conditions;
    QVariantList values;
    if (isFilterValue(status)) {
        conditions << QStringLiteral("status=?");
        values << status;
    }
    if (isFilterValue(isAuto)) {
        conditions << QStringLiteral("isAutoCompress=?");
        values << isAuto;
    }
    QString sql = QStringLiteral("SELECT * FROM  VideoCompressRecordTable");
    if (!conditions.isEmpty())
        sql += QStringLiteral(" WHERE ") + conditions.join(QStringLiteral(" AND "));
    sql += QStringLiteral(" ORDER BY start_time DESC;");
    return runStatement("getVideoCompressRecordItems", sql, values, appendVideoRecords(records));
}

bool MzSqlOperate::countOfVideoCompressRecordItems(int &count, const QString &searchText, int isAuto)
{
    QString sql = QStringLiteral("SELECT COUNT(1) as cnt FROM VideoCompressRecordTable");
    // The two flags are worked out once and used for the statement and for its binder, so a
    // placeholder and its value appear together or not at all. Each piece of SQL brings its own
    // leading space.
    const bool byAuto = isFilterValue(isAuto);
    const bool bySearch = !searchText.isEmpty();
    if (byAuto || bySearch)
        sql += QStringLiteral(" WHERE");
    if (byAuto)
        sql += QStringLiteral(" isAutoCompress = :isAuto");
    if (bySearch)
        sql += (byAuto ? QStringLiteral(" AND ") : QStringLiteral(" ")) + QLatin1String(kSearchCondition);
    // The reader writes to a local copy, and count is set only after success, so a failed query
    // leaves the caller's number as it was.
    int found = count;
    const bool ok = execute(
        sql,
        [&](QSqlQuery &q) {
            if (byAuto)
                q.bindValue(QStringLiteral(":isAuto"), isAuto);
            if (bySearch)
                q.bindValue(QStringLiteral(":searchText"), containsPattern(searchText));
        },
        [&found](const QSqlQuery &q) { found = Codec::readInt(q.value(QStringLiteral("cnt"))); });
    if (ok)
        count = found;
    logResult("countOfVideoCompressRecordItems", ok);
    return ok;
}

bool MzSqlOperate::getVideoCompressRecordDetail(MzVideoCompressRecordInfo &record, const QString &selfId)
{
    // Read into a list so that an unknown id leaves record unchanged, with a result of true.
    // Should several rows share the id, the last one read is taken.
    QList<MzVideoCompressRecordInfo> rows;
    const bool ok = runStatement("getVideoCompressRecordDetail",
                                 QStringLiteral("SELECT * FROM VideoCompressRecordTable WHERE selfId=?;"),
                                 {Codec::text(selfId)}, appendVideoRecords(rows));
    if (!rows.isEmpty())
        record = rows.last();
    return ok;
}

// End time, ratio and reason are overwritten along with the status, whatever the new status is. A
// caller who wants to keep one of them has to pass the stored value again.
bool MzSqlOperate::changeVideoCompressRecordStatus(const QString &selfId, int status, const QString &endTime,
                                                   float compressRatio, const QString &failReason)
{
    return runStatement("changeVideoCompressRecordStatus",
                        QStringLiteral("UPDATE VideoCompressRecordTable SET status=?,end_time=?,compressRatio=?,"
                                       "taskFailReason=? WHERE selfId=?;"),
                        {status, Codec::text(endTime), compressRatio, Codec::text(failReason), Codec::text(selfId)});
}

bool MzSqlOperate::addVideoCompressRecordItem(const MzVideoCompressRecordInfo &record)
{
    const bool ok = execute(insertStatement("VideoCompressRecordTable", Codec::videoRecordColumns()),
                            [&record](QSqlQuery &q) { Codec::bindVideoRecord(q, record); });
    logResult("addVideoCompressRecordItem", ok);
    return ok;
}

// Returns one page of records, newest start time first, and appends it to the list. The filters
// match those of countOfVideoCompressRecordItems, apart from the status and the excluded ids,
// which only narrow the page.
bool MzSqlOperate::queryVideoCompressRecordItems(QList<MzVideoCompressRecordInfo> &records, const QString &searchText,
                                                 const QStringList &excludedIds, int isAuto, int status, int startPos,
                                                 int pageSize)
{
    QStringList conditions;
    if (isFilterValue(isAuto))
        conditions << QStringLiteral("isAutoCompress = :isAuto");
    if (isFilterValue(status))
        conditions << QStringLiteral("status = :suc");
    if (!searchText.isEmpty())
        conditions << QLatin1String(kSearchCondition);
    // One placeholder is made for each id, because a list cannot be bound as one value: two ids
    // give NOT IN (:id_0, :id_1). The binder below counts through the same list to fill them.
    if (!excludedIds.isEmpty()) {
        QStringList marks;
        for (int i = 0; i < excludedIds.size(); ++i)
            marks << QStringLiteral(":id_%1").arg(i);
        conditions << QStringLiteral("selfId NOT IN (") + marks.join(QStringLiteral(", ")) + QLatin1Char(')');
    }
    QString sql = QStringLiteral("SELECT * FROM  VideoCompressRecordTable");
    if (!conditions.isEmpty())
        sql += QStringLiteral(" WHERE ") + conditions.join(QStringLiteral(" AND "));
    // startPos is a number of rows to skip, not a page number: a page size of 20 with startPos 40
    // returns the 41st to the 60th match. Excluded ids are taken out before the rows are skipped,
    // so they do not count towards startPos.
    sql += QStringLiteral(" ORDER BY start_time DESC LIMIT :pageSize OFFSET :startPos;");
    const bool ok = execute(
        sql,
        [&](QSqlQuery &q) {
            if (isFilterValue(isAuto))
                q.bindValue(QStringLiteral(":isAuto"), isAuto);
            if (isFilterValue(status))
                q.bindValue(QStringLiteral(":suc"), status);
            if (!searchText.isEmpty())
                q.bindValue(QStringLiteral(":searchText"), containsPattern(searchText));
            for (int i = 0; i < excludedIds.size(); ++i)
                q.bindValue(QStringLiteral(":id_%1").arg(i), Codec::text(excludedIds.at(i)));
            q.bindValue(QStringLiteral(":pageSize"), pageSize);
            q.bindValue(QStringLiteral(":startPos"), startPos);
        },
        appendVideoRecords(records));
    logResult("queryVideoCompressRecordItems", ok);
    return ok;
}

bool MzSqlOperate::changeVideoCompressRecordStartTime(const QString &selfId, const QString &startTime)
{
    return runStatement("changeVideoCompressRecordStartTime",
                        QStringLiteral("UPDATE VideoCompressRecordTable SET start_time=? WHERE selfId=?;"),
                        {Codec::text(startTime), Codec::text(selfId)});
}

bool MzSqlOperate::changeVideoCompressRecordSplitTime(const QString &selfId, const QString &splitTime)
{
    return runStatement("changeVideoCompressRecordSplitTime",
                        QStringLiteral("UPDATE VideoCompressRecordTable SET split_time=? WHERE selfId=?;"),
                        {Codec::text(splitTime), Codec::text(selfId)});
}

bool MzSqlOperate::changeVideoCompressRecordOutputFile(const QString &selfId, const QString &outPath)
{
    return runStatement("changeVideoCompressRecordOutputFile",
                        QStringLiteral("UPDATE VideoCompressRecordTable SET outPath=? WHERE selfId=?;"),
                        {Codec::text(outPath), Codec::text(selfId)});
}

bool MzSqlOperate::chnageVideoCompressRecordCompressParams(const QString &selfId, MzVideoCompressParamInfo params)
{
    return runStatement("chnageVideoCompressRecordCompressParams",
                        QStringLiteral("UPDATE VideoCompressRecordTable SET iFrameInterval=?,outFrameRate=?,"
                                       "bitRateControlType=?,QP_min=?,QP_max=?,outBitRate=?,videotype=?,audiotype=?,"
                                       "disableBFrame=? WHERE selfId=?;"),
                        {params.iFrameInterval, params.outFrameRate, Codec::text(params.bitRateControlType),
                         params.QP_min, params.QP_max, params.outBitRate, params.videotype, params.audiotype,
                         params.disableBFrame, Codec::text(selfId)});
}

bool MzSqlOperate::changeVideoCompressRecordOutputSettings(const QString &selfId, const QString &outPath,
                                                           const QString &outputFormat, int compressMode, int videotype,
                                                           bool autoReplace)
{
    // The status=0 condition makes this change apply only while the record still has that status,
    // tested and written in one statement. For a record that has moved on nothing is changed, and
    // the result is still true.
    return runStatement("changeVideoCompressRecordOutputSettings",
                        QStringLiteral("UPDATE VideoCompressRecordTable SET outPath=?,output_format=?,compressMode=?,"
                                       "videotype=?,auto_replace=? WHERE selfId=? AND status=0;"),
                        {Codec::text(outPath), Codec::text(outputFormat), compressMode, videotype,
                         Codec::flag(autoReplace), Codec::text(selfId)});
}

bool MzSqlOperate::changeVideoCompressRecordAutoReplace(const QString &selfId, bool autoReplace)
{
    return runStatement("changeVideoCompressRecordAutoReplace",
                        QStringLiteral("UPDATE VideoCompressRecordTable SET auto_replace=? WHERE selfId=?;"),
                        {Codec::flag(autoReplace), Codec::text(selfId)});
}

bool MzSqlOperate::changeVideoCompressRecordSplitTimeDur(const QString &selfId, float seconds)
{
    return runStatement("changeVideoCompressRecordSplitTimeDur",
                        QStringLiteral("UPDATE VideoCompressRecordTable SET split_time_dur=? WHERE selfId=?;"),
                        {seconds, Codec::text(selfId)});
}

bool MzSqlOperate::changeVideoCompressRecordConvertTimeDur(const QString &selfId, float seconds)
{
    return runStatement("changeVideoCompressRecordConvertTimeDur",
                        QStringLiteral("UPDATE VideoCompressRecordTable SET convert_time_dur=? WHERE selfId=?;"),
                        {seconds, Codec::text(selfId)});
}

bool MzSqlOperate::changeVideoCompressRecordFirstUploadTime(const QString &selfId, const QString &uploadTime)
{
    return runStatement("changeVideoCompressRecordFirstUploadTime",
                        QStringLiteral("UPDATE VideoCompressRecordTable SET first_upload_time=? WHERE selfId=?;"),
                        {Codec::text(uploadTime), Codec::text(selfId)});
}

namespace {

// "WHERE [folder AND] isAutoCompress=1 [AND status=?]" and its values.
QString autoVideoWhere(const QString &dirPrefix, int status, QVariantList &values)
{
    // Only -1 leaves the status out; any other number becomes a condition, unlike with
    // isFilterValue. The folder's three values come before the status, as their placeholders do.
    // The clause has no closing semicolon, so that it can also stand inside a subselect.
    QString where = QStringLiteral(" WHERE ");
    if (!dirPrefix.isEmpty()) {
        where += prefixCondition("inPath") + QStringLiteral(" AND ");
        values << prefixValues(dirPrefix);
    }
    where += QStringLiteral("isAutoCompress=1");
    if (status != -1) {
        where += QStringLiteral(" AND status=?");
        values << status;
    }
    return where;
}

// Rows started at or before (or at or after) a time. A NULL reason counts as empty, so rows are
// selected alike whether a reason was ever written.
QString byTimeWhere(const QString &time, int status, bool before, int isAuto, const QString &excludedReason,
                    QVariantList &values)
{
    // Both directions include the given time itself, so a row started exactly then is selected
    // either way. Times are compared as text, so the argument must have the format of the stored
    // start_time.
    QString where = before ? QStringLiteral(" WHERE start_time <= ?") : QStringLiteral(" WHERE start_time >= ?");
    values << Codec::text(time);
    if (status != -1) {
        where += QStringLiteral(" AND status=?");
        values << status;
    }
    where += QStringLiteral(" AND isAutoCompress=? AND IFNULL(taskFailReason, '')!=?;");
    // Comparing NULL with != gives NULL, which would drop the row, hence the IFNULL. isAuto is
    // bound in every case and has no value for both kinds. The clause ends with the semicolon, so
    // callers cannot append to it.
    values << isAuto << Codec::text(excludedReason);
    return where;
}

} // namespace

bool MzSqlOperate::deleteAutoCompressVideoRecords(const QString &dirPrefix, int status)
{
    QVariantList values;
    const QString where = autoVideoWhere(dirPrefix, status, values);
    // The records' file rows go with them, as with batchDeleteVideoCompressRecordItems.
    const QString fileRows = QStringLiteral("DELETE FROM VideoFileInfoTable WHERE fileId IN (SELECT inFileId FROM "
                                            "VideoCompressRecordTable%1 UNION SELECT outFileId FROM "
                                            "VideoCompressRecordTable%1);")
                                 .arg(where);
    // The clause stands twice in the first statement, once for the source and once for the result
    // files, so its values are passed twice: a folder and a status make four values, eight for
    // that statement and four for the second. The file rows must go first, as their ids are looked
    // up in the records.
    return runTransaction(
        "deleteAutoCompressVideoRecords",
        {{fileRows, values + values},
         {QStringLiteral("DELETE FROM  VideoCompressRecordTable") + where + QLatin1Char(';'), values}});
}

// Returns whether a record was found, not whether the query ran, so a failed query also gives
// false. The list may already hold rows, hence the comparison with its earlier size. UNION drops
// repeated rows, so a record whose source and result are both this path is added once.
bool MzSqlOperate::isExistAutoCompressVideoRecords(const QString &path, QList<MzVideoCompressRecordInfo> &records)
{
    const int before = records.size();
    const bool ok = execute(
        // Two index searches; the OR form of the same condition would read every automatic record.
        QStringLiteral("SELECT * FROM  VideoCompressRecordTable WHERE isAutoCompress=? AND inPath=? UNION "
                       "SELECT * FROM  VideoCompressRecordTable WHERE isAutoCompress=? AND outPath=?;"),
        {1, Codec::text(path), 1, Codec::text(path)}, appendVideoRecords(records));
    const bool found = records.size() > before;
    logPrint(LOG_ALL, "[MzSqlOperate] isExistAutoCompressVideoRecords isok %d, isfind %d", ok ? 1 : 0, found ? 1 : 0);
    return found;
}

bool MzSqlOperate::queryAutoCompressVideoRecords(const QString &dirPrefix, int status,
                                                 QList<MzVideoCompressRecordInfo> &records)
{
    QVariantList values;
    const QString where = autoVideoWhere(dirPrefix, status, values);
    return runStatement("queryAutoCompressVideoRecords",
                        QStringLiteral("SELECT * FROM  VideoCompressRecordTable") + where + QLatin1Char(';'), values,
                        appendVideoRecords(records));
}

bool MzSqlOperate::queryVideoRecordsByTime(QStringList &selfIds, const QString &time, int status, bool before,
                                           int isAuto, const QString &excludedReason)
{
    QVariantList values;
    // batchDeleteVideoRecordsByTime builds its clause with the same function, so equal arguments
    // select the same rows there. The ids can be listed here ahead of the deletion.
    const QString where = byTimeWhere(time, status, before, isAuto, excludedReason, values);
    return runStatement("queryVideoRecordsByTime",
                        QStringLiteral("SELECT selfId FROM VideoCompressRecordTable") + where, values,
                        [&selfIds](const QSqlQuery &q) { selfIds.append(Codec::readText(q.value(0))); });
}

bool MzSqlOperate::batchDeleteVideoRecordsByTime(const QString &time, int status, bool before, int isAuto,
                                                 const QString &excludedReason)
{
    QVariantList values;
    const QString where = byTimeWhere(time, status, before, isAuto, excludedReason, values);
    return runStatement("batchDeleteVideoRecordsByTime", QStringLiteral("DELETE FROM VideoCompressRecordTable") + where,
                        values);
}

bool MzSqlOperate::queryAutoCompressVideoInfilePaths(const QString &dirPrefix, QSet<QString> &paths)
{
    QVariantList values;
    // The status -1 takes in the source paths of all automatic records, whatever their outcome.
    // The paths are added to the set without clearing it, and one that occurs in several records
    // is kept once.
    const QString where = autoVideoWhere(dirPrefix, -1, values);
    return runStatement("queryAutoCompressVideoInfilePaths",
                        QStringLiteral("SELECT inPath FROM  VideoCompressRecordTable") + where + QLatin1Char(';'),
                        values, [&paths](const QSqlQuery &q) { paths.insert(Codec::readText(q.value(0))); });
}

bool MzSqlOperate::queryAutoCompressVideoOutfilePaths(const QString &dirPrefix, QSet<QString> &paths)
{
    QVariantList values;
    // autoVideoWhere filters by the source folder, but here the folder is that of the result, so
    // the clause is built by hand. isAutoCompress=1 is a literal, which leaves the folder's three
    // values as the only ones to bind.
    QString where = QStringLiteral(" WHERE isAutoCompress=1");
    if (!dirPrefix.isEmpty()) {
        where += QStringLiteral(" AND ") + prefixCondition("outPath");
        values << prefixValues(dirPrefix);
    }
    return runStatement("queryAutoCompressVideoOutfilePaths",
                        QStringLiteral("SELECT outPath FROM  VideoCompressRecordTable") + where + QLatin1Char(';'),
                        values, [&paths](const QSqlQuery &q) { paths.insert(Codec::readText(q.value(0))); });
}

// Sums up the succeeded automatic records by the day they ended. The saving is the source size
// less the size divided by the ratio: a file of 100 with ratio 4 shrinks to 25 and adds 75.
bool MzSqlOperate::statisticsAutoCompressVideoInfoByDay(QMap<QString, MzAutoCompressDayStatistics> &days)
{
    return runStatement(
        "statisticsAutoCompressVideoInfoByDay",
        QStringLiteral("SELECT strftime('%Y-%m-%d', datetime(end_time)) as day, SUM(inFileSize) as videoSucTotalSize, "
                       "(SUM(inFileSize) - SUM(inFileSize/compressRatio)) as videoSaveSpace, COUNT(1) as videoSucNum "
                       "FROM VideoCompressRecordTable WHERE isAutoCompress = 1 and status = 1 GROUP BY day;"),
        {}, [&days](const QSqlQuery &q) {
            MzAutoCompressDayStatistics day;
            day.day = Codec::readText(q.value(QStringLiteral("day")));
            day.videoSucTotalSize = Codec::readFloat(q.value(QStringLiteral("videoSucTotalSize")));
            day.videoSaveSpace = Codec::readFloat(q.value(QStringLiteral("videoSaveSpace")));
            day.videoSucNum = Codec::readInt(q.value(QStringLiteral("videoSucNum")));
            // insert replaces the whole entry of a day, and this one has only its video fields
            // filled. The image statistics do the same with theirs, so the two need separate maps
            // that the caller merges.
            days.insert(day.day, day);
        });
}

bool MzSqlOperate::batchAddAutoOrgizationItems(const QList<MzAutoOrgizationInfo> &items)
{
    return runBatch("batchAddAutoOrgizationItems",
                    insertStatement("AutoOrgizationInfoTable", Codec::autoOrgizationColumns()), items.size(),
                    [&items](QSqlQuery &q, int i) { Codec::bindAutoOrgization(q, items.at(i)); });
}

bool MzSqlOperate::batchDelAutoOrgizationItems(const QStringList &selfIds)
{
    return runBatch("batchDelAutoOrgizationItems",
                    QStringLiteral("DELETE FROM  AutoOrgizationInfoTable  WHERE selfId=?;"), selfIds.size(),
                    bindKeys(selfIds));
}

bool MzSqlOperate::changeAutoOrgizationItemStatus(const QString &selfId, int status)
{
    return runStatement("changeAutoOrgizationItemStatus",
                        QStringLiteral("UPDATE AutoOrgizationInfoTable SET status=? WHERE selfId=?;"),
                        {status, Codec::text(selfId)});
}

bool MzSqlOperate::changeAutoOrgizationItemDirInfo(const QString &selfId, int imgTotalNum, int videoTotalNum,
                                                   float imgTotalSize, float videoTotalSize)
{
    return runStatement("changeAutoOrgizationItemDirInfo",
                        QStringLiteral("UPDATE AutoOrgizationInfoTable SET imgTotalNum=?,videoTotalNum=?,"
                                       "imgTotalSize=?,videoTotalSize=? WHERE selfId=?;"),
                        {imgTotalNum, videoTotalNum, imgTotalSize, videoTotalSize, Codec::text(selfId)});
}

bool MzSqlOperate::changeAutoOrgizationItemCompressParamInfo(const QString &selfId,
                                                             MzAutoOrganziationCmpParamInfo paramInfo)
{
    return runStatement("changeAutoOrgizationItemCompressParamInfo",
                        QStringLiteral("UPDATE AutoOrgizationInfoTable SET fileType=?,compressMode=?,videoEncodeType=?,"
                                       "videoMp4Format=?,imgJPGFormat=?,isCover=?,outputPath=? WHERE selfId=?;"),
                        {paramInfo.fileType, paramInfo.compressMode, paramInfo.videoEncodeType,
                         Codec::flag(paramInfo.videoMp4Format), Codec::flag(paramInfo.imgJPGFormat),
                         Codec::flag(paramInfo.isCover), Codec::text(paramInfo.outputPath), Codec::text(selfId)});
}

// Updates just the columns named by the map's keys, in one transaction. Invalid and null values
// are dropped first, so a column cannot be set to NULL this way, and when nothing is left the
// result is false without opening the database.
bool MzSqlOperate::changeAutoOrgizationItemInfo(const QString &selfId, const QMap<QString, QVariant> &values)
{
    static const char *const name = "changeAutoOrgizationItemInfo";
    QMap<QString, QVariant> set;
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        if (it.value().isValid() && !it.value().isNull())
            set.insert(it.key(), it.value());
    }
    if (set.isEmpty())
        return false;
    // Keys become column names in the statement, so only the table's own columns are taken; any
    // other key fails the operation as an unknown column would.
    bool known = true;
    QStringList assignments;
    for (auto it = set.cbegin(); it != set.cend(); ++it) {
        known = known && Codec::hasColumn(Codec::autoOrgizationColumns(), it.key());
        // Each key serves as column name and placeholder, so status gives status=:status. The
        // values are bound by name below, which makes their order unimportant.
        assignments << QStringLiteral("%1=:%1").arg(it.key());
    }
    bool ok = false;
    {
        QMutexLocker lock(&m_mutex);
        MzSqlConnection connection(m_busyTimeoutMs);
        QSqlDatabase &db = connection.database();
        QSqlQuery query(db);
        if (!db.transaction())
            return false;
        // An unknown key stops here before the statement is prepared; finishTransaction then rolls
        // back and the whole update fails, known columns included.
        ok = known && query.prepare(QStringLiteral("UPDATE AutoOrgizationInfoTable SET %1 WHERE selfId=:selfId;")
                                        .arg(assignments.join(QStringLiteral(", "))));
        if (ok) {
            for (auto it = set.cbegin(); it != set.cend(); ++it)
                query.bindValue(QLatin1Char(':') + it.key(), it.value());
            // Bound after the map's values on purpose of order: should the map hold a selfId key,
            // both places share this placeholder and the argument replaces the map's value, so the
            // row keeps its id.
            query.bindValue(QStringLiteral(":selfId"), Codec::text(selfId));
            ok = query.exec();
        }
        ok = finishTransaction(db, query, ok, name);
    }
    logResult(name, ok);
    return ok;
}

bool MzSqlOperate::delAutoOrgizationItemsByStatus(int status)
{
    return runStatement("delAutoOrgizationItemsByStatus",
                        QStringLiteral("DELETE FROM AutoOrgizationInfoTable WHERE status=?;"), {status});
}

bool MzSqlOperate::getAutoOrgizationItems(QList<MzAutoOrgizationInfo> &items, int status)
{
    // Here -2 stands for all items. -1 is an ordinary status in this query and returns only the
    // items stored with it, unlike in the record and photo queries.
    const bool all = status == -2;
    return runStatement("getAutoOrgizationItems",
                        all ? QStringLiteral("SELECT * FROM  AutoOrgizationInfoTable;")
                            : QStringLiteral("SELECT * FROM  AutoOrgizationInfoTable WHERE status=?;"),
                        all ? QVariantList() : QVariantList{status},
                        appendRows(items, Codec::autoOrgizationColumns(), &Codec::readAutoOrgization));
}

// Adds one column unless the table already has it, so calling it again does no harm. Success and
// failure are only logged; upgradeTables reads the schema again to learn the outcome.
void MzSqlOperate::insertFieldToTable(const QString &tableName, const QString &fieldName, const QString &fieldType,
                                      const QString &defaultValue)
{
    QMutexLocker lock(&m_mutex);
    MzSqlConnection connection(m_busyTimeoutMs);
    QSqlQuery query(connection.database());
    query.prepare(QStringLiteral("SELECT COUNT(1) FROM pragma_table_info(?) WHERE name=?;"));
    query.addBindValue(Codec::text(tableName));
    query.addBindValue(Codec::text(fieldName));
    const QByteArray field = fieldName.toUtf8();
    if (!query.exec()) {
        logPrint(LOG_ERROR, "[WtSqlOperate] insertFieldToTable check fail, %s, %s", field.constData(),
                 query.lastError().text().toUtf8().constData());
        return;
    }
    const int found = query.next() ? Codec::readInt(query.value(0)) : 0;
    // Ends the schema query before the same query object goes on to change that table.
    query.finish();
    if (found >= 1) {
        logPrint(LOG_DEBUG, "[WtSqlOperate] insertFieldToTable check success, exist %s", field.constData());
        return;
    }
    // Existing rows read the default in the new column. It is written as quoted text whatever the
    // type, and SQLite converts it by the column's type, so '0' in an INTEGER column reads as the
    // number 0.
    const QString alter = QStringLiteral("ALTER TABLE %1 ADD COLUMN %2 %3 DEFAULT %4;")
                              .arg(quotedIdentifier(tableName), quotedIdentifier(fieldName), quotedLiteral(fieldType),
                                   quotedLiteral(defaultValue));
    if (query.exec(alter))
        logPrint(LOG_DEBUG, "[WtSqlOperate] insertFieldToTable alter field success, %s", field.constData());
    else
        logPrint(LOG_ERROR, "[WtSqlOperate] insertFieldToTable alter field fail, %s", field.constData());
}

bool MzSqlOperate::MzPhotoTableCreateCmd(const QString &tableName)
{
    // The table name is written into the SQL unquoted, here and in the other photo commands, so
    // callers must pass a plain identifier and use the same one throughout.
    const QString sql = QStringLiteral("CREATE TABLE IF NOT EXISTS\t%1 (%2 ); ")
                            .arg(tableName, Codec::columnDefinitions(Codec::photoColumns()));
    QMutexLocker lock(&m_mutex);
    MzSqlConnection connection(m_busyTimeoutMs);
    QSqlQuery query(connection.database());
    if (!query.exec(sql))
        return false;
    // The watched folders look photos up by source and by result path.
    const QPair<const char *, const char *> indexes[] = {{"byFullPath", "full_path"}, {"byOutpath", "outpath"}};
    // The index name is built from the table name, since index names are shared by the whole
    // database: MzPhotoFileInfo gives MzPhotoFileInfo_byFullPath. An index affects only the speed
    // of a look-up, so the result depends on the table alone.
    for (const auto &index : indexes) {
        QSqlQuery create(connection.database());
        create.exec(QStringLiteral("CREATE INDEX IF NOT EXISTS %1_%2 ON %1 (%3);")
                        .arg(tableName, QLatin1String(index.first), QLatin1String(index.second)));
    }
    return true;
}

bool MzSqlOperate::MzPhotoTableSelectCmd(const QString &tableName, QList<MzPhotoFileInfo> &rows, int module,
                                         const QSet<int> &statuses)
{
    // A negative module selects the rows of all modules. The statuses are tested while reading
    // instead of in the SQL, and an empty set lets every row through.
    const bool all = module < 0;
    const QString sql = all ? QStringLiteral("SELECT * FROM %1;").arg(tableName)
                            : QStringLiteral("SELECT * FROM %1 WHERE module=?;").arg(tableName);
    QVector<int> index;
    return execute(sql, all ? QVariantList() : QVariantList{module}, [&rows, &statuses, &index](const QSqlQuery &q) {
        // Resolved at the first row and then reused. Position 9 of the photo columns is the
        // status, tested before the record is built, so rows that are not wanted are never decoded
        // in full.
        if (index.isEmpty())
            index = Codec::resolve(q, Codec::photoColumns());
        if (statuses.isEmpty() || statuses.contains(Codec::readInt(Codec::value(q, index.at(9)))))
            rows.append(Codec::readPhoto(q, index));
    });
}

bool MzSqlOperate::MzPhotoTableSelectByGuidCmd(const QString &tableName, const QString &guid,
                                               QList<MzPhotoFileInfo> &rows)
{
    return execute(QStringLiteral("SELECT * FROM %1 WHERE file_guid=?;").arg(tableName), QVariantList{guid},
                   appendPhotoRows(rows));
}

// The photo tables' counterpart of runSteps, with its own log messages: one statement is run count
// times in a transaction, and everything is stored or nothing. bind must add the values in the
// order of the statement's question marks.
bool MzSqlOperate::runPhotoBatch(const char *name, const char *emptyWord, bool logPrepareFailure, const QString &sql,
                                 int count, const std::function<void(QSqlQuery &, int)> &bind)
{
    // Nothing to do counts as success and returns before the lock and the connection are taken.
    if (count == 0) {
        logPrint(LOG_DEBUG, "MzSqlOperate::%s no data need %s", name, emptyWord);
        return true;
    }
    QMutexLocker lock(&m_mutex);
    MzSqlConnection connection(m_busyTimeoutMs);
    QSqlDatabase &db = connection.database();
    if (!connection.isOpen()) {
        logPrint(LOG_DEBUG, "MzSqlOperate::%s open database failed", name);
        return false;
    }
    if (!db.transaction()) {
        logPrint(LOG_DEBUG, "MzSqlOperate::%s database transaction failed", name);
        return false;
    }
    const QByteArray statement = sql.toUtf8();
    bool ok = true;
    {
        // The query lives in its own block so that it is gone before the commit or rollback below,
        // doing what finish() does in finishTransaction.
        QSqlQuery query(db);
        for (int i = 0; i < count && ok; ++i) {
            if (!query.prepare(sql)) {
                if (logPrepareFailure)
                    logPrint(LOG_DEBUG, "MzSqlOperate::%s l_query.prepare failed l_cmd = %s", name,
                             statement.constData());
                else
                    logPrint(LOG_DEBUG, "MzSqlOperate::%s l_query.exec failed l_cmd = %s", name, statement.constData());
                ok = false;
                break;
            }
            bind(query, i);
            if (!query.exec()) {
                logPrint(LOG_DEBUG, "MzSqlOperate::%s l_query.exec failed l_cmd = %s", name, statement.constData());
                ok = false;
            }
        }
    }
    if (ok && !db.commit()) {
        // Nothing of the batch is stored after a failed commit, so it reports failure.
        logPrint(LOG_DEBUG, "MzSqlOperate::%s commit failed", name);
        ok = false;
    }
    // Reached with false after a failed statement and after a failed commit alike, so both are
    // rolled back at this one place.
    if (!ok) {
        if (!db.rollback())
            logPrint(LOG_DEBUG, "MzSqlOperate::%s rollback failed", name);
        return false;
    }
    logPrint(LOG_DEBUG, "MzSqlOperate::%s success contents=%d", name, count);
    return true;
}

bool MzSqlOperate::MzPhotoTableInsertCmd(const QString &tableName, const QList<MzPhotoFileInfo> &rows)
{
    const QVector<int> &columns = photoInsertColumns();
    const QString sql = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3); ")
                            .arg(tableName, Codec::columnNames(Codec::photoColumns(), columns),
                                 Codec::placeholders(columns.size(), QStringLiteral(",")));
    // Column names, placeholders and values all come from the same position list, which keeps them
    // in step. The lambda refers to the local variables, which is enough because the batch has
    // ended before this method returns.
    return runPhotoBatch("MzPhotoTableInsertCmd", "insert", true, sql, rows.size(), [&](QSqlQuery &q, int i) {
        for (int c : columns)
            q.addBindValue(Codec::photoValue(rows.at(i), c));
    });
}

bool MzSqlOperate::MzPhotoTableUpdateCmd(const QString &tableName, const QList<MzPhotoFileInfo> &rows)
{
    const QVector<int> &columns = photoUpdateColumns();
    const QString sql = QStringLiteral("UPDATE %1 SET %2 WHERE file_guid=?;").arg(tableName, photoSetList(columns));
    return runPhotoBatch("MzPhotoTableUpdateCmd", "update", true, sql, rows.size(), [&](QSqlQuery &q, int i) {
        for (int c : columns)
            q.addBindValue(Codec::photoValue(rows.at(i), c));
        // Position 0 is file_guid. It is bound last, as its question mark stands in the WHERE
        // clause after all assignments. A guid that is not in the table changes nothing and does
        // not fail the batch.
        q.addBindValue(Codec::photoValue(rows.at(i), 0));
    });
}

bool MzSqlOperate::MzPhotoTableUpdateThumbCmd(const QString &tableName, const QList<MzPhotoFileInfo> &rows)
{
    // The three positions photoUpdateColumns leaves out. Writing them apart lets thumbnail data be
    // stored without touching the other columns of the row.
    const QVector<int> columns = {4, 6, 7};
    const QString sql = QStringLiteral("UPDATE %1 SET %2 WHERE file_guid=?;").arg(tableName, photoSetList(columns));
    return runPhotoBatch("MzPhotoTableUpdateThumbCmd", "update", true, sql, rows.size(), [&](QSqlQuery &q, int i) {
        for (int c : columns)
            q.addBindValue(Codec::photoValue(rows.at(i), c));
        q.addBindValue(Codec::photoValue(rows.at(i), 0));
    });
}

bool MzSqlOperate::MzPhotoTableDeleteCmd(const QString &tableName, const QStringList &guids)
{
    const QString sql = QStringLiteral("DELETE FROM %1 WHERE file_guid=?;").arg(tableName);
    return runPhotoBatch("MzPhotoTableDeleteCmd", "delete", false, sql, guids.size(), bindKeys(guids));
}

// As with the video records, the result means found and not succeeded, and matching rows are
// appended to whatever the list already holds. A single OR condition returns a row once even if
// both of its paths match.
bool MzSqlOperate::isExistAutoCompressImgRecords(const QString &path, QList<MzPhotoFileInfo> &rows)
{
    const int before = rows.size();
    const bool ok =
        execute(QStringLiteral("SELECT * FROM  MzPhotoFileInfo WHERE (full_path=? OR outpath=?) and module=1;"),
                {Codec::text(path), Codec::text(path)}, appendPhotoRows(rows));
    const bool found = rows.size() > before;
    logPrint(LOG_ALL, "[MzSqlOperate] isExistAutoCompressImgRecords isok %d, isfind %d", ok ? 1 : 0, found ? 1 : 0);
    return found;
}

// The selector goes straight to photoOutcome, so any value but -1 and 0 deletes the succeeded
// rows. queryAutoCompressImgRecords reads values beyond 1 differently: 2 lists the waiting rows
// there, but removes the succeeded ones here.
bool MzSqlOperate::deleteAutoCompressImgRecords(const QString &dirPrefix, int st)
{
    return runStatement("deleteAutoCompressImgRecords",
                        QStringLiteral("DELETE FROM  MzPhotoFileInfo ") + photoFolderWhere(dirPrefix) +
                            photoOutcome(st) + QLatin1Char(';'),
                        prefixValuesIfAny(dirPrefix));
}

bool MzSqlOperate::queryAutoCompressImgRecords(const QString &dirPrefix, int st, QList<MzPhotoFileInfo> &rows)
{
    // Here any selector but -1, 0 and 1 means the rows still waiting or in compression.
    const QString outcome =
        (st == -1 || st == 0 || st == 1) ? photoOutcome(st) : QStringLiteral(" AND (status=0 OR status=1 OR status=4)");
    return runStatement("queryAutoCompressImgRecords",
                        QStringLiteral("SELECT * FROM  MzPhotoFileInfo ") + photoFolderWhere(dirPrefix) + outcome +
                            QLatin1Char(';'),
                        prefixValuesIfAny(dirPrefix), appendPhotoRows(rows));
}

bool MzSqlOperate::queryAutoCompressImgRecordIdsByTime(QStringList &guids, qint64 time, int st, bool before)
{
    // With before set and st 0 the text becomes "starttime <= ? AND module=1 AND status!=2;". The
    // time is compared as a number, so it must be in the unit of the stored starttime, and a row
    // with exactly this time is included in both directions.
    const QString sql = QStringLiteral("SELECT * FROM  MzPhotoFileInfo  WHERE starttime %1 ? AND module=1%2;")
                            .arg(before ? QStringLiteral("<=") : QStringLiteral(">="), photoOutcome(st));
    return runStatement("queryAutoCompressImgRecordIdsByTime", sql, {time}, [&guids](const QSqlQuery &q) {
        guids.append(Codec::readText(q.value(QStringLiteral("file_guid"))));
    });
}

bool MzSqlOperate::queryAutoCompressImgInfilePaths(const QString &dirPrefix, QSet<QString> &paths)
{
    return runStatement(
        "queryAutoCompressImgInfilePaths",
        QStringLiteral("SELECT full_path FROM  MzPhotoFileInfo ") + photoFolderWhere(dirPrefix) + QLatin1Char(';'),
        prefixValuesIfAny(dirPrefix), [&paths](const QSqlQuery &q) { paths.insert(Codec::readText(q.value(0))); });
}

bool MzSqlOperate::queryAutoCompressImgOutfilePaths(const QString &dirPrefix, QSet<QString> &paths)
{
    // The folder is matched against the result path, so photoFolderWhere, which tests full_path,
    // does not fit. The module is a literal, and the prefix values are again the only ones to
    // bind.
    QString where = QStringLiteral(" WHERE module=1");
    if (!dirPrefix.isEmpty())
        where += QStringLiteral(" AND ") + prefixCondition("outpath");
    return runStatement("queryAutoCompressImgOutfilePaths",
                        QStringLiteral("SELECT outpath FROM  MzPhotoFileInfo") + where + QLatin1Char(';'),
                        prefixValuesIfAny(dirPrefix),
                        [&paths](const QSqlQuery &q) { paths.insert(Codec::readText(q.value(0))); });
}

bool MzSqlOperate::statisticsAutoCompressImgInfoByDay(QMap<QString, MzAutoCompressDayStatistics> &days)
{
    // Local days, as the video statistics count them, so the two merge by the same day.
    return runStatement(
        "statisticsAutoCompressImgInfoByDay",
        QStringLiteral("SELECT strftime('%Y-%m-%d', endtime/1000000, 'unixepoch', 'localtime') as day, "
                       "SUM(file_size/1024.0/1024.0) as imgSucTotalSize, "
                       "(SUM(file_size/1024.0/1024.0) - SUM(outfilesize/1024.0/1024.0)) as imgSaveSpace, "
                       "COUNT(1) as imgSucNum FROM MzPhotoFileInfo WHERE module=1 AND status=2 GROUP BY day;"),
        {}, [&days](const QSqlQuery &q) {
            // endtime is divided by 1000000 to get the seconds that unixepoch expects. The divisor
            // 1024.0 keeps fractions: 1572864 bytes count as 1.5, where whole-number division
            // would give 1. Only the image fields are filled, and insert replaces the entry of
            // that day.
            MzAutoCompressDayStatistics day;
            day.day = Codec::readText(q.value(QStringLiteral("day")));
            day.imgSucTotalSize = Codec::readFloat(q.value(QStringLiteral("imgSucTotalSize")));
            day.imgSaveSpace = Codec::readFloat(q.value(QStringLiteral("imgSaveSpace")));
            day.imgSucNum = Codec::readInt(q.value(QStringLiteral("imgSucNum")));
            days.insert(day.day, day);
        });
}
