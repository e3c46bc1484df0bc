#include "MzHttpRequest.h"

#include <QJsonDocument>
#include <QStringList>
#include <QUrl>

#include <memory>

#include "MzDeviceReply.h"
#include "MzExchangeDeadline.h"

MzHttpRequest::MzHttpRequest(const QString &ip, int port, time_t connectSeconds)
    : m_client(ip.toStdString(), port),
      m_allowance(std::chrono::seconds(connectSeconds) + std::chrono::milliseconds(ExchangeMarginMs))
{
    m_client.set_connection_timeout(connectSeconds, connectSeconds);
}

httplib::Result MzHttpRequest::get(const std::string &path)
{
    httplib::Request request;
    request.method = "GET";
    request.path = path;
    return send(std::move(request));
}

httplib::Result MzHttpRequest::put(const std::string &path)
{
    httplib::Request request;
    request.method = "PUT";
    request.path = path;
    return send(std::move(request));
}

httplib::Result MzHttpRequest::postJson(const char *path, const QJsonObject &body)
{
    httplib::Request request;
    request.method = "POST";
    request.path = path;
    // The library's Post with a header and a content type sends the type twice: kept as it was.
    request.headers = {{"Content-Type", "application/json"}, {"Content-Type", "application/json"}};
    request.body = QJsonDocument(body).toJson(QJsonDocument::Indented).toStdString();
    return send(std::move(request));
}

httplib::Result MzHttpRequest::send(httplib::Request request)
{
    std::string body;
    request.content_receiver = [&body](const char *data, size_t length, uint64_t, uint64_t) {
        if (body.size() + length > static_cast<size_t>(MzDeviceReply::MaxJsonBytes))
            return false;
        body.append(data, length);
        return true;
    };
    auto response = std::make_unique<httplib::Response>();
    httplib::Error error = httplib::Error::Success;
    bool answered = false;
    {
        MzExchangeDeadline deadline([this] { m_client.stop(); }, m_allowance);
        answered = m_client.send(request, *response, error);
        // A body read until the connection closed may be cut short by the stop: never an answer.
        if (deadline.passed()) {
            answered = false;
            error = httplib::Error::Read;
        }
    }
    if (!answered)
        return httplib::Result(nullptr, error == httplib::Error::Success ? httplib::Error::Unknown : error);
    response->body = std::move(body);
    return httplib::Result(std::move(response), error);
}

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

bool MzHttpRequest::jsonReply(const httplib::Result &result, QJsonObject &reply)
{
    if (!result || result->status != 200)
        return false;
    return MzDeviceReply::parse(QByteArray::fromStdString(result->body), reply);
}
