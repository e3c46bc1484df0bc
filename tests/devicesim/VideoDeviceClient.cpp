/*
 * Turns each call into the HTTP request of the device family chosen at construction and maps the
 * reply back to one set of result structs. Apart from the plain status request, every request
 * branches on m_rk3588, since the families differ in paths, field names, success codes and
 * nesting. A task normally runs through upload, whose reply yields the task id, then waitDone,
 * which polls progress, then download and remove with that same id. No task state is kept here, so
 * the caller carries the id from call to call.
 */
#include "VideoDeviceClient.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonValue>
#include <QThread>

#include "DeviceSim.h"

// The simulator is asked only here: the family flag and both base URLs are stored and sim itself
// is not, so a later change of its ports does not reach this client. Any device type other than 0
// takes the rk3588 branch.
VideoDeviceClient::VideoDeviceClient(const DeviceSim &sim, int device)
    : m_rk3588(sim.deviceType(device) != 0), m_video(sim.url(device, DeviceSim::VideoPort)),
      m_system(sim.url(device, DeviceSim::SystemPort))
{
}

QString VideoDeviceClient::md5Of(const QString &path)
{
    QFile file(path);
    QCryptographicHash hash(QCryptographicHash::Md5);
    // A file that cannot be opened adds nothing, so the result is then the MD5 of empty input, not
    // an empty string.
    if (file.open(QIODevice::ReadOnly))
        hash.addData(&file);
    return QString::fromLatin1(hash.result().toHex());
}

HttpReply VideoDeviceClient::status() const
{
    return CurlClient::get(m_video + QStringLiteral("/State"));
}

VideoDeviceClient::Load VideoDeviceClient::load() const
{
    Load out;
    const HttpReply reply =
        CurlClient::get(m_video + (m_rk3588 ? QStringLiteral("/fileCompress/loadinfo") : QStringLiteral("/loadinfo")));
    // Returning early leaves ok false and the counters at 0. A field that is missing from a valid
    // reply reads as -1 instead, so the counters mean something only once ok has been checked.
    if (!reply.completed() || !reply.isJsonObject())
        return out;
    QJsonObject data = reply.json();
    if (m_rk3588) {
        // The success code sits in the outer object, so it has to be read before data is replaced
        // by the nested object that holds the counters.
        out.ok = data.value("code").toInt(-1) == 0;
        data = data.value("data").toObject();
    } else {
        out.ok = true;
    }
    out.current = data.value("currenttransload").toInt(-1);
    out.maximum = data.value("maxtransload").toInt(-1);
    out.freeMB = data.value("freediskspace").toInt(-1);
    return out;
}

// Builds the query from the parameters, posts the file and reads the task id from the reply. A
// non-empty rawQuery replaces the whole query, so p and md5 then have no effect. The
// expectContinue flag reaches only the postFile call of the second branch.
VideoDeviceClient::Upload VideoDeviceClient::upload(const QString &path, const VideoParams &p, const QString &md5,
                                                    const QString &rawQuery, bool expectContinue) const
{
    Upload out;
    // Any text other than CBR or VBR, including a misspelling, maps to 2, the same as the default
    // CQP.
    const int rc = p.rateControl == QLatin1String("CBR") ? 0 : p.rateControl == QLatin1String("VBR") ? 1 : 2;
    // With CBR the rk3588 query carries 0 for both QP fields whatever p.qp holds; the other family
    // still gets p.qp. For example, CBR with qp 32 gives iFrameQP=0 here but maxquality=32 there.
    const int qp = rc == 0 && m_rk3588 ? 0 : p.qp;
    if (m_rk3588) {
        // Default parameters give
        // rcMode=2&vcodec=2&bitRate=500&iFrameQP=32&pFrameQP=32&isSplit=0&pixFormat=0&gop=0. Each
        // arg call fills the lowest marker still left, so the calls must stay in marker order.
        const QString query = !rawQuery.isEmpty()
                                  ? rawQuery
                                  : QStringLiteral("rcMode=%1&vcodec=%2&bitRate=%3&iFrameQP=%4&pFrameQP=%5&isSplit=0&"
                                                   "pixFormat=%6&gop=%7")
                                        .arg(rc)
                                        .arg(p.hevc ? 2 : 1)
                                        .arg(p.bitRateKbps)
                                        .arg(qp)
                                        .arg(qp)
                                        .arg(p.fullRange ? 1 : 0)
                                        .arg(p.gop);
        out.reply = CurlClient::postForm(m_video + QStringLiteral("/fileCompress/start?") + query,
                                         QStringLiteral("file"), path, QFileInfo(path).fileName(), {});
        const QJsonObject json = out.reply.json();
        out.ok = out.reply.isJsonObject() && json.value("code").toInt(-1) == 0;
        out.taskId = json.value("uuid").toString();
        out.message = json.value("message").toString();
    } else {
        // The codec numbers differ from the other branch: HEVC is 1 here and 2 there. The file is
        // hashed only when the query is built here and md5 is empty, so a caller can pass a
        // differing md5 on purpose.
        const QString query =
            !rawQuery.isEmpty()
                ? rawQuery
                : QStringLiteral("bitrate=%1&vcodectype=%2&acodectype=3&encodetype=%3&gopsize=%4&maxquality=%5&"
                                 "minquality=%6&fps=1000&md5=%7&disablebframe=%8")
                      .arg(p.bitRateKbps)
                      .arg(p.hevc ? 1 : 0)
                      .arg(rc)
                      .arg(p.gop)
                      .arg(qp)
                      .arg(qp)
                      .arg(md5.isEmpty() ? md5Of(path) : md5)
                      .arg(p.disableBFrames ? 1 : 0);
        out.reply = CurlClient::postFile(m_video + QStringLiteral("/upload/compress?") + query, path, expectContinue);
        const QJsonObject json = out.reply.json();
        // This family sends its code as a string. QJsonValue::toString gives an empty string for a
        // number, so a numeric 200 would not count as success.
        out.ok = out.reply.isJsonObject() && json.value("code").toString() == QLatin1String("200");
        out.taskId = json.value("taskid").toString();
        out.message = json.value("msg").toString();
    }
    return out;
}

VideoDeviceClient::Progress VideoDeviceClient::progress(const QString &taskId) const
{
    Progress out;
    if (m_rk3588) {
        const QByteArray body = QJsonDocument(QJsonObject{{"uuid", taskId}}).toJson(QJsonDocument::Indented);
        out.reply = CurlClient::send(QStringLiteral("POST"), m_video + QStringLiteral("/fileCompress/progress"), body);
        const QJsonObject json = out.reply.json();
        out.code = json.value("code").toInt(-1);
        // This family reports a fraction, the other a ready percentage. The cast truncates, so
        // 0.999 becomes 99 and does not yet count as done in waitDone.
        out.percent = int(json.value("progress").toDouble() * 100);
        // Sizes are read as double because toInt falls back to its default for values outside the
        // int range, which files over 2 GB would exceed.
        out.resultSize = qint64(json.value("fileSize").toDouble());
        out.message = json.value("message").toString();
    } else {
        out.reply = CurlClient::get(m_video + QStringLiteral("/TaskStatus?taskId=") + taskId);
        const QJsonObject json = out.reply.json();
        out.code = json.value("errCode").toInt(-1);
        out.percent = json.value("taskProcess").toInt();
        out.resultSize = qint64(json.value("FileSize").toDouble());
        out.message = json.value("message").toString();
    }
    // A code missing from the body was read as -1, so it fails this test even when the HTTP status
    // is 200.
    out.ok = out.reply.status == 200 && out.reply.isJsonObject() && out.code == 0;
    return out;
}

// Polls until the task is done, a poll fails or the time runs out. The last pointer must not be
// null; it holds the latest poll, so after a false result last->ok tells a timeout (true) from a
// failed poll (false).
bool VideoDeviceClient::waitDone(const QString &taskId, Progress *last, int timeoutMs) const
{
    QElapsedTimer clock;
    clock.start();
    do {
        *last = progress(taskId);
        if (!last->ok || last->percent > 99)
            return last->ok;
        // The clock is checked only after the request and this pause, so there is at least one
        // poll even with a timeout of 0, and the wait can overrun by one round.
        QThread::msleep(100);
    } while (clock.elapsed() < timeoutMs);
    return false;
}

HttpReply VideoDeviceClient::download(const QString &taskId, const QString &savePath) const
{
    return CurlClient::download(
        m_video +
            (m_rk3588 ? QStringLiteral("/fileCompress/download?uuid=") : QStringLiteral("/FileDownload?taskId=")) +
            taskId,
        savePath);
}

bool VideoDeviceClient::remove(const QString &taskId) const
{
    if (m_rk3588) {
        // The rk3588 body nests the flags under data beside uuid, while the other family takes
        // them flat beside taskid.
        const QJsonObject data{{"originfile", true}, {"compressfile", true}, {"cleanuploaddir", false}};
        const QByteArray body =
            QJsonDocument(QJsonObject{{"uuid", taskId}, {"data", data}}).toJson(QJsonDocument::Compact);
        const HttpReply reply =
            CurlClient::send(QStringLiteral("POST"), m_video + QStringLiteral("/fileCompress/delete"), body);
        return reply.isJsonObject() && reply.json().value("code").toInt(-1) == 0;
    }
    const QByteArray body =
        QJsonDocument(
            QJsonObject{{"taskid", taskId}, {"originfile", true}, {"compressfile", true}, {"cleanuploaddir", false}})
            .toJson(QJsonDocument::Compact);
    const HttpReply reply = CurlClient::send(QStringLiteral("DELETE"), m_video + QStringLiteral("/file"), body);
    return reply.isJsonObject() && reply.json().value("code").toString() == QLatin1String("200");
}

// A reply without the version field gives an empty string, as missing JSON values convert to empty
// ones.
QString VideoDeviceClient::versionText() const
{
    if (m_rk3588) {
        const HttpReply reply = CurlClient::get(m_video + QStringLiteral("/fileCompress/version"));
        return reply.json().value("data").toObject().value("version").toString();
    }
    return CurlClient::get(m_system + QStringLiteral("/version")).json().value("version").toString();
}

HttpReply VideoDeviceClient::reboot() const
{
    if (m_rk3588)
        return CurlClient::get(m_video + QStringLiteral("/fileCompress/reboot"));
    return CurlClient::send(QStringLiteral("PUT"), m_system + QStringLiteral("/system/reboot"), QByteArray());
}

HttpReply VideoDeviceClient::uploadFirmware(const QString &path) const
{
    // For the second family this is the same address versionText reads with GET; only the POST
    // makes it an upload.
    const QString url =
        m_rk3588 ? m_video + QStringLiteral("/fileCompress/updateSM") : m_system + QStringLiteral("/version");
    return CurlClient::postForm(url, QStringLiteral("file"), path, QFileInfo(path).fileName(), {});
}
