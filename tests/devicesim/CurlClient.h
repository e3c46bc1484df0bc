#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>

// One HTTP exchange as the tests see it: libcurl's result, the HTTP status and the body.
struct HttpReply
{
    int curlCode = -1;
    long status = 0;
    QByteArray body;
    qint64 received = 0;

    bool completed() const { return curlCode == 0; }
    bool isJsonObject() const;
    QJsonObject json() const;
};

// Plain libcurl requests, made the way the device clients make them (one handle per request).
class CurlClient
{
public:
    using Fields = QList<QPair<QString, QString>>;

    static HttpReply get(const QString &url, int timeoutMs = 10000);
    static HttpReply send(const QString &method, const QString &url, const QByteArray &json, int timeoutMs = 10000);
    // Multipart form as curl_formadd builds it: one file part plus text parts.
    static HttpReply postForm(const QString &url, const QString &fileField, const QString &filePath,
                              const QString &fileName, const Fields &fields, int timeoutMs = 60000);
    // The whole file as the request body, streamed by a read callback with its declared length.
    // abortAfter > 0 stops the transfer from the progress callback once that many bytes went out.
    static HttpReply postFile(const QString &url, const QString &filePath, bool expectContinue, int timeoutMs = 60000,
                              qint64 abortAfter = 0);
    // The body goes straight into the file; reply.received counts its bytes.
    static HttpReply download(const QString &url, const QString &savePath, int timeoutMs = 60000);
};
