#include "CurlClient.h"

#include <QFile>
#include <QJsonDocument>

// The device clients use the legacy form interface (curl_formadd); the tests send what they send.
#define CURL_DISABLE_DEPRECATION
#include <curl/curl.h>

#include <cstdio>

namespace {

size_t collect(char *data, size_t size, size_t count, void *user)
{
    static_cast<QByteArray *>(user)->append(data, int(size * count));
    return size * count;
}

size_t toFile(char *data, size_t size, size_t count, void *user)
{
    return std::fwrite(data, size, count, static_cast<FILE *>(user)) * size;
}

size_t fromFile(char *buffer, size_t size, size_t count, void *user)
{
    return std::fread(buffer, size, count, static_cast<FILE *>(user));
}

int abortWhenSent(void *user, curl_off_t, curl_off_t, curl_off_t, curl_off_t sent)
{
    return sent >= *static_cast<qint64 *>(user) ? 1 : 0;
}

// Owns one easy handle and the lists hung on it.
class Request
{
public:
    Request(const QString &url, int timeoutMs) : m_url(url.toUtf8())
    {
        m_curl = curl_easy_init();
        curl_easy_setopt(m_curl, CURLOPT_URL, m_url.constData());
        curl_easy_setopt(m_curl, CURLOPT_CONNECTTIMEOUT_MS, 3000L);
        curl_easy_setopt(m_curl, CURLOPT_TIMEOUT_MS, long(timeoutMs));
        curl_easy_setopt(m_curl, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(m_curl, CURLOPT_WRITEFUNCTION, collect);
        curl_easy_setopt(m_curl, CURLOPT_WRITEDATA, &m_reply.body);
    }
    ~Request()
    {
        curl_slist_free_all(m_headers);
        if (m_form)
            curl_formfree(m_form);
        curl_easy_cleanup(m_curl);
    }

    CURL *handle() const { return m_curl; }
    void header(const char *line) { m_headers = curl_slist_append(m_headers, line); }
    void form(curl_httppost *form) { m_form = form; }

    HttpReply perform()
    {
        if (m_headers)
            curl_easy_setopt(m_curl, CURLOPT_HTTPHEADER, m_headers);
        m_reply.curlCode = curl_easy_perform(m_curl);
        curl_easy_getinfo(m_curl, CURLINFO_RESPONSE_CODE, &m_reply.status);
        curl_off_t bytes = 0;
        curl_easy_getinfo(m_curl, CURLINFO_SIZE_DOWNLOAD_T, &bytes);
        m_reply.received = bytes;
        return m_reply;
    }

private:
    QByteArray m_url;
    CURL *m_curl = nullptr;
    curl_slist *m_headers = nullptr;
    curl_httppost *m_form = nullptr;
    HttpReply m_reply;
};

} // namespace

bool HttpReply::isJsonObject() const
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
    return error.error == QJsonParseError::NoError && doc.isObject();
}

QJsonObject HttpReply::json() const
{
    return QJsonDocument::fromJson(body).object();
}

HttpReply CurlClient::get(const QString &url, int timeoutMs)
{
    Request r(url, timeoutMs);
    return r.perform();
}

HttpReply CurlClient::send(const QString &method, const QString &url, const QByteArray &json, int timeoutMs)
{
    Request r(url, timeoutMs);
    const QByteArray verb = method.toLatin1();
    curl_easy_setopt(r.handle(), CURLOPT_CUSTOMREQUEST, verb.constData());
    curl_easy_setopt(r.handle(), CURLOPT_POSTFIELDS, json.constData());
    curl_easy_setopt(r.handle(), CURLOPT_POSTFIELDSIZE, long(json.size()));
    r.header("Content-Type:application/json;charset=UTF-8");
    return r.perform();
}

HttpReply CurlClient::postForm(const QString &url, const QString &fileField, const QString &filePath,
                               const QString &fileName, const Fields &fields, int timeoutMs)
{
    Request r(url, timeoutMs);
    curl_httppost *first = nullptr;
    curl_httppost *last = nullptr;
    const QByteArray field = fileField.toUtf8();
    const QByteArray path = QFile::encodeName(filePath);
    const QByteArray name = fileName.toUtf8();
    curl_formadd(&first, &last, CURLFORM_COPYNAME, field.constData(), CURLFORM_FILE, path.constData(),
                 CURLFORM_FILENAME, name.constData(), CURLFORM_END);
    for (const auto &f : fields) {
        const QByteArray key = f.first.toUtf8();
        const QByteArray value = f.second.toUtf8();
        curl_formadd(&first, &last, CURLFORM_COPYNAME, key.constData(), CURLFORM_COPYCONTENTS, value.constData(),
                     CURLFORM_END);
    }
    r.form(first);
    curl_easy_setopt(r.handle(), CURLOPT_HTTPPOST, first);
    return r.perform();
}

HttpReply CurlClient::postFile(const QString &url, const QString &filePath, bool expectContinue, int timeoutMs,
                               qint64 abortAfter)
{
    FILE *file = std::fopen(QFile::encodeName(filePath).constData(), "rb");
    if (!file)
        return {};
    Request r(url, timeoutMs);
    curl_easy_setopt(r.handle(), CURLOPT_POST, 1L);
    curl_easy_setopt(r.handle(), CURLOPT_READFUNCTION, fromFile);
    curl_easy_setopt(r.handle(), CURLOPT_READDATA, file);
    curl_easy_setopt(r.handle(), CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(QFile(filePath).size()));
    if (expectContinue)
        r.header("Expect: 100-continue");
    if (abortAfter > 0) {
        curl_easy_setopt(r.handle(), CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(r.handle(), CURLOPT_XFERINFOFUNCTION, abortWhenSent);
        curl_easy_setopt(r.handle(), CURLOPT_XFERINFODATA, &abortAfter);
    }
    const HttpReply reply = r.perform();
    std::fclose(file);
    return reply;
}

HttpReply CurlClient::download(const QString &url, const QString &savePath, int timeoutMs)
{
    FILE *file = std::fopen(QFile::encodeName(savePath).constData(), "wb");
    if (!file)
        return {};
    Request r(url, timeoutMs);
    curl_easy_setopt(r.handle(), CURLOPT_WRITEFUNCTION, toFile);
    curl_easy_setopt(r.handle(), CURLOPT_WRITEDATA, file);
    const HttpReply reply = r.perform();
    std::fclose(file);
    return reply;
}
