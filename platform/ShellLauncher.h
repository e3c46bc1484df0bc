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

    // An empty hook restores the real launcher.
    static void setHook(Hook hook);
};

} // namespace platform
