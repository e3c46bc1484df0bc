#include "MzDeviceClient.h"

#include "MzCurlRequest.h"
#include "MzHttpRequest.h"

MzDeviceClient::MzDeviceClient(QObject *parent) : QObject(parent)
{
    MzCurlRequest::globalInit();
    connect(&m_progressTimer, &QTimer::timeout, this, [this] { reportDownloadProgress(); });
    m_progressTimer.start(1000);
}

MzDeviceClient::~MzDeviceClient() = default;

void MzDeviceClient::cancelUpload(QString keyPrefix)
{
    m_transfers.cancelUploads(keyPrefix);
}

void MzDeviceClient::reportDownloadProgress()
{
    QString key;
    int percent = 0;
    // Emitted after the map's mutex is released: a receiver may call back into the client.
    if (m_transfers.takeReport(key, percent))
        emit sig_downloadProgress(key, percent);
}

bool MzDeviceClient::checkAddress(const QString &ip, const QString &emptyText)
{
    if (ip.isEmpty()) {
        emit sig_msgText(emptyText);
        return false;
    }
    return MzHttpRequest::isIpv4Address(ip);
}

QString MzDeviceClient::refusalText(const QString &message)
{
    return message.isEmpty() ? QStringLiteral("Service error") : message;
}
