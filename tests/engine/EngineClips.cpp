/*
 * Runs ffmpeg and ffprobe as child processes to make clips and to measure them. All three public
 * functions go through run, which waits for the program and hands back its standard output, so
 * each call blocks its thread until the tool ends or a minute passes.
 */
#include "EngineClips.h"

#include <QProcess>

namespace EngineClips {

namespace {

QByteArray run(const QString &program, const QStringList &arguments, bool *ok = nullptr)
{
    QProcess process;
    // ffmpeg reads keys from standard input, so the null device keeps it from waiting on or
    // swallowing the test runner's input.
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(program, arguments);
    const bool finished = process.waitForFinished(60000);
    // The exit code means something only after a normal exit, hence the order. A program that
    // cannot start or outlasts the wait also gives false.
    if (ok)
        *ok = finished && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    return process.readAllStandardOutput();
}

} // namespace

bool make(const QString &path, double seconds, const QString &size, const QStringList &extra)
{
    const QString d = QString::number(seconds);
    bool ok = false;
    // The extra options follow the built-in ones, so a repeated option such as -c:v overrides the
    // default, and the path stays last because ffmpeg applies options to the output named after
    // them.
    run(QStringLiteral("ffmpeg"),
        QStringList{"-v",
                    "error",
                    "-y",
                    "-f",
                    "lavfi",
                    "-i",
                    QStringLiteral("testsrc2=s=%1:d=%2:r=25").arg(size, d),
                    "-f",
                    "lavfi",
                    "-i",
                    QStringLiteral("sine=d=%1").arg(d),
                    "-pix_fmt",
                    "yuv420p",
                    "-g",
                    "25",
                    "-c:v",
                    "libx264",
                    "-preset",
                    "ultrafast",
                    "-c:a",
                    "aac",
                    "-shortest"} +
            extra + QStringList{path},
        &ok);
    return ok;
}

double duration(const QString &path)
{
    bool ok = false;
    const QByteArray out = run(QStringLiteral("ffprobe"),
                               {"-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", path}, &ok);
    bool number = false;
    const double value = out.trimmed().toDouble(&number);
    // Text that is not a number, such as N/A, gives -1 even if ffprobe itself succeeded.
    return ok && number ? value : -1;
}

QByteArray firstFrameMd5(const QString &path)
{
    // Success is not reported: if ffmpeg cannot start the result is empty, so two such results
    // compare equal.
    return run(QStringLiteral("ffmpeg"), {"-v", "error", "-i", path, "-frames:v", "1", "-f", "md5", "-"}).trimmed();
}

} // namespace EngineClips
