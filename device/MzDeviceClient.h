#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

#include "MzTransferTracker.h"

// What both device-family clients share: the task service port, the download-progress map with
// its one-second report, the upload-abort map and the two signals. Built on the GUI thread, where
// the timer runs.
class MzDeviceClient : public QObject
{
    Q_OBJECT
public:
    ~MzDeviceClient() override;

    // Asks every upload whose key begins with the prefix to stop; does not wait.
    void cancelUpload(QString keyPrefix);
    // One tick of the progress timer: reports the first download in key order.
    void reportDownloadProgress();

    int port = 10048;

signals:
    void sig_downloadProgress(QString key, int percent);
    void sig_msgText(QString text);

protected:
    explicit MzDeviceClient(QObject *parent);

    // Empty: tells the operator and fails; anything but an IPv4 address fails quietly.
    bool checkAddress(const QString &ip, const QString &emptyText);
    // The reason an upload refused by the device gives: its message, else "Service error".
    static QString refusalText(const QString &message);

    MzTransferTracker m_transfers;

private:
    QTimer m_progressTimer;
};
