#pragma once

#include <QSqlDatabase>
#include <QString>

// One connection to "mydatabase.db" for the length of one store operation, made, opened, closed
// and removed on the calling thread. Qt binds a connection to the thread that made it, so no
// connection is ever shared between threads. The store's mutex must be held for its whole life.
class MzSqlConnection
{
public:
    explicit MzSqlConnection(int busyTimeoutMs);
    ~MzSqlConnection();

    MzSqlConnection(const MzSqlConnection &) = delete;
    MzSqlConnection &operator=(const MzSqlConnection &) = delete;

    bool isOpen() const { return m_opened; }
    QSqlDatabase &database() { return m_db; }

    static QString databaseFileName() { return QStringLiteral("mydatabase.db"); }
    // Connections made so far in this process: one per store operation.
    static quint64 connectionCount();

private:
    QString m_name;
    QSqlDatabase m_db;
    bool m_opened = false;
};
