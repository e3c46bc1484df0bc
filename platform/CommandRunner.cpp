#include "CommandRunner.h"

#include <QDeadlineTimer>
#include <QMutex>
#include <QProcess>

namespace platform {

namespace {
QMutex g_hookMutex;
CommandRunner::Hook g_hook;
} // namespace

CommandResult CommandRunner::run(const QString &program, const QStringList &arguments, int timeoutMs)
{
    Hook hook;
    {
        QMutexLocker lock(&g_hookMutex);
        hook = g_hook;
    }
    if (hook)
        return hook(program, arguments, timeoutMs);

    CommandResult result;
    // Starting and running share the one limit.
    const QDeadlineTimer deadline(timeoutMs);
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments, QIODevice::ReadOnly);
    result.started = process.waitForStarted(static_cast<int>(deadline.remainingTime()));
    if (!result.started)
        return result;
    result.finished = process.waitForFinished(static_cast<int>(deadline.remainingTime()));
    if (!result.finished) {
        process.kill();
        process.waitForFinished(1000);
    } else {
        result.exitCode = process.exitCode();
    }
    result.output = process.readAll();
    return result;
}

void CommandRunner::setHook(Hook hook)
{
    QMutexLocker lock(&g_hookMutex);
    g_hook = std::move(hook);
}

} // namespace platform
