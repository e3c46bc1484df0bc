#include "MzHttpRequest.h"

#include <QJsonDocument>
#include <QStringList>
#include <QUrl>

#include "MzDeviceReply.h"

bool MzHttpRequest::isIpv4Address(const QString &ip)
{
    const QStringList parts = ip.split(QLatin1Char('.'));
    if (parts.size() != 4)
        return false;
    for (const QString &part : parts) {
        if (part.isEmpty() || part.size() > 3 || (part.size() > 1 && part.startsWith(QLatin1Char('0'))))
            return false;
        for (const QChar c : part) {
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return false;
        }
        if (part.toInt() > 255)
            return false;
    }
    return true;
}

QString MzHttpRequest::queryValue(const QString &value)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

httplib::Client MzHttpRequest::client(const QString &ip, int port, time_t seconds)
{
    httplib::Client cli(ip.toStdString(), port);
    cli.set_connection_timeout(seconds, seconds);
    return cli;
}

httplib::Result MzHttpRequest::postJson(httplib::Client &cli, const char *path, const QJsonObject &body)
{
    const httplib::Headers headers{{"Content-Type", "application/json"}};
    return cli.Post(path, headers, QJsonDocument(body).toJson(QJsonDocument::Indented).toStdString(),
                    "application/json");
}

bool MzHttpRequest::jsonReply(const httplib::Result &result, QJsonObject &reply)
{
    if (!result || result->status != 200)
        return false;
    return MzDeviceReply::parse(QByteArray::fromStdString(result->body), reply);
}
