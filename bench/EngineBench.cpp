// Compresses one 1080p clip (two minutes by default, generated with ffmpeg testsrc) through the video
// engine on one emulated RK3588 device and on four, and with one plain ffmpeg run of the same encoder
// settings, and prints the three times and their ratios. Each emulated device encodes one task at a
// time with a fixed number of encoder threads, as a box of fixed capacity does.
//
//     build/bench/engine_bench [seconds [encoder-threads [rk3588|3531]]]
//
// engine_bench 600 runs the ten-minute clip.

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>

#include "AppPaths.h"
#include "DeviceSim.h"
#include "MzLogger.h"
#include "MzSqlOperate.h"
#include "MzUtil.h"
#include "MzVideoCompressManger.h"
#include "MzVideoCompressRecordInfo.h"
#include "MzVideoFileInfo.h"

namespace {

bool ffmpeg(const QStringList &args)
{
    QProcess p;
    p.setStandardInputFile(QProcess::nullDevice());
    p.start(QStringLiteral("ffmpeg"), QStringList{"-hide_banner", "-nostdin", "-loglevel", "error", "-y"} + args);
    if (!p.waitForFinished(-1) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        std::fprintf(stderr, "ffmpeg %s: %s\n", qPrintable(args.join(' ')), p.readAllStandardError().constData());
        return false;
    }
    return true;
}

double mb(const QString &path)
{
    return QFileInfo(path).size() / 1024.0 / 1024.0;
}

// The encoder settings of the engine's task: H.264, constant QP 32 for I and P frames, a key frame
// every 100 frames, AAC at 128 kbit/s, MP4; the plain run passes the emulator's ffmpeg options for them.
MzVideoCompressParamInfo benchParams()
{
    MzVideoCompressParamInfo params;
    params.videotype = 0;
    params.bitRateControlType = QStringLiteral("CQP");
    params.QP_min = params.QP_max = 32;
    params.iFrameInterval = 100;
    return params;
}

QStringList plainArguments(const QString &clip, const QString &out, int threads)
{
    const QString t = QString::number(threads);
    return {"-threads", t,     "-i",   clip,   "-map",         "0:v:0",         "-map", "0:a:0", "-c:v",     "libx264",
            "-threads", t,     "-qp",  "32",   "-x264-params", "ipratio=1.000", "-g",   "100",   "-pix_fmt", "yuv420p",
            "-c:a",     "aac", "-b:a", "128k", "-f",           "mp4",           out};
}

// One task from start to its end through the engine, as the video page starts it; -1 when it failed.
double engineRun(const QString &clip, const QString &outDir, const QString &family, int deviceCount, int threads,
                 int round, double *ratio)
{
    DeviceSim sim;
    QStringList families;
    for (int i = 0; i < deviceCount; ++i)
        families << family;
    if (!sim.start(families, threads)) {
        std::fprintf(stderr, "devicesim: %s\n", qPrintable(sim.lastError()));
        return -1;
    }
    // One 1080p task at a time: the engine keeps a reserve of 2 units free on a 3531 device.
    for (int i = 0; i < deviceCount; ++i)
        sim.set(i, QStringLiteral("maxload"),
                family == QLatin1String("3531") ? QStringLiteral("3") : QStringLiteral("1"));
    const QList<MzDeviceInfo> devices = sim.connectedDevices();

    const QString id = QStringLiteral("bench%1").arg(round);
    MzVideoFileInfo file;
    file.fileId = id + QStringLiteral("-file");
    file.filePath = clip;
    file.fileName = QFileInfo(clip).fileName();
    file.fileFormat = QStringLiteral("mp4");
    file.fileSize = static_cast<float>(mb(clip));
    MzUtil::getVideoInfo(clip, file.stream);
    MzSqlOperate::instance()->addVideoFileInfoItem(file);

    MzVideoCompressTaskInfo task;
    task.selfTaskId = id;
    task.filePath = clip;
    task.fileId = file.fileId;
    task.fileSize = file.fileSize;
    task.stream = file.stream;
    task.outputFormat = QStringLiteral("mp4");
    task.outPath = MzUtil::getOutputFilePath(outDir, clip, QStringLiteral("mp4"));
    task.outFileId = id + QStringLiteral("-out");
    task.params = benchParams();
    task.compressType = 2; // custom: the parameters above as they stand
    task.status = MzVideoTaskStatusNew;
    MzVideoCompressRecordInfo record;
    record.selfId = id;
    record.inPath = clip;
    record.outPath = task.outPath;
    MzSqlOperate::instance()->addVideoCompressRecordItem(record);

    auto engine =
        std::make_unique<MzVideoCompressManger>(MzVideoCompressManger::Timing{}, [devices]() { return devices; });
    int end = -1;
    QString reason;
    QObject::connect(engine.get(), &MzVideoCompressManger::sig_vcTaskStatusChanged,
                     [&](QString selfId, int status, QString failReason, int) {
                         if (selfId == id && (status == MzVideoTaskStatusDone || status == MzVideoTaskStatusFailed)) {
                             end = status;
                             reason = failReason;
                         }
                     });
    QElapsedTimer clock;
    clock.start();
    engine->appendTask(task);
    while (end < 0)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    const double elapsed = clock.nsecsElapsed() / 1e9;
    engine.reset();
    if (end != MzVideoTaskStatusDone) {
        std::fprintf(stderr, "engine on %d devices: failed, %s\n", deviceCount, qPrintable(reason));
        return -1;
    }
    MzSqlOperate::instance()->getVideoCompressRecordDetail(record, id);
    *ratio = record.compressRatio;
    return elapsed;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int seconds = argc > 1 ? QString(argv[1]).toInt() : 120;
    const int threads = argc > 2 ? QString(argv[2]).toInt() : 1;
    const QString family = argc > 3 ? QString(argv[3]) : QStringLiteral("rk3588");
    if (family != QLatin1String("rk3588") && family != QLatin1String("3531")) {
        std::fprintf(stderr, "usage: engine_bench [seconds [encoder-threads [rk3588|3531]]]\n");
        return 2;
    }
    // KORVANE_BENCH_LOG=<file> keeps the engine's debug log, to see where the time goes.
    const QByteArray logFile = qgetenv("KORVANE_BENCH_LOG");
    if (!logFile.isEmpty()) {
        LogConfig config;
        config.level = LOG_DEBUG;
        config.path = logFile.toStdString();
        setLogConfig(config);
    }
    QTemporaryDir work;
    QDir::setCurrent(work.path());
    platform::setApplicationDirOverride(work.path());
    MzSqlOperate::instance()->createVideoFileInfoTable();
    MzSqlOperate::instance()->createVideoCompressRecordTable();

    const QString clip = work.filePath(QStringLiteral("clip1080p.mp4"));
    std::printf("generating %d s of 1080p testsrc ...\n", seconds);
    std::fflush(stdout);
    const QString d = QString::number(seconds);
    if (!ffmpeg({"-f",        "lavfi",     "-i",   "testsrc=s=1920x1080:r=25:d=" + d,
                 "-f",        "lavfi",     "-i",   "sine=d=" + d,
                 "-pix_fmt",  "yuv420p",   "-c:v", "libx264",
                 "-preset",   "ultrafast", "-crf", "12",
                 "-g",        "25",        "-c:a", "aac",
                 "-shortest", clip}))
        return 1;
    std::printf("clip %.1f MB, %s devices, %d encoder threads per device and for the plain run\n", mb(clip),
                qPrintable(family), threads);
    std::fflush(stdout);

    QElapsedTimer clock;
    clock.start();
    const QString plainOut = work.filePath(QStringLiteral("plain.mp4"));
    if (!ffmpeg(plainArguments(clip, plainOut, threads)))
        return 1;
    const double plain = clock.nsecsElapsed() / 1e9;
    std::printf("plain ffmpeg:           %7.1f s  (ratio %.2f)\n", plain, mb(clip) / mb(plainOut));
    std::fflush(stdout);

    const QString outDir = work.filePath(QStringLiteral("out"));
    QDir().mkpath(outDir);
    double ratioOne = 0;
    double ratioFour = 0;
    const double one = engineRun(clip, outDir, family, 1, threads, 1, &ratioOne);
    if (one < 0)
        return 1;
    std::printf("engine, one device:     %7.1f s  (ratio %.2f)\n", one, ratioOne);
    std::fflush(stdout);
    const double four = engineRun(clip, outDir, family, 4, threads, 4, &ratioFour);
    if (four < 0)
        return 1;
    std::printf("engine, four devices:   %7.1f s  (ratio %.2f)\n", four, ratioFour);
    std::printf("one device / plain ffmpeg:  %.3f  (target < 1.10)\n", one / plain);
    // A long clip has more segments than four devices take at once: its target is higher.
    std::printf("one device / four devices:  %.3f  (target > %s)\n", one / four, seconds >= 600 ? "3.4" : "3.0");
    platform::setApplicationDirOverride(QString());
    return 0;
}
