#pragma once

#include <QString>

#include <httplib.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

// A stand-in device on one loopback address (ports 10048 and 8080) that answers each request
// with the reply set for its method and path, and keeps the last request it got. For the reply
// cases an honest device never sends; the device roads run against the emulator.
class ScriptedDevice
{
public:
    struct Reply
    {
        int status = 200;
        std::string body;
        std::string contentType = "application/json";
        size_t declaredLength = 0; // above body.size(): the connection drops after the body
        int chunkDelayMs = 0;      // above 0: the body goes out in ten blocks with this pause before each
        // The body, then filler without end (under declaredLength when set, else chunked) until
        // the client goes away or 1 GiB has gone out.
        bool endless = false;
        int trickleMs = 0; // above 0: after the body, one blank every that many ms, without end
    };

    struct Seen
    {
        int port = 0;
        std::string method;
        std::string path;
        httplib::Params params;
        httplib::Headers headers;
        std::string body;
        httplib::MultipartFormDataMap files;
    };

    // Listens on the first loopback address of its own range that no other scripted device holds.
    ScriptedDevice();
    ~ScriptedDevice();

    const QString address() const { return QString::fromStdString(m_ip); }

    const std::string &ip() const { return m_ip; }
    bool isListening() const { return m_listening; }

    void setReply(const std::string &method, const std::string &path, const Reply &reply);
    void setReply(const std::string &method, const std::string &path, const std::string &body, int status = 200);
    // The last request of that method and path; an empty method when none came.
    Seen last(const std::string &method, const std::string &path) const;
    int count(const std::string &method, const std::string &path) const;
    // Bytes the endless and trickling replies have sent so far.
    long long sentBytes() const { return m_sent; }

private:
    void handle(int port, const httplib::Request &request, httplib::Response &response);

    bool listenOn(const std::string &ip);

    std::string m_ip;
    int m_claim = -1;
    bool m_listening = false;
    std::unique_ptr<httplib::Server> m_service;
    std::unique_ptr<httplib::Server> m_system;
    std::thread m_serviceThread;
    std::thread m_systemThread;
    mutable std::mutex m_mutex;
    std::map<std::string, Reply> m_replies;
    std::map<std::string, Seen> m_seen;
    std::map<std::string, int> m_counts;
    std::atomic<long long> m_sent{0};
    std::atomic<bool> m_stopping{false};
};

// A loopback address whose device ports are taken but never answered: connections are refused.
class ClosedDevice
{
public:
    ClosedDevice();
    ~ClosedDevice();
    ClosedDevice(const ClosedDevice &) = delete;
    ClosedDevice &operator=(const ClosedDevice &) = delete;

    QString address() const { return QString::fromStdString(m_ip); }

private:
    std::string m_ip;
    int m_sockets[2] = {-1, -1};
};
