#include "SimDevice.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QRegularExpression>

#include <chrono>
#include <cstdio>

#include "HttpListener.h"
#include "Sim3531VideoService.h"
#include "Sim3588VideoService.h"
#include "SimPictureService.h"
#include "SimPictureTasks.h"
#include "SimRouter.h"
#include "SimVideoTasks.h"

struct SimDevice::Port
{
    int number = 0;
    std::unique_ptr<HttpListener> listener;
    std::atomic_bool accepting{false};
};

namespace {

QString bumpVersion(const QString &version)
{
    QStringList parts = version.split(QLatin1Char('.'));
    parts.last() = QString::number(parts.last().toInt() + 1);
    return parts.join(QLatin1Char('.'));
}

qint64 folderBytes(const QString &folder)
{
    qint64 total = 0;
    QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        total += it.fileInfo().size();
    }
    return total;
}

} // namespace

SimDevice::SimDevice(Family family, const QString &address, const Environment &environment)
    : m_family(family), m_address(address), m_environment(environment),
      m_folder(environment.workDir + QLatin1Char('/') + address), m_switches(family == Family::Rk3588)
{
    QDir().mkpath(m_folder + QStringLiteral("/firmware"));
    VideoEncoder::Tools tools;
    tools.ffmpeg = environment.ffmpeg;
    tools.threads = environment.encoderThreads;
    m_video = std::make_unique<SimVideoTasks>(m_folder, isRk3588(), tools, environment.ffprobe,
                                              [this] { return switches(); });
    m_pictures = std::make_unique<SimPictureTasks>(m_folder, environment.ffmpeg, environment.ffprobe);

    // The status port opens last and closes last: while /State answers, every port of the device does.
    QList<int> numbers{PicturePort, VideoPort};
    if (!isRk3588())
        numbers.insert(1, SystemPort);
    for (int number : numbers) {
        auto port = std::make_unique<Port>();
        port->number = number;
        port->listener = std::make_unique<HttpListener>(
            address.toStdString(), number, [this, number](httplib::Server &server) { installRoutes(server, number); });
        m_ports.push_back(std::move(port));
    }
}

SimDevice::~SimDevice()
{
    shutdown();
    m_video.reset();
    m_pictures.reset();
    m_ports.clear();
}

QString SimDevice::familyName() const
{
    return isRk3588() ? QStringLiteral("rk3588") : QStringLiteral("3531");
}

void SimDevice::installRoutes(httplib::Server &server, int port)
{
    if (m_environment.verbose) {
        const std::string where = m_address.toStdString() + ":" + std::to_string(port);
        server.set_logger([where](const httplib::Request &req, const httplib::Response &res) {
            std::fprintf(stderr, "[devicesim] %s %s %s -> %d\n", where.c_str(), req.method.c_str(), req.target.c_str(),
                         res.status);
        });
    }
    SimRouter router(server, *this, port);
    if (port == VideoPort) {
        router.get("/State", [this](const httplib::Request &, httplib::Response &res) {
            SimRouter::replyJson(res, statusReply());
        });
        if (isRk3588())
            Sim3588VideoService::install(router);
        else
            Sim3531VideoService::installVideo(router);
    } else if (port == SystemPort) {
        Sim3531VideoService::installSystem(router);
    } else if (port == PicturePort) {
        SimPictureService::install(router);
    }
}

bool SimDevice::applySwitch(const QString &key, const QString &value, QString *error)
{
    bool ok;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ok = m_switches.apply(key, value, error);
    }
    m_changed.notify_all();
    if (ok && key.trimmed().toLower() == QLatin1String("refuse"))
        ok = syncListeners(error);
    return ok;
}

void SimDevice::clearFaults()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_switches.clearFaults();
    }
    m_changed.notify_all();
    syncListeners(nullptr);
}

DeviceSwitches SimDevice::switches() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_switches;
}

bool SimDevice::powerOn(QString *error)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_powered = true;
    }
    return syncListeners(error);
}

bool SimDevice::syncListeners(QString *error)
{
    std::lock_guard<std::mutex> listeners(m_listenerMutex);
    DeviceSwitches sw(false);
    bool down;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        sw = m_switches;
        down = !m_powered || m_down || m_shutdown;
    }
    bool ok = true;
    std::vector<HttpListener *> closing;
    for (const auto &port : m_ports) {
        if (port->listener->isOpen() && (down || sw.refuses(port->number))) {
            port->accepting = false;
            port->listener->requestStop();
            closing.push_back(port->listener.get());
        }
    }
    if (!closing.empty()) {
        {
            // Wakes the hung requests of these ports so that their servers can stop.
            std::lock_guard<std::mutex> lock(m_mutex);
            ++m_epoch;
        }
        m_changed.notify_all();
        for (HttpListener *listener : closing)
            listener->close();
    }
    for (const auto &port : m_ports) {
        const bool wanted = !down && !sw.refuses(port->number);
        if (wanted && !port->listener->isOpen()) {
            std::string reason;
            if (port->listener->open(&reason)) {
                port->accepting = true;
            } else {
                ok = false;
                if (error)
                    *error = QString::fromStdString(reason);
            }
        }
    }
    return ok;
}

bool SimDevice::accepting(int port) const
{
    for (const auto &p : m_ports)
        if (p->number == port)
            return p->accepting;
    return false;
}

bool SimDevice::waitFor(int ms)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_changed.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_shutdown; });
    return !m_shutdown;
}

void SimDevice::requestReboot()
{
    std::lock_guard<std::mutex> power(m_powerMutex);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_rebooting || m_shutdown)
            return;
        m_rebooting = true;
    }
    if (m_powerThread.joinable())
        m_powerThread.join();
    m_powerThread = std::thread([this] { powerCycle(); });
}

void SimDevice::powerCycle()
{
    // The reboot request gets its answer before the device goes away.
    bool alive = waitFor(300);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_down = true;
        ++m_epoch;
    }
    m_changed.notify_all();
    syncListeners(nullptr);
    m_video->clear();
    m_pictures->clear();
    if (alive)
        alive = waitFor(switches().rebootDowntimeMs);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_switches.nextVersion.isEmpty())
            m_switches.firmwareVersion = m_switches.nextVersion;
        else if (m_firmwarePending)
            m_switches.firmwareVersion = bumpVersion(m_switches.firmwareVersion);
        m_firmwarePending = false;
        m_down = false;
        ++m_reboots;
        // A reboot asked for as soon as the device answers again must count: the next one may start
        // now; it waits for this thread before it closes anything.
        m_rebooting = false;
    }
    QString error;
    if (alive && !syncListeners(&error))
        std::fprintf(stderr, "[devicesim] %s did not come back: %s\n", qPrintable(m_address), qPrintable(error));
}

void SimDevice::shutdown()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_shutdown)
            return;
        m_shutdown = true;
        ++m_epoch;
    }
    m_changed.notify_all();
    {
        std::lock_guard<std::mutex> power(m_powerMutex);
        if (m_powerThread.joinable())
            m_powerThread.join();
    }
    syncListeners(nullptr);
    m_video->clear();
    m_pictures->clear();
}

QString SimDevice::versionText() const
{
    const QString version = switches().firmwareVersion;
    return isRk3588() ? QStringLiteral("Version: RK3588-%1(20240301)").arg(version)
                      : QStringLiteral("# Version:%1-v200-noserver").arg(version);
}

QJsonObject SimDevice::statusReply() const
{
    const QStringList running = m_video->unfinishedIds();
    const DeviceSwitches sw = switches();
    QJsonObject reply{{"errCode", sw.stateCode}, {"deviceType", isRk3588() ? 1 : 0}};
    if (sw.stateCode == 4)
        reply.insert("videoId", QJsonArray::fromStringList(sw.videoIds.isEmpty() ? running : sw.videoIds));
    return reply;
}

QJsonObject SimDevice::stateJson() const
{
    QJsonObject state{{"address", m_address},
                      {"family", familyName()},
                      {"versionText", versionText()},
                      {"load", m_video->load()},
                      {"freedisk", freeDiskMB()},
                      {"usedBytes", double(folderBytes(m_folder))},
                      {"videoTasks", m_video->toJson()},
                      {"pictureTasks", m_pictures->toJson()},
                      {"lastPictureUpload", m_pictures->lastUploadJson()},
                      {"waitTaskNum", m_pictures->waitTaskNum()}};
    std::lock_guard<std::mutex> lock(m_mutex);
    state.insert("up", !m_down && !m_shutdown);
    state.insert("rebooting", m_rebooting);
    state.insert("reboots", m_reboots);
    state.insert("firmware", m_firmware);
    state.insert("firmwarePending", m_firmwarePending);
    state.insert("network", m_network);
    state.insert("faultBytesSent", double(m_faultBytes.load()));
    state.insert("lastAcceptEncoding", m_lastAcceptEncoding);
    const QJsonObject sw = m_switches.toJson();
    state.insert("settings", sw.value("settings"));
    state.insert("faults", sw.value("faults"));
    return state;
}

bool SimDevice::intercept(int port, const httplib::Request &req, httplib::Response &res,
                          const httplib::ContentReader *reader)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_lastAcceptEncoding = QString::fromStdString(req.get_header_value("Accept-Encoding"));
    }
    const DeviceSwitches sw = switches();
    if (DeviceSwitches::scopeMatches(sw.hang, port, req.path)) {
        // Never answers: holds the request until the fault is lifted or the port closes.
        std::unique_lock<std::mutex> lock(m_mutex);
        const quint64 epoch = m_epoch;
        m_changed.wait(lock, [&] {
            return m_shutdown || m_epoch != epoch || !DeviceSwitches::scopeMatches(m_switches.hang, port, req.path);
        });
        lock.unlock();
        res.status = 503;
        res.set_header("Connection", "close");
        return true;
    }
    const bool endless = DeviceSwitches::scopeMatches(sw.endless, port, req.path);
    const bool trickle = DeviceSwitches::scopeMatches(sw.trickle, port, req.path);
    if (endless || trickle) {
        if (reader)
            SimRouter::drain(req, *reader);
        // The start of a JSON reply that never ends, or whose bytes come one at a time.
        const std::string path = req.path;
        serveEndless(port, res, "application/json", endless ? "{\"errCode\":0,\"code\":0,\"data\":\"" : "", 0,
                     endless ? 0 : sw.trickleIntervalMs, [this, port, path, endless] {
                         const DeviceSwitches now = switches();
                         return DeviceSwitches::scopeMatches(endless ? now.endless : now.trickle, port, path);
                     });
        return true;
    }
    const bool fail = DeviceSwitches::scopeMatches(sw.http500, port, req.path);
    const bool notJson = DeviceSwitches::scopeMatches(sw.badJson, port, req.path);
    if (!fail && !notJson)
        return false;
    if (reader)
        SimRouter::drain(req, *reader);
    if (fail) {
        SimRouter::replyErrorPage(res, 500);
    } else {
        res.status = 200;
        res.set_content("<html><body>service starting, please wait</body></html>", "text/html");
    }
    return true;
}

void SimDevice::serveEndless(int port, httplib::Response &res, const std::string &contentType,
                             const std::string &prefix, qint64 declaredLength, int byteEveryMs,
                             std::function<bool()> keepGoing)
{
    SimRouter::serveEndless(
        res, contentType, prefix, declaredLength, byteEveryMs,
        [this, port, keepGoing] { return accepting(port) && keepGoing(); }, &m_faultBytes);
}

qint64 SimDevice::freeDiskBytes() const
{
    const qint64 total = switches().diskMB * 1024 * 1024;
    return qMax<qint64>(0, total - folderBytes(m_folder));
}

int SimDevice::freeDiskMB() const
{
    return int(qMin<qint64>(freeDiskBytes() / (1024 * 1024), std::numeric_limits<int>::max()));
}

QString SimDevice::incomingFirmwarePath() const
{
    static std::atomic<int> counter{0};
    return QStringLiteral("%1/firmware/incoming_%2.part").arg(m_folder).arg(++counter);
}

void SimDevice::storeFirmware(const QString &receivedFile, const QString &clientName, qint64 size, const QString &md5)
{
    QString name = QFileInfo(clientName).fileName();
    name.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9._-]")), QStringLiteral("_"));
    if (name.isEmpty() || name.startsWith(QLatin1Char('.')))
        name = QStringLiteral("firmware.img");
    const QString target = m_folder + QStringLiteral("/firmware/") + name;
    QFile::remove(target);
    QFile::rename(receivedFile, target);
    std::lock_guard<std::mutex> lock(m_mutex);
    m_firmware = QJsonObject{{"name", name}, {"size", double(size)}, {"md5", md5}};
    m_firmwarePending = true;
}

void SimDevice::storeNetwork(const QJsonObject &settings)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_network = settings;
}
