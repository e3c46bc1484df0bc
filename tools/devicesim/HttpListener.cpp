#include "HttpListener.h"

#include <atomic>
#include <chrono>
#include <cstring>

HttpListener::HttpListener(std::string address, int port, Setup setup)
    : m_address(std::move(address)), m_port(port), m_setup(std::move(setup))
{
}

HttpListener::~HttpListener()
{
    close();
}

bool HttpListener::open(std::string *error)
{
    if (m_server)
        return true;
    auto server = std::make_unique<httplib::Server>();
    // Hung requests of the "hang" fault hold workers; keep enough for the rest.
    server->new_task_queue = [] { return new httplib::ThreadPool(16); };
    server->set_read_timeout(30, 0);
    server->set_write_timeout(30, 0);
    m_setup(*server);
    errno = 0;
    if (!server->bind_to_port(m_address, m_port)) {
        if (error)
            *error = m_address + ":" + std::to_string(m_port) + ": " + (errno ? std::strerror(errno) : "bind failed");
        return false;
    }
    httplib::Server *raw = server.get();
    auto ended = std::make_shared<std::atomic_bool>(false);
    m_thread = std::thread([raw, ended] {
        raw->listen_after_bind();
        *ended = true;
    });
    // stop() is a no-op until the accept loop runs, so do not hand out a server that could miss it.
    while (!raw->is_running() && !*ended)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    m_server = std::move(server);
    return true;
}

void HttpListener::requestStop()
{
    if (m_server)
        m_server->stop();
}

void HttpListener::close()
{
    if (!m_server)
        return;
    m_server->stop();
    if (m_thread.joinable())
        m_thread.join();
    m_server.reset();
}
