#include "MzNetworkManager.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>

#include "Mz3531NetworkManager.h"
#include "Mz3588NetworkManager.h"
#include "MzCurlRequest.h"
#include "MzDeviceReply.h"
#include "MzHttpRequest.h"
#include "MzLogger.h"

namespace {

bool is3531(int deviceType)
{
    return deviceType == 0;
}

} // namespace

MzNetworkManager *MzNetworkManager::instance()
{
    static MzNetworkManager *manager = new MzNetworkManager();
    return manager;
}

void MzNetworkManager::globalInit()
{
    MzCurlRequest::globalInit();
}

MzNetworkManager::MzNetworkManager() : QObject(nullptr)
{
    globalInit();
    Mz3531NetworkManager *client3531 = Mz3531NetworkManager::instance();
    Mz3588NetworkManager *client3588 = Mz3588NetworkManager::instance();
    connect(client3531, &Mz3531NetworkManager::sig_downloadProgress, this,
            [this](QString key, int percent) { emit sig_downloadProgress(key, percent); });
    connect(client3588, &Mz3588NetworkManager::sig_downloadProgress, this,
            [this](QString key, int percent) { emit sig_downloadProgress(key, percent); });
    connect(client3531, &Mz3531NetworkManager::sig_msgText, this, [this](QString text) { emit sig_msgText(text); });
    connect(client3588, &Mz3588NetworkManager::sig_msgText, this, [this](QString text) { emit sig_msgText(text); });
}

MzNetworkManager::~MzNetworkManager() = default;

bool MzNetworkManager::getServerStatus(QString ip, int port, int &deviceType, int &errCode, QStringList &videoIds)
{
    deviceType = -1;
    videoIds.clear();
    const QByteArray address = ip.toUtf8();
    httplib::Result result(nullptr, httplib::Error::Connection);
    if (MzHttpRequest::isIpv4Address(ip)) {
        MzHttpRequest http(ip, port, 2);
        result = http.get("/State");
    }
    if (!result) {
        logPrint(LOG_ERROR, "[MzNetworkManager] [%s] getServerStatus res nil %d", address.constData(), errCode);
        return false;
    }
    if (result->status == 200) {
        // Only an object that names its code as a number is a device's status; a family it names
        // must be a number too, and a ready device that names none is of the 3531 family.
        QJsonObject reply;
        int code = 0;
        int type = 0;
        if (!MzDeviceReply::parse(QByteArray::fromStdString(result->body), reply) ||
            !MzDeviceReply::readWhole(reply, QStringLiteral("errCode"), code) ||
            (reply.contains(QStringLiteral("deviceType")) &&
             !MzDeviceReply::readWhole(reply, QStringLiteral("deviceType"), type)))
            return false;
        if (code == 0)
            deviceType = type;
        if (code == 4 && reply.value(QStringLiteral("videoId")).isArray()) {
            const QJsonArray ids = reply.value(QStringLiteral("videoId")).toArray();
            for (const QJsonValue &id : ids) {
                if (id.isString())
                    videoIds.append(id.toString());
            }
        }
        errCode = code;
        if (code == 0)
            return true;
    }
    logPrint(LOG_ERROR, "[MzNetworkManager] [%s] getServerStatus %d, %s, %s, %d", address.constData(), result->status,
             MzDeviceReply::logText(QByteArray::fromStdString(result->reason)).constData(),
             MzDeviceReply::logText(QByteArray::fromStdString(result->body)).constData(), errCode);
    return false;
}

bool MzNetworkManager::uploadCompress(QString ip, QString key, QString filePath, MzVideoCompressParamInfo param,
                                      QString &result, QString pixFormat, int deviceType)
{
    if (is3531(deviceType))
        return Mz3531NetworkManager::instance()->uploadCompress(ip, key, filePath, param, result);
    return Mz3588NetworkManager::instance()->uploadCompress(ip, key, filePath, param, result, pixFormat);
}

bool MzNetworkManager::getTaskStatus(QString ip, QString taskId, QString &errMsg, int &progress, qint64 &fileSize,
                                     int &code, int deviceType)
{
    if (is3531(deviceType))
        return Mz3531NetworkManager::instance()->getTaskStatus(ip, taskId, errMsg, progress, fileSize, code);
    return Mz3588NetworkManager::instance()->getTaskStatus(ip, taskId, errMsg, progress, fileSize, code);
}

bool MzNetworkManager::downloadFile(QString ip, QString taskId, QString savePath, qint64 totalSize, QString key,
                                    int deviceType, qint64 sizeLimit)
{
    if (is3531(deviceType))
        return Mz3531NetworkManager::instance()->downloadFile(ip, taskId, savePath, totalSize, key, sizeLimit);
    return Mz3588NetworkManager::instance()->downloadFile(ip, taskId, savePath, totalSize, key, sizeLimit);
}

bool MzNetworkManager::deleteFile(QString ip, QString taskId, bool originfile, bool compressfile, bool cleanuploaddir,
                                  int deviceType)
{
    if (is3531(deviceType))
        return Mz3531NetworkManager::instance()->deleteFile(ip, taskId, originfile, compressfile, cleanuploaddir);
    return Mz3588NetworkManager::instance()->deleteFile(ip, taskId, originfile, compressfile, cleanuploaddir);
}

bool MzNetworkManager::getDeviceLoadInfo(QString ip, int &curload, int &maxload, int &freespace, int deviceType)
{
    if (is3531(deviceType))
        return Mz3531NetworkManager::instance()->getDeviceLoadInfo(ip, curload, maxload, freespace);
    return Mz3588NetworkManager::instance()->getDeviceLoadInfo(ip, curload, maxload, freespace);
}

bool MzNetworkManager::modifyNetwork(QString ip, QString newIp, QString mask, QString gateway, int deviceType)
{
    if (is3531(deviceType))
        return Mz3531NetworkManager::instance()->modifyNetwork(ip, newIp, mask, gateway);
    return Mz3588NetworkManager::instance()->modifyNetwork(ip, newIp, mask, gateway);
}

bool MzNetworkManager::getDeviceVersion(QString ip, QString &version, int deviceType)
{
    if (is3531(deviceType))
        return Mz3531NetworkManager::instance()->getDeviceVersion(ip, version);
    return Mz3588NetworkManager::instance()->getDeviceVersion(ip, version);
}

bool MzNetworkManager::reboot(QString ip, int deviceType)
{
    const bool ok = is3531(deviceType) ? Mz3531NetworkManager::instance()->reboot(ip)
                                       : Mz3588NetworkManager::instance()->reboot(ip);
    logPrint(LOG_DEBUG, "[MzNetworkManager] reboot ip %s", ip.toUtf8().constData());
    return ok;
}

bool MzNetworkManager::upgradeFirmware(QString ip, QString imagePath, int deviceType)
{
    if (is3531(deviceType))
        return Mz3531NetworkManager::instance()->upgradeFirmware(ip, imagePath);
    return Mz3588NetworkManager::instance()->upgradeFirmwareSM(ip, imagePath);
}

void MzNetworkManager::cancelUpload(QString keyPrefix)
{
    Mz3531NetworkManager::instance()->cancelUpload(keyPrefix);
    Mz3588NetworkManager::instance()->cancelUpload(keyPrefix);
}
