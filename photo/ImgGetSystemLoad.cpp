#include "ImgGetSystemLoad.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>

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
    QNetworkAccessManager manager;
    QT_WARNING_PUSH
    QT_WARNING_DISABLE_DEPRECATED
    if (manager.networkAccessible() != QNetworkAccessManager::Accessible) {
        writeLog(
            QStringLiteral("ImgGetSystemLoad::SyncRequest networkAccessible=%1").arg(int(manager.networkAccessible())),
            LOG_DEBUG);
        manager.setNetworkAccessible(QNetworkAccessManager::Accessible);
        manager.clearAccessCache();
        manager.clearConnectionCache();
    }
    QT_WARNING_POP

    QNetworkReply *reply = manager.get(QNetworkRequest(QUrl(url)));
    QEventLoop loop;
    QTimer deadline;
    deadline.setSingleShot(true);
    deadline.setTimerType(Qt::PreciseTimer);
    QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    QTimer stopCheck;
    bool stopped = false;
    QObject::connect(&stopCheck, &QTimer::timeout, &loop, [&] {
        if (keepGoing && !keepGoing()) {
            stopped = true;
            loop.quit();
        }
    });
    const QMetaObject::Connection finished =
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // A load answer is a few bytes: a longer one is refused as it comes.
    bool tooLarge = false;
    const auto checkBound = [&] {
        const QVariant announced = reply->header(QNetworkRequest::ContentLengthHeader);
        if (reply->bytesAvailable() > MzDeviceReply::MaxJsonBytes ||
            (announced.isValid() && announced.toLongLong() > MzDeviceReply::MaxJsonBytes)) {
            tooLarge = true;
            loop.quit();
        }
    };
    QObject::connect(reply, &QNetworkReply::metaDataChanged, &loop, checkBound);
    QObject::connect(reply, &QNetworkReply::readyRead, &loop, checkBound);
    if (!reply->isFinished() && !(keepGoing && !keepGoing())) {
        deadline.start(timeoutMs);
        if (keepGoing)
            stopCheck.start(StopCheckMs);
        loop.exec();
    }

    QByteArray result;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (tooLarge) {
        QObject::disconnect(finished);
        reply->abort();
        writeLog(QStringLiteral("ImgGetSystemLoad::SyncRequest too large url=%1 ").arg(url), LOG_DEBUG);
    } else if (!reply->isFinished()) {
        QObject::disconnect(finished);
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
        result = reply->readAll();
        writeLog(QStringLiteral("ImgGetSystemLoad::SyncRequest success url=%1 data=%2")
                     .arg(url, QString::fromUtf8(MzDeviceReply::logText(result))),
                 LOG_DEBUG);
    }
    reply->deleteLater();
    return result;
}

} // namespace dq
