#include "ScriptedDevice.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

#include "EndlessBody.h"

namespace {

std::string routeKey(const std::string &method, const std::string &path)
{
    return method + " " + path;
}

// A plain socket bound to the address and port, or -1 when another socket holds them. Without
// SO_REUSEPORT the bind is exclusive, also against the library's servers, which set that option
// and so never fail to bind beside each other.
int bindExclusive(const std::string &ip, int port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, ip.c_str(), &address.sin_addr);
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)) == 0)
        return fd;
    if (fd >= 0)
        ::close(fd);
    return -1;
}

const int kClaimPort = 10049;

} // namespace

bool ScriptedDevice::listenOn(const std::string &ip)
{
    m_ip = ip;
    const auto install = [this](httplib::Server &server, int port) {
        const auto handler = [this, port](const httplib::Request &req, httplib::Response &res) {
            handle(port, req, res);
        };
        // Bodies are read here: the library refuses large bodies of the form content type that
        // libcurl gives a streamed POST.
        const auto reading = [this, port](const httplib::Request &req, httplib::Response &res,
                                          const httplib::ContentReader &reader) {
            httplib::Request whole = req;
            if (req.is_multipart_form_data()) {
                httplib::MultipartFormDataItems items;
                reader(
                    [&](const httplib::MultipartFormData &file) {
                        items.push_back(file);
                        return true;
                    },
                    [&](const char *data, size_t length) {
                        items.back().content.append(data, length);
                        return true;
                    });
                for (const httplib::MultipartFormData &item : items)
                    whole.files.emplace(item.name, item);
            } else {
                reader([&](const char *data, size_t length) {
                    whole.body.append(data, length);
                    return true;
                });
            }
            handle(port, whole, res);
        };
        server.Get(".*", handler);
        server.Post(".*", reading);
        server.Put(".*", reading);
        server.Delete(".*", reading);
        return server.bind_to_port(m_ip, port);
    };
    // A failed attempt may leave a socket bound on that address, which is then not tried again.
    m_service = std::make_unique<httplib::Server>();
    m_system = std::make_unique<httplib::Server>();
    if (!install(*m_service, 10048) || !install(*m_system, 8080))
        return false;
    m_serviceThread = std::thread([this] { m_service->listen_after_bind(); });
    m_systemThread = std::thread([this] { m_system->listen_after_bind(); });
    // A stop before the loops run would be lost.
    while (!m_service->is_running() || !m_system->is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return true;
}

ScriptedDevice::ScriptedDevice()
{
    for (int host = 1; host < 255 && !m_listening; ++host) {
        const std::string ip = "127.0.213." + std::to_string(host);
        m_claim = bindExclusive(ip, kClaimPort);
        if (m_claim < 0)
            continue;
        m_listening = listenOn(ip);
        if (!m_listening) {
            ::close(m_claim);
            m_claim = -1;
        }
    }
}

ScriptedDevice::~ScriptedDevice()
{
    m_stopping = true;
    if (m_listening) {
        m_service->stop();
        m_system->stop();
    }
    if (m_serviceThread.joinable())
        m_serviceThread.join();
    if (m_systemThread.joinable())
        m_systemThread.join();
    if (m_claim >= 0)
        ::close(m_claim);
}

void ScriptedDevice::setReply(const std::string &method, const std::string &path, const Reply &reply)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_replies[routeKey(method, path)] = reply;
}

void ScriptedDevice::setReply(const std::string &method, const std::string &path, const std::string &body, int status)
{
    Reply reply;
    reply.status = status;
    reply.body = body;
    setReply(method, path, reply);
}

ScriptedDevice::Seen ScriptedDevice::last(const std::string &method, const std::string &path) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto it = m_seen.find(routeKey(method, path));
    return it == m_seen.end() ? Seen() : it->second;
}

int ScriptedDevice::count(const std::string &method, const std::string &path) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto it = m_counts.find(routeKey(method, path));
    return it == m_counts.end() ? 0 : it->second;
}

void ScriptedDevice::handle(int port, const httplib::Request &request, httplib::Response &response)
{
    const std::string key = routeKey(request.method, request.path);
    Reply reply;
    reply.status = 404;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_seen[key] =
            Seen{port, request.method, request.path, request.params, request.headers, request.body, request.files};
        ++m_counts[key];
        const auto it = m_replies.find(key);
        if (it != m_replies.end())
            reply = it->second;
    }
    response.status = reply.status;
    if (reply.endless || reply.trickleMs > 0) {
        EndlessBody::serve(response, reply.contentType, reply.declaredLength,
                           EndlessBody::provider(
                               reply.body, reply.trickleMs, [this] { return !m_stopping; },
                               [this](size_t bytes) { m_sent += static_cast<long long>(bytes); }));
        return;
    }
    if (reply.declaredLength > reply.body.size()) {
        const std::string body = reply.body;
        response.set_content_provider(reply.declaredLength, reply.contentType,
                                      [body](size_t, size_t, httplib::DataSink &sink) {
                                          sink.write(body.data(), body.size());
                                          return false;
                                      });
        return;
    }
    if (reply.chunkDelayMs > 0) {
        const std::string body = reply.body;
        const int delay = reply.chunkDelayMs;
        response.set_content_provider(body.size(), reply.contentType,
                                      [body, delay](size_t offset, size_t, httplib::DataSink &sink) {
                                          std::this_thread::sleep_for(std::chrono::milliseconds(delay));
                                          const size_t block = std::max<size_t>(1, body.size() / 10);
                                          sink.write(body.data() + offset, std::min(block, body.size() - offset));
                                          return true;
                                      });
        return;
    }
    response.set_content(reply.body, reply.contentType.c_str());
}

ClosedDevice::ClosedDevice()
{
    for (int host = 1; host < 255; ++host) {
        m_ip = "127.0.214." + std::to_string(host);
        m_sockets[0] = bindExclusive(m_ip, 10048);
        m_sockets[1] = m_sockets[0] < 0 ? -1 : bindExclusive(m_ip, 8080);
        if (m_sockets[1] >= 0)
            return;
        if (m_sockets[0] >= 0)
            ::close(m_sockets[0]);
        m_sockets[0] = -1;
    }
}

ClosedDevice::~ClosedDevice()
{
    for (const int fd : m_sockets) {
        if (fd >= 0)
            ::close(fd);
    }
}
