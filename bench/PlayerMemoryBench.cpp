// Opens the side-by-side player on a 1080p clip and its result, lets both play, closes it, and
// prints the program's resident memory after each round. Needs an X server with OpenGL: run it
// under xvfb-run as the player's tests do.
#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextStream>

#include <clocale>
#include <cstdio>

#include "HeapPolicy.h"
#include "MzAVPlayer.h"
#include "SameScreenPlay.h"

namespace {

// Returns the memory resident now, in MB, or 0 when it cannot be read. Unlike the peak, VmRSS
// falls when memory is given back, so readings after closing can be compared.
double residentMb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return 0;
}

// Has ffmpeg generate a moving test pattern with a 440 Hz tone, so no sample clip is needed. It
// returns false when ffmpeg is absent, exits with an error or takes over 300 seconds.
bool makeClip(const QString &path, const QString &size, int seconds, const QString &codec)
{
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"), {"-y", "-loglevel", "error", "-f", "lavfi", "-i",
                                            QStringLiteral("testsrc2=size=%1:rate=25:d=%2").arg(size).arg(seconds),
                                            "-f", "lavfi", "-i", QStringLiteral("sine=frequency=440:d=%1").arg(seconds),
                                            "-pix_fmt", "yuv420p", "-c:v", codec, "-c:a", "aac", "-shortest", path});
    return ffmpeg.waitForFinished(300000) && ffmpeg.exitCode() == 0;
}

// Keeps the event loop turning instead of sleeping, because the player's window and timers need
// events handled on this thread.
void waitMs(int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

} // namespace

int main(int argc, char *argv[])
{
    // As the program's main does.
    platform::mapLargeBlocksApart();
    // Constructed before the setlocale call below: on Unix the constructor applies the
    // environment's locale, which would undo an earlier call.
    QApplication app(argc, argv);
    // libmpv refuses to start under any other numeric locale, as in the program's main.
    setlocale(LC_NUMERIC, "C");
    const int rounds = argc > 1 ? QByteArray(argv[1]).toInt() : 20;
    const int playMs = argc > 2 ? QByteArray(argv[2]).toInt() : 3000;

    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("source 1080p.mp4"));
    const QString result = dir.filePath(QStringLiteral("source 1080p_DQ123456_Tovra.mp4"));
    if (!makeClip(source, QStringLiteral("1920x1080"), 8, QStringLiteral("libx264")) ||
        !makeClip(result, QStringLiteral("1920x1080"), 6, QStringLiteral("libx265"))) {
        std::fprintf(stderr, "ffmpeg could not make the clips\n");
        return 1;
    }

    SameScreenPlay *window = SameScreenPlay::instance();
    auto *close = window->findChild<QPushButton *>(QStringLiteral("btn_close"));
    waitMs(500);
    std::printf("before the first opening: %.1f MB\n", residentMb());
    double first = 0;
    double highest = 0;
    for (int round = 1; round <= rounds; ++round) {
        window->playCompare(source, result);
        waitMs(playMs);
        const double playing = residentMb();
        close->click();
        // Lets events queued by the closing run before the memory is read.
        waitMs(1000);
        const double closed = residentMb();
        // The baseline is the state after the first closing, so what the first opening loads once
        // and keeps does not count as growth.
        if (round == 1)
            first = closed;
        highest = qMax(highest, closed);
        std::printf("round %2d: %.1f MB while playing, %.1f MB after closing\n", round, playing, closed);
        std::fflush(stdout);
    }
    std::printf("after closing: first round %.1f MB, highest %.1f MB, growth %.1f MB\n", first, highest,
                highest - first);
    // highest is never below first, so growth cannot be negative. With a first round of 210 MB, a
    // highest of 245 MB gives 35 and exit code 0; 262 MB gives 52 and exit code 2.
    return highest - first <= 50.0 ? 0 : 2;
}
