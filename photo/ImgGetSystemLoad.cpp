/*
 * Queries device load in two ways. Request and HandleData work asynchronously and end in a signal,
 * while SyncRequest and SyncRequestAll block the caller in a local event loop. There the open
 * counter falls as replies settle, and the loop ends at zero, at the deadline or when keepGoing
 * turns false. Afterwards each reply is judged once, in the order of the urls.
 */
#include "ImgGetSystemLoad.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <vector>

#include "MzDeviceReply.h"
#include "MzLogger.h"

namespace dq {

namespace {

// How often a blocked query looks whether it should give up early.
constexpr int StopCheckMs = 50;

} // namespace

QString ImgGetSystemLoad::Request(const QByteArray &data, const QString &connection)
{
    return GetStoredUrl(data, connection);
}

void ImgGetSystemLoad::HandleData(const QString &connection, const QByteArray &data)
{
    emit ReceiveSignal(Type(), connection, data);
}

QByteArray ImgGetSystemLoad::SyncRequest(const QString &url, int timeoutMs, const std::function<bool()> &keepGoing)
{
    // The list holds one entry per url, so the first entry is this url's answer, empty on failure.
    return SyncRequestAll({url}, timeoutMs, keepGoing).value(0);
}

QList<QByteArray> ImgGetSystemLoad::SyncRequestAll(const QStringList &urls, int timeoutMs,
                                                   const std::function<bool()> &keepGoing)
{
    QNetworkAccessManager manager;
    QT_WARNING_PUSH
    QT_WARNING_DISABLE_DEPRECATED
    if (manager.networkAccessible() != QNetworkAccessManager::Accessible) {
        writeLog(
            QStringLiteral("ImgGetSystemLoad::SyncRequest networkAccessible=%1").arg(int(manager.networkAccessible())),
            LOG_DEBUG);
        // A manager that believes the network is down can fail requests without trying, so access
        // is forced on before the first get.
        manager.setNetworkAccessible(QNetworkAccessManager::Accessible);
        manager.clearAccessCache();
        manager.clearConnectionCache();
    }
    QT_WARNING_POP

    // Every device is asked at once: one that answers slowly delays none of the others.
    struct Query
    {
        QNetworkReply *reply = nullptr;
        QByteArray answer;
        bool tooLarge = false;
    };
    // Sized once and never grown: the handlers below keep references to its elements, which a
    // reallocation would leave dangling.
    std::vector<Query> queries(static_cast<size_t>(urls.size()));
    // Declared after manager and queries, so it is destroyed before them, and the connections made
    // with it as context end while the data they refer to still exists.
    QEventLoop loop;
    int open = urls.size();
    const auto settle = [&] {
        if (open <= 0)
            loop.quit();
    };
    for (int i = 0; i < urls.size(); ++i) {
        Query &query = queries[static_cast<size_t>(i)];
        QNetworkRequest request{QUrl(urls.at(i))};
        AcceptIdentity(request);
        query.reply = manager.get(request);
        QNetworkReply *reply = query.reply;
        CapReadBuffer(reply, MzDeviceReply::MaxJsonBytes);
        QObject::connect(reply, &QNetworkReply::finished, &loop, [&open, &settle] {
            --open;
            settle();
        });
        // A load answer is a few bytes: it is taken as it comes, and a longer one refused.
        const auto checkBound = [reply, &query, &open, &settle] {
            if (query.tooLarge || TakeWithinBound(reply, query.answer, MzDeviceReply::MaxJsonBytes))
                return;
            query.tooLarge = true;
            // Must come before abort, which emits finished: that handler would count this reply a
            // second time. With two urls, open would drop from 2 to 0 and end the wait while the
            // other device is still answering.
            QObject::disconnect(reply, nullptr, nullptr, nullptr);
            reply->abort();
            --open;
            settle();
        };
        QObject::connect(reply, &QNetworkReply::metaDataChanged, &loop, checkBound);
        QObject::connect(reply, &QNetworkReply::readyRead, &loop, checkBound);
    }

    QTimer deadline;
    deadline.setSingleShot(true);
    // The default coarse timer may be off by about 5 percent, some 150 ms on a 3000 ms limit.
    deadline.setTimerType(Qt::PreciseTimer);
    QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    QTimer stopCheck;
    bool stopped = false;
    QObject::connect(&stopCheck, &QTimer::timeout, &loop, [&] {
        // An empty keepGoing means never stop early; it is tested first because calling an empty
        // std::function throws.
        if (keepGoing && !keepGoing()) {
            stopped = true;
            loop.quit();
        }
    });
    // quit has no effect on a loop that isn't running yet, so replies already settled must be
    // noticed here, or exec would sit until the deadline. An empty url list also skips the wait
    // this way.
    const bool anyOpen = std::any_of(queries.begin(), queries.end(),
                                     [](const Query &q) { return !q.tooLarge && !q.reply->isFinished(); });
    if (anyOpen && !(keepGoing && !keepGoing())) {
        deadline.start(timeoutMs);
        if (keepGoing)
            stopCheck.start(StopCheckMs);
        loop.exec();
    }

    QList<QByteArray> results;
    for (int i = 0; i < urls.size(); ++i) {
        QNetworkReply *reply = queries[static_cast<size_t>(i)].reply;
        const QString &url = urls.at(i);
        QByteArray result;
        // Reads as 0 when no HTTP status arrived, which the test for 200 below then rejects.
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // Tested first, since an aborted reply also counts as finished with an error and would be
        // logged as an ordinary failure.
        if (queries[static_cast<size_t>(i)].tooLarge) {
            writeLog(QStringLiteral("ImgGetSystemLoad::SyncRequest too large url=%1 ").arg(url), LOG_DEBUG);
        } else if (!reply->isFinished()) {
            QObject::disconnect(reply, nullptr, nullptr, nullptr);
            reply->abort();
            if (stopped)
                writeLog(QStringLiteral("ImgGetSystemLoad::SyncRequest stopped url=%1 ").arg(url), LOG_DEBUG);
            else
                writeLog(QStringLiteral("ImgGetSystemLoad::SyncRequest timeout url=%1 ").arg(url), LOG_DEBUG);
        } else if (reply->error() != QNetworkReply::NoError || status != 200) {
            writeLog(QStringLiteral("ImgGetSystemLoad::SyncRequest failed url=%1 code=%2 msg=%3 status=%4")
                         .arg(url)
                         .arg(int(reply->error()))
                         .arg(reply->errorString())
                         .arg(status),
                     LOG_DEBUG);
        } else {
            // The answer holds what was taken while data came in; readAll adds whatever is still
            // in the reply's buffer.
            result = queries[static_cast<size_t>(i)].answer + reply->readAll();
            writeLog(QStringLiteral("ImgGetSystemLoad::SyncRequest success url=%1 data=%2")
                         .arg(url, QString::fromUtf8(MzDeviceReply::logText(result))),
                     LOG_DEBUG);
        }
        reply->deleteLater();
        // Failures append empty bytes too, so that the result at index i belongs to the url at
        // index i.
        results.append(result);
    }
    return results;
}

} // namespace dq
