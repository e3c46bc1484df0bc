#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <curl/curl.h>

#include <cstdio>

#include "MzTransferTracker.h"

// One libcurl easy handle for one device request, with what the request made (header list,
// multipart form, reply buffer) freed together with it. No connection outlives the request.
class MzCurlRequest
{
public:
    // libcurl's global set-up; called once at program start (the device clients call it too, on
    // the thread that builds them, before any request runs).
    static void globalInit();

    explicit MzCurlRequest(const QString &url);
    ~MzCurlRequest();
    MzCurlRequest(const MzCurlRequest &) = delete;
    MzCurlRequest &operator=(const MzCurlRequest &) = delete;

    bool isValid() const { return m_curl != nullptr; }

    void setTimeouts(long connectSeconds, long totalSeconds);
    void addHeader(const char *line);
    // The body as request data; a method other than POST ("DELETE") is given as a custom request.
    void setPostBody(const QByteArray &body, const char *method = nullptr);
    // A multipart/form-data POST with one file part read by libcurl from the path.
    bool setFilePart(const char *name, const QString &path);
    // A POST whose body is streamed from the open file with the declared length.
    void setUploadBody(FILE *file, qint64 size);
    // Transfer-info reporting that stops the transfer once the key's abort flag is set.
    void setUploadAbort(MzTransferTracker &tracker, const QString &key);

    // Performs the transfer, collecting the reply body.
    CURLcode perform();
    const QByteArray &reply() const { return m_reply; }
    // The HTTP status of the last transfer; 0 when no answer arrived.
    long responseCode() const;
    // True with the reply object when the transfer succeeded with HTTP 200 and the body is a JSON
    // object. A reply body longer than MzDeviceReply::MaxJsonBytes stops the transfer as a failure.
    bool jsonReply(CURLcode result, QJsonObject &reply) const;
    // True with the reply object when the transfer succeeded with another HTTP status than 200 and
    // a JSON object body: no answer, but a device's refusal may still give its reason there.
    bool refusalReply(CURLcode result, QJsonObject &reply) const;

    // GET into a file: true only with HTTP 200 and, when expectedSize > 0, exactly that many bytes,
    // else at least one byte. The transfer stops as soon as more bytes come than expectedSize (when
    // above 0) or sizeLimit (when above 0) allow, so a device cannot fill the disk.
    // A failed download leaves no file behind. The progress key is in the tracker's map while the
    // transfer runs.
    static bool downloadToFile(const QString &url, const QString &savePath, qint64 expectedSize,
                               MzTransferTracker &tracker, const QString &key, qint64 sizeLimit = 0);

private:
    struct FileSink
    {
        CURL *curl = nullptr;
        FILE *file = nullptr;
        qint64 written = 0;
        qint64 limit = -1; // no limit below 0
        bool overLimit = false;
    };
    static size_t writeFileCallback(char *data, size_t size, size_t nmemb, void *sink);

    CURL *m_curl = nullptr;
    curl_slist *m_headers = nullptr;
    curl_mime *m_mime = nullptr;
    QByteArray m_url;
    QByteArray m_body;
    QByteArray m_reply;
    MzTransferTracker::Transfer m_transfer;
};
