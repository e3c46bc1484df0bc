/*
 * Sets up and runs a private copy of the program. install() records the paths that start() and
 * log() rely on, so it has to come first; each start() hands the caller a new process.
 */
#include "ProgramCopy.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>

bool ProgramCopy::install(const QString &program, const QString &folder, const QString &runtimeDir)
{
    m_folder = folder;
    m_program = folder + QStringLiteral("/korvane");
    m_runtime = runtimeDir;
    // The folder must exist before the copy. QFile::copy() does not overwrite, so a second install
    // into the same folder fails.
    if (!QDir().mkpath(m_folder) || !QFile::copy(program, m_program) || !QDir().mkpath(m_runtime))
        return false;
    // A runtime folder is expected to be open to its owner only.
    QFile::setPermissions(m_runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return true;
}

std::unique_ptr<QProcess> ProgramCopy::start(const QString &workingDir, const QString &outputFile) const
{
    auto process = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime);
    process->setProcessEnvironment(env);
    process->setWorkingDirectory(workingDir);
    if (outputFile.isEmpty()) {
        process->setProcessChannelMode(QProcess::ForwardedChannels);
    } else {
        process->setProcessChannelMode(QProcess::MergedChannels);
        // Append keeps the output of earlier runs when a test starts the copy several times.
        process->setStandardOutputFile(outputFile, QIODevice::Append);
    }
    process->start(m_program, QStringList());
    return process;
}

QString ProgramCopy::log() const
{
    QFile file(m_folder + QStringLiteral("/Log/log.log"));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}
