/*
 * Gives tests direct access to the record store: one helper reads the stored identifiers through
 * the shared store object, the other plants a trigger in the database file that aborts inserts.
 */
#include "StoreHelpers.h"

#include <QSqlDatabase>
#include <QSqlQuery>

#include "MzSqlOperate.h"

QStringList storedRecordIds()
{
    QList<MzVideoCompressRecordInfo> records;
    MzSqlOperate::instance()->getVideoCompressRecordItems(records, 0, -1);
    QStringList ids;
    for (const MzVideoCompressRecordInfo &record : records)
        ids << record.selfId;
    ids.sort();
    return ids;
}

bool refuseRecordInserts(const QString &databasePath)
{
    bool ok = false;
    {
        // The connection and its query must be destroyed before removeDatabase, which expects the
        // name to be unused; hence the inner scope.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("refuse"));
        db.setDatabaseName(databasePath);
        ok = db.open() && QSqlQuery(db).exec(QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON "
                                                            "VideoCompressRecordTable BEGIN SELECT RAISE(ABORT, "
                                                            "'disk full'); END;"));
    }
    QSqlDatabase::removeDatabase(QStringLiteral("refuse"));
    return ok;
}
