#include "Sim3588VideoService.h"

#include <QJsonObject>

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

// The service's failure codes; only 0 means success to the client.
int codeFor(const QString &failure)
{
    if (failure == QLatin1String("request parameter error"))
        return 1;
    if (failure == QLatin1String("upload file error"))
        return 2;
    if (failure == QLatin1String("reached max load"))
        return 3;
    if (failure == QLatin1String("parse input file error") || failure == QLatin1String("resolution not supported"))
        return 4;
    if (failure == QLatin1String("task not exist"))
        return 6;
    return 5;
}

void replyCode(httplib::Response &res, const QString &failure)
{
    if (failure.isEmpty())
        SimRouter::replyJson(res, QJsonObject{{"code", 0}, {"message", "success"}});
    else
        SimRouter::replyJson(res, QJsonObject{{"code", codeFor(failure)}, {"message", failure}});
}

// "start" query: rcMode, vcodec, bitRate, iFrameQP, pFrameQP, isSplit, pixFormat, gop.
bool parseStart(const httplib::Request &req, EncodeRequest *r)
{
    int rcMode, vcodec, bitRate, iQp, pQp, isSplit, pixFormat, gop;
    if (!SimRouter::intParam(req, "rcMode", &rcMode) || !SimRouter::intParam(req, "vcodec", &vcodec) ||
        !SimRouter::intParam(req, "bitRate", &bitRate) || !SimRouter::intParam(req, "iFrameQP", &iQp) ||
        !SimRouter::intParam(req, "pFrameQP", &pQp) || !SimRouter::intParam(req, "isSplit", &isSplit) ||
        !SimRouter::intParam(req, "pixFormat", &pixFormat) || !SimRouter::intParam(req, "gop", &gop))
        return false;
    if (rcMode < 0 || rcMode > 2 || (vcodec != 1 && vcodec != 2) || (isSplit != 0 && isSplit != 1) ||
        (pixFormat != 0 && pixFormat != 1) || gop < 0)
        return false;
    r->hevc = vcodec == 2;
    r->rateControl = rcMode == 0   ? EncodeRequest::RateControl::Cbr
                     : rcMode == 1 ? EncodeRequest::RateControl::Vbr
                                   : EncodeRequest::RateControl::Cqp;
    r->bitRateKbps = bitRate;
    r->iFrameQp = iQp;
    r->pFrameQp = pQp;
    r->gop = gop;
    r->fullRange = pixFormat == 1;
    if (r->rateControl != EncodeRequest::RateControl::Cqp && bitRate <= 0)
        return false;
    if (r->rateControl == EncodeRequest::RateControl::Cqp && (pQp < 1 || pQp > 51 || iQp < 0 || iQp > 51))
        return false;
    return true;
}

void installFirmware(SimRouter &router, const std::string &path)
{
    SimDevice *device = &router.device();
    const int port = router.port();
    router.post(path, [device, port](const httplib::Request &req, httplib::Response &res,
                                     const httplib::ContentReader &reader) {
        const SimVideoUpload::Result result = SimVideoUpload::receiveFirmware(*device, port, req, reader);
        if (result.outcome == SimVideoUpload::Outcome::Dropped)
            SimVideoUpload::replyDropped(res);
        else
            replyCode(res, result.failure);
    });
}

} // namespace

void Sim3588VideoService::install(SimRouter &router)
{
    SimDevice *device = &router.device();
    const int port = router.port();

    router.post("/fileCompress/start", [device, port](const httplib::Request &req, httplib::Response &res,
                                                      const httplib::ContentReader &reader) {
        EncodeRequest request;
        if (!parseStart(req, &request)) {
            SimRouter::drain(req, reader);
            replyCode(res, QStringLiteral("request parameter error"));
            return;
        }
        const SimVideoUpload::Result result =
            SimVideoUpload::run(*device, port, request, [&](UploadSink &sink, QString *failure) {
                const SimRouter::Multipart part = SimRouter::receiveMultipart(req, reader, "file", sink);
                if (part.transferOk && (!part.fileSeen || sink.received() == 0))
                    *failure = QStringLiteral("upload file error");
                return part.transferOk;
            });
        if (result.outcome == SimVideoUpload::Outcome::Dropped)
            SimVideoUpload::replyDropped(res);
        else if (result.outcome == SimVideoUpload::Outcome::Accepted)
            SimRouter::replyJson(res, QJsonObject{{"code", 0}, {"message", "success"}, {"uuid", result.taskId}});
        else
            replyCode(res, result.failure);
    });

    router.post("/fileCompress/progress",
                [device](const httplib::Request &req, httplib::Response &res, const httplib::ContentReader &reader) {
                    bool ok = false;
                    const QJsonObject body = SimRouter::readJsonObject(req, reader, &ok);
                    const QString id = body.value("uuid").toString();
                    if (!ok || id.isEmpty()) {
                        replyCode(res, QStringLiteral("request parameter error"));
                        return;
                    }
                    if (device->switches().progress510) {
                        SimRouter::replyJson(res, QJsonObject{{"code", 510}, {"message", "not supported"}});
                        return;
                    }
                    SimVideoTasks::View view;
                    if (!device->videoTasks().find(id, &view)) {
                        replyCode(res, QStringLiteral("task not exist"));
                        return;
                    }
                    if (view.state == SimVideoTasks::State::Failed) {
                        replyCode(res, view.failure);
                        return;
                    }
                    SimRouter::replyJson(res, QJsonObject{{"code", 0},
                                                          {"message", "success"},
                                                          {"uuid", id},
                                                          {"progress", view.progress},
                                                          {"fileSize", announcedSize(*device, view)}});
                });

    router.get("/fileCompress/download", [device, port](const httplib::Request &req, httplib::Response &res) {
        SimVideoUpload::serveResult(
            *device, port, QString::fromStdString(req.get_param_value("uuid")), res, [](httplib::Response &r) {
                SimRouter::replyJson(r, QJsonObject{{"code", 6}, {"message", "task not exist"}}, 404);
            });
    });

    router.post("/fileCompress/delete", [device](const httplib::Request &req, httplib::Response &res,
                                                 const httplib::ContentReader &reader) {
        bool ok = false;
        const QJsonObject body = SimRouter::readJsonObject(req, reader, &ok);
        const QJsonObject data = body.value("data").toObject();
        if (!ok || !body.value("uuid").isString()) {
            replyCode(res, QStringLiteral("request parameter error"));
            return;
        }
        const bool found =
            device->videoTasks().remove(body.value("uuid").toString(), data.value("originfile").toBool(),
                                        data.value("compressfile").toBool(), data.value("cleanuploaddir").toBool());
        replyCode(res, found ? QString() : QStringLiteral("task not exist"));
    });

    router.get("/fileCompress/loadinfo", [device](const httplib::Request &, httplib::Response &res) {
        const QJsonObject data{{"currenttransload", device->videoTasks().load()},
                               {"maxtransload", device->switches().maxLoad},
                               {"freediskspace", device->freeDiskMB()}};
        SimRouter::replyJson(res, QJsonObject{{"code", 0}, {"message", "success"}, {"data", data}});
    });

    router.get("/fileCompress/version", [device](const httplib::Request &, httplib::Response &res) {
        SimRouter::replyJson(res, QJsonObject{{"code", 0},
                                              {"message", "success"},
                                              {"data", QJsonObject{{"version", device->versionText()}}}});
    });

    router.get("/fileCompress/reboot", [device](const httplib::Request &, httplib::Response &res) {
        device->requestReboot();
        replyCode(res, QString());
    });

    installFirmware(router, "/fileCompress/updateSM");
    installFirmware(router, "/fileCompress/update");

    router.post("/fileCompress/modifynetwork",
                [device](const httplib::Request &req, httplib::Response &res, const httplib::ContentReader &reader) {
                    bool ok = false;
                    const QJsonObject data = SimRouter::readJsonObject(req, reader, &ok).value("data").toObject();
                    if (!ok || !SimRouter::validIPv4(data.value("ip")) ||
                        !SimRouter::validIPv4(data.value("netmask")) || !SimRouter::validIPv4(data.value("gateway"))) {
                        replyCode(res, QStringLiteral("request parameter error"));
                        return;
                    }
                    // Kept and reported; the emulated device stays on its loopback address.
                    device->storeNetwork(data);
                    replyCode(res, QString());
                });
}
