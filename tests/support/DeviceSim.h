#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

struct MzDeviceInfo;
class QProcess;
class QTemporaryDir;

// Runs korvane-devicesim for a test or benchmark: emulated devices of the given families, each on a
// free loopback address of its own (so that tests can run in parallel), controlled through the
// emulator's control service. Stops the emulator when destroyed. The emulator also stops when the
// thread that started it ends, so start it from one that outlives it (the main thread).
class DeviceSim
{
public:
    static constexpr int VideoPort = 10048;
    static constexpr int SystemPort = 8080;
    static constexpr int PicturePort = 8003;

    DeviceSim();
    ~DeviceSim();

    DeviceSim(const DeviceSim &) = delete;
    DeviceSim &operator=(const DeviceSim &) = delete;

    // families: "rk3588" or "3531", one entry per device. Returns once every device answers.
    bool start(const QStringList &families, int encoderThreads = 1, const QStringList &extraArguments = {});
    void stop();
    bool isRunning() const;
    qint64 pid() const;

    int count() const { return m_families.size(); }
    QString address(int device) const { return m_addresses.value(device); }
    QString family(int device) const { return m_families.value(device); }
    // As MzDeviceType: 0 for the 3531 family, 1 for RK3588.
    int deviceType(int device) const { return family(device) == QLatin1String("3531") ? 0 : 1; }
    // The emulated devices as the device monitor would list them: connected, type known.
    QList<MzDeviceInfo> connectedDevices() const;
    // "http://address:port"
    QString url(int device, int port) const;
    // The folder under which the emulator keeps each device's files (one sub-folder per address).
    QString workDir() const;

    // A setting or fault switch (see tools/devicesim/README.md); false when the emulator refused it.
    bool set(int device, const QString &key, const QString &value = QStringLiteral("on"));
    // Clears the faults of one device, or of all with -1; settings stay.
    bool clearFaults(int device = -1);
    bool reboot(int device);
    // The device as the emulator sees it: load, tasks, version, firmware, switches.
    QJsonObject state(int device) const;

    bool waitUntilAnswering(int device, int timeoutMs = 15000) const;
    bool waitUntilGone(int device, int timeoutMs = 5000) const;

    QString lastError() const { return m_error; }
    static QString programPath();
    // The most of a reply that can be on its way between the emulator and a client that stopped
    // reading: both socket buffers of one connection at this kernel's limits, and the buffers of the
    // two programs. What the emulator counts beyond a client's bound stays below it.
    static qint64 bytesInFlight();

private:
    bool control(const char *path, const QList<QPair<QString, QString>> &params, QJsonObject *reply) const;
    bool waitForStatus(int device, bool answering, int timeoutMs) const;
    bool launch(const QStringList &families, int encoderThreads, const QStringList &extraArguments, bool *retry);

    std::unique_ptr<QProcess> m_process;
    std::unique_ptr<QTemporaryDir> m_workDir;
    QStringList m_families;
    QStringList m_addresses;
    QString m_error;
};
