/*
 * Watches one network reply with two timers: an inactivity timer that restarts when a progress
 * report shows new bytes, and an optional limit on the answer that progress does not extend. Both
 * lead to OnTimer, which aborts the reply and then reports the time-out. LimitExchange has an
 * effect only while the reply is still running.
 */
#include "NetworkReplyTimeout.h"

#include <QNetworkReply>

#include <limits>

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

void NetworkReplyTimeout::LimitExchange(int exchangeMs, bool afterBodySent, qint64 inFlightBytesPerSecond)
{
    if (exchangeMs <= 0 || !m_reply || !m_reply->isRunning())
        return;
    m_exchangeMs = exchangeMs;
    m_inFlightBytesPerSecond = inFlightBytesPerSecond;
    m_exchangeTimer.setInterval(exchangeMs);
    m_exchangeTimer.setSingleShot(true);
    connect(&m_exchangeTimer, &QTimer::timeout, this, &NetworkReplyTimeout::OnTimer, Qt::UniqueConnection);
    m_exchangeAfterBody = afterBodySent;
    // With a body, OnUploadProgress starts this timer instead.
    if (!afterBodySent)
        m_exchangeTimer.start();
}

void NetworkReplyTimeout::OnTimer()
{
    m_timer.stop();
    m_exchangeTimer.stop();
    if (!m_reply || !m_reply->isRunning())
        return;
    const QString connection = m_reply->objectName();
    // Set before abort(), which makes the reply emit finished: a handler running inside that call
    // can already ask TimedOut().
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

void NetworkReplyTimeout::OnUploadProgress(qint64 bytesSent, qint64 bytesTotal)
{
    // The answer's time starts once the whole body is out.
    if (m_exchangeAfterBody && bytesTotal > 0 && bytesSent >= bytesTotal && !m_exchangeTimer.isActive() && m_reply &&
        m_reply->isRunning()) {
        // Cleared so that a repeated final report does not start the time anew.
        m_exchangeAfterBody = false;
        qint64 ms = m_exchangeMs;
        // With a limit of 10000 ms, a body of 4000000 bytes and 1000000 bytes per second, 4000 ms
        // are added and the timer runs 14000 ms. The sum is kept in 64 bits and capped, because
        // QTimer takes an int.
        if (m_inFlightBytesPerSecond > 0)
            ms += bytesTotal * 1000 / m_inFlightBytesPerSecond;
        m_exchangeTimer.start(int(qMin<qint64>(ms, std::numeric_limits<int>::max())));
    }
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
