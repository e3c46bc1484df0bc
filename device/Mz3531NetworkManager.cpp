/*
 * Drives a compression device over HTTP at a given IPv4 address. uploadCompress sends a video with
 * its settings and gets a task id back, and that id is what getTaskStatus, downloadFile and
 * deleteFile need afterwards. Uploads and downloads also carry a key of the caller's, under which
 * m_transfers knows them while they run. Task, load and network requests go to the port member,
 * while version, reboot and firmware requests go to the fixed system port. The methods wait for
 * the reply and report failure by returning false.
 */
#include "Mz3531NetworkManager.h"

#include <QCryptographicHash>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>
#include <memory>

#include "LocalEncoding.h"
#include "MzCurlRequest.h"
#include "MzDeviceReply.h"
#include "MzHttpRequest.h"
#include "MzLogger.h"

namespace {

const int kSystemPort = 8080;
const char *const kJsonHeader = "Content-Type:application/json;charset=UTF-8";

// The returned array is a temporary, so its constData() may be used only within the same full
// expression, as in the logPrint calls below.
QByteArray utf8(const QString &text)
{
    return text.toUtf8();
}

// The MD5 of the open file in 1 MiB reads, as 32 lower-case hex digits; empty when a read fails.
QString fileMd5(FILE *file)
{
    // Reads from the current position and leaves the file at its end, so the caller has to rewind
    // before sending it.
    QCryptographicHash hash(QCryptographicHash::Md5);
    QByteArray block(1048576, Qt::Uninitialized);
    size_t got = 0;
    while ((got = std::fread(block.data(), 1, static_cast<size_t>(block.size()), file)) > 0)
        hash.addData(block.constData(), static_cast<int>(got));
    // fread returns 0 both at the end and on an error. Without this test a file that failed
    // halfway would get the checksum of its first half.
    if (std::ferror(file))
        return QString();
    return QString::fromLatin1(hash.result().toHex());
}

} // namespace

// Created on the first call and never deleted, so it stays usable while other static objects are
// being destroyed at exit.
Mz3531NetworkManager *Mz3531NetworkManager::instance()
{
    static Mz3531NetworkManager *client = new Mz3531NetworkManager();
    return client;
}

Mz3531NetworkManager::Mz3531NetworkManager(QObject *parent) : MzDeviceClient(parent) {}

Mz3531NetworkManager::~Mz3531NetworkManager() = default;

// Builds the query that carries the settings and the checksum. CBR becomes encodetype 0, VBR 1 and
// any other text, an empty one or "cbr" included, 2. The values need no escaping, being numbers
// and hex digits.
QString Mz3531NetworkManager::compressQuery(const MzVideoCompressParamInfo &param, const QString &md5)
{
    QString encodetype = QStringLiteral("2");
    if (param.bitRateControlType == QLatin1String("CBR"))
        encodetype = QStringLiteral("0");
    else if (param.bitRateControlType == QLatin1String("VBR"))
        encodetype = QStringLiteral("1");
    return QStringLiteral("bitrate=") + QString::number(param.outBitRate) + QStringLiteral("&vcodectype=") +
           QString::number(param.videotype) + QStringLiteral("&acodectype=") + QString::number(param.audiotype) +
           QStringLiteral("&encodetype=") + encodetype + QStringLiteral("&gopsize=") +
           QString::number(param.iFrameInterval) + QStringLiteral("&maxquality=") + QString::number(param.QP_max) +
           QStringLiteral("&minquality=") + QString::number(param.QP_min) + QStringLiteral("&fps=") +
           QString::number(param.outFrameRate) + QStringLiteral("&md5=") + md5 + QStringLiteral("&disablebframe=") +
           QString::number(param.disableBFrame);
}

// On success result holds the task id; when the device answers with a refusal it holds the text to
// show. For a missing file, a failed read or no usable reply it keeps the caller's value, so the
// return value has to be looked at first.
bool Mz3531NetworkManager::uploadCompress(QString ip, QString key, QString filePath, MzVideoCompressParamInfo param,
                                          QString &result)
{
    if (!checkAddress(ip, tr("Please check the service address settings")) || !QFileInfo(filePath).isFile())
        return false;

    // Opened before the checksum, so that the upload is known under its key while a large file is
    // still being hashed. As a local object it is also destroyed on each early return below.
    MzTransferTracker::UploadScope upload(m_transfers, key);

    // The checksum and the body come from the same open file.
    std::unique_ptr<FILE, int (*)(FILE *)> file(std::fopen(platform::localPath(filePath).constData(), "rb"),
                                                &std::fclose);
    // From here on the pointer closes the file on every way out of the method.
    if (!file)
        return false;
    const QString md5 = fileMd5(file.get());
    if (md5.isEmpty() || std::fseek(file.get(), 0, SEEK_END) != 0)
        return false;
    // The size is the position after seeking to the end. ftello returns an off_t, which can hold
    // sizes beyond a 32-bit long, and -1 on failure, hence the test below. The seek back to the
    // start is needed for the body to be sent from its first byte.
    const qint64 size = ftello(file.get());
    if (size < 0 || std::fseek(file.get(), 0, SEEK_SET) != 0)
        return false;

    const QString url = QStringLiteral("http://%1:%2/upload/compress?").arg(ip).arg(port) + compressQuery(param, md5);
    MzCurlRequest request(url);
    if (!request.isValid())
        return false;
    // The request is given the raw handle while file keeps the ownership. file is declared
    // earlier, so it is closed only after the request is destroyed.
    request.setUploadBody(file.get(), size);
    request.setTimeouts(3, 600);
    request.setUploadAbort(m_transfers, key);

    logPrint(LOG_DEBUG, "[Mz3531NetworkManager] [%s] uploadCompress start %s, %s", utf8(ip).constData(),
             utf8(filePath).constData(), utf8(url).constData());
    const CURLcode code = request.perform();
    // Ended as soon as the transfer returns, before the reply is read, as there is nothing left to
    // abort.
    upload.end();
    logPrint(LOG_DEBUG, "[Mz3531NetworkManager] [%s] uploadCompress end %d,%s,%s", utf8(ip).constData(),
             static_cast<int>(code), utf8(filePath).constData(), MzDeviceReply::logText(request.reply()).constData());

    QJsonObject reply;
    // When the reply does not pass as a normal one, it is read once more as a refusal, so that the
    // device's own message still reaches the caller. If that fails too, result stays untouched.
    if (!request.jsonReply(code, reply)) {
        if (request.refusalReply(code, reply) && !MzDeviceReply::isTextCode200(reply))
            result = refusalText(MzDeviceReply::readText(reply, QStringLiteral("msg")));
        return false;
    }
    const QString taskId = MzDeviceReply::readText(reply, QStringLiteral("taskid"));
    // Code 200 without a task id counts as a failure, since no later request could name the task.
    if (MzDeviceReply::isTextCode200(reply) && !taskId.isEmpty()) {
        result = taskId;
        return true;
    }
    result = refusalText(MzDeviceReply::readText(reply, QStringLiteral("msg")));
    return false;
}

// False has two meanings here. If no valid reply came, code and errMsg keep the caller's values;
// if the device reported an error, say errCode 5, code is 5 and errMsg holds its message. A caller
// that must tell them apart sets code beforehand. progress and fileSize are written only on
// success.
bool Mz3531NetworkManager::getTaskStatus(QString ip, QString taskId, QString &errMsg, int &progress, qint64 &fileSize,
                                         int &code)
{
    if (!MzHttpRequest::isIpv4Address(ip))
        return false;
    MzHttpRequest http(ip, port, 3);
    const QString path = QStringLiteral("/TaskStatus?taskId=") + MzHttpRequest::queryValue(taskId);
    QJsonObject reply;
    if (!MzHttpRequest::jsonReply(http.get(path.toStdString()), reply))
        return false;
    code = MzDeviceReply::readInt(reply, QStringLiteral("errCode"));
    if (code != 0) {
        errMsg = MzDeviceReply::readText(reply, QStringLiteral("message"));
        return false;
    }
    progress = MzDeviceReply::readInt(reply, QStringLiteral("taskProcess"));
    fileSize = MzDeviceReply::readSize(reply, QStringLiteral("FileSize"));
    return true;
}

// Only checks the address and builds the URL; the transfer, with its expected size, size limit and
// key, is left to MzCurlRequest::downloadToFile, whose result is returned as it is.
bool Mz3531NetworkManager::downloadFile(QString ip, QString taskId, QString savePath, qint64 totalSize, QString key,
                                        qint64 sizeLimit)
{
    if (!MzHttpRequest::isIpv4Address(ip))
        return false;
    const QString url =
        QStringLiteral("http://%1:%2/FileDownload?taskId=").arg(ip).arg(port) + MzHttpRequest::queryValue(taskId);
    return MzCurlRequest::downloadToFile(url, savePath, totalSize, m_transfers, key, sizeLimit);
}

bool Mz3531NetworkManager::deleteFile(QString ip, QString taskId, bool originfile, bool compressfile,
                                      bool cleanuploaddir)
{
    // Uploading, deleting and upgrading pass a message along with the address check; the other
    // requests test the address alone.
    if (!checkAddress(ip, tr("Please check the service address settings")))
        return false;
    const QString url = QStringLiteral("http://%1:%2/file").arg(ip).arg(port);
    MzCurlRequest request(url);
    if (!request.isValid())
        return false;
    const QJsonObject body{{QStringLiteral("taskid"), taskId},
                           {QStringLiteral("originfile"), originfile},
                           {QStringLiteral("compressfile"), compressfile},
                           {QStringLiteral("cleanuploaddir"), cleanuploaddir}};
    // The task and the three choices of what to delete travel as a JSON body, which is why a
    // request set up for posting is sent with the method DELETE.
    request.setPostBody(QJsonDocument(body).toJson(QJsonDocument::Compact), "DELETE");
    request.addHeader(kJsonHeader);
    request.setTimeouts(3, 30);
    const CURLcode code = request.perform();
    logPrint(LOG_DEBUG, "[Mz3531NetworkManager] [%s] deleteFile end %d,%s,%s, %s", utf8(ip).constData(),
             static_cast<int>(code), MzDeviceReply::logText(taskId).constData(),
             MzDeviceReply::logText(request.reply()).constData(), utf8(url).constData());
    QJsonObject reply;
    // An answer alone is not enough: the device also has to report code 200 in it.
    return request.jsonReply(code, reply) && MzDeviceReply::isTextCode200(reply);
}

// Fills all three figures or none: they are assigned only after the reply has parsed as JSON. No
// result code inside the reply is looked at.
bool Mz3531NetworkManager::getDeviceLoadInfo(QString ip, int &curload, int &maxload, int &freespace)
{
    if (!MzHttpRequest::isIpv4Address(ip))
        return false;
    MzCurlRequest request(QStringLiteral("http://%1:%2/loadinfo").arg(ip).arg(port));
    if (!request.isValid())
        return false;
    request.addHeader(kJsonHeader);
    request.setTimeouts(3, 3);
    QJsonObject reply;
    // perform() runs while the arguments are evaluated, so the reply has arrived by the time
    // jsonReply reads it.
    if (!request.jsonReply(request.perform(), reply))
        return false;
    curload = MzDeviceReply::readInt(reply, QStringLiteral("currenttransload"));
    maxload = MzDeviceReply::readInt(reply, QStringLiteral("maxtransload"));
    freespace = MzDeviceReply::readInt(reply, QStringLiteral("freediskspace"));
    return true;
}

// Uses the system port and leaves version alone on failure. Any JSON reply counts as success, so
// the text is taken without a look at a result code.
bool Mz3531NetworkManager::getDeviceVersion(QString ip, QString &version)
{
    if (!MzHttpRequest::isIpv4Address(ip))
        return false;
    MzCurlRequest request(QStringLiteral("http://%1:%2/version").arg(ip).arg(kSystemPort));
    if (!request.isValid())
        return false;
    request.addHeader(kJsonHeader);
    request.setTimeouts(2, 2);
    const CURLcode code = request.perform();
    logPrint(LOG_DEBUG, "[Mz3531NetworkManager] [%s] getDeviceVersion end %d,%s", utf8(ip).constData(),
             static_cast<int>(code), MzDeviceReply::logText(request.reply()).constData());
    QJsonObject reply;
    if (!request.jsonReply(code, reply))
        return false;
    version = MzDeviceReply::readText(reply, QStringLiteral("version"));
    return true;
}

bool Mz3531NetworkManager::reboot(QString ip)
{
    if (!MzHttpRequest::isIpv4Address(ip))
        return false;
    MzHttpRequest http(ip, kSystemPort, 3);
    QJsonObject reply;
    if (!MzHttpRequest::jsonReply(http.put("/system/reboot"), reply))
        return false;
    // Either sign is accepted, a numeric code of 200 or a set success flag. True means that the
    // device took the request, not that it has restarted.
    return MzDeviceReply::readInt(reply, QStringLiteral("code")) == 200 ||
           MzDeviceReply::readFlag(reply, QStringLiteral("success"));
}

// Sends the image as the form part "file" to the same /version address that getDeviceVersion
// reads. If the part cannot be set up, nothing is sent.
bool Mz3531NetworkManager::upgradeFirmware(QString ip, QString imagePath)
{
    if (!checkAddress(ip, tr("Please check the service address settings")) || !QFileInfo(imagePath).isFile())
        return false;
    MzCurlRequest request(QStringLiteral("http://%1:%2/version").arg(ip).arg(kSystemPort));
    if (!request.isValid() || !request.setFilePart("file", imagePath))
        return false;
    request.setTimeouts(3, 600);
    QJsonObject reply;
    return request.jsonReply(request.perform(), reply) && MzDeviceReply::readInt(reply, QStringLiteral("code")) == 200;
}

// The request goes to the device's present address, ip; newIp, mask and gateway travel only in the
// JSON body, as the caller gave them.
bool Mz3531NetworkManager::modifyNetwork(QString ip, QString newIp, QString mask, QString gateway)
{
    if (!MzHttpRequest::isIpv4Address(ip))
        return false;
    MzHttpRequest http(ip, port, 3);
    const QJsonObject body{
        {QStringLiteral("ip"), newIp}, {QStringLiteral("mask"), mask}, {QStringLiteral("gateway"), gateway}};
    QJsonObject reply;
    if (!MzHttpRequest::jsonReply(http.postJson("/netcard", body), reply))
        return false;
    return MzDeviceReply::readInt(reply, QStringLiteral("code")) == 200 ||
           MzDeviceReply::readFlag(reply, QStringLiteral("success"));
}
