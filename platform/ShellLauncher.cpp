#include "ShellLauncher.h"

#include <QMutex>
#include <QProcess>

namespace platform {

namespace {
QMutex g_hookMutex;
ShellLauncher::Hook g_hook;
} // namespace

bool ShellLauncher::startDetached(const QString &program, const QStringList &arguments)
{
    Hook hook;
    {
        QMutexLocker lock(&g_hookMutex);
        hook = g_hook;
    }
    if (hook)
        return hook(program, arguments);
    if (program.isEmpty())
        return false;
    return QProcess::startDetached(program, arguments);
}

void ShellLauncher::setHook(Hook hook)
{
    QMutexLocker lock(&g_hookMutex);
    g_hook = std::move(hook);
}

} // namespace platform
