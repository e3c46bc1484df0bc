// Shows the photo page with new, waiting, compressing, finished and failed cards, then its output
// settings dialog, then the side-by-side viewer on a real photo, and saves a picture of each into a
// folder. Run under a window system with compositing:
// scripts/xvfb-shot.sh korvane-photopageshot docs/screenshots
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QProcess>
#include <QScreen>
#include <QTimer>

#include <cstdio>

#include "MzErrorCode.h"
#include "MzPhotoCompareDisplayWindow.h"
#include "MzPhotoFuncPage.h"
#include "MzPhotoListModel.h"
#include "MzPhotoSetWindow.h"
#include "MzSqlOperate.h"
#include "MzUtil.h"
#include "PageShotScratch.h"

namespace {

// One still picture of an ffmpeg test source, as a JPEG of the given quality scale (2 best).
bool makePhoto(const QString &path, const QString &source, int quality)
{
    QProcess ffmpeg;
    // ffmpeg reads commands from its standard input, so it gets an empty one.
    ffmpeg.setStandardInputFile(QProcess::nullDevice());
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {"-v", "error", "-y", "-f", "lavfi", "-i", QStringLiteral("%1=s=1920x1080").arg(source), "-frames:v",
                  "1", "-q:v", QString::number(quality), path});
    // The wait is false when ffmpeg did not start or ran longer than 60 seconds; the exit code
    // counts only after it has finished.
    return ffmpeg.waitForFinished(60000) && ffmpeg.exitCode() == 0;
}

// Builds the record of a photo that must already be on disk, since its size is read from there.
// Width and height repeat the size makePhoto asks for. The start time is in microseconds: 600
// seconds ago is the current time less 600000000.
MzPhotoFileInfo row(const QString &path, int status, qint64 secondsAgo)
{
    const QFileInfo file(path);
    MzPhotoFileInfo r;
    r.file_guid = MzUtil::createUuid();
    r.full_path = path;
    r.file_name = file.fileName();
    r.file_suffix = file.suffix();
    r.file_size = file.size();
    r.width = 1920;
    r.height = 1080;
    r.status = status;
    r.starttime = dq::MzPhotoListModel::CurrentTimeUs() - secondsAgo * 1000000;
    return r;
}

// The area is in screen coordinates, as window 0 stands for the whole screen. False when the
// picture cannot be written.
bool grab(const QString &path, const QRect &area)
{
    return QGuiApplication::primaryScreen()->grabWindow(0, area.x(), area.y(), area.width(), area.height()).save(path);
}

} // namespace

// Prepares the photos, the table rows and the page first, then lets timers at 1.5, 4, 5.5 and 8
// seconds drive the rest. They all start counting before the event loop runs, so their times are
// offsets from one start and each step must leave the next one enough time to paint.
int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (app.arguments().size() != 2) {
        std::fprintf(stderr, "usage: korvane-photopageshot <folder>\n");
        return 2;
    }
    // Made absolute before PageShotScratch changes the working directory; a relative
    // docs/screenshots would otherwise end up in the scratch folder.
    const QDir target(QFileInfo(app.arguments().at(1)).absoluteFilePath());
    const PageShotScratch work;
    QDir(work.path()).mkpath(QStringLiteral("photos"));
    const QString photos = work.filePath(QStringLiteral("photos"));
    const QStringList names = {"海边日落.jpg", "产品主图_白底.jpg", "团建合影.jpg", "街景-雨夜.jpg", "设计稿_终版.jpg"};
    // Paired with names by index, so both lists need the same length.
    const QStringList sources = {"mandelbrot", "testsrc2", "smptehdbars", "cellauto", "testsrc"};
    QStringList paths;
    for (int i = 0; i < names.size(); ++i) {
        paths << photos + QLatin1Char('/') + names.at(i);
        if (!makePhoto(paths.last(), sources.at(i), 2)) {
            std::fprintf(stderr, "ffmpeg could not make the sample photos\n");
            return 1;
        }
    }
    const QString result = photos + QStringLiteral("/海边日落_DQ482913_Tovra.jpg");
    // The same test source as the first photo at scale 12 instead of 2, so that the viewer
    // compares two qualities of one picture.
    makePhoto(result, QStringLiteral("mandelbrot"), 12);

    // An engine that sees no device, so that the cards stay as they are set up here.
    dq::MzPhotoListModel::Options options;
    options.dispatcher.devices = [] { return QList<MzDeviceInfo>(); };
    // Declared before the backdrop and the page, so that it outlives the page that uses it.
    dq::MzPhotoListModel model(options, nullptr);
    model.SetDatabase(MzSqlOperate::instance());
    MzPhotoFileInfo done = row(paths.at(0), MzPhotoStatusSuccess, 600);
    done.outpath = result;
    done.outfilesize = QFileInfo(result).size();
    done.compresstime = 3;
    MzPhotoFileInfo failed = row(paths.at(1), MzPhotoStatusFailed, 500);
    failed.code = 1003;
    // Looked up from the code, so that the text on the card belongs to the number.
    failed.message = getErrorMessage(failed.code);
    MzPhotoFileInfo compressing = row(paths.at(2), MzPhotoStatusCompressing, 30);
    MzPhotoFileInfo waiting = row(paths.at(3), MzPhotoStatusWaiting, 20);
    // These rows go straight into the table because each needs a status of its own; the fifth
    // photo comes in through AddPhotos.
    MzSqlOperate::instance()->MzPhotoTableInsertCmd(dq::MzPhotoListModel::tableName(),
                                                    {done, failed, compressing, waiting});
    model.AddPhotos({paths.at(4)}, 0, MzPhotoModulePhotoPage);

    QLabel backdrop;
    backdrop.setWindowFlags(Qt::FramelessWindowHint);
    backdrop.setPixmap(QPixmap(QStringLiteral(":/Video page/Resources/Video page/内页1500bg.png")));
    backdrop.setScaledContents(true);
    backdrop.setGeometry(0, 0, 1345, 960);
    MzPhotoFuncPage page(&backdrop);
    // A margin of 40 on each side: 1345 - 80 = 1265 and 960 - 80 = 880.
    page.setGeometry(40, 40, 1265, 880);
    page.setPhotoListModel(&model);
    backdrop.show();
    QTimer::singleShot(1500, &page, [&] {
        // A progress report made by hand, as no device sends one. It is copied from the
        // compressing row and so carries the same file_guid.
        dq::MzPhotoInfo running(compressing);
        running.thumb_path = dq::MzPhotoListModel::GetThumbPath(running.file_guid);
        running.progress = 63;
        running.stage = MzPhotoStageCompress;
        page.OnCompressStatusChanged(running);
    });

    int failures = 0;
    MzPhotoSetWindow *settings = nullptr;
    MzPhotoCompareDisplayWindow *compare = nullptr;
    QTimer::singleShot(4000, &app, [&] {
        failures += grab(target.filePath(QStringLiteral("photo-page.png")), QRect(0, 0, 1345, 960)) ? 0 : 1;
        backdrop.hide();
        settings = new MzPhotoSetWindow();
        settings->setConfig(QStringLiteral("/home/operator/图片/压缩结果"), QString(), 2);
        // The next step grabs from (190, 140), ten pixels above and left of this position; the two
        // have to change together.
        settings->move(200, 150);
        settings->show();
    });
    QTimer::singleShot(5500, &app, [&] {
        failures += grab(target.filePath(QStringLiteral("photo-settings.png")), QRect(190, 140, 460, 440)) ? 0 : 1;
        settings->close();
        compare = new MzPhotoCompareDisplayWindow();
        compare->setTitle(names.at(0));
        compare->SetPhotos(paths.at(0), MzPhotoFuncPage::photoSizeText(done.file_size, 1920, 1080), result,
                           MzPhotoFuncPage::photoSizeText(done.outfilesize, 1920, 1080));
    });
    QTimer::singleShot(8000, &app, [&] {
        // No position is set for this window here, so the area is asked from the window itself.
        failures += grab(target.filePath(QStringLiteral("photo-compare.png")), compare->frameGeometry()) ? 0 : 1;
        compare->close();
        app.quit();
    });
    app.exec();
    // Both pointers are still null if their timers never ran, and delete accepts that.
    delete settings;
    delete compare;
    // One picture that could not be saved is enough for exit code 1.
    return failures == 0 ? 0 : 1;
}
