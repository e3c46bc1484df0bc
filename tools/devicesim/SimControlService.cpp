#include "SimControlService.h"

#include <QJsonArray>
#include <QJsonObject>

#include "SimDevice.h"
#include "SimRouter.h"

namespace {

using Devices = std::vector<std::unique_ptr<SimDevice>>;

// The devices a request names by "address"; all of them when it names none and allowAll is set.
std::vector<SimDevice *> pick(const Devices &devices, const httplib::Request &req, bool allowAll)
{
    std::vector<SimDevice *> out;
    const QString address = QString::fromStdString(req.get_param_value("address"));
    for (const auto &d : devices)
        if ((address.isEmpty() && allowAll) || d->address() == address)
            out.push_back(d.get());
    return out;
}

void replyError(httplib::Response &res, const QString &error, int status = 400)
{
    SimRouter::replyJson(res, QJsonObject{{"ok", false}, {"error", error}}, status);
}

} // namespace

void SimControlService::install(httplib::Server &server, const Devices &devices)
{
    const Devices *all = &devices;
    server.Get("/ping", [](const httplib::Request &, httplib::Response &res) {
        SimRouter::replyJson(res, QJsonObject{{"ok", true}});
    });

    server.Get("/devices", [all](const httplib::Request &req, httplib::Response &res) {
        QJsonArray list;
        for (SimDevice *d : pick(*all, req, true))
            list.append(d->stateJson());
        SimRouter::replyJson(res, QJsonObject{{"ok", true}, {"devices", list}});
    });

    // /set?address=A&key=value...: every parameter but "address" is a switch of that device.
    const httplib::Server::Handler set = [all](const httplib::Request &req, httplib::Response &res) {
        const std::vector<SimDevice *> targets = pick(*all, req, false);
        if (targets.empty()) {
            replyError(res, QStringLiteral("no such device"), 404);
            return;
        }
        for (const auto &param : req.params) {
            if (param.first == "address")
                continue;
            QString error;
            if (!targets.front()->applySwitch(QString::fromStdString(param.first), QString::fromStdString(param.second),
                                              &error)) {
                replyError(res, error);
                return;
            }
        }
        SimRouter::replyJson(res, QJsonObject{{"ok", true}, {"device", targets.front()->stateJson()}});
    };

    const httplib::Server::Handler clear = [all](const httplib::Request &req, httplib::Response &res) {
        const std::vector<SimDevice *> targets = pick(*all, req, true);
        if (targets.empty()) {
            replyError(res, QStringLiteral("no such device"), 404);
            return;
        }
        for (SimDevice *d : targets)
            d->clearFaults();
        SimRouter::replyJson(res, QJsonObject{{"ok", true}});
    };

    const httplib::Server::Handler reboot = [all](const httplib::Request &req, httplib::Response &res) {
        const std::vector<SimDevice *> targets = pick(*all, req, false);
        if (targets.empty()) {
            replyError(res, QStringLiteral("no such device"), 404);
            return;
        }
        targets.front()->requestReboot();
        SimRouter::replyJson(res, QJsonObject{{"ok", true}});
    };

    // GET as well as POST, so that the switches can be thrown from a browser or a bare curl.
    for (const auto &route :
         {std::make_pair("/set", set), std::make_pair("/clear", clear), std::make_pair("/reboot", reboot)}) {
        server.Get(route.first, route.second);
        server.Post(route.first, route.second);
    }
}
