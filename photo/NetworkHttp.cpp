/*
 * Sends HTTP requests through one QNetworkAccessManager and follows each by its connection id in
 * m_replies. The Post and Get helpers prepare a request and give the reply to AddReply, which
 * names it after the id, connects the slots, attaches a watchdog and stores the entry. While a
 * bounded answer comes in, TakeAnswer moves it into the entry; OnFinish then reports failure or
 * calls the success hooks, while OnTimeout handles an expired watchdog. Qt runs slots inside
 * abort, so entries are erased before a reply is aborted wherever both happen together.
 */
#include "NetworkHttp.h"

#include <QHttpMultiPart>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QUrl>
#include <QUuid>

#include "MzDeviceReply.h"
#include "MzLogger.h"
#include "NetworkReplyTimeout.h"

namespace dq {

namespace {

// Marks a reply aborted for its length, so that OnFinish can tell this from other aborts.
const char *const kTooLargeProperty = "dqReplyTooLarge";

} // namespace

const QByteArray NetworkHttp::ReplyTooLarge = QByteArrayLiteral("too large");

NetworkHttp::NetworkHttp(QObject *parent) : QObject(parent), m_manager(new QNetworkAccessManager)
{
    QT_WARNING_PUSH
    QT_WARNING_DISABLE_DEPRECATED
    if (m_manager->networkAccessible() != QNetworkAccessManager::Accessible) {
        writeLog(QStringLiteral("QNetworkAccessManager networkAccessible=%1").arg(int(m_manager->networkAccessible())),
                 LOG_DEBUG);
        m_manager->setNetworkAccessible(QNetworkAccessManager::Accessible);
        m_manager->clearAccessCache();
        m_manager->clearConnectionCache();
    }
    QT_WARNING_POP
}

NetworkHttp::~NetworkHttp()
{
    // The replies go with the manager; they must not report back into a half-destroyed object.
    for (const PendingReply &pending : qAsConst(m_replies))
        if (pending.reply)
            disconnect(pending.reply, nullptr, this, nullptr);
    m_replies.clear();
    // The manager has no QObject parent, so it is deleted here, after its replies have been cut
    // off.
    delete m_manager;
}

void NetworkHttp::Retry(const QString &connection)
{
    if (!m_replies.contains(connection))
        return;
    // Copied first, because RemoveReply erases the entry. The new request goes to the url set
    // last, which may differ from the one first used.
    const QByteArray data = m_replies.value(connection).data;
    RemoveReply(connection);
    Request(data, connection);
}

void NetworkHttp::RemoveReply(const QString &connection)
{
    const auto it = m_replies.find(connection);
    if (it == m_replies.end())
        return;
    QNetworkReply *reply = it->reply;
    // abort runs OnFinish before it returns. With the entry already gone, OnFinish does not come
    // back here; it only calls deleteLater, which may be called twice.
    m_replies.erase(it);
    if (reply) {
        reply->abort();
        reply->deleteLater();
    }
}

void NetworkHttp::LimitReply(const QString &connection, qint64 maxBytes)
{
    const auto it = m_replies.find(connection);
    if (it == m_replies.end())
        return;
    it->maxBytes = maxBytes;
    CapReadBuffer(it->reply, maxBytes);
    // Bytes that arrived earlier may already break the new bound, and no further signal need come
    // to show it. The entry may be gone after this call, so the iterator is not used again.
    TakeAnswer(it->reply);
}

void NetworkHttp::TakeAnswer(QNetworkReply *reply)
{
    // What a finished reply still holds is read by OnFinish.
    if (!reply || !reply->isRunning())
        return;
    const auto it = m_replies.find(reply->objectName());
    if (it == m_replies.end() || it->reply != reply || it->maxBytes < 0 ||
        TakeWithinBound(reply, it->answer, it->maxBytes))
        return;
    // Must come before abort, which runs OnFinish at once.
    reply->setProperty(kTooLargeProperty, true);
    reply->abort();
}

void NetworkHttp::ApplySslConfig(QNetworkRequest &request)
{
    // The scheme is taken from m_url, not from the request.
    if (m_url.toLower().startsWith(QLatin1String("https")))
        request.setSslConfiguration(QSslConfiguration::defaultConfiguration());
}

void NetworkHttp::AcceptIdentity(QNetworkRequest &request)
{
    // Setting this header by hand also turns off Qt's own decompression, so the bounds count the
    // bytes as sent.
    request.setRawHeader("Accept-Encoding", "identity");
}

void NetworkHttp::CapReadBuffer(QNetworkReply *reply, qint64 maxBytes)
{
    // The extra byte lets an answer that is too long show itself: a bound of 1000 gives a buffer
    // of 1001. A bound of 10 MiB is held to the 1 MiB read-ahead, and 0 means no limit to Qt.
    if (reply)
        reply->setReadBufferSize(maxBytes >= 0 ? qMin(maxBytes + 1, ReadAheadBytes) : 0);
}

bool NetworkHttp::TakeWithinBound(QNetworkReply *reply, QByteArray &answer, qint64 maxBytes)
{
    // Without an announced length only the received bytes count: with a bound of 1000, 900 taken
    // and 150 waiting are refused, while exactly 1000 pass.
    const QVariant announced = reply->header(QNetworkRequest::ContentLengthHeader);
    if ((announced.isValid() && announced.toLongLong() > maxBytes) ||
        answer.size() + reply->bytesAvailable() > maxBytes)
        return false;
    // Taken, the buffer frees: Qt reads on, never further than the buffer ahead of this.
    answer += reply->readAll();
    return true;
}

QNetworkRequest NetworkHttp::Prepared(const QNetworkRequest &request)
{
    QNetworkRequest prepared(request);
    ApplySslConfig(prepared);
    AcceptIdentity(prepared);
    return prepared;
}

QString NetworkHttp::NewConnectionId()
{
    return QUuid::createUuid().toString();
}

void NetworkHttp::HandleReply(const QString &, QNetworkReply *) {}

void NetworkHttp::HandleData(const QString &, const QByteArray &) {}

void NetworkHttp::HandleJson(const QString &, const QJsonObject &) {}

QNetworkReply *NetworkHttp::PostMultiPart(const QString &connection, const QNetworkRequest &request,
                                          QHttpMultiPart *multiPart, const QByteArray &data)
{
    QNetworkReply *reply = m_manager->post(Prepared(request), multiPart);
    // The body, and the source files that are its children, go with the reply.
    multiPart->setParent(reply);
    AddReply(connection, reply, data);
    return reply;
}

QNetworkReply *NetworkHttp::PostDevice(const QString &connection, const QNetworkRequest &request, QIODevice *device,
                                       const QByteArray &data)
{
    // The device is not tied to the reply here, unlike a multipart body: the caller must keep it
    // open and alive until the reply has finished.
    QNetworkReply *reply = m_manager->post(Prepared(request), device);
    AddReply(connection, reply, data);
    return reply;
}

QNetworkReply *NetworkHttp::PostData(const QString &connection, const QNetworkRequest &request, const QByteArray &data)
{
    QNetworkReply *reply = m_manager->post(Prepared(request), data);
    AddReply(connection, reply, data);
    return reply;
}

QNetworkReply *NetworkHttp::Get(const QString &connection, const QNetworkRequest &request, const QByteArray &data)
{
    QNetworkReply *reply = m_manager->get(Prepared(request));
    AddReply(connection, reply, data);
    return reply;
}

QString NetworkHttp::GetStoredUrl(const QByteArray &data, const QString &connection)
{
    // AddReply names the reply after its id, which is how a newly made id gets back to the caller.
    return Get(connection, QNetworkRequest(QUrl(m_url)), data)->objectName();
}

void NetworkHttp::AddReply(const QString &connection, QNetworkReply *reply, const QByteArray &data)
{
    const QString id = connection.isEmpty() ? NewConnectionId() : connection;
    // The slots know a reply's entry only by this name, so it is set before anything is connected.
    reply->setObjectName(id);
    connect(reply, &QNetworkReply::finished, this, &NetworkHttp::OnFinish);
    connect(reply, &QNetworkReply::downloadProgress, this, &NetworkHttp::OnDownloadProgress);
    connect(reply, &QNetworkReply::uploadProgress, this, &NetworkHttp::OnUploadProgress);
    connect(reply, &QNetworkReply::errorOccurred, this, &NetworkHttp::OnErr);
    // A bounded answer is taken as it is announced and read: one longer than could be kept stops
    // as it comes, with no more than the read buffer beyond what was taken.
    connect(reply, &QNetworkReply::metaDataChanged, this, [this, reply] { TakeAnswer(reply); });
    connect(reply, &QNetworkReply::readyRead, this, [this, reply] { TakeAnswer(reply); });
    // The watchdog has to be a direct child of the reply: OnFinish searches for it there, and
    // OnTimeout compares its parent with the entry's reply.
    auto *watchdog = new NetworkReplyTimeout(reply, m_timeout);
    watchdog->LimitExchange(m_exchangeLimit, reply->operation() != QNetworkAccessManager::GetOperation,
                            InFlightBytesPerSecond);
    connect(watchdog, &NetworkReplyTimeout::TimeoutSignal, this, &NetworkHttp::OnTimeout);
    // A request sent again under an id still pending replaces it; the old reply is released.
    const auto old = m_replies.find(id);
    if (old != m_replies.end() && old->reply && old->reply != reply) {
        QNetworkReply *previous = old->reply;
        m_replies.erase(old);
        // Disconnected before the abort, so the replaced request ends without FailedSignal or
        // FinishSignal; listeners would take those for the new one under the same id.
        disconnect(previous, nullptr, this, nullptr);
        previous->abort();
        previous->deleteLater();
    }
    // The bound is copied into the entry, so a later SetMaxReplyBytes leaves this request alone.
    m_replies.insert(id, PendingReply{reply, id, data, m_maxReplyBytes, QByteArray()});
    CapReadBuffer(reply, m_maxReplyBytes);
    writeLog(QStringLiteral("AddReply %1 %2").arg(id, m_url), LOG_DEBUG);
}

QJsonObject NetworkHttp::ParseJson(const QByteArray &body)
{
    const QString text = QString::fromUtf8(body);
    if (text.isEmpty()) {
        writeLog(QStringLiteral("Receive data is empty."), LOG_DEBUG);
        return QJsonObject();
    }
    QJsonParseError error;
    // Parsing the re-encoded text means that malformed UTF-8 reaches the parser as replacement
    // characters. A valid array such as [1,2] ends as an empty object, just like a syntax error.
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || doc.isNull() || !doc.isObject())
        return QJsonObject();
    return doc.object();
}

void NetworkHttp::OnFinish()
{
    auto *reply = qobject_cast<QNetworkReply *>(sender());
    if (!reply)
        return;
    const QString id = reply->objectName();
    // Only this reply's own entry goes: the id may already carry a newer request.
    auto forget = [this, id, reply] {
        // An absent id yields an entry with a null reply, so the other branch also serves a reply
        // that RemoveReply is aborting.
        if (m_replies.value(id).reply == reply)
            RemoveReply(id);
        else
            reply->deleteLater();
    };
    const auto *watchdog = reply->findChild<NetworkReplyTimeout *>(QString(), Qt::FindDirectChildrenOnly);
    if (watchdog && watchdog->TimedOut()) {
        // The watchdog reports this end as a time-out, once; it is no failure of its own.
        forget();
        return;
    }
    // This is 0 when no HTTP answer came, so a refused connection fails with the data "0" and a
    // missing page with "404". Any status but 200 is a failure, 204 included.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Tested before the error, because the abort also sets one and the status may well be 200.
    if (reply->property(kTooLargeProperty).toBool()) {
        writeLog(QStringLiteral("Request Failed. [TooLarge]: %1 %2").arg(m_url).arg(status), LOG_DEBUG);
        emit FailedSignal(m_type, id, ReplyTooLarge);
    } else if (reply->error() != QNetworkReply::NoError || status != 200) {
        writeLog(QStringLiteral("Request Failed. [StatusCode]: %1 %2 %3 %4")
                     .arg(m_url)
                     .arg(status)
                     .arg(int(reply->error()))
                     .arg(reply->errorString()),
                 LOG_DEBUG);
        emit FailedSignal(m_type, id, QString::number(status).toLatin1());
    } else {
        // A bounded answer is partly in the entry and partly still in the reply; an unbounded one
        // is wholly in the reply. If the id has passed to a newer request, that entry's bytes are
        // left out.
        const QByteArray body =
            m_replies.value(id).reply == reply ? m_replies.value(id).answer + reply->readAll() : reply->readAll();
        const QJsonObject json = ParseJson(body);
        writeLog(QStringLiteral("OnFinish %1 %2")
                     .arg(id, json.isEmpty() ? QString() : QString::fromUtf8(MzDeviceReply::logText(body))),
                 LOG_DEBUG);
        // The body has been read by now, so an override of HandleReply finds headers and
        // attributes but no data. Success is reported by the hooks alone; only FinishSignal
        // follows from here.
        HandleReply(id, reply);
        HandleData(id, body);
        HandleJson(id, json);
    }
    // Comes before FinishSignal, so a listener sees this request as no longer pending and can
    // reuse the id.
    forget();
    emit FinishSignal(m_type, id);
}

void NetworkHttp::OnErr(QNetworkReply::NetworkError code)
{
    // Only logs: finished follows the error, and OnFinish reports the failure.
    writeLog(QStringLiteral("NetworkHttp::OnErr code=%1").arg(int(code)), LOG_DEBUG);
}

void NetworkHttp::OnDownloadProgress(qlonglong bytesSent, qlonglong bytesTotal)
{
    EmitProgress(bytesSent, bytesTotal);
}

void NetworkHttp::OnUploadProgress(qlonglong bytesSent, qlonglong bytesTotal)
{
    EmitProgress(bytesSent, bytesTotal);
}

void NetworkHttp::EmitProgress(qlonglong done, qlonglong total)
{
    // Upload and download share one signal, so a POST can report both in turn; Qt gives -1 as the
    // total when it is unknown.
    if (const auto *reply = qobject_cast<QNetworkReply *>(sender()))
        emit ProgressSignal(m_type, reply->objectName(), done, total);
}

void NetworkHttp::OnTimeout(QString connection, QString msg)
{
    writeLog(QStringLiteral("NetworkHttp::OnTimeout connection=%1 msg=%2").arg(connection, msg), LOG_DEBUG);
    // Only the timed-out reply's own entry, should the id already carry a newer request.
    const QObject *watchdog = sender();
    // The abort in RemoveReply leads to OnFinish, which stays silent for a timed-out reply. The
    // two signals below are therefore the only report of this end.
    if (!watchdog || m_replies.value(connection).reply == watchdog->parent())
        RemoveReply(connection);
    emit TimeoutSignal(m_type, connection, msg.toLatin1());
    emit FinishSignal(m_type, connection);
}

} // namespace dq
