#include "SingleInstance.h"

#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>

#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {
const QByteArray kRequest = "activate\n";
const QByteArray kAnswer = "shown\n";
} // namespace

SingleInstance::SingleInstance(const QString &name, QObject *parent) : QObject(parent), m_name(name) {}

SingleInstance::~SingleInstance() = default;

bool SingleInstance::isPrivateDir(const QString &dir)
{
    const QByteArray path = QFile::encodeName(dir);
    // Made if missing; one that exists is only ever narrowed when it is ours.
    mkdir(path.constData(), 0700);
    struct stat info = {};
    if (lstat(path.constData(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != getuid())
        return false;
    if ((info.st_mode & 077) != 0 && chmod(path.constData(), 0700) != 0)
        return false;
    return true;
}

QString SingleInstance::runtimeDir()
{
    const QString xdg = QFile::decodeName(qgetenv("XDG_RUNTIME_DIR"));
    if (!xdg.isEmpty() && QDir(xdg).exists())
        return QDir::cleanPath(xdg);
    // Another local user can make the shared folder first: it is used only when it is ours alone.
    const QString shared = QDir::tempPath() + QStringLiteral("/korvane-%1").arg(getuid());
    if (isPrivateDir(shared))
        return shared;
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    QDir().mkpath(cache);
    const QString own = cache + QStringLiteral("/korvane");
    isPrivateDir(own);
    return own;
}

QString SingleInstance::lockPath() const
{
    return runtimeDir() + QLatin1Char('/') + m_name + QStringLiteral(".lock");
}

QString SingleInstance::socketPath() const
{
    return runtimeDir() + QLatin1Char('/') + m_name + QStringLiteral(".socket");
}

bool SingleInstance::acquire()
{
    if (m_server)
        return true;
    auto lock = std::make_unique<QLockFile>(lockPath());
    // Only a dead owner makes the lock stale, however long the running copy has held it.
    lock->setStaleLockTime(0);
    // A lock left by a copy that has died is taken over.
    if (!lock->tryLock(0))
        return false;
    m_lock = std::move(lock);
    // The lock is ours, so a socket file there is left from a copy that ended without cleaning up.
    QLocalServer::removeServer(socketPath());
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::onNewConnection);
    m_server->listen(socketPath());
    return true;
}

void SingleInstance::onNewConnection()
{
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            if (!socket->canReadLine())
                return;
            if (socket->readLine() == kRequest) {
                emit activationRequested();
                socket->write(kAnswer);
                socket->flush();
            }
            socket->disconnectFromServer();
        });
    }
}

bool SingleInstance::activateRunning(int timeoutMs)
{
    QLocalSocket socket;
    socket.connectToServer(socketPath());
    if (!socket.waitForConnected(timeoutMs))
        return false;
    socket.write(kRequest);
    if (!socket.waitForBytesWritten(timeoutMs))
        return false;
    while (!socket.canReadLine()) {
        if (!socket.waitForReadyRead(timeoutMs))
            return false;
    }
    return socket.readLine() == kAnswer;
}

} // namespace platform
