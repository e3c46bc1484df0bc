#include "NetworkReplyTimeout.h"

#include <QNetworkReply>

namespace dq {

NetworkReplyTimeout::NetworkReplyTimeout(QNetworkReply *reply, int timeoutMs)
    : QObject(reply), m_message(tr("Request timeout")), m_reply(reply)
{
    if (!reply || !reply->isRunning())
        return;
    m_timer.setInterval(timeoutMs);
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &NetworkReplyTimeout::OnTimer);
    connect(reply, &QNetworkReply::downloadProgress, this, &NetworkReplyTimeout::OnDownloadProgress);
    connect(reply, &QNetworkReply::uploadProgress, this, &NetworkReplyTimeout::OnUploadProgress);
    m_timer.start();
}

void NetworkReplyTimeout::OnTimer()
{
    m_timer.stop();
    if (!m_reply || !m_reply->isRunning())
        return;
    const QString connection = m_reply->objectName();
    m_timedOut = true;
    m_reply->abort();
    emit TimeoutSignal(connection, m_message);
}

void NetworkReplyTimeout::OnDownloadProgress(qint64 bytesReceived, qint64)
{
    if (bytesReceived <= m_received)
        return;
    m_received = bytesReceived;
    m_message = tr("Download timeout");
    Rearm();
}

void NetworkReplyTimeout::OnUploadProgress(qint64 bytesSent, qint64)
{
    if (bytesSent <= m_sent)
        return;
    m_sent = bytesSent;
    m_message = tr("Upload timeout");
    Rearm();
}

void NetworkReplyTimeout::Rearm()
{
    if (m_reply && m_reply->isRunning())
        m_timer.start();
}

} // namespace dq
