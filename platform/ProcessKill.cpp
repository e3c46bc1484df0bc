#include "ProcessKill.h"

#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <cerrno>
#include <csignal>
#include <sys/types.h>

namespace platform {

namespace {

// A process counts as ended when it no longer exists or only waits to be reaped by its parent.
bool hasEnded(pid_t pid)
{
    if (::kill(pid, 0) != 0 && errno == ESRCH)
        return true;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray line = stat.readAll();
    const int close = line.lastIndexOf(')');
    return close < 0 || (close + 2 < line.size() && line.at(close + 2) == 'Z');
}

} // namespace

bool killProcess(qint64 pid, int timeoutMs)
{
    if (pid <= 0)
        return true;
    const pid_t target = static_cast<pid_t>(pid);
    if (::kill(target, SIGKILL) != 0 && errno == ESRCH)
        return true;
    QElapsedTimer clock;
    clock.start();
    while (!hasEnded(target)) {
        if (clock.elapsed() >= timeoutMs)
            return false;
        QThread::msleep(5);
    }
    return true;
}

} // namespace platform
