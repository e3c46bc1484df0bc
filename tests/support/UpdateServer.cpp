/*
 * Launches the update server as a child process, learns its address from the ready line it prints,
 * and then steers it over HTTP control requests. The manifest and packages are plain files written
 * straight into the served folder, so they need no request. start() has to come first: it creates
 * that folder and fills in the base address the control requests use.
 */
#include "UpdateServer.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrl>

#include <httplib.h>

#include "ToolProcess.h"

// Defined here, where QProcess and QTemporaryDir are complete types, as the unique_ptr members
// require.
UpdateServer::UpdateServer() = default;

UpdateServer::~UpdateServer()
{
    stop();
}

QString UpdateServer::programPath()
{
    // The environment variable wins over the path compiled in.
    const QByteArray fromEnvironment = qgetenv("KORVANE_UPDATESERVER");
    return fromEnvironment.isEmpty() ? QStringLiteral(KORVANE_UPDATESERVER_PROGRAM)
                                     : QString::fromLocal8Bit(fromEnvironment);
}

bool UpdateServer::start(const QString &prefix, const QStringList &switches, bool tls)
{
    stop();
    // The folder survives a restart, so files written earlier are still served.
    if (!m_root)
        m_root = std::make_unique<QTemporaryDir>();
    QStringList args{QStringLiteral("--root"), m_root->path(), QStringLiteral("--prefix"), prefix,
                     QStringLiteral("--stall-seconds"), QStringLiteral("60"), QStringLiteral("--exit-with-parent")};
    if (tls) {
        m_tlsDir = std::make_unique<QTemporaryDir>();
        const QString cert = m_tlsDir->filePath(QStringLiteral("cert.pem"));
        const QString key = m_tlsDir->filePath(QStringLiteral("key.pem"));
        QProcess openssl;
        openssl.start(QStringLiteral("openssl"),
                      {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("rsa:2048"),
                       QStringLiteral("-nodes"), QStringLiteral("-keyout"), key, QStringLiteral("-out"), cert,
                       QStringLiteral("-days"), QStringLiteral("1"), QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"),
                       QStringLiteral("-addext"), QStringLiteral("subjectAltName=IP:127.0.0.1")});
        // waitForFinished() is also false when openssl could not be started at all.
        if (!openssl.waitForFinished(30000) || openssl.exitCode() != 0) {
            m_error = QStringLiteral("openssl could not make a certificate: %1")
                          .arg(QString::fromLocal8Bit(openssl.readAllStandardError()));
            return false;
        }
        args << QStringLiteral("--tls-cert") << cert << QStringLiteral("--tls-key") << key;
    }
    // A switch "package=slow" becomes the two arguments --set package=slow.
    for (const QString &sw : switches)
        args << QStringLiteral("--set") << sw;
    QByteArray output;
    m_process = ToolProcess::start(programPath(), args, &output, &m_error);
    if (!m_process)
        return false;
    const QByteArray ready("korvane-updateserver ready ");
    if (!output.startsWith(ready)) {
        m_error = QStringLiteral("the update server did not come up: %1").arg(QString::fromUtf8(output));
        // The tool may still be running here, having printed something else or nothing in time.
        stop();
        return false;
    }
    m_baseUrl = QString::fromUtf8(output.mid(ready.size()).trimmed());
    return true;
}

void UpdateServer::stop()
{
    // Does nothing without a process, so start() and the destructor can call it at any time.
    ToolProcess::stop(m_process, 10000);
}

QString UpdateServer::root() const
{
    return m_root ? m_root->path() : QString();
}

bool UpdateServer::writeManifest(const QJsonObject &manifest) const
{
    QFile file(QDir(root()).filePath(QStringLiteral("config.json")));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    const QByteArray body = QJsonDocument(manifest).toJson();
    return file.write(body) == body.size();
}

QString UpdateServer::writePackage(const QString &name, qint64 size) const
{
    // The term i / 251 breaks the repeat that i * 31 alone has every 256 bytes: byte 0 is 0, byte
    // 256 is 1. The same size gives the same bytes, and so the same digest, under any name.
    QByteArray data(static_cast<int>(size), Qt::Uninitialized);
    for (qint64 i = 0; i < size; ++i)
        data[static_cast<int>(i)] = static_cast<char>((i * 31 + i / 251) & 0xff);
    QFile file(QDir(root()).filePath(name));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(data) != data.size())
        return QString();
    return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex());
}

namespace {

// The control requests go to the server itself, whose certificate (with tls) is the test's own.
std::unique_ptr<httplib::Client> controlClient(const QString &baseUrl)
{
    // Keeps scheme, host and port but drops the path prefix, because the control paths start at
    // the server's root.
    const QUrl url(baseUrl);
    auto client = std::make_unique<httplib::Client>(
        QStringLiteral("%1://%2:%3").arg(url.scheme(), url.host()).arg(url.port()).toStdString());
    client->enable_server_certificate_verification(false);
    client->set_connection_timeout(5, 0);
    return client;
}

} // namespace

bool UpdateServer::set(const QString &key, const QString &value)
{
    const auto client = controlClient(m_baseUrl);
    const httplib::Result result = client->Post("/_control/set", httplib::Params{{key.toStdString(), value.toStdString()}});
    // An empty result means no HTTP answer came, so it is tested before the status is read.
    if (!result || result->status != 200) {
        m_error = result ? QString::fromStdString(result->body) : QStringLiteral("no answer");
        return false;
    }
    return true;
}

int UpdateServer::requests(const QString &kind) const
{
    const httplib::Result result = controlClient(m_baseUrl)->Get("/_control/state");
    // -1 sets a failed query apart from a count of 0, which is also what a kind missing from the
    // answer gives.
    if (!result || result->status != 200)
        return -1;
    const QJsonObject state = QJsonDocument::fromJson(QByteArray::fromStdString(result->body)).object();
    return state.value(QLatin1String("requests")).toObject().value(kind).toInt();
}
