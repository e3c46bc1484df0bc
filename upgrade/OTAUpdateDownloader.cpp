/*
 * Runs one HTTP transfer synchronously by spinning a local event loop on the calling thread. The
 * reply's signals drive the handlers: arriving data is written to the file, progress is passed on,
 * and the finished handler alone decides success. A stall, a failed write and an outside stop all
 * go through abortTransfer(), which ends the reply and so the loop.
 */
#include "OTAUpdateDownloader.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>

#include "MzLogger.h"

OTAUpdateDownloader::OTAUpdateDownloader(QString url, QString saveFilePath)
    : QObject(nullptr), url(std::move(url)), saveFilePath(std::move(saveFilePath)),
      lastEmitTime(QDateTime::currentDateTime())
{
}

OTAUpdateDownloader::~OTAUpdateDownloader()
{
    // The reply goes before the file, since its handlers write there. Whatever lies at the path is
    // removed unless the transfer succeeded.
    delete reply;
    delete manager;
    if (file) {
        file->close();
        if (!success && file->exists())
            file->remove();
        delete file;
    }
}

// Meant for one call per object: file, manager and reply are created here and freed only by the
// destructor.
void OTAUpdateDownloader::startDownload()
{
    if (url.isEmpty())
        return;
    file = new QFile(saveFilePath);
    if (!file->open(QIODevice::WriteOnly | QIODevice::Truncate))
        return;

    QEventLoop loop;
    manager = new QNetworkAccessManager(this);
    QNetworkRequest request(QUrl(url, QUrl::TolerantMode));
    // A redirect is not followed; its 3xx status then fails the check for 200.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    connect(manager, &QNetworkAccessManager::finished, &loop, &QEventLoop::quit);
    reply = manager->get(request);
    connect(reply, &QNetworkReply::readyRead, this, &OTAUpdateDownloader::handleHttpFileReadyRead);
    connect(reply, &QNetworkReply::errorOccurred, this, &OTAUpdateDownloader::handleErrorOccured);
    connect(reply, &QNetworkReply::downloadProgress, this, &OTAUpdateDownloader::handleHttpFileProgress);
    connect(reply, &QNetworkReply::finished, this, &OTAUpdateDownloader::handleHttpFileFinished);

    // Any byte that arrives restarts the stall clock.
    QTimer stall;
    stallTimer = &stall;
    stall.setSingleShot(true);
    stall.setInterval(stallTimeoutMs);
    connect(&stall, &QTimer::timeout, this, [this] { abortTransfer("stalled"); });
    stall.start();

    logPrint(LOG_DEBUG, "[OTAUpdateDownloader] startDownload url %s", url.toUtf8().constData());
    QElapsedTimer clock;
    clock.start();
    // Catches a stop requested before there was a reply to abort.
    if (stopped)
        abortTransfer("stopped");
    // An abort just above has already finished the reply; the loop would then wait for a signal
    // that has gone by.
    if (reply->isRunning())
        loop.exec();
    // The timer is a local of this function, so the pointer must not outlive it.
    stallTimer = nullptr;
    file->close();
    if (!success)
        file->remove();
    logPrint(LOG_DEBUG, "[OTAUpdateDownloader] startDownload end url %s, %d", url.toUtf8().constData(),
             static_cast<int>(clock.elapsed()));
}

void OTAUpdateDownloader::stopDownload()
{
    // The flag is set at once, while the abort is queued because the reply may only be touched on
    // its own thread.
    stopped = true;
    QMetaObject::invokeMethod(this, [this] { abortTransfer("stopped"); }, Qt::QueuedConnection);
}

void OTAUpdateDownloader::abortTransfer(const char *why)
{
    if (!reply || !reply->isRunning())
        return;
    logPrint(LOG_WARN, "[OTAUpdateDownloader] abort %s: %s", url.toUtf8().constData(), why);
    // Set before abort(), which emits finished on the spot: handleHttpFileFinished() reads this
    // flag.
    stopped = true;
    reply->abort();
}

void OTAUpdateDownloader::handleHttpFileReadyRead()
{
    if (stallTimer)
        stallTimer->start();
    if (!reply->isOpen())
        return;
    const QByteArray data = reply->readAll();
    // An error page is never written into the package file.
    if (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() != 200 || writeFailed)
        return;
    if (file->write(data) != data.size()) {
        // Set before the abort, because the abort leads back into this handler through
        // handleHttpFileFinished().
        writeFailed = true;
        logPrint(LOG_WARN, "[OTAUpdateDownloader] write failed %s", saveFilePath.toUtf8().constData());
        abortTransfer("write failed");
        return;
    }
    bytesWritten += data.size();
}

void OTAUpdateDownloader::handleHttpFileProgress(qlonglong arg1, qlonglong arg2)
{
    bytesTotal = arg2;
    bytesReceived = arg1;
    const QDateTime now = QDateTime::currentDateTime();
    // The last share always goes out, or a quick download never shows as whole.
    const bool complete = arg2 > 0 && arg1 >= arg2;
    if (!complete && lastEmitTime.msecsTo(now) < 2)
        return;
    lastEmitTime = now;
    // 512 of 2048 bytes gives 0.25; while the total is unknown, arg2 is not positive and the share
    // stays 0.
    const float fraction = arg2 > 0 ? static_cast<float>(static_cast<double>(arg1) / static_cast<double>(arg2)) : 0.0f;
    emit sig_downloadProgress(fraction);
}

void OTAUpdateDownloader::handleHttpFileFinished()
{
    // Takes in bytes still waiting in the reply, so that the count below is final.
    handleHttpFileReadyRead();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QVariant announced = reply->header(QNetworkRequest::ContentLengthHeader);
    const bool flushed = file->flush();
    // With 1000 bytes announced and 990 written the download fails; without an announced length
    // the other conditions decide.
    const bool complete = !announced.isValid() || announced.toLongLong() == bytesWritten;
    success = reply->error() == QNetworkReply::NoError && !stopped && status == 200 && !writeFailed && flushed &&
              bytesWritten > 0 && complete;
    file->close();
    logPrint(LOG_DEBUG, "[OTAUpdateDownloader] handleHttpFileFinished saveFilePath %s, %d",
             saveFilePath.toUtf8().constData(), success ? 1 : 0);
    if (!success)
        logPrint(LOG_WARN, "[OTAUpdateDownloader] failed %s: HTTP %d, %lld of %lld bytes, error %d",
                 url.toUtf8().constData(), status, static_cast<long long>(bytesWritten),
                 static_cast<long long>(announced.isValid() ? announced.toLongLong() : -1),
                 static_cast<int>(reply->error()));
}

void OTAUpdateDownloader::handleErrorOccured(QNetworkReply::NetworkError error)
{
    logPrint(LOG_DEBUG, "[OTAUpdateDownloader] handleErrorOccured %d", static_cast<int>(error));
}
