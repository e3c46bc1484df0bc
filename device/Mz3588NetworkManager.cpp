#include "Mz3588NetworkManager.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

#include "MzCurlRequest.h"
#include "MzDeviceReply.h"
#include "MzHttpRequest.h"
#include "MzLogger.h"

namespace {

const char *const kJsonHeader = "Content-Type:application/json;charset=UTF-8";

QByteArray utf8(const QString &text)
{
    return text.toUtf8();
}

// A JSON reply whose "code" reads as 0 (a missing or non-numeric code included).
bool isSuccess(const QJsonObject &reply)
{
    return MzDeviceReply::readInt(reply, QStringLiteral("code")) == 0;
}

// The device reports progress as a fraction 0 to 1; the percent is its whole part times 100.
int percentOf(double fraction)
{
    const double percent = fraction * 100;
    if (!std::isfinite(percent))
        return 0;
    return static_cast<int>(qBound(-2147483648.0, percent, 2147483647.0));
}

} // namespace

Mz3588NetworkManager *Mz3588NetworkManager::instance()
{
    static Mz3588NetworkManager *client = new Mz3588NetworkManager();
    return client;
}

Mz3588NetworkManager::Mz3588NetworkManager(QObject *parent) : MzDeviceClient(parent) {}

Mz3588NetworkManager::~Mz3588NetworkManager() = default;

QString Mz3588NetworkManager::compressQuery(MzVideoCompressParamInfo param, const QString &pixFormat)
{
    QString rcMode = QStringLiteral("2");
    if (param.bitRateControlType == QLatin1String("CBR")) {
        rcMode = QStringLiteral("0");
        param.QP_min = 0;
        param.QP_max = 0;
    } else if (param.bitRateControlType == QLatin1String("VBR")) {
        rcMode = QStringLiteral("1");
    }
    const QString pix = pixFormat.simplified() == QLatin1String("yuvj420p") ? QStringLiteral("1") : QStringLiteral("0");
    return QStringLiteral("rcMode=") + rcMode + QStringLiteral("&vcodec=") + QString::number(param.videotype + 1) +
           QStringLiteral("&bitRate=") + QString::number(param.outBitRate) + QStringLiteral("&iFrameQP=") +
           QString::number(param.QP_max) + QStringLiteral("&pFrameQP=") + QString::number(param.QP_min) +
           QStringLiteral("&isSplit=0&pixFormat=") + pix + QStringLiteral("&gop=") +
           QString::number(param.iFrameInterval);
}

bool Mz3588NetworkManager::uploadCompress(QString ip, QString key, QString filePath, MzVideoCompressParamInfo param,
                                          QString &result, QString pixFormat)
{
    if (!checkAddress(ip, tr("Please check the service address settings")) || !QFileInfo(filePath).isFile())
        return false;
    MzTransferTracker::UploadScope upload(m_transfers, key);

    const QString url =
        QStringLiteral("http://%1:%2/fileCompress/start?").arg(ip).arg(port) + compressQuery(param, pixFormat);
    MzCurlRequest request(url);
    if (!request.isValid() || !request.setFilePart("file", filePath))
        return false;
    request.setTimeouts(3, 600);
    request.setUploadAbort(m_transfers, key);

    logPrint(LOG_DEBUG, "[Mz3588NetworkManager] [%s] uploadCompress start %s, %s", utf8(ip).constData(),
             utf8(filePath).constData(), utf8(url).constData());
    const CURLcode code = request.perform();
    upload.end();
    logPrint(LOG_DEBUG, "[Mz3588NetworkManager] [%s] uploadCompress end %d,%s,%s", utf8(ip).constData(),
             static_cast<int>(code), utf8(filePath).constData(), MzDeviceReply::logText(request.reply()).constData());

    QJsonObject reply;
    if (!request.jsonReply(code, reply)) {
        if (request.refusalReply(code, reply) && !isSuccess(reply))
            result = refusalText(MzDeviceReply::readText(reply, QStringLiteral("message")));
        return false;
    }
    const QString taskId = MzDeviceReply::readText(reply, QStringLiteral("uuid"));
    if (isSuccess(reply) && !taskId.isEmpty()) {
        result = taskId;
        return true;
    }
    result = refusalText(MzDeviceReply::readText(reply, QStringLiteral("message")));
    return false;
}

bool Mz3588NetworkManager::getTaskStatus(QString ip, QString taskId, QString &errMsg, int &progress, qint64 &fileSize,
                                         int &code)
{
    if (!MzHttpRequest::isIpv4Address(ip))
        return false;
    MzHttpRequest http(ip, port, 3);
    QJsonObject reply;
    if (!MzHttpRequest::jsonReply(http.postJson("/fileCompress/progress", {{QStringLiteral("uuid"), taskId}}), reply))
        return false;
    code = MzDeviceReply::readInt(reply, QStringLiteral("code"));
    if (code != 0) {
        errMsg = MzDeviceReply::readText(reply, QStringLiteral("message"));
        return false;
    }
    progress = percentOf(MzDeviceReply::readNumber(reply, QStringLiteral("progress")));
    fileSize = MzDeviceReply::readSize(reply, QStringLiteral("fileSize"));
    return true;
}

bool Mz3588NetworkManager::downloadFile(QString ip, QString taskId, QString savePath, qint64 totalSize, QString key,
                                        qint64 sizeLimit)
{
    if (!MzHttpRequest::isIpv4Address(ip))
        return false;
    const QString url = QStringLiteral("http://%1:%2/fileCompress/download?uuid=").arg(ip).arg(port) +
                        MzHttpRequest::queryValue(taskId);
    return MzCurlRequest::downloadToFile(url, savePath, totalSize, m_transfers, key, sizeLimit);
}

bool Mz3588NetworkManager::deleteFile(QString ip, QString taskId, bool originfile, bool compressfile,
                                      bool cleanuploaddir)
{
    if (!checkAddress(ip, tr("Please check the service address settings")))
        return false;
    MzCurlRequest request(QStringLiteral("http://%1:%2/fileCompress/delete").arg(ip).arg(port));
    if (!request.isValid())
        return false;
    const QJsonObject data{{QStringLiteral("originfile"), originfile},
                           {QStringLiteral("compressfile"), compressfile},
                           {QStringLiteral("cleanuploaddir"), cleanuploaddir}};
    const QJsonObject body{{QStringLiteral("uuid"), taskId}, {QStringLiteral("data"), data}};
    request.setPostBody(QJsonDocument(body).toJson(QJsonDocument::Compact));
    request.addHeader(kJsonHeader);
    request.setTimeouts(3, 3);
    const CURLcode code = request.perform();
    logPrint(LOG_DEBUG, "[Mz3588NetworkManager] [%s] deleteFile end %d,%s,%s", utf8(ip).constData(),
             static_cast<int>(code), MzDeviceReply::logText(taskId).constData(),
             MzDeviceReply::logText(request.reply()).constData());
    QJsonObject reply;
    return request.jsonReply(code, reply) && isSuccess(reply);
}

bool Mz3588NetworkManager::getDeviceLoadInfo(QString ip, int &curload, int &maxload, int &freespace)
{
    if (!MzHttpRequest::isIpv4Address(ip))
        return false;
    MzCurlRequest request(QStringLiteral("http://%1:%2/fileCompress/loadinfo").arg(ip).arg(port));
    if (!request.isValid())
        return false;
    request.addHeader(kJsonHeader);
    request.setTimeouts(3, 3);
    QJsonObject reply;
    if (!request.jsonReply(request.perform(), reply) || !isSuccess(reply))
        return false;
    const QJsonObject data = reply.value(QStringLiteral("data")).toObject();
    curload = MzDeviceReply::readInt(data, QStringLiteral("currenttransload"));
    maxload = MzDeviceReply::readInt(data, QStringLiteral("maxtransload"));
    freespace = MzDeviceReply::readInt(data, QStringLiteral("freediskspace"));
    return true;
}

bool Mz3588NetworkManager::getDeviceVersion(QString ip, QString &version)
{
    if (!MzHttpRequest::isIpv4Address(ip))
        return false;
    MzCurlRequest request(QStringLiteral("http://%1:%2/fileCompress/version").arg(ip).arg(port));
    if (!request.isValid())
        return false;
    request.addHeader(kJsonHeader);
    request.setTimeouts(2, 2);
    const CURLcode code = request.perform();
    logPrint(LOG_DEBUG, "[Mz3588NetworkManager] [%s] getDeviceVersion end %d,%s", utf8(ip).constData(),
             static_cast<int>(code), MzDeviceReply::logText(request.reply()).constData());
    QJsonObject reply;
    if (!request.jsonReply(code, reply) || !isSuccess(reply))
        return false;
    version = MzDeviceReply::readText(reply.value(QStringLiteral("data")).toObject(), QStringLiteral("version"));
    return true;
}

bool Mz3588NetworkManager::reboot(QString ip)
{
    if (!MzHttpRequest::isIpv4Address(ip))
        return false;
    MzHttpRequest http(ip, port, 3);
    QJsonObject reply;
    return MzHttpRequest::jsonReply(http.get("/fileCompress/reboot"), reply) && isSuccess(reply);
}

bool Mz3588NetworkManager::uploadFirmware(const QString &ip, const QString &imagePath, const char *path)
{
    if (!checkAddress(ip, QStringLiteral("请检查服务地址设置")) || !QFileInfo(imagePath).isFile())
        return false;
    MzCurlRequest request(QStringLiteral("http://%1:%2").arg(ip).arg(port) + QLatin1String(path));
    if (!request.isValid() || !request.setFilePart("file", imagePath))
        return false;
    request.setTimeouts(3, 600);
    QJsonObject reply;
    return request.jsonReply(request.perform(), reply) && isSuccess(reply);
}

bool Mz3588NetworkManager::upgradeFirmwareSM(QString ip, QString imagePath)
{
    return uploadFirmware(ip, imagePath, "/fileCompress/updateSM");
}

bool Mz3588NetworkManager::upgradeFirmware(QString ip, QString imagePath)
{
    return uploadFirmware(ip, imagePath, "/fileCompress/update");
}

bool Mz3588NetworkManager::modifyNetwork(QString ip, QString newIp, QString mask, QString gateway)
{
    if (!MzHttpRequest::isIpv4Address(ip))
        return false;
    MzHttpRequest http(ip, port, 3);
    const QJsonObject data{{QStringLiteral("name"), QStringLiteral("eth0")},
                           {QStringLiteral("ip"), newIp},
                           {QStringLiteral("netmask"), mask},
                           {QStringLiteral("gateway"), gateway}};
    QJsonObject reply;
    return MzHttpRequest::jsonReply(http.postJson("/fileCompress/modifynetwork", {{QStringLiteral("data"), data}}),
                                    reply) &&
           isSuccess(reply);
}
