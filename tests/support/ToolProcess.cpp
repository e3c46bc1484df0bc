/*
 * Launches a child process, polls its standard output for a first line, and ends it in two stages.
 */
#include "ToolProcess.h"

#include <QElapsedTimer>
#include <QProcess>

namespace ToolProcess {

std::unique_ptr<QProcess> start(const QString &program, const QStringList &arguments, QByteArray *firstLine,
                                QString *error)
{
    auto process = std::make_unique<QProcess>();
    // The tool's errors go to the test's own stderr, so firstLine holds standard output alone.
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process->start(program, arguments);
    if (!process->waitForStarted(10000)) {
        *error = QStringLiteral("cannot start %1: %2").arg(program, process->errorString());
        return nullptr;
    }
    QByteArray output;
    QElapsedTimer clock;
    clock.start();
    // Short 100 ms waits notice a tool that exits early. When 20 s pass without a newline the
    // process is still returned, with whatever text came, so the caller has to check firstLine.
    while (!output.contains('\n') && clock.elapsed() < 20000) {
        if (process->state() == QProcess::NotRunning)
            break;
        process->waitForReadyRead(100);
        output += process->readAllStandardOutput();
    }
    *firstLine = output.left(output.indexOf('\n'));
    return process;
}

void stop(std::unique_ptr<QProcess> &process, int graceMs)
{
    if (!process)
        return;
    if (process->state() != QProcess::NotRunning) {
        process->terminate();
        if (!process->waitForFinished(graceMs)) {
            process->kill();
            process->waitForFinished(5000);
        }
    }
    process.reset();
}

} // namespace ToolProcess
