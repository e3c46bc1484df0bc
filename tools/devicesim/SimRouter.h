#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <httplib.h>

#include <atomic>
#include <functional>
#include <map>
#include <string>
#include <vector>

class SimDevice;
class UploadSink;

// Registers the routes of one device port; every route first passes the device's request faults.
class SimRouter
{
public:
    using Plain = std::function<void(const httplib::Request &, httplib::Response &)>;
    using Reading = std::function<void(const httplib::Request &, httplib::Response &, const httplib::ContentReader &)>;

    SimRouter(httplib::Server &server, SimDevice &device, int port);

    int port() const { return m_port; }
    SimDevice &device() { return m_device; }

    void get(const std::string &pattern, Plain handler);
    void post(const std::string &pattern, Reading handler);
    void put(const std::string &pattern, Reading handler);
    void del(const std::string &pattern, Reading handler);

    static void replyJson(httplib::Response &res, const QJsonObject &body, int status = 200);
    static void drain(const httplib::Request &req, const httplib::ContentReader &reader);
    // A small body (JSON requests); empty when it is larger than 1 MiB.
    static std::string readBody(const httplib::Request &req, const httplib::ContentReader &reader);
    static QJsonObject readJsonObject(const httplib::Request &req, const httplib::ContentReader &reader, bool *ok);

    struct Multipart
    {
        bool transferOk = true;
        bool fileSeen = false;
        std::string fileName;
        std::map<std::string, std::string> fields;
        // Every part as it arrived: name and filename, in order.
        std::vector<std::pair<std::string, std::string>> order;
    };
    // Streams the part named fileField into the sink and keeps the other parts (small ones) as text.
    static Multipart receiveMultipart(const httplib::Request &req, const httplib::ContentReader &reader,
                                      const std::string &fileField, UploadSink &sink);

    enum class Cut
    {
        None,
        Fail,
        Truncate
    };
    // Streams a file with its exact Content-Length; a cut drops the connection before or halfway.
    // whole runs once every byte has been handed to the connection.
    static void serveFile(httplib::Response &res, const QString &path, const std::string &contentType, Cut cut,
                          qint64 padTo, std::function<bool()> keepGoing, std::function<void()> whole = {});
    // A body without end (EndlessBody), chunked or under declaredLength when above 0; every byte
    // sent is added to sent.
    static void serveEndless(httplib::Response &res, const std::string &contentType, const std::string &prefix,
                             qint64 declaredLength, int byteEveryMs, std::function<bool()> keepGoing,
                             std::atomic<qint64> *sent);
    static void replyErrorPage(httplib::Response &res, int status);

    static bool intParam(const httplib::Request &req, const char *name, int *out);
    static bool validIPv4(const QJsonValue &value);

private:
    Reading guard(Reading handler);

    httplib::Server &m_server;
    SimDevice &m_device;
    int m_port;
};
