/*
 * Runs a set of emulated devices and a control server in one process until a stop signal arrives.
 * The options are turned into devices with their switches applied, then the devices are powered
 * on, the control server opens, and one ready line on standard output tells the starting program
 * that all of them listen. The main thread then waits in sigwait() and takes everything down in
 * turn, control server first.
 */
#include <QCoreApplication>
#include <QTemporaryDir>

#include <csignal>
#include <cstdio>
#include <memory>
#include <pthread.h>
#include <sys/prctl.h>
#include <unistd.h>
#include <thread>
#include <vector>

#include "HttpListener.h"
#include "SimControlService.h"
#include "SimDevice.h"
#include "SimOptions.h"

namespace {

// Exit codes the test fixture tells apart: a bind failure is worth another try on other addresses.
constexpr int ExitUsage = 2;
constexpr int ExitBind = 3;

} // namespace

int main(int argc, char **argv)
{
    // Block the stop signals before any thread starts, so that only sigwait below receives them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    // Writing to a connection that the client has closed must fail with an error, not end the
    // process.
    std::signal(SIGPIPE, SIG_IGN);

    QCoreApplication app(argc, argv);
    SimOptions options;
    QString error;
    if (!SimOptions::parse(app.arguments().mid(1), &options, &error)) {
        std::fprintf(stderr, "korvane-devicesim: %s\n%s", qPrintable(error), qPrintable(SimOptions::usage()));
        return ExitUsage;
    }

    if (options.exitWithParent) {
        // A test that crashes must not leave its emulator listening: its end sends the stop signal.
        const pid_t parent = getppid();
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        // A parent that died before prctl() sends no signal; the changed parent id shows it.
        if (getppid() != parent)
            return 0;
    }

    std::unique_ptr<QTemporaryDir> temporary;
    // The folder lives as long as main(), so it outlasts the devices that work in it.
    if (options.workDir.isEmpty())
        temporary = std::make_unique<QTemporaryDir>();
    SimDevice::Environment environment;
    environment.workDir = temporary ? temporary->path() : options.workDir;
    environment.ffmpeg = options.ffmpeg;
    environment.ffprobe = options.ffprobe;
    environment.encoderThreads = options.encoderThreads;
    environment.verbose = options.verbose;

    std::vector<std::unique_ptr<SimDevice>> devices;
    for (const SimOptions::Device &given : options.devices) {
        auto device = std::make_unique<SimDevice>(given.rk3588 ? SimDevice::Family::Rk3588 : SimDevice::Family::Hi3531,
                                                  given.address, environment);
        // Switches are applied before any device is powered on, so a wrong one ends the program
        // with nothing listening.
        for (const auto &sw : given.switches) {
            if (!device->applySwitch(sw.first, sw.second, &error)) {
                std::fprintf(stderr, "korvane-devicesim: %s: %s\n", qPrintable(given.address), qPrintable(error));
                return ExitUsage;
            }
        }
        devices.push_back(std::move(device));
    }
    for (const auto &device : devices) {
        if (!device->powerOn(&error)) {
            std::fprintf(stderr, "korvane-devicesim: cannot listen: %s\n", qPrintable(error));
            return ExitBind;
        }
    }
    HttpListener control(options.controlAddress.toStdString(), options.controlPort,
                         [&devices](httplib::Server &server) { SimControlService::install(server, devices); });
    std::string reason;
    if (!control.open(&reason)) {
        std::fprintf(stderr, "korvane-devicesim: cannot listen: %s\n", reason.c_str());
        return ExitBind;
    }

    QStringList names;
    for (const auto &device : devices)
        names << device->familyName() + QLatin1Char('@') + device->address();
    std::printf("korvane-devicesim ready control=%s:%d devices=%s\n", qPrintable(options.controlAddress),
                options.controlPort, qPrintable(names.join(QLatin1Char(','))));
    // Standard output to a pipe is buffered in full, so without the flush a waiting program would
    // not see the line.
    std::fflush(stdout);

    int received = 0;
    sigwait(&stopSignals, &received);
    // Closed before the devices go, because its handlers hold a reference to the list.
    control.close();
    std::vector<std::thread> stopping;
    // The devices shut down at the same time, so the wait is that of the slowest and not the sum.
    for (const auto &device : devices)
        stopping.emplace_back([&device] { device->shutdown(); });
    for (std::thread &t : stopping)
        t.join();
    devices.clear();
    std::fprintf(stderr, "korvane-devicesim: stopped on signal %d\n", received);
    return 0;
}
