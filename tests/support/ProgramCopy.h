#pragma once

#include <QString>

#include <memory>

class QProcess;

// The real program copied into a folder of its own that stands in for its install folder (its log,
// work folders and crash dumps land there), run offscreen with a private runtime folder of the
// test's own, so that no running copy of the user's is seen.
class ProgramCopy
{
public:
    // Copies program into folder and makes runtimeDir, private; false when either fails.
    bool install(const QString &program, const QString &folder, const QString &runtimeDir);
    // Starts the copy in workingDir, its output on the test's own (or appended to outputFile); the
    // caller waits for the start.
    std::unique_ptr<QProcess> start(const QString &workingDir, const QString &outputFile = QString()) const;
    // What the copy has logged so far.
    QString log() const;

    const QString &folder() const { return m_folder; }
    const QString &runtime() const { return m_runtime; }

private:
    QString m_folder;
    QString m_program;
    QString m_runtime;
};
