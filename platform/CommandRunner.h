#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>

namespace platform {

struct CommandResult
{
    bool started = false;
    bool finished = false; // ended within the time limit
    int exitCode = -1;
    QByteArray output; // standard output and error, merged

    bool succeeded() const { return started && finished && exitCode == 0; }
};

// Runs a system tool with an argument list (never through a shell) and waits for it, start and
// run together at most timeoutMs. Tests
// install a hook that records the call instead of running anything.
class CommandRunner
{
public:
    using Hook = std::function<CommandResult(const QString &program, const QStringList &arguments, int timeoutMs)>;

    static CommandResult run(const QString &program, const QStringList &arguments, int timeoutMs);

    // An empty hook restores the real runner.
    static void setHook(Hook hook);
};

} // namespace platform
