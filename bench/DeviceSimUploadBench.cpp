// Uploads a generated 1 GiB body to each family of the device emulator and prints the emulator's peak
// resident memory (VmHWM). The uploads must stream to disk: the goal is under 100 MB.

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>

#include <curl/curl.h>

#include <cstdio>

#include "DeviceSim.h"

namespace {

// The same bytes every pass, made on the fly a block at a time: nothing of the body is ever stored.
class GeneratedBody
{
public:
    // The block starts as zeros, but the first read is at offset 0 and fills it before copying
    // anything.
    explicit GeneratedBody(qint64 size) : m_size(size), m_block(1 << 20, '\0') {}

    qint64 size() const { return m_size; }
    void rewind() { m_offset = 0; }

    // Copies the next bytes of the body, in pieces that end at block borders. A block is made only
    // when the offset reaches its first byte, so the offset may move only forward through here or
    // back to 0 through rewind(); a jump into a block would copy stale bytes. Example: at offset
    // 1048000 with max 65536, 576 bytes finish block 0, then block 1 is filled and gives 64960.
    size_t read(char *out, size_t max)
    {
        // At the end of the body this is 0, which stops the loop in md5() and tells curl that the
        // body is complete.
        const qint64 n = qMin<qint64>(qint64(max), m_size - m_offset);
        for (qint64 done = 0; done < n;) {
            const qint64 inBlock = m_offset % m_block.size();
            if (inBlock == 0)
                fill(m_offset / m_block.size());
            const qint64 take = qMin<qint64>(n - done, m_block.size() - inBlock);
            memcpy(out + done, m_block.constData() + inBlock, size_t(take));
            done += take;
            m_offset += take;
        }
        return size_t(n);
    }

    // Hashes the whole body through read() and leaves the offset at 0, so it must not be called in
    // the middle of a transfer.
    QString md5()
    {
        QCryptographicHash hash(QCryptographicHash::Md5);
        QByteArray buffer(1 << 20, '\0');
        rewind();
        while (size_t n = read(buffer.data(), size_t(buffer.size())))
            hash.addData(buffer.constData(), int(n));
        rewind();
        return QString::fromLatin1(hash.result().toHex());
    }

private:
    // The seed depends on the index alone, so a block comes out the same in each pass and the MD5
    // taken beforehand matches the bytes sent later.
    void fill(qint64 index)
    {
        quint64 x = 0x9E3779B97F4A7C15ULL ^ quint64(index + 1);
        for (int i = 0; i + 8 <= m_block.size(); i += 8) {
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
            memcpy(m_block.data() + i, &x, 8);
        }
    }

    qint64 m_size;
    qint64 m_offset = 0;
    QByteArray m_block;
};

// Read callback for both kinds of upload: user is the GeneratedBody, which has to outlive the
// transfer.
size_t readBody(char *buffer, size_t size, size_t count, void *user)
{
    return static_cast<GeneratedBody *>(user)->read(buffer, size * count);
}

// curl may deliver a reply in several pieces, so each is appended. Returning less than was offered
// would make curl abort the transfer.
size_t collect(char *data, size_t size, size_t count, void *user)
{
    static_cast<QByteArray *>(user)->append(data, int(size * count));
    return size * count;
}

// Reads one figure of a process from Linux's /proc. The key includes its colon: for "VmHWM:" the
// line "VmHWM:    5120 kB" gives 5120. The result is -1 when the status file cannot be opened or
// has no such line.
qint64 statusKiB(qint64 pid, const char *key)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(int(strlen(key))).trimmed().split(' ').first().toLongLong();
    return -1;
}

// Blocks until the transfer ends and returns the server's reply, or a "transfer failed" text when
// curl reports an error. An HTTP error status is no curl error here, so a refusal comes back as an
// ordinary reply.
QByteArray upload(const QString &url, GeneratedBody &body, bool multipart)
{
    QByteArray reply;
    CURL *curl = curl_easy_init();
    const QByteArray address = url.toUtf8();
    curl_easy_setopt(curl, CURLOPT_URL, address.constData());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 600L);
    curl_mime *mime = nullptr;
    // The previous upload left the offset at the end of the body.
    body.rewind();
    if (multipart) {
        mime = curl_mime_init(curl);
        curl_mimepart *part = curl_mime_addpart(mime);
        curl_mime_name(part, "file");
        curl_mime_filename(part, "generated.mp4");
        // The size is given up front because curl cannot find it from a callback. There is no seek
        // callback, so curl cannot restart the body, and no free callback, because the caller owns
        // it.
        curl_mime_data_cb(part, body.size(), readBody, nullptr, nullptr, &body);
        curl_easy_setopt(curl, CURLOPT_MIMEPOST, mime);
    } else {
        curl_easy_setopt(curl, CURLOPT_POST, 1L);
        curl_easy_setopt(curl, CURLOPT_READFUNCTION, readBody);
        curl_easy_setopt(curl, CURLOPT_READDATA, &body);
        // The _LARGE option takes a 64-bit size, so bodies of 2 GiB and more can be announced too.
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(body.size()));
    }
    const CURLcode code = curl_easy_perform(curl);
    if (code != CURLE_OK)
        reply = QByteArray("transfer failed: ") + curl_easy_strerror(code);
    // The MIME structure is in use until the transfer has ended. For a raw upload it is null and
    // this does nothing.
    curl_mime_free(mime);
    curl_easy_cleanup(curl);
    return reply;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const qint64 mib = app.arguments().size() > 1 ? app.arguments().at(1).toLongLong() : 1024;
    curl_global_init(CURL_GLOBAL_ALL);

    DeviceSim sim;
    if (!sim.start({QStringLiteral("rk3588"), QStringLiteral("3531")})) {
        std::fprintf(stderr, "emulator did not start: %s\n", qPrintable(sim.lastError()));
        return 1;
    }
    std::printf("emulator pid %lld, resident at start %lld KiB\n", sim.pid(), statusKiB(sim.pid(), "VmRSS:"));

    GeneratedBody body(mib * 1024 * 1024);
    // Taken before any clock starts, so the printed upload times do not include this pass.
    const QString md5 = body.md5();
    const QString rk = sim.url(0, DeviceSim::VideoPort) +
                       QStringLiteral("/fileCompress/start?rcMode=2&vcodec=2&bitRate=500&iFrameQP=32&pFrameQP=32&"
                                      "isSplit=0&pixFormat=0&gop=0");
    const QString hi = sim.url(1, DeviceSim::VideoPort) +
                       QStringLiteral("/upload/compress?bitrate=500&vcodectype=1&acodectype=3&encodetype=2&gopsize=0&"
                                      "maxquality=32&minquality=32&fps=1000&md5=%1&disablebframe=0")
                           .arg(md5);
    // The label also selects the form of the upload: one that starts with "rk" is sent as
    // multipart, the other as a raw body.
    for (const auto &run :
         {qMakePair(QStringLiteral("rk3588 multipart"), rk), qMakePair(QStringLiteral("3531 raw"), hi)}) {
        QElapsedTimer clock;
        clock.start();
        const QByteArray reply = upload(run.second, body, run.first.startsWith(QLatin1String("rk")));
        // The body is no video: a whole body passes the 3531's MD5 check and is refused at the probe.
        std::printf("%s upload of %lld MiB: %.1f s, reply %s, VmHWM now %lld KiB\n", qPrintable(run.first), mib,
                    clock.elapsed() / 1000.0, reply.constData(), statusKiB(sim.pid(), "VmHWM:"));
    }
    // Read before the emulator is stopped, since its /proc entry goes away with the process. VmHWM
    // never falls while the process runs, so this covers both uploads.
    const qint64 peak = statusKiB(sim.pid(), "VmHWM:");
    std::printf("emulator peak resident memory (VmHWM): %.1f MiB (goal: under 100 MB)\n", peak / 1024.0);
    std::fflush(stdout);
    sim.stop();
    curl_global_cleanup();
    // The peak is in KiB and the limit is 100 million bytes: 97656 KiB (99999744 bytes) passes,
    // 97657 KiB (100000768 bytes) does not. A peak that could not be read is -1 and also gives
    // exit code 2.
    return peak > 0 && peak * 1024 < 100LL * 1000 * 1000 ? 0 : 2;
}
