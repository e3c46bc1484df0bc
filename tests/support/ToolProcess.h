#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>

class QProcess;

// Starting and stopping the emulator and the update server for tests: the tool prints one line once
// it listens, and stops on SIGTERM.
namespace ToolProcess {

// Starts program and waits for its first line of output; null (with error) when it did not start.
std::unique_ptr<QProcess> start(const QString &program, const QStringList &arguments, QByteArray *firstLine,
                                QString *error);
// SIGTERM, then SIGKILL if it has not ended within graceMs; resets the pointer.
void stop(std::unique_ptr<QProcess> &process, int graceMs);

} // namespace ToolProcess
