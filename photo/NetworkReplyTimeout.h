#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

class QNetworkReply;

namespace dq {

// Inactivity watchdog of one reply, created as the reply's child: aborts the reply when no data has
// moved for the time-out and names the direction that moved last.
class NetworkReplyTimeout : public QObject
{
    Q_OBJECT
public:
    NetworkReplyTimeout(QNetworkReply *reply, int timeoutMs);

    // Also ends the reply exchangeMs after its request body has gone out (at once for a request
    // without a body), however steadily the answer trickles in. A body counts as gone out once it is
    // in the socket's buffers, which can hold megabytes: its time is lengthened by the time its whole
    // size takes at inFlightBytesPerSecond (none at 0).
    void LimitExchange(int exchangeMs, bool afterBodySent, qint64 inFlightBytesPerSecond = 0);

    // True once the watchdog has aborted its reply: the reply's end is a time-out, not a failure.
    bool TimedOut() const { return m_timedOut; }
    QString Message() const { return m_message; }

signals:
    void TimeoutSignal(QString connection, QString msg);

protected slots:
    virtual void OnTimer();
    // Only a report that moved data counts (the network layer also reports 0 bytes now and then).
    virtual void OnDownloadProgress(qint64 bytesReceived, qint64 bytesTotal);
    virtual void OnUploadProgress(qint64 bytesSent, qint64 bytesTotal);

private:
    void Rearm();

    QTimer m_timer;
    QTimer m_exchangeTimer;
    bool m_exchangeAfterBody = false;
    int m_exchangeMs = 0;
    qint64 m_inFlightBytesPerSecond = 0;
    QString m_message;
    QPointer<QNetworkReply> m_reply;
    bool m_timedOut = false;
    qint64 m_received = 0;
    qint64 m_sent = 0;
};

} // namespace dq
