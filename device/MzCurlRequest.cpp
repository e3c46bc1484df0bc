#include "MzCurlRequest.h"

#include <QFile>
#include <QFileInfo>

#include <mutex>

#include "LocalEncoding.h"
#include "MzDeviceReply.h"
#include "MzLogger.h"

void MzCurlRequest::globalInit()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_ALL); });
}

MzCurlRequest::MzCurlRequest(const QString &url) : m_curl(curl_easy_init()), m_url(url.toUtf8())
{
    if (!m_curl)
        return;
    curl_easy_setopt(m_curl, CURLOPT_URL, m_url.constData());
    curl_easy_setopt(m_curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(m_curl, CURLOPT_WRITEFUNCTION, &MzTransferTracker::writeResponseCallback);
    curl_easy_setopt(m_curl, CURLOPT_WRITEDATA, &m_reply);
    // A reply that announces more than a JSON reply can be is refused before its body.
    curl_easy_setopt(m_curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(MzDeviceReply::MaxJsonBytes));
}

MzCurlRequest::~MzCurlRequest()
{
    if (m_curl)
        curl_easy_cleanup(m_curl);
    if (m_mime)
        curl_mime_free(m_mime);
    if (m_headers)
        curl_slist_free_all(m_headers);
}

void MzCurlRequest::setTimeouts(long connectSeconds, long totalSeconds)
{
    curl_easy_setopt(m_curl, CURLOPT_CONNECTTIMEOUT, connectSeconds);
    curl_easy_setopt(m_curl, CURLOPT_TIMEOUT, totalSeconds);
}

void MzCurlRequest::addHeader(const char *line)
{
    m_headers = curl_slist_append(m_headers, line);
    curl_easy_setopt(m_curl, CURLOPT_HTTPHEADER, m_headers);
}

void MzCurlRequest::setPostBody(const QByteArray &body, const char *method)
{
    m_body = body;
    if (method)
        curl_easy_setopt(m_curl, CURLOPT_CUSTOMREQUEST, method);
    curl_easy_setopt(m_curl, CURLOPT_POSTFIELDS, m_body.constData());
    curl_easy_setopt(m_curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(m_body.size()));
}

bool MzCurlRequest::setFilePart(const char *name, const QString &path)
{
    m_mime = curl_mime_init(m_curl);
    curl_mimepart *part = curl_mime_addpart(m_mime);
    if (!part)
        return false;
    curl_mime_name(part, name);
    if (curl_mime_filedata(part, platform::localPath(path).constData()) != CURLE_OK)
        return false;
    curl_mime_filename(part, QFileInfo(path).fileName().toUtf8().constData());
    curl_easy_setopt(m_curl, CURLOPT_MIMEPOST, m_mime);
    return true;
}

void MzCurlRequest::setUploadBody(FILE *file, qint64 size)
{
    curl_easy_setopt(m_curl, CURLOPT_POST, 1L);
    curl_easy_setopt(m_curl, CURLOPT_READFUNCTION, &MzTransferTracker::readFileCallback);
    curl_easy_setopt(m_curl, CURLOPT_READDATA, file);
    curl_easy_setopt(m_curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(size));
}

void MzCurlRequest::setUploadAbort(MzTransferTracker &tracker, const QString &key)
{
    m_transfer = {&tracker, key};
    curl_easy_setopt(m_curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(m_curl, CURLOPT_XFERINFOFUNCTION, &MzTransferTracker::uploadProgressCallback);
    curl_easy_setopt(m_curl, CURLOPT_XFERINFODATA, &m_transfer);
}

CURLcode MzCurlRequest::perform()
{
    return curl_easy_perform(m_curl);
}

long MzCurlRequest::responseCode() const
{
    long status = 0;
    curl_easy_getinfo(m_curl, CURLINFO_RESPONSE_CODE, &status);
    return status;
}

bool MzCurlRequest::jsonReply(CURLcode result, QJsonObject &reply) const
{
    return result == CURLE_OK && responseCode() == 200 && MzDeviceReply::parse(m_reply, reply);
}

bool MzCurlRequest::refusalReply(CURLcode result, QJsonObject &reply) const
{
    return result == CURLE_OK && responseCode() != 200 && MzDeviceReply::parse(m_reply, reply);
}

size_t MzCurlRequest::writeFileCallback(char *data, size_t size, size_t nmemb, void *sink)
{
    auto *s = static_cast<FileSink *>(sink);
    // An error page never reaches the file: anything but 200 stops the transfer at its first block.
    long status = 0;
    curl_easy_getinfo(s->curl, CURLINFO_RESPONSE_CODE, &status);
    if (status != 200)
        return 0;
    if (s->limit >= 0 && s->written + static_cast<qint64>(size * nmemb) > s->limit) {
        s->overLimit = true;
        return 0;
    }
    const size_t written = std::fwrite(data, size, nmemb, s->file) * size;
    s->written += static_cast<qint64>(written);
    return written;
}

bool MzCurlRequest::downloadToFile(const QString &url, const QString &savePath, qint64 expectedSize,
                                   MzTransferTracker &tracker, const QString &key, qint64 sizeLimit)
{
    MzCurlRequest request(url);
    if (!request.isValid())
        return false;
    const QByteArray localPath = platform::localPath(savePath);
    FILE *file = std::fopen(localPath.constData(), "wb");
    if (!file)
        return false;

    // Larger blocks than the library's 16 KiB: fewer callbacks and writes on a fast network.
    curl_easy_setopt(request.m_curl, CURLOPT_BUFFERSIZE, 512L * 1024);
    FileSink sink{request.m_curl, file, 0};
    if (expectedSize > 0)
        sink.limit = expectedSize;
    if (sizeLimit > 0 && (sink.limit < 0 || sizeLimit < sink.limit))
        sink.limit = sizeLimit;
    // A Content-Length beyond the bound is refused before the body; without one the sink stops it.
    curl_easy_setopt(request.m_curl, CURLOPT_MAXFILESIZE_LARGE,
                     static_cast<curl_off_t>(sink.limit >= 0 ? sink.limit : 0));
    curl_easy_setopt(request.m_curl, CURLOPT_WRITEFUNCTION, &MzCurlRequest::writeFileCallback);
    curl_easy_setopt(request.m_curl, CURLOPT_WRITEDATA, &sink);
    request.m_transfer = {&tracker, key};
    curl_easy_setopt(request.m_curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(request.m_curl, CURLOPT_XFERINFOFUNCTION, &MzTransferTracker::downloadProgressCallback);
    curl_easy_setopt(request.m_curl, CURLOPT_XFERINFODATA, &request.m_transfer);
    request.setTimeouts(3, 600);

    tracker.beginDownload(key, expectedSize);
    const CURLcode result = request.perform();
    tracker.endDownload(key);

    long status = 0;
    curl_easy_getinfo(request.m_curl, CURLINFO_RESPONSE_CODE, &status);
    const bool closed = std::fclose(file) == 0;
    // Without a size from the device the body must at least hold something: no result is empty.
    const bool complete = expectedSize > 0 ? sink.written == expectedSize : sink.written > 0;
    if (result == CURLE_OK && status == 200 && closed && complete)
        return true;
    if (sink.overLimit || result == CURLE_FILESIZE_EXCEEDED)
        logPrint(LOG_ERROR, "[MzCurlRequest] downloadToFile %s stopped, more than %lld bytes",
                 MzDeviceReply::logText(url).constData(), static_cast<long long>(sink.limit));
    QFile::remove(savePath);
    return false;
}
