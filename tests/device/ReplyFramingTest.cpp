/*
 * Checks that MzNetworkManager reads the same values from a reply however HTTP frames its body.
 * RawDevice runs one thread that accepts a client, reads its request, sends preset bytes and
 * closes. The test wraps a body in several framings, hands each to setReply() and only then makes
 * the call, since the reply is picked up while the request is served. That reply string is shared
 * by the two threads and guarded by a mutex.
 */
#include <QFile>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "MzNetworkManager.h"
#include "TempWorkDir.h"

namespace {

// A device port that answers every request with the same raw bytes and then closes the
// connection: for the framings of HTTP that a library server never writes (HTTP/1.0 without a
// length, a body ended by the close).
class RawDevice
{
public:
    explicit RawDevice(int port)
    {
        for (int host = 1; host < 250 && m_fd < 0; ++host) {
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_port = htons(static_cast<uint16_t>(port));
            m_ip = "127.0.215." + std::to_string(host);
            inet_pton(AF_INET, m_ip.c_str(), &address.sin_addr);
            const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
            if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)) == 0 &&
                ::listen(fd, 8) == 0) {
                m_fd = fd;
            } else if (fd >= 0) {
                ::close(fd);
            }
        }
        if (m_fd >= 0)
            m_thread = std::thread([this] { serve(); });
    }

    // The order matters. The flag stops the loop, the shutdown wakes an accept() that is blocked
    // (as it does on Linux), and the join waits for serve() to leave. Closing before the join
    // could let the descriptor's number be reused while serve() still works with it.
    ~RawDevice()
    {
        m_stopping = true;
        if (m_fd >= 0)
            ::shutdown(m_fd, SHUT_RDWR);
        if (m_thread.joinable())
            m_thread.join();
        if (m_fd >= 0)
            ::close(m_fd);
    }

    bool isListening() const { return m_fd >= 0; }
    QString address() const { return QString::fromStdString(m_ip); }
    // The bytes go out exactly as given, so they must hold the status line, the headers and the
    // body.
    void setReply(const std::string &raw)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_reply = raw;
    }

private:
    // Serves one client at a time. The whole request is read before the answer, because closing a
    // TCP socket with unread input can reset the connection and cost the client its reply.
    void serve()
    {
        while (!m_stopping) {
            const int client = ::accept(m_fd, nullptr, nullptr);
            if (client < 0)
                return;
            std::string request;
            char buffer[4096];
            size_t headEnd = std::string::npos;
            // The head may arrive in several pieces, so the search runs over all that has been
            // gathered. If the client hangs up first, headEnd stays npos and the body loop is
            // skipped.
            while (headEnd == std::string::npos) {
                const ssize_t got = ::recv(client, buffer, sizeof(buffer), 0);
                if (got <= 0)
                    break;
                request.append(buffer, static_cast<size_t>(got));
                headEnd = request.find("\r\n\r\n");
            }
            size_t length = 0;
            const size_t at = request.find("Content-Length: ");
            // The 16 skipped characters are the header name, its colon and the blank; stoul()
            // stops at the first character that is no digit. A request without the header keeps
            // length 0.
            if (at != std::string::npos)
                length = std::stoul(request.substr(at + 16));
            // The 4 is the blank line that ends the head: with headEnd at 100 and a length of 20,
            // reading goes on until 124 bytes are there.
            while (headEnd != std::string::npos && request.size() < headEnd + 4 + length) {
                const ssize_t got = ::recv(client, buffer, sizeof(buffer), 0);
                if (got <= 0)
                    break;
                request.append(buffer, static_cast<size_t>(got));
            }
            std::string reply;
            {
                // Copied under the lock and sent without it, so setReply() does not wait for a
                // slow client.
                std::lock_guard<std::mutex> lock(m_mutex);
                reply = m_reply;
            }
            ::send(client, reply.data(), reply.size(), MSG_NOSIGNAL);
            ::shutdown(client, SHUT_WR);
            // The write side is already shut, which marks the end of a body without a length.
            // Reading on until the client closes keeps the close below from cutting off bytes
            // still under way.
            while (::recv(client, buffer, sizeof(buffer), 0) > 0) {
            }
            ::close(client);
        }
    }

    std::string m_ip;
    int m_fd = -1;
    std::thread m_thread;
    std::atomic<bool> m_stopping{false};
    std::mutex m_mutex;
    std::string m_reply;
};

// The ways a device's HTTP server may frame one reply body.
std::vector<std::string> framings(const std::string &body)
{
    std::string chunked = "HTTP/1.1 200 OK\r\nContent-Type: text/plain; charset=utf-8\r\n"
                          "Transfer-Encoding: chunked\r\nConnection: keep-alive\r\n\r\n";
    for (size_t at = 0; at < body.size(); at += 7000) {
        const std::string piece = body.substr(at, 7000);
        char size[16];
        std::snprintf(size, sizeof(size), "%zx\r\n", piece.size());
        chunked += size + piece + "\r\n";
    }
    // The chunk of size zero ends the body, so the client need not wait for the close.
    chunked += "0\r\n\r\n";
    return {"HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\n" + body, chunked,
            "HTTP/1.1 200 OK\r\nContent-Type: application/json;charset=UTF-8\r\nContent-Length: " +
                std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body};
}

class ReplyFramingTest : public TempDirTest
{
protected:
    MzNetworkManager *net = MzNetworkManager::instance();
};

const int kRK3588 = 1;
const int k3531 = 0;

} // namespace

// A body ended by the connection's close (HTTP/1.0), sent in chunks or with a length is the same
// reply, whatever content type it names.
TEST_F(ReplyFramingTest, EveryFramingOfABodyIsTheSameReply)
{
    // The calls below that take no port argument must reach this same port.
    RawDevice device(10048);
    ASSERT_TRUE(device.isListening());
    const QString ip = device.address();
    for (const std::string &raw : framings(R"({"errCode":0,"deviceType":1})")) {
        device.setReply(raw);
        // Set back for each framing, so a value read from the previous reply cannot pass for this
        // one.
        int type = -1, code = -1;
        QStringList ids;
        EXPECT_TRUE(net->getServerStatus(ip, 10048, type, code, ids)) << raw;
        EXPECT_EQ(type, 1) << raw;
    }
    struct Case
    {
        int flag;
        const char *reply;
    };
    // The families scale progress differently: a fraction of 0.5 and a taskProcess of 50 must both
    // come out as 50.
    for (const Case &c : {Case{kRK3588, R"({"code":0,"progress":0.5,"fileSize":10})"},
                          Case{k3531, R"({"errCode":0,"taskProcess":50,"FileSize":10})"}}) {
        for (const std::string &raw : framings(c.reply)) {
            device.setReply(raw);
            QString message;
            int progress = -1, code = -1;
            qint64 size = -1;
            EXPECT_TRUE(net->getTaskStatus(ip, "t", message, progress, size, code, c.flag)) << raw;
            EXPECT_EQ(progress, 50) << raw;
            EXPECT_EQ(size, 10) << raw;
        }
    }
    // One family nests the load under data, the other has it at the top. The three numbers differ,
    // so a maximum taken from the wrong field shows.
    for (const Case &c :
         {Case{kRK3588, R"({"code":0,"data":{"currenttransload":1,"maxtransload":2,"freediskspace":3}})"},
          Case{k3531, R"({"currenttransload":1,"maxtransload":2,"freediskspace":3})"}}) {
        for (const std::string &raw : framings(c.reply)) {
            device.setReply(raw);
            int current = -1, maximum = -1, space = -1;
            EXPECT_TRUE(net->getDeviceLoadInfo(ip, current, maximum, space, c.flag)) << raw;
            EXPECT_EQ(maximum, 2) << raw;
        }
    }
    const std::string result(100000, 'r');
    const QString save = work.filePath("out.mp4");
    for (const std::string &raw : framings(result)) {
        device.setReply(raw);
        for (const int flag : {k3531, kRK3588}) {
            // 0 stands for an unknown size, where only the framing tells whether the body is
            // whole. All rounds write to one path, so a download that appended would show as
            // 200000 bytes.
            for (const qint64 expected : {qint64(100000), qint64(0)}) {
                EXPECT_TRUE(net->downloadFile(ip, "t", save, expected, "K", flag, 200000)) << flag << raw.substr(0, 40);
                EXPECT_EQ(QFile(save).size(), 100000);
            }
        }
    }
}
