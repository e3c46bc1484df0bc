#include "Sim3531VideoService.h"

#include <QJsonObject>
#include <QRegularExpression>

#include "SimDevice.h"
#include "SimRouter.h"
#include "SimVideoTasks.h"
#include "SimVideoUpload.h"
#include "UploadSink.h"

namespace {

// A device that sends its result without end announces no size.
double announcedSize(SimDevice &device, const SimVideoTasks::View &view)
{
    return device.switches().download == QLatin1String("endless") ? 0.0 : double(view.resultSize);
}

// Upload and delete answer "code" as text: "200" is success.
void replyTextCode(httplib::Response &res, const QString &failure)
{
    if (failure.isEmpty())
        SimRouter::replyJson(res, QJsonObject{{"code", "200"}, {"msg", "success"}});
    else
        SimRouter::replyJson(res, QJsonObject{{"code", failure == QLatin1String("request parameter error") ? "400"
                                                       : failure == QLatin1String("task not exist")        ? "404"
                                                                                                           : "500"},
                                              {"msg", failure}});
}

// Task status answers "errCode" as a number: 0 is success.
void replyErrCode(httplib::Response &res, int code, const QString &message)
{
    SimRouter::replyJson(res, QJsonObject{{"errCode", code}, {"message", message}});
}

// "compress" query: bitrate, vcodectype, acodectype, encodetype, gopsize, maxquality, minquality, fps, md5,
// disablebframe.
bool parseCompress(const httplib::Request &req, EncodeRequest *r, QString *md5)
{
    int bitrate, vcodec, acodec, encodetype, gop, maxq, minq, fps, noB;
    if (!SimRouter::intParam(req, "bitrate", &bitrate) || !SimRouter::intParam(req, "vcodectype", &vcodec) ||
        !SimRouter::intParam(req, "acodectype", &acodec) || !SimRouter::intParam(req, "encodetype", &encodetype) ||
        !SimRouter::intParam(req, "gopsize", &gop) || !SimRouter::intParam(req, "maxquality", &maxq) ||
        !SimRouter::intParam(req, "minquality", &minq) || !SimRouter::intParam(req, "fps", &fps) ||
        !SimRouter::intParam(req, "disablebframe", &noB) || !req.has_param("md5"))
        return false;
    *md5 = QString::fromStdString(req.get_param_value("md5")).toLower();
    if ((vcodec != 0 && vcodec != 1) || encodetype < 0 || encodetype > 2 || gop < 0 || (noB != 0 && noB != 1) ||
        (!md5->isEmpty() && !QRegularExpression(QStringLiteral("^[0-9a-f]{32}$")).match(*md5).hasMatch()))
        return false;
    r->hevc = vcodec == 1;
    r->rateControl = encodetype == 0   ? EncodeRequest::RateControl::Cbr
                     : encodetype == 1 ? EncodeRequest::RateControl::Vbr
                                       : EncodeRequest::RateControl::Cqp;
    r->bitRateKbps = bitrate;
    r->iFrameQp = maxq;
    r->pFrameQp = minq;
    r->gop = gop;
    r->disableBFrames = noB == 1;
    // The client always sends 1000: anything that is no real frame rate keeps the source's.
    r->fps = fps >= 1 && fps <= 240 ? fps : 0;
    if (r->rateControl != EncodeRequest::RateControl::Cqp && bitrate <= 0)
        return false;
    if (r->rateControl == EncodeRequest::RateControl::Cqp && (minq < 1 || minq > 51 || maxq < 0 || maxq > 51))
        return false;
    return true;
}

void replySystem(httplib::Response &res, bool ok, const QString &message = QString())
{
    SimRouter::replyJson(res, ok ? QJsonObject{{"code", 200}, {"success", true}, {"msg", "success"}}
                                 : QJsonObject{{"code", 500}, {"success", false}, {"msg", message}});
}

} // namespace

void Sim3531VideoService::installVideo(SimRouter &router)
{
    SimDevice *device = &router.device();
    const int port = router.port();

    router.post("/upload/compress", [device, port](const httplib::Request &req, httplib::Response &res,
                                                   const httplib::ContentReader &reader) {
        EncodeRequest request;
        QString md5;
        if (!parseCompress(req, &request, &md5)) {
            SimRouter::drain(req, reader);
            replyTextCode(res, QStringLiteral("request parameter error"));
            return;
        }
        // The body is the file itself, whatever content type the client gave it.
        const SimVideoUpload::Result result =
            SimVideoUpload::run(*device, port, request, [&](UploadSink &sink, QString *failure) {
                const bool ok = reader([&sink](const char *data, size_t length) { return sink.write(data, length); });
                if (ok && sink.received() == 0)
                    *failure = QStringLiteral("upload file error");
                else if (ok && !md5.isEmpty() && md5 != sink.md5Hex())
                    *failure = QStringLiteral("file md5 error");
                return ok;
            });
        if (result.outcome == SimVideoUpload::Outcome::Dropped)
            SimVideoUpload::replyDropped(res);
        else if (result.outcome == SimVideoUpload::Outcome::Accepted)
            SimRouter::replyJson(res, QJsonObject{{"code", "200"}, {"msg", "success"}, {"taskid", result.taskId}});
        else
            replyTextCode(res, result.failure);
    });

    router.get("/TaskStatus", [device](const httplib::Request &req, httplib::Response &res) {
        const QString id = QString::fromStdString(req.get_param_value("taskId"));
        if (device->switches().progress510) {
            replyErrCode(res, 510, QStringLiteral("not supported"));
            return;
        }
        SimVideoTasks::View view;
        if (id.isEmpty() || !device->videoTasks().find(id, &view)) {
            replyErrCode(res, 404, QStringLiteral("task not exist"));
            return;
        }
        if (view.state == SimVideoTasks::State::Failed) {
            replyErrCode(res, 500, view.failure);
            return;
        }
        SimRouter::replyJson(res, QJsonObject{{"errCode", 0},
                                              {"message", "success"},
                                              {"taskProcess", int(view.progress * 100)},
                                              {"FileSize", announcedSize(*device, view)}});
    });

    router.get("/FileDownload", [device, port](const httplib::Request &req, httplib::Response &res) {
        SimVideoUpload::serveResult(
            *device, port, QString::fromStdString(req.get_param_value("taskId")), res, [](httplib::Response &r) {
                SimRouter::replyJson(r, QJsonObject{{"code", "404"}, {"msg", "task not exist"}}, 404);
            });
    });

    router.del(
        "/file", [device](const httplib::Request &req, httplib::Response &res, const httplib::ContentReader &reader) {
            bool ok = false;
            const QJsonObject body = SimRouter::readJsonObject(req, reader, &ok);
            if (!ok || !body.value("taskid").isString()) {
                replyTextCode(res, QStringLiteral("request parameter error"));
                return;
            }
            const bool found =
                device->videoTasks().remove(body.value("taskid").toString(), body.value("originfile").toBool(),
                                            body.value("compressfile").toBool(), body.value("cleanuploaddir").toBool());
            replyTextCode(res, found ? QString() : QStringLiteral("task not exist"));
        });

    router.get("/loadinfo", [device](const httplib::Request &, httplib::Response &res) {
        SimRouter::replyJson(res, QJsonObject{{"currenttransload", device->videoTasks().load()},
                                              {"maxtransload", device->switches().maxLoad},
                                              {"freediskspace", device->freeDiskMB()}});
    });

    router.post("/netcard",
                [device](const httplib::Request &req, httplib::Response &res, const httplib::ContentReader &reader) {
                    bool ok = false;
                    const QJsonObject body = SimRouter::readJsonObject(req, reader, &ok);
                    if (!ok || !SimRouter::validIPv4(body.value("ip")) || !SimRouter::validIPv4(body.value("mask")) ||
                        !SimRouter::validIPv4(body.value("gateway"))) {
                        replySystem(res, false, QStringLiteral("request parameter error"));
                        return;
                    }
                    // Kept and reported; the emulated device stays on its loopback address.
                    device->storeNetwork(body);
                    replySystem(res, true);
                });
}

void Sim3531VideoService::installSystem(SimRouter &router)
{
    SimDevice *device = &router.device();
    const int port = router.port();

    router.get("/version", [device](const httplib::Request &, httplib::Response &res) {
        SimRouter::replyJson(res, QJsonObject{{"version", device->versionText()}});
    });

    router.put("/system/reboot",
               [device](const httplib::Request &req, httplib::Response &res, const httplib::ContentReader &reader) {
                   SimRouter::drain(req, reader);
                   device->requestReboot();
                   replySystem(res, true);
               });

    router.post("/version", [device, port](const httplib::Request &req, httplib::Response &res,
                                           const httplib::ContentReader &reader) {
        const SimVideoUpload::Result result = SimVideoUpload::receiveFirmware(*device, port, req, reader);
        if (result.outcome == SimVideoUpload::Outcome::Dropped)
            SimVideoUpload::replyDropped(res);
        else
            replySystem(res, result.failure.isEmpty(), result.failure);
    });
}
