/*
 * Answers requests for an update manifest and its packages out of one folder, and spoils the
 * answers as three switches say. install puts the routes on a server the caller owns; the handlers
 * capture this, so the service must outlive the server. They run on the server's threads, which is
 * why switches, request counts and the stop flag share one mutex. An answer reads its switch once
 * at the start, so a change applies to later requests. shutdown should come before the server is
 * stopped, as a stalled handler keeps its thread until then.
 */
#include "UpdateService.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <chrono>
#include <memory>
#include <thread>

namespace {

// The values each switch accepts. The first of a list is the default the constructor sets, so the
// order matters.
const QMap<QString, QStringList> kSwitches = {
    {QStringLiteral("manifest"),
     {QStringLiteral("ok"), QStringLiteral("notjson"), QStringLiteral("array"), QStringLiteral("404"),
      QStringLiteral("500"), QStringLiteral("stall")}},
    {QStringLiteral("package"),
     {QStringLiteral("ok"), QStringLiteral("cut"), QStringLiteral("stall"), QStringLiteral("slow"),
      QStringLiteral("404"), QStringLiteral("500")}},
    {QStringLiteral("digests"), {QStringLiteral("as-is"), QStringLiteral("auto"), QStringLiteral("wrong")}},
};

// Each file name key of the manifest with the key of its digest.
const QPair<const char *, const char *> kDigestKeys[] = {
    {"filename", "sha256"},
    {"device_filename", "device_sha256"},
    {"filename_win_v2", "sha256_win_v2"},
    {"RK3588_filename", "RK3588_sha256"},
};

// Lower-case hex digest, or an empty string when the file cannot be opened.
QString sha256Of(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // Reads the device piece by piece, so a large package is not held in memory.
    hash.addData(&file);
    return QString::fromLatin1(hash.result().toHex());
}

// Changes only the first digit, so the digest stays well-formed but never matches: 7ab becomes 0ab
// and 0ab becomes 1ab. An empty digest stays empty.
QString offByOne(QString digest)
{
    if (!digest.isEmpty())
        digest[0] = digest.at(0) == QLatin1Char('0') ? QLatin1Char('1') : QLatin1Char('0');
    return digest;
}

void jsonReply(httplib::Response &res, int status, const QJsonObject &body)
{
    res.status = status;
    res.set_content(QJsonDocument(body).toJson(QJsonDocument::Compact).toStdString(), "application/json");
}

} // namespace

UpdateService::UpdateService(QString root, QString prefix, int stallSeconds)
    : m_root(std::move(root)), m_prefix(std::move(prefix)), m_stallSeconds(stallSeconds)
{
    for (auto it = kSwitches.cbegin(); it != kSwitches.cend(); ++it)
        m_switches.insert(it.key(), it.value().first());
}

// Writes to error only on failure, and then leaves the switches as they were. The checks need no
// lock because kSwitches is constant.
bool UpdateService::set(const QString &key, const QString &value, QString *error)
{
    if (!kSwitches.contains(key)) {
        *error = QStringLiteral("unknown switch %1").arg(key);
        return false;
    }
    if (!kSwitches.value(key).contains(value)) {
        *error = QStringLiteral("%1 takes %2").arg(key, kSwitches.value(key).join(QLatin1Char('|')));
        return false;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    m_switches.insert(key, value);
    return true;
}

// Takes the mutex, which is not recursive, so it must not be called with the lock held.
QString UpdateService::value(const QString &key) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_switches.value(key);
}

void UpdateService::count(const QString &what)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_requests[what];
}

void UpdateService::install(httplib::Server &server)
{
    const std::string prefix = m_prefix.toStdString();
    server.Get(prefix + "/config.json", [this](const httplib::Request &, httplib::Response &res) {
        count(QStringLiteral("manifest"));
        serveManifest(res);
    });
    // Also matches config.json, so it has to be registered after that route: the first match
    // answers. The name is a single path segment without a slash.
    server.Get(prefix + R"(/([^/]+))", [this](const httplib::Request &req, httplib::Response &res) {
        // Counted before the answer is chosen, so failed requests and unknown names count too.
        count(QStringLiteral("package"));
        servePackage(req.matches[1], res);
    });
    // Parameters are applied one by one; those accepted before a refused one stay set.
    server.Post("/_control/set", [this](const httplib::Request &req, httplib::Response &res) {
        for (const auto &param : req.params) {
            QString error;
            if (!set(QString::fromStdString(param.first), QString::fromStdString(param.second), &error)) {
                jsonReply(res, 400, {{QStringLiteral("ok"), false}, {QStringLiteral("error"), error}});
                return;
            }
        }
        jsonReply(res, 200, {{QStringLiteral("ok"), true}});
    });
    server.Get("/_control/state", [this](const httplib::Request &, httplib::Response &res) {
        QJsonObject switches;
        QJsonObject requests;
        {
            // One lock over both maps gives a picture of a single moment. The maps are read
            // directly since value() would lock again.
            std::lock_guard<std::mutex> lock(m_mutex);
            for (auto it = m_switches.cbegin(); it != m_switches.cend(); ++it)
                switches.insert(it.key(), it.value());
            for (auto it = m_requests.cbegin(); it != m_requests.cend(); ++it)
                requests.insert(it.key(), it.value());
        }
        jsonReply(res, 200, {{QStringLiteral("switches"), switches}, {QStringLiteral("requests"), requests}});
    });
}

// Empty when config.json cannot be read, which serveManifest answers with 404.
QByteArray UpdateService::manifest() const
{
    QFile file(QDir(m_root).filePath(QStringLiteral("config.json")));
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    const QByteArray written = file.readAll();
    const QString digests = value(QStringLiteral("digests"));
    const QJsonDocument document = QJsonDocument::fromJson(written);
    // Returns the bytes untouched, since writing the object out again can change spacing and key
    // order. Text that is no JSON object passes through in the other modes as well.
    if (digests == QLatin1String("as-is") || !document.isObject())
        return written;
    QJsonObject object = document.object();
    for (const auto &keys : kDigestKeys) {
        const QString name = object.value(QLatin1String(keys.first)).toString();
        const QString path = QDir(m_root).filePath(name);
        // Leaves the digest key as written when there is no such file directly in the folder.
        if (name.isEmpty() || name.contains(QLatin1Char('/')) || !QFileInfo(path).isFile())
            continue;
        // Computed for each request, so a replaced package shows its new digest without a restart.
        const QString digest = sha256Of(path);
        object.insert(QLatin1String(keys.second), digests == QLatin1String("wrong") ? offByOne(digest) : digest);
    }
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

void UpdateService::serveManifest(httplib::Response &res)
{
    const QString mode = value(QStringLiteral("manifest"));
    if (mode == QLatin1String("stall")) {
        stall();
        res.status = 503;
        return;
    }
    if (mode == QLatin1String("404") || mode == QLatin1String("500")) {
        // The switch value is the status itself.
        res.status = mode.toInt();
        res.set_content("{\"error\":\"" + mode.toStdString() + "\"}", "application/json");
        return;
    }
    if (mode == QLatin1String("notjson")) {
        // No status is set, so this goes out as 200: a success whose body does not parse.
        res.set_content("<html><body><h1>Service Unavailable</h1></body></html>", "text/html");
        return;
    }
    if (mode == QLatin1String("array")) {
        res.set_content("[{\"code_win_v2\":99}]", "application/json");
        return;
    }
    const QByteArray body = manifest();
    if (body.isEmpty()) {
        res.status = 404;
        return;
    }
    res.set_content(body.toStdString(), "application/json");
}

void UpdateService::servePackage(const std::string &name, httplib::Response &res)
{
    const QString fileName = QString::fromStdString(name);
    const QString path = QDir(m_root).filePath(fileName);
    const QString mode = value(QStringLiteral("package"));
    if (fileName.startsWith(QLatin1Char('.')) || !QFileInfo(path).isFile() || mode == QLatin1String("404")) {
        res.status = 404;
        return;
    }
    if (mode == QLatin1String("500")) {
        res.status = 500;
        return;
    }
    // The provider below runs after this method has returned and is copied, so the open file is
    // shared and closes with the last copy.
    auto file = std::make_shared<QFile>(path);
    if (!file->open(QIODevice::ReadOnly)) {
        res.status = 500;
        return;
    }
    const size_t size = static_cast<size_t>(file->size());
    const size_t half = size / 2;
    // The full size is announced here, so a client can tell that a cut body is short. The provider
    // is called again with a new offset until all is sent or it returns false.
    res.set_content_provider(
        size, "application/octet-stream",
        [this, file, mode, half](size_t offset, size_t length, httplib::DataSink &sink) {
            // The body stops half-way: cut closes the connection, stall keeps it open and silent.
            if (offset >= half && (mode == QLatin1String("cut") || mode == QLatin1String("stall"))) {
                if (mode == QLatin1String("stall"))
                    stall();
                return false;
            }
            size_t chunk = std::min<size_t>(length, 16 * 1024);
            // Ends a chunk exactly at the half. With 100000 bytes the chunks are three of 16384
            // and one of 848, and the next call starts at 50000.
            if (mode != QLatin1String("ok") && offset < half)
                chunk = std::min(chunk, half - offset);
            // 16 KiB every 40 ms is at most about 400 KiB per second.
            if (mode == QLatin1String("slow"))
                std::this_thread::sleep_for(std::chrono::milliseconds(40));
            // A range request can start at any offset, so the position is set each time.
            file->seek(static_cast<qint64>(offset));
            const QByteArray data = file->read(static_cast<qint64>(chunk));
            return !data.isEmpty() && sink.write(data.constData(), static_cast<size_t>(data.size()));
        });
}

void UpdateService::stall()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // The mutex is released during the wait, so other requests go on. The predicate covers a
    // shutdown that came earlier and wake-ups without cause.
    m_stopped.wait_for(lock, std::chrono::seconds(m_stallSeconds), [this] { return m_stopping; });
}

void UpdateService::shutdown()
{
    {
        // Set under the mutex, so that no thread can miss it between its check and its sleep. It
        // is never reset: later stalls return at once.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
    }
    m_stopped.notify_all();
}
