// A small program that installs the crash dump and crashes on a second, named thread while a third
// waits: the crash dump test runs it and reads its dump.
#include <QCoreApplication>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <pthread.h>

#include "CrashDump.h"

namespace {

int *volatile g_nowhere = nullptr;
std::mutex g_mutex;
std::condition_variable g_never;

} // namespace

__attribute__((noinline)) void crashInWorkerThread()
{
    *g_nowhere = 18;
}

int main(int argc, char *argv[])
{
    if (argc < 2)
        return 2;
    QCoreApplication app(argc, argv);
    platform::CrashDump::install(QString::fromLocal8Bit(argv[1]));
    pthread_setname_np(pthread_self(), "probe-main");
    std::atomic<bool> named{false};
    std::thread idle([&named] {
        pthread_setname_np(pthread_self(), "probe-idle");
        named = true;
        std::unique_lock<std::mutex> lock(g_mutex);
        g_never.wait(lock);
    });
    while (!named)
        std::this_thread::yield();
    std::thread worker([] {
        pthread_setname_np(pthread_self(), "probe-worker");
        crashInWorkerThread();
    });
    worker.join();
    idle.join();
    return 0;
}
