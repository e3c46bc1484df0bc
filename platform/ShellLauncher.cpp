#include "ShellLauncher.h"

#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QProcess>
#include <QUrl>

namespace platform {

namespace {
QMutex g_hookMutex;
ShellLauncher::Hook g_hook;

ShellLauncher::Hook currentHook()
{
    QMutexLocker lock(&g_hookMutex);
    return g_hook;
}
} // namespace

bool ShellLauncher::startDetached(const QString &program, const QStringList &arguments)
{
    if (const Hook hook = currentHook())
        return hook(program, arguments);
    if (program.isEmpty())
        return false;
    return QProcess::startDetached(program, arguments);
}

bool ShellLauncher::run(const QString &program, const QStringList &arguments, int timeoutMs)
{
    if (const Hook hook = currentHook())
        return hook(program, arguments);
    if (program.isEmpty())
        return false;
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished(1000);
        return false;
    }
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

bool ShellLauncher::showInFileManager(const QString &filePath)
{
    const QFileInfo file(filePath);
    // dbus-send splits its array argument at commas, so they travel encoded as well. With
    // --print-reply it waits for the answer (a file manager started on demand may take a few
    // seconds) and fails when no file manager owns the name.
    const QString url = QString::fromLatin1(QUrl::fromLocalFile(QDir::cleanPath(file.absoluteFilePath())).toEncoded())
                            .replace(QLatin1Char(','), QStringLiteral("%2C"));
    const QStringList arguments{QStringLiteral("--session"),
                                QStringLiteral("--print-reply"),
                                QStringLiteral("--reply-timeout=5000"),
                                QStringLiteral("--dest=org.freedesktop.FileManager1"),
                                QStringLiteral("/org/freedesktop/FileManager1"),
                                QStringLiteral("org.freedesktop.FileManager1.ShowItems"),
                                QStringLiteral("array:string:") + url,
                                QStringLiteral("string:")};
    if (run(QStringLiteral("dbus-send"), arguments, 6000))
        return true;
    return openFolder(file.absolutePath());
}

bool ShellLauncher::openFolder(const QString &folderPath)
{
    return startDetached(QStringLiteral("xdg-open"), {QUrl::fromLocalFile(folderPath).toString()});
}

void ShellLauncher::setHook(Hook hook)
{
    QMutexLocker lock(&g_hookMutex);
    g_hook = std::move(hook);
}

} // namespace platform
