#pragma once

#include <QJsonObject>
#include <QString>

#include <httplib.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "DeviceSwitches.h"

class HttpListener;
class SimPictureTasks;
class SimVideoTasks;

// One emulated compression device: a family, a loopback address and the real ports of its family,
// with its video tasks, picture tasks, firmware, reboots and fault switches.
class SimDevice
{
public:
    enum class Family
    {
        Hi3531,
        Rk3588
    };

    struct Environment
    {
        QString workDir;
        QString ffmpeg = QStringLiteral("ffmpeg");
        QString ffprobe = QStringLiteral("ffprobe");
        int encoderThreads = 2;
        bool verbose = false;
    };

    static constexpr int VideoPort = 10048;
    static constexpr int SystemPort = 8080;
    static constexpr int PicturePort = 8003;

    SimDevice(Family family, const QString &address, const Environment &environment);
    ~SimDevice();

    SimDevice(const SimDevice &) = delete;
    SimDevice &operator=(const SimDevice &) = delete;

    Family family() const { return m_family; }
    bool isRk3588() const { return m_family == Family::Rk3588; }
    QString familyName() const;
    QString address() const { return m_address; }

    bool applySwitch(const QString &key, const QString &value, QString *error);
    void clearFaults();
    DeviceSwitches switches() const;

    // Opens the listeners; false with the reason when a port cannot be bound.
    bool powerOn(QString *error);
    void shutdown();
    // Answers first, then goes away for the reboot downtime and comes back.
    void requestReboot();
    QString versionText() const;
    QJsonObject stateJson() const;
    QJsonObject statusReply() const;

    // Notes the request's coding wish, then the request faults (hang, HTTP 500, non-JSON body, a
    // body without end or one that trickles); true when they answered the request.
    bool intercept(int port, const httplib::Request &req, httplib::Response &res, const httplib::ContentReader *reader);
    // False once the port is closing: transfers under way stop.
    bool accepting(int port) const;
    qint64 freeDiskBytes() const;
    // Serves a body without end (see SimRouter::serveEndless) while the port accepts and keepGoing
    // holds, counted in the state's "faultBytesSent".
    void serveEndless(int port, httplib::Response &res, const std::string &contentType, const std::string &prefix,
                      qint64 declaredLength, int byteEveryMs, std::function<bool()> keepGoing);
    int freeDiskMB() const;

    SimVideoTasks &videoTasks() { return *m_video; }
    SimPictureTasks &pictureTasks() { return *m_pictures; }

    QString incomingFirmwarePath() const;
    void storeFirmware(const QString &receivedFile, const QString &clientName, qint64 size, const QString &md5);
    void storeNetwork(const QJsonObject &settings);

private:
    struct Port;

    void installRoutes(httplib::Server &server, int port);
    bool syncListeners(QString *error);
    void powerCycle();
    bool waitFor(int ms);

    const Family m_family;
    const QString m_address;
    const Environment m_environment;
    const QString m_folder;

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    DeviceSwitches m_switches;
    bool m_powered = false;
    bool m_down = false;
    bool m_rebooting = false;
    bool m_shutdown = false;
    quint64 m_epoch = 0;
    int m_reboots = 0;
    std::atomic<qint64> m_faultBytes{0};
    // The Accept-Encoding of the last request: a reply is compressed only for a client that asks.
    QString m_lastAcceptEncoding;
    bool m_firmwarePending = false;
    QJsonObject m_firmware;
    QJsonObject m_network;

    std::mutex m_listenerMutex;
    std::vector<std::unique_ptr<Port>> m_ports;

    std::mutex m_powerMutex;
    std::thread m_powerThread;

    std::unique_ptr<SimVideoTasks> m_video;
    std::unique_ptr<SimPictureTasks> m_pictures;
};
