// Uploads and downloads a file of 1 GiB (or the given MiB) through the device clients to the device
// emulator, and the same file with the curl program in the same run, and prints both throughputs.

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <functional>

#include "DeviceSim.h"
#include "Mz3531NetworkManager.h"
#include "Mz3588NetworkManager.h"
#include "MzNetworkManager.h"

namespace {

const int kRounds = 3;

// Times one call and folds its result into *ok. The call stands before *ok in the condition, so it
// runs even after an earlier failure, and a failure once noted stays.
double seconds(const std::function<bool()> &run, bool *ok)
{
    QElapsedTimer clock;
    clock.start();
    *ok = run() && *ok;
    return clock.nsecsElapsed() / 1e9;
}

// Runs the curl program to its end; true only for a normal exit with code 0. An HTTP error status
// does not change that code, because no option asks curl to fail on it.
bool curl(const QStringList &args)
{
    QProcess p;
    p.start(QStringLiteral("curl"), QStringList{"-sS", "--max-time", "600"} + args);
    // The wait of 660 s is longer than curl's own limit of 600 s, so a slow transfer is ended by
    // curl, which then reports the reason on stderr.
    if (!p.waitForFinished(660000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        std::fprintf(stderr, "curl %s: %s\n", qPrintable(args.join(' ')), p.readAllStandardError().constData());
        return false;
    }
    return true;
}

bool ffmpeg(const QStringList &args)
{
    QProcess p;
    p.start(QStringLiteral("ffmpeg"), QStringList{"-hide_banner", "-loglevel", "error", "-y"} + args);
    return p.waitForFinished(600000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// Fills the file with xorshift noise. The state runs on from block to block, so the blocks differ,
// and the last write is cut to what is left: a size of 1.5 MiB gives one full block and half of
// the next.
bool writeNoise(const QString &path, qint64 size)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QByteArray block(1 << 20, '\0');
    quint64 x = 0x9E3779B97F4A7C15ULL;
    for (qint64 left = size; left > 0; left -= block.size()) {
        for (int i = 0; i + 8 <= block.size(); i += 8) {
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
            memcpy(block.data() + i, &x, 8);
        }
        if (file.write(block.constData(), qMin<qint64>(left, block.size())) < 0)
            return false;
    }
    return true;
}

// Hashes the file as a stream, without loading it whole. The result is an empty string if the file
// cannot be opened or read.
QString fileMd5(const QString &path)
{
    QFile file(path);
    QCryptographicHash hash(QCryptographicHash::Md5);
    return file.open(QIODevice::ReadOnly) && hash.addData(&file) ? QString::fromLatin1(hash.result().toHex())
                                                                 : QString();
}

// One printed line of results. The times start at 1e9 s, more than any real run takes, so the
// first std::min always takes the measured value.
struct Figures
{
    QString what;
    qint64 bytes = 0;
    double client = 1e9;
    double curl = 1e9;
    bool ok = true;
};

// The last figure compares speeds, not times: with 4 s for the client and 3 s for curl it is 75 %,
// meaning the client reaches three quarters of curl's throughput.
void print(const Figures &f)
{
    const double mib = f.bytes / 1048576.0;
    std::printf("%-34s %8.0f MiB  client %6.2f s %7.1f MiB/s   curl %6.2f s %7.1f MiB/s   client/curl %5.1f %%%s\n",
                qPrintable(f.what), mib, f.client, mib / f.client, f.curl, mib / f.curl, 100.0 * f.curl / f.client,
                f.ok ? "" : "   (a transfer failed)");
    std::fflush(stdout);
}

} // namespace

// Exit codes: 0 when every transfer succeeded, 1 when a step of the preparation failed, 2 when a
// timed transfer failed.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const qint64 mib = app.arguments().size() > 1 ? app.arguments().at(1).toLongLong() : 1024;
    MzNetworkManager::globalInit();
    MzNetworkManager *net = MzNetworkManager::instance();

    QTemporaryDir dir;
    DeviceSim sim;
    if (!dir.isValid() || !sim.start({QStringLiteral("rk3588"), QStringLiteral("3531")}, 8)) {
        std::fprintf(stderr, "emulator did not start: %s\n", qPrintable(sim.lastError()));
        return 1;
    }

    // Uploads: a body that is no video, so the devices read it whole and refuse it at the probe
    // without compressing anything.
    const QString noise = dir.filePath(QStringLiteral("noise.bin"));
    if (!writeNoise(noise, mib * 1048576)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(noise));
        return 1;
    }
    QElapsedTimer checksum;
    checksum.start();
    const QString md5 = fileMd5(noise);
    // Measured once and added to each of curl's 3531 times below, because that request needs the
    // checksum before it can be sent.
    const double md5Seconds = checksum.nsecsElapsed() / 1e9;

    std::printf("device clients against korvane-devicesim, best of %d, file in the page cache\n", kRounds);
    QList<Figures> all;
    for (const int device : {0, 1}) {
        const bool rk = sim.deviceType(device) != 0;
        const QString base = sim.url(device, DeviceSim::VideoPort);
        Figures up;
        up.what =
            sim.family(device) + (rk ? QStringLiteral(" upload (multipart)") : QStringLiteral(" upload (raw+MD5)"));
        up.bytes = QFile(noise).size();
        // The client and curl get the same default parameters, and the query is built by the
        // client classes themselves, so both ask the device for the same work.
        const MzVideoCompressParamInfo param;
        const QString url =
            rk ? base + QStringLiteral("/fileCompress/start?") +
                     Mz3588NetworkManager::compressQuery(param, QStringLiteral("yuv420p"))
               : base + QStringLiteral("/upload/compress?") + Mz3531NetworkManager::compressQuery(param, md5);
        // The refusal text is the success sign here: the device gives it only after reading the
        // whole body. Any other result, an accepted task included, marks the round as failed.
        const auto clientUpload = [&] {
            QString result;
            net->uploadCompress(sim.address(device), QStringLiteral("B"), noise, param, result, QString(),
                                sim.deviceType(device));
            return result == QLatin1String("parse input file error");
        };
        // The command-line equivalent of the client's call: for the 3531 the checksum pass, then the transfer.
        const QString formType = QStringLiteral("Content-Type: application/x-www-form-urlencoded");
        // The multipart form goes with -F. For the raw body -T streams the file, and -X POST
        // replaces the PUT that -T would send.
        const QStringList args = rk ? QStringList{"-o", "/dev/null", "-F", "file=@" + noise, url}
                                    : QStringList{"-o", "/dev/null", "-T", noise, "-X", "POST", "-H", formType, url};
        for (int round = 0; round < kRounds; ++round) {
            bool ok = true;
            up.client = std::min(up.client, seconds(clientUpload, &ok));
            // With a transfer of 2.0 s and a checksum pass of 1.8 s, a 3531 round counts as 3.8 s
            // for curl; an rk3588 round counts the transfer alone.
            up.curl = std::min(up.curl, seconds([&] { return curl(args); }, &ok) + (rk ? 0 : md5Seconds));
            up.ok = up.ok && ok;
        }
        print(up);
        all << up;
    }
    std::printf("(the 3531 figures include the MD5 pass over the file: %.2f s here, added to curl's transfer)\n",
                md5Seconds);

    // Downloads: a raw 1080p clip of that size, compressed with results padded beyond their source.
    const QString clip = dir.filePath(QStringLiteral("clip.mkv"));
    // A 1920x1080 yuv420p frame takes 1920 * 1080 * 3 / 2 = 3110400 bytes, and the division rounds
    // up. For 1024 MiB that gives 346 frames, or 1076198400 bytes, just over the 1073741824 asked
    // for.
    const qint64 frames = (mib * 1048576 + 3110399) / 3110400;
    if (!ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=25", "-frames:v", QString::number(frames), "-c:v",
                 "rawvideo", "-pix_fmt", "yuv420p", clip})) {
        std::fprintf(stderr, "ffmpeg could not make the clip\n");
        return 1;
    }
    // The uploads are done, so this frees as much temporary disk space as the clip has just taken.
    QFile::remove(noise);
    for (const int device : {0, 1}) {
        const int type = sim.deviceType(device);
        const QString ip = sim.address(device);
        // Set before the upload so that the task's result is large; an ordinary compressed result
        // could be too small for a useful download time.
        sim.set(device, QStringLiteral("largerresult"));
        // Filled by uploadCompress: the task's id on success, the reason when the device refuses.
        QString taskId;
        if (!net->uploadCompress(ip, QStringLiteral("D"), clip, MzVideoCompressParamInfo(), taskId, QString(), type)) {
            std::fprintf(stderr, "%s: upload refused: %s\n", qPrintable(sim.family(device)), qPrintable(taskId));
            return 1;
        }
        int progress = 0;
        qint64 size = 0;
        // Polls every 200 ms until the progress passes 99. The same call delivers the size of the
        // result, which the downloads below are checked against.
        while (progress <= 99) {
            QString message;
            int code = -1;
            if (!net->getTaskStatus(ip, taskId, message, progress, size, code, type)) {
                std::fprintf(stderr, "%s: task failed: %s\n", qPrintable(sim.family(device)), qPrintable(message));
                return 1;
            }
            QThread::msleep(200);
        }
        const QString url = type != 0 ? sim.url(device, DeviceSim::VideoPort) + "/fileCompress/download?uuid=" + taskId
                                      : sim.url(device, DeviceSim::VideoPort) + "/FileDownload?taskId=" + taskId;
        Figures down;
        down.what = sim.family(device) + QStringLiteral(" download");
        down.bytes = size;
        const QString save = dir.filePath(QStringLiteral("result.mp4"));
        // Must be called only after the loop above, since it passes on the final size of the
        // result.
        const auto clientDownload = [&] {
            return net->downloadFile(ip, taskId, save, size, QStringLiteral("D"), type);
        };
        const auto curlDownload = [&] { return curl({"-o", save, url}); };
        for (int round = 0; round < kRounds; ++round) {
            bool ok = true;
            down.client = std::min(down.client, seconds(clientDownload, &ok));
            // A transfer that reports success still fails the round if the saved file has the
            // wrong length.
            ok = QFile(save).size() == size && ok;
            // Removed after each transfer, so that a file left by the client cannot pass the size
            // check for curl, or the other way round.
            QFile::remove(save);
            down.curl = std::min(down.curl, seconds(curlDownload, &ok));
            ok = QFile(save).size() == size && ok;
            QFile::remove(save);
            down.ok = down.ok && ok;
        }
        print(down);
        all << down;
        // Only after the last round, because every round downloads the same result.
        net->deleteFile(ip, taskId, true, true, false, type);
    }
    sim.stop();
    return std::all_of(all.begin(), all.end(), [](const Figures &f) { return f.ok; }) ? 0 : 2;
}
