#pragma once

#include <httplib.h>

#include <functional>
#include <memory>
#include <string>
#include <thread>

// One HTTP server on one address and port, served from a thread of its own. Closing it makes the
// port refuse connections again; it can be opened again with a fresh server.
class HttpListener
{
public:
    using Setup = std::function<void(httplib::Server &server)>;

    HttpListener(std::string address, int port, Setup setup);
    ~HttpListener();

    HttpListener(const HttpListener &) = delete;
    HttpListener &operator=(const HttpListener &) = delete;

    bool open(std::string *error);
    // Stops accepting at once; close() then waits for the requests under way.
    void requestStop();
    void close();
    bool isOpen() const { return m_server != nullptr; }
    int port() const { return m_port; }

private:
    std::string m_address;
    int m_port;
    Setup m_setup;
    std::unique_ptr<httplib::Server> m_server;
    std::thread m_thread;
};
