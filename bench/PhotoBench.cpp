// Compresses 300 photos of about 3 MB through the photo engine on four emulated devices and prints
// photos per second against the devices' own rate, measured in the same run by the emulator's
// picture encoder on the same photos, four at a time (one per device), and the program's peak memory.
//
//     build/bench/photo_bench [photos [encoder-threads]]
//
// The encoder threads are those of the emulator's video encoder; pictures take one ffmpeg run each.

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>

#include <atomic>
#include <cstdio>
#include <sys/resource.h>
#include <thread>
#include <vector>

#include "AppPaths.h"
#include "DeviceSim.h"
#include "MzDeviceInfo.h"
#include "MzMetaTypes.h"
#include "MzPhotoListModel.h"
#include "MzSqlOperate.h"
#include "PictureEncoder.h"

namespace {

// Also the number of encoder threads in encoderRate(), and it has to match the list of devices the
// emulator is started with.
constexpr int kDevices = 4;
// Making a picture is slow, so only this many are drawn and the rest are copies: photo 12 has the
// same bytes as photo 0.
constexpr int kDistinct = 12;

// A photo-like 2600 x 1950 picture (gradients and grain) saved as JPEG at quality 97: about 3 MB.
bool writePhoto(const QString &path, int seed)
{
    QImage image(2600, 1950, QImage::Format_RGB32);
    // A fixed seed gives the same picture in each run, so results can be compared between runs.
    QRandomGenerator random(static_cast<quint32>(seed));
    for (int y = 0; y < image.height(); ++y) {
        QRgb *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            // From -14 to 13. Noise compresses badly, which keeps the JPEG large.
            const int grain = static_cast<int>(random.bounded(28)) - 14;
            // Adding the grain can leave the range of a colour channel, so each one is clamped to
            // 0..255. Blue wraps around before its grain is added: x = 300, y = 200 and seed 1
            // give 100 + 100 + 41 = 241.
            line[x] =
                qRgb(qBound(0, x * 255 / image.width() + grain, 255), qBound(0, y * 255 / image.height() + grain, 255),
                     qBound(0, (x / 3 + y / 2 + seed * 41) % 256 + grain, 255));
        }
    }
    return image.save(path, "jpeg", 97);
}

// Linux reports ru_maxrss in KiB. It is the peak of this process since it started, so making the
// photos counts too, but child processes such as ffmpeg do not.
long peakRssMb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024;
}

// The devices' own rate: every photo through the emulator's encoder, one worker per device.
double encoderRate(const QStringList &photos, const QString &outDir)
{
    PictureRequest request;
    request.imageType = QStringLiteral("jpg");
    request.quality = 45;
    // The workers draw their photo numbers from this shared counter, so no photo is encoded twice
    // and a fast worker simply takes more of them.
    std::atomic<int> next{0};
    std::atomic<int> failed{0};
    QElapsedTimer clock;
    clock.start();
    std::vector<std::thread> workers;
    for (int w = 0; w < kDevices; ++w) {
        // w is captured by value because the loop changes it while the threads run; everything
        // else is shared by reference and stays alive until the joins.
        workers.emplace_back([&, w] {
            for (int i = next++; i < photos.size(); i = next++) {
                const QString out = QStringLiteral("%1/direct_%2_%3.jpg").arg(outDir).arg(w).arg(i);
                if (!PictureEncoder::encode(QStringLiteral("ffmpeg"), photos.at(i), out, request))
                    ++failed;
                // Each result is deleted at once, so the output folder does not fill up during the
                // measurement.
                QFile::remove(out);
            }
        });
    }
    // All workers must have ended before the time is taken and the failures are read.
    for (std::thread &t : workers)
        t.join();
    const double seconds = clock.elapsed() / 1000.0;
    if (failed)
        std::fprintf(stderr, "encoder: %d photos failed\n", failed.load());
    return photos.size() / seconds;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    registerFoundationMetaTypes();
    const int count = argc > 1 ? QString(argv[1]).toInt() : 300;
    const int threads = argc > 2 ? QString(argv[2]).toInt() : 1;
    // An argument that is not a number converts to 0 and ends here too, before count is used as a
    // divisor.
    if (count < 1 || threads < 1) {
        std::fprintf(stderr, "usage: photo_bench [photos [encoder-threads]]\n");
        return 2;
    }

    QTemporaryDir work;
    // Set before the store and the model are created, so that their files land in the temporary
    // folder.
    QDir::setCurrent(work.path());
    platform::setApplicationDirOverride(work.path());
    const QString in = work.filePath("in");
    const QString out = work.filePath("out");
    QDir().mkpath(in);
    QDir().mkpath(out);

    QStringList distinct;
    for (int i = 0; i < kDistinct; ++i) {
        distinct.append(QStringLiteral("%1/distinct%2.jpg").arg(in).arg(i));
        if (!writePhoto(distinct.last(), i + 1)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(distinct.last()));
            return 1;
        }
    }
    QStringList photos;
    qint64 bytes = 0;
    for (int i = 0; i < count; ++i) {
        photos.append(QStringLiteral("%1/photo%2.jpg").arg(in).arg(i, 3, 10, QLatin1Char('0')));
        QFile::copy(distinct.at(i % kDistinct), photos.last());
        bytes += QFileInfo(photos.last()).size();
    }
    std::printf("photos: %d, %.2f MB on average\n", count, bytes / 1024.0 / 1024.0 / count);

    DeviceSim sim;
    if (!sim.start({"rk3588", "rk3588", "rk3588", "rk3588"}, threads)) {
        std::fprintf(stderr, "emulator: %s\n", qPrintable(sim.lastError()));
        return 1;
    }

    // Runs to its end before the engine starts, so the two measurements do not compete for the
    // processor.
    const double direct = encoderRate(photos, out);
    std::printf("devices' own rate (the emulator's picture encoder, %d at a time): %.2f photos/s\n", kDevices, direct);

    const QList<MzDeviceInfo> devices = sim.connectedDevices();
    // Declared outside the block below because the model keeps a pointer to it and has to be
    // destroyed first.
    MzSqlOperate store;
    int ended = 0;
    int succeeded = 0;
    QElapsedTimer clock;
    {
        dq::MzPhotoListModel::Options options;
        options.dispatcher.devices = [devices] { return devices; };
        dq::MzPhotoListModel model(options, nullptr);
        model.SetDatabase(&store);
        // Counts the photos that reached a final status, failed ones included, and leaves the
        // event loop at the last one. Other status changes are ignored.
        QObject::connect(&model, &dq::MzPhotoListModel::CompressStatusChanged, &app, [&](const dq::MzPhotoInfo &info) {
            if (info.status == MzPhotoStatusSuccess || info.status == MzPhotoStatusFailed) {
                ++ended;
                succeeded += info.status == MzPhotoStatusSuccess;
                if (ended == count)
                    app.quit();
            }
        });
        const QStringList guids = model.AddPhotos(photos, 0, MzPhotoModulePhotoPage);
        dq::MzPhotoInfo params;
        params.simplemode = 1;
        params.outsuffix = QStringLiteral("jpg");
        params.outpath = out;
        // Starts after AddPhotos(), so adding the photos to the list is not timed.
        clock.start();
        model.ImgAsyncCompressBatch(guids, params);
        // Ends the wait after 30 minutes if some photos never finish. They are then missing from
        // succeeded, and the exit code is 1.
        QTimer::singleShot(30 * 60 * 1000, &app, &QCoreApplication::quit);
        app.exec();
    }
    // Read after the block has closed, so the time includes the destruction of the model.
    const double seconds = clock.elapsed() / 1000.0;
    // Failed photos count in the rate as well, while the exit code below depends on the successful
    // ones alone.
    const double rate = ended / seconds;
    std::printf("engine: %d of %d photos succeeded in %.1f s: %.2f photos/s, %.0f %% of the devices' rate\n", succeeded,
                count, seconds, rate, 100.0 * rate / direct);
    std::printf("peak memory: %ld MB\n", peakRssMb());
    return succeeded == count ? 0 : 1;
}
