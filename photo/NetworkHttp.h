#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QMap>
#include <QNetworkReply>
#include <QObject>
#include <QString>

class QHttpMultiPart;
class QIODevice;
class QNetworkAccessManager;
class QNetworkRequest;

namespace dq {

// One kind of request to the picture service. Any number of requests of the kind can be in flight,
// each known by its connection id; every outcome reaches listeners as a signal carrying the kind
// and the id. Lives, with its replies and their watchdogs, on the thread that created it.
class NetworkHttp : public QObject
{
    Q_OBJECT
public:
    // One request in flight; data is what the caller sent, kept for Retry.
    struct PendingReply
    {
        QNetworkReply *reply = nullptr;
        QString connection;
        QByteArray data;
        qint64 maxBytes = -1; // the longest answer taken; none below 0
        QByteArray answer;    // a bounded answer is taken as it comes
    };

    // The whole exchange of a JSON answer: a device answers in milliseconds.
    static constexpr int JsonExchangeMs = 6000;
    // How far Qt's network thread reads ahead of a bounded answer as it is taken.
    static constexpr qint64 ReadAheadBytes = 1024 * 1024;
    // The slowest pace assumed for a request body that Qt counts as sent while it is still in the
    // socket's buffers (a slow link, many uploads at once): the answer's deadline allows for it.
    static constexpr qint64 InFlightBytesPerSecond = 32 * 1024;
    // The data of FailedSignal for an answer refused for its length.
    static const QByteArray ReplyTooLarge;

    explicit NetworkHttp(QObject *parent = nullptr);
    ~NetworkHttp() override;

    // Sends the request of this kind to the url set last; returns the connection id (the given one,
    // or a new braced UUID when it is empty).
    virtual QString Request(const QByteArray &data, const QString &connection) = 0;
    virtual void Retry(const QString &connection);

    void SetUrl(const QString &url) { m_url = url; }
    void SetTimeout(int ms) { m_timeout = ms; }
    void SetToken(const QString &token) { m_token = token; }
    void SetType(int type) { m_type = type; }
    // Answers longer than this (announced or received) are refused; none below 0. Applies to the
    // requests sent from now on.
    void SetMaxReplyBytes(qint64 bytes) { m_maxReplyBytes = bytes; }
    // The whole exchange of each request sent from now on ends after this long (after the request
    // body has gone out); 0 leaves only the inactivity time-out.
    void SetExchangeLimit(int ms) { m_exchangeLimit = ms; }
    // The bound of one request in flight.
    void LimitReply(const QString &connection, qint64 maxBytes);
    int Type() const { return m_type; }
    int Timeout() const { return m_timeout; }
    QString Url() const { return m_url; }
    QString Token() const { return m_token; }
    bool IsPending(const QString &connection) const { return m_replies.contains(connection); }
    int PendingCount() const { return m_replies.size(); }

    // Forgets a request: the entry goes first, then the reply is aborted and released. An abort
    // reports the request as failed (FailedSignal, FinishSignal) before this returns.
    void RemoveReply(const QString &connection);
    // https only: the platform's TLS configuration, which verifies the certificate and host name.
    void ApplySslConfig(QNetworkRequest &request);
    // Asks the device for the body as it is: a compressed one could unpack to far more than its bound.
    static void AcceptIdentity(QNetworkRequest &request);
    // Qt's network thread reads no further ahead of the taking of an answer bounded by maxBytes
    // than its read buffer; none below 0.
    static void CapReadBuffer(QNetworkReply *reply, qint64 maxBytes);
    // Moves what the reply holds to answer; false, taking nothing, once the answer is (or is
    // announced) longer than maxBytes.
    static bool TakeWithinBound(QNetworkReply *reply, QByteArray &answer, qint64 maxBytes);

    static QString NewConnectionId();

signals:
    void TimeoutSignal(int type, QString connection, QByteArray data);
    void ReceiveSignal(int type, QString connection, QByteArray data);
    void FinishSignal(int type, QString connection);
    void SucessedSignal(int type, QString connection, QByteArray data);
    void FailedSignal(int type, QString connection, QByteArray data);
    void TokenChangedSignal(int type, QString connection, QString token);
    void ProgressSignal(int type, QString connection, qlonglong bytesReceived, qlonglong bytesTotal);

protected:
    // Success hooks, in this order, for every successful reply.
    virtual void HandleReply(const QString &connection, QNetworkReply *reply);
    virtual void HandleData(const QString &connection, const QByteArray &data);
    virtual void HandleJson(const QString &connection, const QJsonObject &json);

    virtual QNetworkReply *PostMultiPart(const QString &connection, const QNetworkRequest &request,
                                         QHttpMultiPart *multiPart, const QByteArray &data);
    virtual QNetworkReply *PostDevice(const QString &connection, const QNetworkRequest &request, QIODevice *device,
                                      const QByteArray &data);
    virtual QNetworkReply *PostData(const QString &connection, const QNetworkRequest &request, const QByteArray &data);
    virtual void AddReply(const QString &connection, QNetworkReply *reply, const QByteArray &data);
    virtual QNetworkReply *Get(const QString &connection, const QNetworkRequest &request, const QByteArray &data);

    // A GET of the url set last; the data is only kept for Retry. Returns the connection id.
    QString GetStoredUrl(const QByteArray &data, const QString &connection);

    // An empty body, or one that is not a JSON object, gives an empty object.
    QJsonObject ParseJson(const QByteArray &body);

protected slots:
    virtual void OnFinish();
    virtual void OnErr(QNetworkReply::NetworkError code);
    virtual void OnDownloadProgress(qlonglong bytesSent, qlonglong bytesTotal);
    virtual void OnUploadProgress(qlonglong bytesSent, qlonglong bytesTotal);
    virtual void OnTimeout(QString connection, QString msg);

private:
    // The request as it goes out: the TLS configuration and the identity coding.
    QNetworkRequest Prepared(const QNetworkRequest &request);
    void EmitProgress(qlonglong done, qlonglong total);
    // Takes what a bounded reply in flight holds; aborts it once its answer is (or is announced)
    // longer than its bound.
    void TakeAnswer(QNetworkReply *reply);

    int m_type = -1;
    int m_timeout = 600000;
    int m_exchangeLimit = 0;
    qint64 m_maxReplyBytes = -1;
    QNetworkAccessManager *m_manager = nullptr;
    QMap<QString, PendingReply> m_replies;
    QString m_url;
    QString m_token;
};

} // namespace dq
