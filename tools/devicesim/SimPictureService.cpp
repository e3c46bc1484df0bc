/*
 * Answers the HTTP requests for picture compression: load, upload, progress and download. An
 * upload streams into a sink, is admitted as a task and yields an id, which the client uses to ask
 * for progress and to fetch the result. The handlers keep no state of their own: they read the
 * device's switches and its task store, so a changed switch acts on later requests. Refusals
 * travel as a code in an envelope, with HTTP status 200 except on the download route, which uses
 * 404.
 */
#include "SimPictureService.h"

#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <QJsonDocument>
#include <QJsonObject>

#include "SimDevice.h"
#include "SimPictureTasks.h"
#include "SimRouter.h"
#include "SimVideoUpload.h"
#include "UploadSink.h"

namespace {

QString messageFor(int code)
{
    switch (code) {
    case 0:
        return QStringLiteral("success");
    case 400:
    case 501:
        return QStringLiteral("request parameter error");
    case 404:
        return QStringLiteral("data not found");
    case 405:
        return QStringLiteral("download data not found");
    case 500:
        return QStringLiteral("server inside error");
    case 502:
        return QStringLiteral("parse upload file error");
    case 504:
        return QStringLiteral("open input file error");
    case 508:
        return QStringLiteral("write database error");
    case 509:
        return QStringLiteral("query database error");
    // Codes can also come from the fault switches, so a number not listed above still needs a
    // text.
    default:
        return QStringLiteral("error");
    }
}

// The envelope carries its result as JSON text in "data".
void replyEnvelope(httplib::Response &res, int code, const QJsonObject &data = QJsonObject(), int status = 200)
{
    // An empty object becomes an empty string, not "{}". A filled one becomes text that the client
    // has to parse a second time, such as "{\"waitTaskNum\":3}".
    const QString text =
        data.isEmpty() ? QString() : QString::fromUtf8(QJsonDocument(data).toJson(QJsonDocument::Compact));
    SimRouter::replyJson(res, QJsonObject{{"code", code}, {"message", messageFor(code)}, {"data", text}}, status);
}

// Reports through ok only whether the quality is a number: "abc" clears it, while a missing
// quality keeps the default and counts as good. Other missing fields become empty strings. The
// range of the quality and the image type are checked later, in SimPictureTasks::admit().
PictureRequest requestFrom(const SimRouter::Multipart &part, bool *ok)
{
    auto field = [&](const char *key) {
        const auto it = part.fields.find(key);
        return it == part.fields.end() ? QString() : QString::fromStdString(it->second).trimmed();
    };
    PictureRequest r;
    r.imageType = field("imageType");
    r.imageRatio = field("imageRatio");
    r.imageWH = field("imageWH");
    r.imageUrl = field("imageUrl");
    *ok = true;
    const QString quality = field("quality");
    if (!quality.isEmpty())
        r.quality = quality.toInt(ok);
    return r;
}

// Each part's name, the file part's filename, a text part's value.
QJsonArray partsOf(const SimRouter::Multipart &part)
{
    QJsonArray out;
    for (const auto &entry : part.order) {
        QJsonObject item{{"name", QString::fromStdString(entry.first)}};
        if (entry.first == "imageFile") {
            item.insert("filename", QString::fromStdString(entry.second));
        } else {
            // Text values are looked up by name, so parts that share a name show the same value.
            const auto it = part.fields.find(entry.first);
            item.insert("value", it == part.fields.end() ? QString() : QString::fromStdString(it->second));
        }
        out.append(item);
    }
    return out;
}

// The task id a query names: with an id suffix set, only the whole id (suffix and all, as a query
// value carries it once encoded) finds the task.
QString taskIdOf(const httplib::Request &req, const DeviceSwitches &sw)
{
    // A missing parameter gives an empty string, which the callers treat like an unknown task.
    QString id = QString::fromStdString(req.get_param_value("taskId"));
    if (sw.pictureIdSuffix.isEmpty())
        return id;
    // With the suffix "+x", "ab12+x" gives "ab12", while "ab12" alone gives an empty id. The
    // replies append the same suffix, so an id handed out as text finds its task again.
    if (!id.endsWith(sw.pictureIdSuffix))
        return QString();
    id.chop(sw.pictureIdSuffix.size());
    return id;
}

const char *contentTypeFor(const QString &imageType)
{
    // The view's type is only trimmed and lower-cased, so it is brought to its canonical spelling
    // before the comparison. Whatever matches none of the four names is sent as TIFF.
    const QString type = PictureEncoder::canonicalType(imageType);
    if (type == QLatin1String("jpg"))
        return "image/jpeg";
    if (type == QLatin1String("png"))
        return "image/png";
    if (type == QLatin1String("webp"))
        return "image/webp";
    if (type == QLatin1String("bmp"))
        return "image/bmp";
    return "image/tiff";
}

} // namespace

void SimPictureService::install(SimRouter &router)
{
    // The handlers run long after install() has returned, so they capture the device pointer and
    // the port by value. The device has to outlive the server that holds them.
    SimDevice *device = &router.device();
    const int port = router.port();

    router.get("/pictureCompress/getSystemLoad", [device](const httplib::Request &, httplib::Response &res) {
        const DeviceSwitches sw = device->switches();
        if (sw.pictureLoadCode != 0) {
            replyEnvelope(res, sw.pictureLoadCode);
            return;
        }
        // The separate flag lets a switch report a load of 0 too, instead of falling back to the
        // real count.
        const int waiting = sw.pictureLoadSet ? sw.pictureLoad : device->pictureTasks().waitTaskNum();
        if (sw.pictureLoadData == QLatin1String("object")) {
            // A device that breaks the envelope: data as an object instead of its JSON text.
            SimRouter::replyJson(
                res,
                QJsonObject{{"code", 0}, {"message", messageFor(0)}, {"data", QJsonObject{{"waitTaskNum", waiting}}}});
            return;
        }
        if (sw.pictureLoadData == QLatin1String("nokey")) {
            replyEnvelope(res, 0, QJsonObject{{"taskNum", waiting}});
            return;
        }
        replyEnvelope(res, 0, QJsonObject{{"waitTaskNum", waiting}});
    });

    router.post("/pictureCompress/imgAsyncCompress", [device, port](const httplib::Request &req, httplib::Response &res,
                                                                    const httplib::ContentReader &reader) {
        const DeviceSwitches sw = device->switches();
        UploadSink sink(device->pictureTasks().incomingPath(), device->freeDiskBytes(), sw.slowUploadKiBps,
                        [device, port] { return device->accepting(port); });
        sink.open();
        const SimRouter::Multipart part = SimRouter::receiveMultipart(req, reader, "imageFile", sink);
        // Recorded before any check, so the device also shows the parts of an upload that was
        // refused or broken off.
        device->pictureTasks().recordUpload(partsOf(part));
        if (!part.transferOk) {
            sink.discard();
            SimVideoUpload::replyDropped(res);
            return;
        }
        bool ok = false;
        PictureRequest request = requestFrom(part, &ok);
        // A device that makes a whole picture of the wrong size.
        if (sw.pictureTiny)
            request.imageWH = QStringLiteral("16*16");
        request.otherPicture = sw.pictureOther;
        // A code forced by a switch wins over the real checks, and the client sees it only after
        // sending the whole body. Otherwise a missing or empty file or an unreadable quality gives
        // 400, and a sink that cannot finish gives 504.
        int code = sw.pictureCode;
        if (code == 0 && (!ok || !part.fileSeen || sink.received() == 0))
            code = 400;
        if (code == 0 && !sink.finish())
            code = 504;
        if (code != 0) {
            sink.discard();
            replyEnvelope(res, code);
            return;
        }
        // From here the file belongs to admit(), which renames or removes it, so a refusal needs
        // no discard() below.
        const SimPictureTasks::Admission admission = device->pictureTasks().admit(sink.path(), request);
        if (admission.code != 0)
            replyEnvelope(res, admission.code);
        else if (sw.pictureNumericId)
            replyEnvelope(res, 0, QJsonObject{{"taskId", double(admission.numericId)}});
        else
            replyEnvelope(res, 0, QJsonObject{{"taskId", admission.taskId + sw.pictureIdSuffix}});
    });

    router.get("/pictureCompress/imgAsyncCompressProgress",
               [device](const httplib::Request &req, httplib::Response &res) {
                   const DeviceSwitches sw = device->switches();
                   if (sw.pictureProgressCode != 0) {
                       replyEnvelope(res, sw.pictureProgressCode);
                       return;
                   }
                   const QString id = taskIdOf(req, sw);
                   SimPictureTasks::View view;
                   // Passing true counts this query before the view is filled, so view.polls is at
                   // least 1 here.
                   if (id.isEmpty() || !device->pictureTasks().find(id, &view, true)) {
                       replyEnvelope(res, 404);
                       return;
                   }
                   // Waiting and working tasks look the same to the client: both are "1".
                   QString status = view.state == SimPictureTasks::State::Done     ? QStringLiteral("2")
                                    : view.state == SimPictureTasks::State::Failed ? QStringLiteral("3")
                                                                                   : QStringLiteral("1");
                   // A status script answers the n-th query with its n-th entry, then keeps its last.
                   if (!sw.pictureStatus.isEmpty())
                       status = sw.pictureStatus.at(qMin(view.polls, sw.pictureStatus.size()) - 1);
                   replyEnvelope(res, 0, QJsonObject{{"taskId", view.id + sw.pictureIdSuffix}, {"status", status}});
               });

    router.get("/pictureCompress/downloadImg", [device, port](const httplib::Request &req, httplib::Response &res) {
        const QString id = taskIdOf(req, device->switches());
        // Lets a client ask for the result right after its upload: the request blocks for up to 30
        // seconds while the task is unfinished. An empty or unknown id ends the wait at once. The
        // return value is not needed, because the view fetched below decides.
        device->pictureTasks().waitFinished(id, 30000);
        SimPictureTasks::View view;
        if (id.isEmpty() || !device->pictureTasks().find(id, &view, false) ||
            view.state != SimPictureTasks::State::Done) {
            replyEnvelope(res, 405, QJsonObject(), 404);
            return;
        }
        // Read after the wait, so a mode set while the request was blocked still applies. The
        // fault modes that return below do not hand the task back, so it can be downloaded again
        // once the switch is lifted.
        const QString mode = device->switches().pictureDownload;
        if (mode == QLatin1String("notfound")) {
            replyEnvelope(res, 404, QJsonObject(), 404);
            return;
        }
        if (mode == QLatin1String("endless")) {
            device->serveEndless(port, res, contentTypeFor(view.imageType), std::string(), 0, 0,
                                 [device] { return device->switches().pictureDownload == QLatin1String("endless"); });
            return;
        }
        if (mode == QLatin1String("empty")) {
            res.status = 200;
            res.set_content(std::string(), contentTypeFor(view.imageType));
            return;
        }
        if (mode == QLatin1String("half")) {
            // Half the image, sent as a whole reply: its length matches the bytes.
            QFile file(view.resultPath);
            // A result of 1001 bytes is cut to 500. A file that cannot be opened gives an empty
            // body.
            const QByteArray image = file.open(QIODevice::ReadOnly) ? file.read(file.size() / 2) : QByteArray();
            res.status = 200;
            res.set_content(image.toStdString(), contentTypeFor(view.imageType));
            return;
        }
        if (mode == QLatin1String("stall")) {
            // Half the image, then nothing until the fault is lifted or the port closes; then the
            // connection drops.
            QFile file(view.resultPath);
            const QByteArray image = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
            // The full size is declared but only the first half is written. For 1000 bytes the
            // calls up to offset 500 send data, and the next one waits and then returns false,
            // which ends the connection. The image is captured by value because the provider runs
            // after this handler has returned.
            res.set_content_provider(size_t(image.size()), contentTypeFor(view.imageType),
                                     [image, device, port](size_t offset, size_t, httplib::DataSink &sink) {
                                         const size_t half = size_t(image.size()) / 2;
                                         if (offset < half)
                                             return sink.write(image.constData() + offset, half - offset);
                                         while (device->accepting(port) &&
                                                device->switches().pictureDownload == QLatin1String("stall"))
                                             QThread::msleep(20);
                                         return false;
                                     });
            return;
        }
        // Measured against the uploaded source, not the result: a source of 5000 bytes gives 6024,
        // so the target is larger than what the client sent.
        const qint64 padTo = mode == QLatin1String("oversized") ? view.sourceSize + 1024 : 0;
        const bool slow = mode == QLatin1String("slow");
        // Copied for the callback below, which must not refer to the local view. Once that
        // callback has run, the task and its files are gone, and another download of the same id
        // gets code 405.
        const QString taskId = view.id;
        SimRouter::serveFile(
            res, view.resultPath, contentTypeFor(view.imageType), SimRouter::Cut::None, padTo,
            [device, port, slow] {
                if (slow)
                    QThread::msleep(200);
                return device->accepting(port);
            },
            [device, taskId] { device->pictureTasks().handedBack(taskId); });
    });
}
