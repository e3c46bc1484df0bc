#pragma once

#include <QSqlDatabase>
#include <QString>
#include <QVariant>
#include <QVector>

// A second connection to the working directory's "mydatabase.db", for looking at and preparing
// rows behind the store's back.
class SqlProbe
{
public:
    SqlProbe();
    ~SqlProbe();

    // Every row of a statement, each row as its list of values; fails the test on an error.
    QVector<QVariantList> rows(const QString &sql, const QVariantList &values = {});
    QVariant scalar(const QString &sql, const QVariantList &values = {});
    void exec(const QString &sql, const QVariantList &values = {});
    int count(const QString &table) { return scalar(QStringLiteral("SELECT COUNT(1) FROM ") + table).toInt(); }

    QSqlDatabase &database() { return m_db; }

private:
    QString m_name;
    QSqlDatabase m_db;
};
