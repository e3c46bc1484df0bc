// Shows the watched-folder page with a running and a stopped folder over a page background, saves
// a picture of the screen, then opens the running folder's settings dialog and saves a second one.
// scripts/xvfb-shot.sh korvane-folderpageshot page.png dialog.png
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

#include <cstdio>

#include "MzFileOrganizationManager.h"
#include "MzSqlOperate.h"
#include "MzUtil.h"
#include "MzdirListWidget.h"
#include "PageShotScratch.h"

namespace {

// Resizing gives the file its length without writing any data, so files of many megabytes are made
// quickly. The content is no real video or picture.
void writeFile(const QString &path, qint64 bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.resize(bytes);
}

// Each call draws a new id, and results go into the watched folder itself.
MzAutoOrgizationInfo folder(const QString &path, int status)
{
    MzAutoOrgizationInfo info;
    info.selfId = MzUtil::createUuid();
    info.path = path;
    info.status = status;
    info.paramInfo.outputPath = path;
    return info;
}

// Window id 0 means the whole screen, so a dialog, which is a window of its own, is in the picture
// too. The size must match the backdrop's, which sits at 0,0.
bool grab(const QString &target)
{
    return QGuiApplication::primaryScreen()->grabWindow(0, 0, 0, 1345, 960).save(target);
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (app.arguments().size() != 3) {
        std::fprintf(stderr, "usage: korvane-folderpageshot <page.png> <dialog.png>\n");
        return 2;
    }
    const QString pageShot = QFileInfo(app.arguments().at(1)).absoluteFilePath();
    const QString dialogShot = QFileInfo(app.arguments().at(2)).absoluteFilePath();
    const PageShotScratch work;
    const QString running = work.filePath(QStringLiteral("素材 库/婚礼 跟拍"));
    const QString stopped = work.filePath(QStringLiteral("监控 回放.北门"));
    for (int i = 0; i < 6; ++i)
        writeFile(running + QStringLiteral("/片段 %1.mp4").arg(i), (40 + 7 * i) * 1024 * 1024);
    for (int i = 0; i < 9; ++i)
        writeFile(running + QStringLiteral("/照片/IMG_%1.jpg").arg(1000 + i), (3 + i) * 1024 * 1024);
    for (int i = 0; i < 4; ++i)
        writeFile(stopped + QStringLiteral("/录像 %1.mkv").arg(i), 120 * 1024 * 1024);

    // The counts fit the files made above: 4 done and 1 failed of 6 videos, 6 done of 9 pictures.
    // Change them together.
    MzAutoOrgizationInfo organizing = folder(running, MzAutoOrgizationOrganizing);
    organizing.videoSucNum = 4;
    organizing.videoFailNum = 1;
    organizing.videoSaveSpace = 141.6f;
    organizing.imgSucNum = 6;
    organizing.imgSaveSpace = 22.3f;
    // Stopped after an earlier run: its counts stay and its button offers to start again.
    MzAutoOrgizationInfo resting = folder(stopped, MzAutoOrgizationStopped);
    resting.videoSucNum = 2;
    resting.videoSaveSpace = 96.4f;
    // Stored before the manager and the page are built, so the records are there from their first
    // read.
    MzSqlOperate::instance()->batchAddAutoOrgizationItems({organizing, resting});

    // No worker and no engine: the page shows what is stored and the counts of the files.
    MzFileOrganizationManager::Options options;
    options.runWorker = false;
    MzFileOrganizationManager manager(options);

    QLabel backdrop;
    backdrop.setWindowFlags(Qt::FramelessWindowHint);
    backdrop.setPixmap(QPixmap(QStringLiteral(":/Video page/Resources/Video page/内页1500bg.png")));
    backdrop.setScaledContents(true);
    backdrop.setGeometry(0, 0, 1345, 960);
    // The page is a child of backdrop and both live on the stack. Declared later, it is destroyed
    // first and leaves its parent; in the reverse order the parent would delete it as well.
    MzdirListWidget page(&manager, &backdrop);
    page.setGeometry(40, 40, 1265, 880);
    page.setDeviceCheck([] { return true; });
    backdrop.show();

    // Stays 1 unless the second picture is saved, which is tried only after the first succeeded.
    int result = 1;
    QTimer::singleShot(3000, &app, [&] {
        if (!grab(pageShot)) {
            app.quit();
            return;
        }
        // Armed before the click below, because a modal dialog may hold that click until it
        // closes. Timers still fire in the dialog's own event loop.
        QTimer::singleShot(1500, &app, [&] {
            result = grab(dialogShot) ? 0 : 1;
            QWidget *dialog = QApplication::activeModalWidget();
            // Closing the dialog lets the click return, so that app.exec can end after quit.
            if (auto *modal = qobject_cast<QDialog *>(dialog))
                modal->reject();
            app.quit();
        });
        auto *list = page.findChild<QListWidget *>(QStringLiteral("listWidget_dir"));
        // An empty list gives no row, and then nothing is clicked.
        if (QWidget *row = list && list->count() > 0 ? list->itemWidget(list->item(0)) : nullptr)
            row->findChild<QPushButton *>(QStringLiteral("btn_set"))->click();
    });
    app.exec();
    return result;
}
