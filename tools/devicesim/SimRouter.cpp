/*
 * Puts a device's request faults in front of its HTTP handlers and gives those handlers shared
 * ways to read requests and build replies. Routes registered through get, post, put and del let
 * SimDevice::intercept see the request first, and the handler runs only if that returns false. The
 * remaining helpers are static and need no router, so handlers can use them after the router is
 * gone. Request bodies arrive through httplib's ContentReader callbacks, while files leave through
 * a content provider that httplib calls after the handler has returned.
 */
#include "SimRouter.h"

#include <QFile>
#include <QHostAddress>
#include <QJsonDocument>

#include <memory>

#include "EndlessBody.h"
#include "SimDevice.h"
#include "UploadSink.h"

SimRouter::SimRouter(httplib::Server &server, SimDevice &device, int port)
    : m_server(server), m_device(device), m_port(port)
{
}

SimRouter::Reading SimRouter::guard(Reading handler)
{
    // The router is gone once the routes are in place: capture the device and port only.
    return [device = &m_device, port = m_port, handler](const httplib::Request &req, httplib::Response &res,
                                                        const httplib::ContentReader &reader) {
        if (!device->intercept(port, req, res, &reader))
            handler(req, res, reader);
    };
}

void SimRouter::get(const std::string &pattern, Plain handler)
{
    m_server.Get(pattern,
                 [device = &m_device, port = m_port, handler](const httplib::Request &req, httplib::Response &res) {
                     // A GET has no body to read, so intercept gets a null reader here, unlike in
                     // guard.
                     if (!device->intercept(port, req, res, nullptr))
                         handler(req, res);
                 });
}

void SimRouter::post(const std::string &pattern, Reading handler)
{
    m_server.Post(pattern, guard(std::move(handler)));
}

void SimRouter::put(const std::string &pattern, Reading handler)
{
    m_server.Put(pattern, guard(std::move(handler)));
}

void SimRouter::del(const std::string &pattern, Reading handler)
{
    m_server.Delete(pattern, guard(std::move(handler)));
}

void SimRouter::replyJson(httplib::Response &res, const QJsonObject &body, int status)
{
    res.status = status;
    res.set_content(QJsonDocument(body).toJson(QJsonDocument::Compact).toStdString(), "application/json");
}

void SimRouter::drain(const httplib::Request &req, const httplib::ContentReader &reader)
{
    // A multipart body needs the reader overload with a part callback. Returning true throughout
    // keeps the reader going to the end of the body.
    if (req.is_multipart_form_data())
        reader([](const httplib::MultipartFormData &) { return true; }, [](const char *, size_t) { return true; });
    else
        reader([](const char *, size_t) { return true; });
}

std::string SimRouter::readBody(const httplib::Request &req, const httplib::ContentReader &reader)
{
    std::string body;
    bool tooLarge = false;
    // Past the limit the bytes are dropped but the callback still returns true, so the rest of the
    // body is read off the connection. With 1048570 bytes held, a chunk of 10 would make 1048580,
    // above 1048576, and sets tooLarge.
    auto collect = [&](const char *data, size_t length) {
        if (body.size() + length > 1024 * 1024)
            tooLarge = true;
        else
            body.append(data, length);
        return true;
    };
    if (req.is_multipart_form_data())
        reader([](const httplib::MultipartFormData &) { return true; }, collect);
    else
        reader(collect);
    // A body cut at the limit is not passed on as if it were whole.
    return tooLarge ? std::string() : body;
}

QJsonObject SimRouter::readJsonObject(const httplib::Request &req, const httplib::ContentReader &reader, bool *ok)
{
    const std::string body = readBody(req, reader);
    QJsonParseError error;
    // An empty or oversized body arrives here as an empty string, which is a parse error, so ok
    // becomes false. A valid JSON array also gives false, and the returned object is then empty.
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(body), &error);
    *ok = error.error == QJsonParseError::NoError && doc.isObject();
    return doc.object();
}

SimRouter::Multipart SimRouter::receiveMultipart(const httplib::Request &req, const httplib::ContentReader &reader,
                                                 const std::string &fileField, UploadSink &sink)
{
    Multipart out;
    // A request of another type comes back with transferOk true and fileSeen false, so callers
    // must check both.
    if (!req.is_multipart_form_data()) {
        drain(req, reader);
        return out;
    }
    // The data callback is not told which part its bytes belong to, so the part callback leaves
    // the name and the destination here for it.
    std::string current;
    bool inFile = false;
    bool sinkFailed = false;
    out.transferOk = reader(
        [&](const httplib::MultipartFormData &part) {
            current = part.name;
            out.order.emplace_back(part.name, part.filename);
            // Only the first part named fileField goes to the sink; a later one of the same name
            // is kept as a text field.
            inFile = part.name == fileField && !out.fileSeen;
            if (inFile) {
                out.fileSeen = true;
                out.fileName = part.filename;
            }
            return true;
        },
        [&](const char *data, size_t length) {
            if (inFile) {
                if (!sink.write(data, length)) {
                    sinkFailed = true;
                    // Returning false makes the reader stop, so a failed write ends the transfer
                    // early.
                    return false;
                }
                return true;
            }
            std::string &field = out.fields[current];
            // Each field keeps its first 64 KiB and the rest is read and ignored. With 65000 bytes
            // held, a chunk of 1000 adds 536. Parts that share a name are joined in one entry.
            if (field.size() < 64 * 1024)
                field.append(data, qMin<size_t>(length, 64 * 1024 - field.size()));
            return true;
        });
    out.transferOk = out.transferOk && !sinkFailed;
    return out;
}

void SimRouter::serveFile(httplib::Response &res, const QString &path, const std::string &contentType, Cut cut,
                          qint64 padTo, std::function<bool()> keepGoing, std::function<void()> whole)
{
    // The provider runs after this function returns and is stored in a copyable std::function, so
    // the open file is shared with it.
    auto file = std::make_shared<QFile>(path);
    if (!file->open(QIODevice::ReadOnly)) {
        replyErrorPage(res, 404);
        return;
    }
    const qint64 fileSize = file->size();
    const qint64 total = qMax(fileSize, padTo);
    // The full total is announced even for a cut, so the client can tell that bytes are missing. A
    // file of 1000 bytes with padTo 1500 announces 1500, and Truncate stops it after 500.
    const qint64 stopAt = cut == Cut::Fail ? 0 : cut == Cut::Truncate ? fileSize / 2 : total;
    res.set_content_provider(
        size_t(total), contentType,
        [file, fileSize, total, stopAt, keepGoing, whole](size_t offset, size_t length, httplib::DataSink &sink) {
            if (qint64(offset) >= stopAt || (keepGoing && !keepGoing()))
                return false;
            // One call sends at most 64 KiB and never mixes file bytes with padding. A file of
            // 100000 bytes padded to 100500 goes out as 65536, then 34464, then 500 zero bytes.
            // Small chunks also let keepGoing be asked often.
            const qint64 want = qMin<qint64>(qMin<qint64>(qint64(length), 64 * 1024), stopAt - qint64(offset));
            QByteArray chunk;
            if (qint64(offset) < fileSize) {
                file->seek(qint64(offset));
                chunk = file->read(qMin(want, fileSize - qint64(offset)));
                // A read error or a file that shrank ends the transfer here, as an empty chunk
                // would make no progress.
                if (chunk.isEmpty())
                    return false;
            } else {
                chunk = QByteArray(int(want), '\0');
            }
            if (!sink.write(chunk.constData(), size_t(chunk.size())))
                return false;
            // Reached only after a successful write, so whole does not run for a client that left
            // before the last chunk.
            if (whole && qint64(offset) + chunk.size() == total)
                whole();
            return true;
        });
}

void SimRouter::serveEndless(httplib::Response &res, const std::string &contentType, const std::string &prefix,
                             qint64 declaredLength, int byteEveryMs, std::function<bool()> keepGoing,
                             std::atomic<qint64> *sent)
{
    res.status = 200;
    // A declaredLength of 0 or less is passed on as 0, which selects the chunked form. The counter
    // behind sent is used while the body streams, so it must outlive the response.
    EndlessBody::serve(res, contentType, declaredLength > 0 ? std::uint64_t(declaredLength) : 0,
                       EndlessBody::provider(prefix, byteEveryMs, std::move(keepGoing),
                                             [sent](std::size_t bytes) { *sent += qint64(bytes); }));
}

void SimRouter::replyErrorPage(httplib::Response &res, int status)
{
    const std::string title = std::to_string(status) + (status == 404   ? " Not Found"
                                                        : status == 503 ? " Service Unavailable"
                                                                        : " Internal Server Error");
    res.status = status;
    res.set_content("<html><head><title>" + title + "</title></head><body><h1>" + title + "</h1></body></html>",
                    "text/html");
}

bool SimRouter::intParam(const httplib::Request &req, const char *name, int *out)
{
    // out is written only after a successful conversion, so a default set by the caller survives a
    // missing or malformed parameter.
    if (!req.has_param(name))
        return false;
    bool ok = false;
    const int n = QString::fromStdString(req.get_param_value(name)).toInt(&ok);
    if (ok)
        *out = n;
    return ok;
}

bool SimRouter::validIPv4(const QJsonValue &value)
{
    QHostAddress address;
    return value.isString() && address.setAddress(value.toString()) &&
           address.protocol() == QAbstractSocket::IPv4Protocol;
}
