/*
 * Runs statements in order over a short-lived SQLite connection, skipping the rest after a
 * failure.
 */
#include "StoreChange.h"

#include <QSqlDatabase>
#include <QSqlQuery>

bool changeStore(const QString &database, const QStringList &statements)
{
    const QString name = QStringLiteral("storechange");
    bool ok = true;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(database);
        ok = db.open();
        for (const QString &statement : statements) {
            QSqlQuery query(db);
            ok = ok && query.exec(statement);
        }
        db.close();
    }
    // Has to follow the block: Qt wants no QSqlDatabase or QSqlQuery left on a connection being
    // removed.
    QSqlDatabase::removeDatabase(name);
    return ok;
}
