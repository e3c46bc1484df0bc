#pragma once

#include <QString>
#include <QStringList>

#include <functional>

namespace platform {

// Starts programs detached from the application (installers, file managers). Tests install a
// hook that records the call instead of launching anything.
class ShellLauncher
{
public:
    using Hook = std::function<bool(const QString &program, const QStringList &arguments)>;

    // Returns whether the program was actually started.
    static bool startDetached(const QString &program, const QStringList &arguments);

    // Runs the program and waits at most timeoutMs; true when it ran and exited with code 0.
    static bool run(const QString &program, const QStringList &arguments, int timeoutMs);

    // Shows the file selected in the desktop's file manager; without one that answers, opens its
    // folder. Returns whether either was started.
    static bool showInFileManager(const QString &filePath);

    // Opens the folder in the desktop's file browser; false when none could be started.
    static bool openFolder(const QString &folderPath);

    // An empty hook restores the real launcher.
    static void setHook(Hook hook);
};

} // namespace platform
