#include "MzSqlConnection.h"

#include <QAtomicInteger>

namespace {

QAtomicInteger<quint64> g_connectionCounter;

} // namespace

MzSqlConnection::MzSqlConnection(int busyTimeoutMs)
    : m_name(QStringLiteral("MzSqlOperate_%1").arg(g_connectionCounter.fetchAndAddRelaxed(1)))
{
    m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
    // A relative name: the file of that name in the working directory at the time of opening.
    m_db.setDatabaseName(databaseFileName());
    m_db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(busyTimeoutMs));
    m_opened = m_db.open();
}

quint64 MzSqlConnection::connectionCount()
{
    return g_connectionCounter.loadRelaxed();
}

MzSqlConnection::~MzSqlConnection()
{
    m_db.close();
    // Every query on the connection is gone by now; drop the last handle before removing it.
    m_db = QSqlDatabase();
    QSqlDatabase::removeDatabase(m_name);
}
