// korvane-updateserver: the update server on a loopback address, for the tests and for trying the
// upgrades by hand. See README.md.
#include <QCoreApplication>
#include <QDir>
#include <QHostAddress>

#include <httplib.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <memory>
#include <pthread.h>
#include <sys/prctl.h>
#include <thread>
#include <unistd.h>

#include "UpdateService.h"

namespace {

// Separate codes let a caller tell a bad command line or certificate from an address or port that
// cannot be bound.
constexpr int ExitUsage = 2;
constexpr int ExitBind = 3;

// Repeats the values of kSwitches in UpdateService.cpp; a new one has to be added in both places.
const char kUsage[] = "usage: korvane-updateserver --root DIR [--address 127.0.0.1] [--port 0] [--prefix /compress]\n"
                      "         [--set manifest=ok|notjson|array|404|500|stall] [--set package=ok|cut|stall|slow|404|500]\n"
                      "         [--set digests=as-is|auto|wrong] [--stall-seconds 120] [--tls-cert PEM --tls-key PEM]\n"
                      "         [--exit-with-parent]\n";

int usage(const QString &error)
{
    std::fprintf(stderr, "korvane-updateserver: %s\n%s", qPrintable(error), kUsage);
    return ExitUsage;
}

} // namespace

// Reads the options, binds the port, then listens on a second thread while this one waits for
// SIGINT or SIGTERM and takes everything down in order.
int main(int argc, char **argv)
{
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    // Blocked before any thread exists, because threads inherit the mask. Otherwise a worker could
    // receive the signal and the process would end without the shutdown below.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    // Writing to a client that has hung up then fails with an error instead of ending the process.
    std::signal(SIGPIPE, SIG_IGN);

    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    QString root;
    QString address = QStringLiteral("127.0.0.1");
    QString prefix;
    int port = 0;
    int stallSeconds = 120;
    QString tlsCert;
    QString tlsKey;
    bool exitWithParent = false;
    // Kept until the service exists, which checks them.
    QList<QPair<QString, QString>> switches;
    while (!args.isEmpty()) {
        const QString option = args.takeFirst();
        // The one option without a value, so it is handled before a value is demanded.
        if (option == QLatin1String("--exit-with-parent")) {
            exitWithParent = true;
            continue;
        }
        if (args.isEmpty())
            return usage(QStringLiteral("%1 needs a value").arg(option));
        const QString value = args.takeFirst();
        // Only the numeric options can turn this false.
        bool number = true;
        if (option == QLatin1String("--root"))
            root = value;
        else if (option == QLatin1String("--address"))
            address = value;
        else if (option == QLatin1String("--port"))
            port = value.toInt(&number);
        else if (option == QLatin1String("--prefix"))
            prefix = value;
        else if (option == QLatin1String("--tls-cert"))
            tlsCert = value;
        else if (option == QLatin1String("--tls-key"))
            tlsKey = value;
        else if (option == QLatin1String("--stall-seconds"))
            stallSeconds = value.toInt(&number);
        else if (option == QLatin1String("--set") && value.contains(QLatin1Char('=')))
            switches.append({value.section(QLatin1Char('='), 0, 0), value.section(QLatin1Char('='), 1)});
        else
            return usage(QStringLiteral("unknown option %1 %2").arg(option, value));
        if (!number)
            return usage(QStringLiteral("%1 takes a number").arg(option));
    }
    if (root.isEmpty() || !QDir(root).exists())
        return usage(QStringLiteral("--root must name a folder"));
    // Tests and trials only: never listen beyond this machine.
    if (!QHostAddress(address).isLoopback())
        return usage(QStringLiteral("%1 is not a loopback address").arg(address));
    // Brings the prefix into the form the routes need: compress/ becomes /compress, and a lone
    // slash becomes empty.
    while (prefix.endsWith(QLatin1Char('/')))
        prefix.chop(1);
    if (!prefix.isEmpty() && !prefix.startsWith(QLatin1Char('/')))
        prefix.prepend(QLatin1Char('/'));

    if (exitWithParent) {
        const pid_t parent = getppid();
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        // If the parent ended between the two calls, its death signal may never come, so the
        // changed parent id is the sign to leave.
        if (getppid() != parent)
            return 0;
    }

    // Declared before the server, so that it is destroyed after the handlers that point to it.
    UpdateService service(QDir(root).absolutePath(), prefix, stallSeconds);
    for (const auto &sw : switches) {
        QString error;
        if (!service.set(sw.first, sw.second, &error))
            return usage(error);
    }
    if (tlsCert.isEmpty() != tlsKey.isEmpty())
        return usage(QStringLiteral("--tls-cert and --tls-key go together"));
    std::unique_ptr<httplib::Server> serverHolder;
    if (tlsCert.isEmpty())
        serverHolder = std::make_unique<httplib::Server>();
    else
        serverHolder = std::make_unique<httplib::SSLServer>(tlsCert.toLocal8Bit().constData(),
                                                            tlsKey.toLocal8Bit().constData());
    httplib::Server &server = *serverHolder;
    // False when the TLS server could not load its certificate or key.
    if (!server.is_valid()) {
        std::fprintf(stderr, "korvane-updateserver: the certificate or key cannot be used\n");
        return ExitUsage;
    }
    // A stalled answer occupies a thread for its whole wait; with eight, a few can stall while the
    // control routes still answer. The server takes ownership of the pool.
    server.new_task_queue = [] { return new httplib::ThreadPool(8); };
    service.install(server);
    if (port == 0)
        port = server.bind_to_any_port(address.toStdString());
    else if (!server.bind_to_port(address.toStdString(), port))
        port = -1;
    // Both ways of binding report failure as a port that is not positive.
    if (port <= 0) {
        std::fprintf(stderr, "korvane-updateserver: cannot listen on %s\n", qPrintable(address));
        return ExitBind;
    }
    std::atomic_bool ended{false};
    // listen_after_bind blocks until the server stops. ended keeps the loop below from waiting
    // forever if it returns early.
    std::thread listener([&server, &ended] {
        server.listen_after_bind();
        ended = true;
    });
    while (!server.is_running() && !ended)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Prints the port really bound, which the caller cannot know when it asked for port 0.
    std::printf("korvane-updateserver ready %s://%s:%d%s\n", tlsCert.isEmpty() ? "http" : "https", qPrintable(address),
                port, qPrintable(prefix));
    // Output to a pipe is buffered, so without the flush a waiting parent would not see the line.
    std::fflush(stdout);

    int received = 0;
    // Returns at once if a signal arrived during the start and is pending.
    sigwait(&stopSignals, &received);
    // First releases the stalled handlers; otherwise the join could wait out the stall time, 120
    // seconds by default.
    service.shutdown();
    server.stop();
    listener.join();
    return 0;
}
