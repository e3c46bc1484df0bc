#pragma once

#include <QByteArray>
#include <QMap>
#include <QObject>
#include <QString>

namespace dq {

class NetworkHttp;

// Owns the four request kinds of the picture service, builds the service's URLs, sends and aborts
// requests by kind and passes the kinds' signals on. Lives on the GUI thread.
class NetworkModel : public QObject
{
    Q_OBJECT
public:
    explicit NetworkModel(QObject *parent = nullptr);
    ~NetworkModel() override;

    // The connection id of the request; "" for a kind that does not exist.
    QString Send(int type, const QByteArray &data, const QString &url, const QString &connection);
    QString Send(int type, const QByteArray &data, const QString &connection);
    // Forgets the request with that id of that kind (it then reports itself failed).
    void Abort(int type, const QString &connection);

    void SetToken(const QString &token);
    void SetTimeout(int ms);
    NetworkHttp *GetRequest(int type) const;

    // "http://host:port/pictureCompress/…" for the kind's path (https when http is false); "" for an
    // index outside 0 to 3.
    static QString BuildUrl(int pathIndex, const QString &host, int port, bool http);

signals:
    void ReceiveSignal(int type, QString connection, QByteArray data);
    void FinishSignal(int type, QString connection);
    void ProgressSignal(int type, QString connection, qlonglong bytesReceived, qlonglong bytesTotal);
    void SucessedSignal(int type, QString connection, QByteArray data);
    void FailedSignal(int type, QString connection, QByteArray data);
    void TimeoutSignal(int type, QString connection, QByteArray data);
    void TokenChangedSignal(QString token);

private slots:
    void OnTokenChanged(int type, QString connection, QString token);

private:
    void ConnectRequest(NetworkHttp *request);

    QString m_token;
    QMap<int, NetworkHttp *> m_requests;
};

} // namespace dq
