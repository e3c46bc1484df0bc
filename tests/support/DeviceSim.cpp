/*
 * Starts the emulator as a child process and steers it over HTTP. start() makes a fresh work
 * folder and calls launch() up to eight times; launch() draws the addresses, checks the output for
 * the ready line and then polls each device's video port. Later commands go to the control port on
 * the first device's address and name the device they mean in a parameter, so they need addresses
 * drawn by an earlier start(). stop() leaves the address list and the work folder in place until
 * the next start() replaces them.
 */
#include "DeviceSim.h"

#include "MzDeviceInfo.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>

#include <httplib.h>

#include "ToolProcess.h"

namespace {

constexpr int ControlPort = 10050;
// The exit code that launch() takes as an address already in use, the one failure worth a new
// draw.
constexpr int ExitBind = 3;

// 127.100.0.0 to 127.199.255.255: clear of 127.0.0.x, where the run script puts its devices.
QString randomLoopback()
{
    // bounded() leaves out its upper bound: the second number runs from 100 to 199 and the last
    // from 2 to 254.
    QRandomGenerator *r = QRandomGenerator::global();
    return QStringLiteral("127.%1.%2.%3").arg(r->bounded(100, 200)).arg(r->bounded(0, 256)).arg(r->bounded(2, 255));
}

// The numbers of a file under /proc/sys; empty when it cannot be read.
QList<qint64> kernelNumbers(const QString &path)
{
    QFile file(path);
    QList<qint64> numbers;
    if (!file.open(QIODevice::ReadOnly))
        return numbers;
    // simplified() turns tabs and the final newline into single blanks, so
    // "4096\t131072\t6291456\n" splits into exactly three numbers.
    for (const QByteArray &field : file.readAll().simplified().split(' '))
        numbers << field.toLongLong();
    return numbers;
}

// A socket buffer's limit: what TCP grows it to by itself, or twice the largest size a program may
// set (the kernel doubles a size set by hand).
qint64 socketBufferLimit(const char *tcpLimits, const char *setLimit)
{
    const QList<qint64> grown = kernelNumbers(QLatin1String(tcpLimits));
    const QList<qint64> set = kernelNumbers(QLatin1String(setLimit));
    // The TCP files hold minimum, default and maximum, so fewer than three numbers means the limit
    // is unknown and 64 MiB is assumed.
    if (grown.size() < 3 || set.isEmpty())
        return 64LL * 1024 * 1024;
    // With a TCP maximum of 6291456 and a settable size of 212992, this compares 6291456 with
    // 425984 and returns 6291456.
    return qMax(grown.at(2), 2 * set.at(0));
}

} // namespace

DeviceSim::DeviceSim() = default;

qint64 DeviceSim::bytesInFlight()
{
    // Qt's and httplib's own buffers hold far less than a MiB.
    constexpr qint64 programBuffers = 1024 * 1024;
    return socketBufferLimit("/proc/sys/net/ipv4/tcp_rmem", "/proc/sys/net/core/rmem_max") +
           socketBufferLimit("/proc/sys/net/ipv4/tcp_wmem", "/proc/sys/net/core/wmem_max") + programBuffers;
}

DeviceSim::~DeviceSim()
{
    // Has to come before the members go: m_workDir is declared after m_process and is therefore
    // destroyed first, which would remove the folder under a running emulator.
    stop();
}

QString DeviceSim::programPath()
{
    const QByteArray fromEnvironment = qgetenv("KORVANE_DEVICESIM");
    // An unset and an empty variable look the same here; both fall back to the path compiled in.
    return fromEnvironment.isEmpty() ? QStringLiteral(KORVANE_DEVICESIM_PROGRAM)
                                     : QString::fromLocal8Bit(fromEnvironment);
}

bool DeviceSim::start(const QStringList &families, int encoderThreads, const QStringList &extraArguments)
{
    // A previous emulator must end first, because replacing m_workDir deletes the old folder with
    // its files.
    stop();
    m_workDir = std::make_unique<QTemporaryDir>();
    // Another emulator (a test running beside this one) may hold a drawn address: draw again.
    for (int attempt = 0; attempt < 8; ++attempt) {
        // Stays false unless launch() finds an address clash, so a missing program or a silent
        // device ends the loop at once.
        bool retry = false;
        if (launch(families, encoderThreads, extraArguments, &retry))
            return true;
        if (!retry)
            return false;
    }
    return false;
}

bool DeviceSim::launch(const QStringList &families, int encoderThreads, const QStringList &extraArguments, bool *retry)
{
    m_families = families;
    m_addresses.clear();
    QStringList args;
    for (const QString &family : families) {
        QString address;
        // Draws again when this run already has the address, since two devices cannot share one.
        do
            address = randomLoopback();
        while (m_addresses.contains(address));
        m_addresses << address;
        args << QStringLiteral("--device") << family + QLatin1Char('@') + address;
    }
    args << QStringLiteral("--exit-with-parent") << QStringLiteral("--work-dir") << m_workDir->path()
         << QStringLiteral("--encoder-threads") << QString::number(encoderThreads) << extraArguments;

    QByteArray output;
    m_process = ToolProcess::start(programPath(), args, &output, &m_error);
    if (!m_process)
        return false;
    if (!output.startsWith("korvane-devicesim ready")) {
        // An emulator that failed may still be exiting, and its exit code counts only once it has
        // ended. One that is still running after two seconds is not retried.
        m_process->waitForFinished(2000);
        *retry = m_process->state() == QProcess::NotRunning && m_process->exitCode() == ExitBind;
        m_error = QStringLiteral("the emulator did not come up (exit code %1)").arg(m_process->exitCode());
        stop();
        return false;
    }
    // The ready line alone is not enough: a test may use a device as soon as start() returns, so
    // each must first answer a request. The devices are polled one after another, each with its
    // own time limit.
    for (int i = 0; i < count(); ++i) {
        if (!waitUntilAnswering(i)) {
            m_error = QStringLiteral("device %1 does not answer").arg(address(i));
            stop();
            return false;
        }
    }
    return true;
}

void DeviceSim::stop()
{
    ToolProcess::stop(m_process, 15000);
}

bool DeviceSim::isRunning() const
{
    return m_process && m_process->state() == QProcess::Running;
}

qint64 DeviceSim::pid() const
{
    return m_process ? m_process->processId() : 0;
}

QString DeviceSim::url(int device, int port) const
{
    return QStringLiteral("http://%1:%2").arg(address(device)).arg(port);
}

QString DeviceSim::workDir() const
{
    return m_workDir ? m_workDir->path() : QString();
}

bool DeviceSim::control(const char *path, const QList<QPair<QString, QString>> &params, QJsonObject *reply) const
{
    // Before the first start() there is no address to talk to, and first() must not be called on
    // an empty list.
    if (m_addresses.isEmpty())
        return false;
    httplib::Client client(m_addresses.first().toStdString(), ControlPort);
    client.set_connection_timeout(5, 0);
    client.set_read_timeout(30, 0);
    httplib::Params form;
    for (const auto &p : params)
        form.emplace(p.first.toStdString(), p.second.toStdString());
    const httplib::Result result = client.Post(path, form);
    if (!result)
        return false;
    const QJsonObject body = QJsonDocument::fromJson(QByteArray::fromStdString(result->body)).object();
    // Filled in before the verdict, so that set() can read the error text out of a refusal.
    if (reply)
        *reply = body;
    // Both the status and the "ok" field must agree; a body that is not JSON parses to an empty
    // object and counts as a refusal.
    return result->status == 200 && body.value(QLatin1String("ok")).toBool();
}

bool DeviceSim::set(int device, const QString &key, const QString &value)
{
    QJsonObject reply;
    const bool ok = control("/set", {{QStringLiteral("address"), address(device)}, {key, value}}, &reply);
    if (!ok)
        m_error = reply.value(QLatin1String("error")).toString();
    return ok;
}

bool DeviceSim::clearFaults(int device)
{
    // Leaving the address out makes the command apply to all devices; any negative number does
    // this, not just -1.
    if (device < 0)
        return control("/clear", {}, nullptr);
    return control("/clear", {{QStringLiteral("address"), address(device)}}, nullptr);
}

bool DeviceSim::reboot(int device)
{
    return control("/reboot", {{QStringLiteral("address"), address(device)}}, nullptr);
}

QJsonObject DeviceSim::state(int device) const
{
    if (m_addresses.isEmpty())
        return {};
    httplib::Client client(m_addresses.first().toStdString(), ControlPort);
    client.set_connection_timeout(5, 0);
    const httplib::Result result = client.Get(("/devices?address=" + address(device)).toStdString().c_str());
    if (!result || result->status != 200)
        return {};
    const QJsonObject body = QJsonDocument::fromJson(QByteArray::fromStdString(result->body)).object();
    // A missing or empty "devices" list ends in an empty object, because each step of the chain
    // yields an empty or undefined value instead of failing.
    return body.value(QLatin1String("devices")).toArray().first().toObject();
}

bool DeviceSim::waitUntilAnswering(int device, int timeoutMs) const
{
    return waitForStatus(device, true, timeoutMs);
}

bool DeviceSim::waitUntilGone(int device, int timeoutMs) const
{
    return waitForStatus(device, false, timeoutMs);
}

bool DeviceSim::waitForStatus(int device, bool answering, int timeoutMs) const
{
    QElapsedTimer clock;
    clock.start();
    // The test comes at the end, so even a limit of 0 makes one attempt. An attempt can itself
    // wait for the connect and read timeouts, so the call may last some seconds beyond timeoutMs.
    do {
        httplib::Client client(address(device).toStdString(), VideoPort);
        client.set_connection_timeout(1, 0);
        client.set_read_timeout(2, 0);
        const httplib::Result result = client.Get("/State");
        // No reply and a status other than 200 both count as not answering, so waitUntilGone()
        // also succeeds on a device that replies with an error.
        if ((result && result->status == 200) == answering)
            return true;
        QThread::msleep(50);
    } while (clock.elapsed() < timeoutMs);
    return false;
}

QList<MzDeviceInfo> DeviceSim::connectedDevices() const
{
    QList<MzDeviceInfo> devices;
    // Built from the address and family lists alone, without asking the emulator, so a device that
    // is just rebooting is listed as connected too.
    for (int i = 0; i < count(); ++i) {
        MzDeviceInfo device;
        device.ip = address(i);
        device.isConnect = true;
        device.deviceType = deviceType(i);
        devices.append(device);
    }
    return devices;
}
