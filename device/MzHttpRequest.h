#pragma once

#include <QJsonObject>
#include <QString>

#include <httplib.h>

#include <chrono>
#include <string>

// One short device request made with cpp-httplib, and the checks every request makes of what
// comes from outside before a request is built. The connection time-out is the seconds-and-
// microseconds pair (seconds, seconds); reads and writes keep the library's 5 seconds, and the
// whole exchange ends ExchangeMarginMs after the connection time-out however slowly the device
// answers. A reply body longer than MzDeviceReply::MaxJsonBytes ends the exchange as a failure.
class MzHttpRequest
{
public:
    static constexpr int ExchangeMarginMs = 3000;

    MzHttpRequest(const QString &ip, int port, time_t connectSeconds);
    MzHttpRequest(const MzHttpRequest &) = delete;
    MzHttpRequest &operator=(const MzHttpRequest &) = delete;

    httplib::Result get(const std::string &path);
    // A PUT without a body.
    httplib::Result put(const std::string &path);
    // POST of an indented JSON body, its content type given both as header and as the body's type.
    httplib::Result postJson(const char *path, const QJsonObject &body);

    // Dotted-decimal IPv4 text: four numbers 0 to 255 without leading zeros, nothing else.
    static bool isIpv4Address(const QString &ip);

    // A value from outside (a device task id) written into a query.
    static QString queryValue(const QString &value);

    // True with the reply object when a response came with HTTP 200 and a JSON object body.
    static bool jsonReply(const httplib::Result &result, QJsonObject &reply);

private:
    httplib::Result send(httplib::Request request);

    httplib::Client m_client;
    std::chrono::milliseconds m_allowance;
};
