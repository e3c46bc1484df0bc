/*
 * Blocks until one ffmpeg run ends; a timeout, a crash or an error code gives false.
 */
#include "RunFfmpeg.h"

#include <QProcess>

bool runFfmpeg(const QStringList &args, int timeoutMs)
{
    QProcess p;
    p.start(QStringLiteral("ffmpeg"), QStringList{"-hide_banner", "-loglevel", "error", "-y"} + args);
    return p.waitForFinished(timeoutMs) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}
