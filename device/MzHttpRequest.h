#pragma once

#include <QJsonObject>
#include <QString>

#include <httplib.h>

// Helpers of the device requests made with cpp-httplib, and the checks every request makes of
// what comes from outside before a request is built.
class MzHttpRequest
{
public:
    MzHttpRequest() = delete;

    // Dotted-decimal IPv4 text: four numbers 0 to 255 without leading zeros, nothing else.
    static bool isIpv4Address(const QString &ip);

    // A value from outside (a device task id) written into a query.
    static QString queryValue(const QString &value);

    // A fresh client for one request; the connection time-out is the seconds-and-microseconds pair
    // (seconds, seconds); reads and writes keep the library's 5 seconds.
    static httplib::Client client(const QString &ip, int port, time_t seconds);

    // POST of an indented JSON body, its content type given both as header and as the body's type.
    static httplib::Result postJson(httplib::Client &cli, const char *path, const QJsonObject &body);

    // True with the reply object when a response came with HTTP 200 and a JSON body.
    static bool jsonReply(const httplib::Result &result, QJsonObject &reply);
};
