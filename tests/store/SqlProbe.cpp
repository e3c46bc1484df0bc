/*
 * Opens a separately named SQLite connection for as long as the object lives and runs bound
 * statements on it; scalar, exec and count go through rows, so a failed statement is reported
 * there as a test failure and then gives an empty result.
 */
#include "SqlProbe.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

#include <gtest/gtest.h>

SqlProbe::SqlProbe() : m_name(QStringLiteral("probe_%1").arg(reinterpret_cast<quintptr>(this)))
{
    m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
    m_db.setDatabaseName(QStringLiteral("mydatabase.db"));
    EXPECT_TRUE(m_db.open());
}

SqlProbe::~SqlProbe()
{
    m_db.close();
    // The member still refers to the named connection, and Qt warns of a connection in use if it
    // is removed while such a handle exists.
    m_db = QSqlDatabase();
    QSqlDatabase::removeDatabase(m_name);
}

QVector<QVariantList> SqlProbe::rows(const QString &sql, const QVariantList &values)
{
    QVector<QVariantList> result;
    QSqlQuery q(m_db);
    EXPECT_TRUE(q.prepare(sql)) << sql.toStdString() << ": " << q.lastError().text().toStdString();
    for (const QVariant &v : values)
        q.addBindValue(v);
    EXPECT_TRUE(q.exec()) << sql.toStdString() << ": " << q.lastError().text().toStdString();
    while (q.next()) {
        QVariantList row;
        for (int i = 0; i < q.record().count(); ++i)
            row << q.value(i);
        result << row;
    }
    return result;
}

QVariant SqlProbe::scalar(const QString &sql, const QVariantList &values)
{
    const QVector<QVariantList> r = rows(sql, values);
    return r.isEmpty() || r.first().isEmpty() ? QVariant() : r.first().first();
}

void SqlProbe::exec(const QString &sql, const QVariantList &values)
{
    rows(sql, values);
}
