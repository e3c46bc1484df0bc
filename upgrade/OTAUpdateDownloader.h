#pragma once

#include <QDateTime>
#include <QNetworkReply>
#include <QObject>
#include <QString>

#include <atomic>

class QEventLoop;
class QFile;
class QNetworkAccessManager;
class QTimer;

// Fetches one package to a file on the calling thread, reporting the share received. A download
// counts only with HTTP 200, every byte written and, where the server announces it, the whole
// length; anything else leaves no file behind. A transfer that stalls longer than the stall
// time-out ends as a failure.
class OTAUpdateDownloader : public QObject
{
    Q_OBJECT
public:
    OTAUpdateDownloader(QString url, QString saveFilePath);
    ~OTAUpdateDownloader() override;

    // Blocks the calling thread until the transfer has ended.
    void startDownload();
    bool isSuccess() const { return success; }
    // Ends a running download early, from any thread; it counts as failed.
    void stopDownload();

    // How long the transfer may go without a byte arriving.
    static constexpr int DefaultStallTimeoutMs = 30000;
    void setStallTimeout(int ms) { stallTimeoutMs = ms; }

signals:
    void sig_downloadProgress(float f);

public slots:
    void handleHttpFileReadyRead();
    void handleHttpFileFinished();
    void handleHttpFileProgress(qlonglong arg1, qlonglong arg2);
    void handleErrorOccured(QNetworkReply::NetworkError error);

private:
    void abortTransfer(const char *why);

    QString url;
    QString saveFilePath;
    QFile *file = nullptr;
    QNetworkAccessManager *manager = nullptr;
    QNetworkReply *reply = nullptr;
    std::atomic<bool> success{false};
    std::atomic<qint64> bytesTotal{0};
    std::atomic<qint64> bytesReceived{0};
    QDateTime lastEmitTime;

    qint64 bytesWritten = 0;
    bool writeFailed = false;
    std::atomic<bool> stopped{false};
    QTimer *stallTimer = nullptr;
    int stallTimeoutMs = DefaultStallTimeoutMs;
};
