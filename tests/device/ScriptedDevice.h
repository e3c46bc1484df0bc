#pragma once

#include <httplib.h>

#include <map>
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

    explicit ScriptedDevice(const std::string &ip);
    ~ScriptedDevice();

    const std::string &ip() const { return m_ip; }
    bool isListening() const { return m_listening; }

    void setReply(const std::string &method, const std::string &path, const Reply &reply);
    void setReply(const std::string &method, const std::string &path, const std::string &body, int status = 200);
    // The last request of that method and path; an empty method when none came.
    Seen last(const std::string &method, const std::string &path) const;
    int count(const std::string &method, const std::string &path) const;

private:
    void handle(int port, const httplib::Request &request, httplib::Response &response);

    std::string m_ip;
    bool m_listening = false;
    httplib::Server m_service;
    httplib::Server m_system;
    std::thread m_serviceThread;
    std::thread m_systemThread;
    mutable std::mutex m_mutex;
    std::map<std::string, Reply> m_replies;
    std::map<std::string, Seen> m_seen;
    std::map<std::string, int> m_counts;
};
