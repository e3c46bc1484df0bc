// Shows the video page with waiting, running, finished and failed rows over a page background and
// saves a picture of the screen. Run under a window system with compositing:
// scripts/xvfb-shot.sh korvane-videopageshot out.png
#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QLabel>
#include <QProcess>
#include <QScreen>
#include <QThread>
#include <QTimer>

#include <cstdio>

#include "MzSqlOperate.h"
#include "MzUtil.h"
#include "MzVideoCompressManger.h"
#include "MzVideoCompressWidget.h"
#include "PageShotScratch.h"

namespace {

bool makeClip(const QString &path, const QString &source, int seconds)
{
    QProcess ffmpeg;
    ffmpeg.setStandardInputFile(QProcess::nullDevice());
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {"-v", "error", "-y", "-f", "lavfi", "-i",
                  QStringLiteral("%1=s=640x360:r=25:d=%2").arg(source).arg(seconds), "-c:v", "libx264", "-preset",
                  "ultrafast", "-qp", "0", "-pix_fmt", "yuv420p", path});
    return ffmpeg.waitForFinished(60000) && ffmpeg.exitCode() == 0;
}

QString timeText(int secondsAgo)
{
    return QDateTime::currentDateTime().addSecs(-secondsAgo).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}

MzVideoFileInfo fileInfo(const QString &path)
{
    MzVideoFileInfo info;
    info.fileId = MzUtil::createUuid();
    info.filePath = path;
    return info;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (app.arguments().size() != 2) {
        std::fprintf(stderr, "usage: korvane-videopageshot <picture.png>\n");
        return 2;
    }
    const QString target = QFileInfo(app.arguments().at(1)).absoluteFilePath();
    const PageShotScratch work;
    QDir(work.path()).mkpath(QStringLiteral("videos"));
    const QString videos = work.filePath(QStringLiteral("videos"));
    const QStringList names = {"航拍-城市夜景.mp4", "产品发布会_主会场.mp4", "婚礼跟拍.mp4", "监控回放-北门.mp4",
                               "旅行日记.mp4"};
    const QStringList sources = {"testsrc2", "testsrc", "rgbtestsrc", "yuvtestsrc", "smptebars"};
    QStringList paths;
    for (int i = 0; i < names.size(); ++i) {
        paths << videos + QLatin1Char('/') + names.at(i);
        if (!makeClip(paths.last(), sources.at(i), 4 + 3 * i)) {
            std::fprintf(stderr, "ffmpeg could not make the sample clips\n");
            return 1;
        }
    }
    makeClip(videos + QStringLiteral("/婚礼跟拍_DQ482913_Tovra.mp4"), QStringLiteral("rgbtestsrc"), 2);

    MzSqlOperate *store = MzSqlOperate::instance();
    store->createVideoFileInfoTable();
    store->createVideoCompressRecordTable();

    // Running tasks in an engine whose scheduler stays in its first pause.
    MzVideoCompressManger::Timing timing;
    timing.cycleMs = 3600 * 1000;
    MzVideoCompressManger engine(timing);
    QThread::msleep(100);
    auto runningTask = [&](int index, int status, int progress, int remain) {
        MzVideoCompressTaskInfo task;
        task.selfTaskId = MzUtil::createUuid();
        task.fileId = MzUtil::createUuid();
        task.filePath = paths.at(index);
        task.status = status;
        task.progress = progress;
        task.remainTime = remain;
        task.splitMode = 0;
        return task;
    };
    const QList<MzVideoCompressTaskInfo> tasks = {runningTask(1, 6, 63, 250), runningTask(3, 3, 18, 95)};
    engine.appendTasks(tasks);

    MzVideoCompressRecordInfo done;
    done.selfId = MzUtil::createUuid();
    done.inPath = paths.at(2);
    done.inFileId = MzUtil::createUuid();
    done.outPath = videos + QStringLiteral("/婚礼跟拍_DQ482913_Tovra.mp4");
    done.start_time = timeText(600);
    MzVideoCompressRecordInfo failed;
    failed.selfId = MzUtil::createUuid();
    failed.inPath = paths.at(4);
    failed.inFileId = MzUtil::createUuid();
    failed.outPath = videos + QStringLiteral("/旅行日记_DQ100234_Tovra.mp4");
    failed.start_time = timeText(900);
    QList<MzVideoCompressRecordInfo> records = {done, failed};
    for (const MzVideoCompressTaskInfo &task : tasks) {
        MzVideoCompressRecordInfo record;
        record.selfId = task.selfTaskId;
        record.inPath = task.filePath;
        record.inFileId = task.fileId;
        record.start_time = timeText(60);
        records << record;
    }
    store->batchAddVideoCompressRecordItems(records);
    store->changeVideoCompressRecordStatus(done.selfId, 1, timeText(300), 4.2f, QString());
    store->changeVideoCompressRecordFirstUploadTime(done.selfId, timeText(455));
    store->changeVideoCompressRecordStatus(failed.selfId, 0, timeText(700), 0.0f, QStringLiteral("task interrupted"));

    QLabel backdrop;
    backdrop.setWindowFlags(Qt::FramelessWindowHint);
    backdrop.setPixmap(QPixmap(QStringLiteral(":/Video page/Resources/Video page/内页1500bg.png")));
    backdrop.setScaledContents(true);
    backdrop.setGeometry(0, 0, 1345, 960);

    MzVideoCompressWidget page(&engine, &backdrop);
    page.setGeometry(40, 40, 1265, 880);
    page.addWaitingFiles({fileInfo(paths.at(0))});
    backdrop.show();

    int result = 1;
    QTimer::singleShot(4000, &app, [&] {
        const QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(0, 0, 0, 1345, 960);
        result = shot.save(target) ? 0 : 1;
        app.quit();
    });
    app.exec();
    return result;
}
