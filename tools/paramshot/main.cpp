// Shows the compression parameter dialog in one mode over a page background and saves a picture of
// the screen. Run under a window system with compositing:
//   scripts/xvfb-shot.sh korvane-paramshot preset|multiple|custom out.png
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QSlider>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

#include "MzFontLoader.h"
#include "VideoCompressParmDialog.h"

// Makes up a source file and its stream figures, hands them to the dialog, clicks the tab of the
// wanted mode and saves the 640 by 600 screen area once the event loop has run for 800 ms. The
// timer captures the locals by reference, which works because they live until the loop has ended.
// The exit code is 0 for a saved picture, 1 for a failure and 2 for wrong arguments.
int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    const QStringList modes = {QStringLiteral("preset"), QStringLiteral("multiple"), QStringLiteral("custom")};
    if (args.size() != 3 || !modes.contains(args.at(1))) {
        std::fprintf(stderr, "usage: korvane-paramshot preset|multiple|custom <picture.png>\n");
        return 2;
    }
    const QString mode = args.at(1);
    MzFontLoader::loadApplicationFont();

    QLabel backdrop;
    backdrop.setWindowFlags(Qt::FramelessWindowHint);
    backdrop.setPixmap(QPixmap(QStringLiteral(":/Video page/Resources/Video page/内页1500bg.png")));
    backdrop.setScaledContents(true);
    backdrop.setGeometry(0, 0, 640, 600);
    backdrop.show();

    // A 500 MB source of ten minutes at 6000 kbps: the slider offers 2 to 5 times.
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("航拍素材.mp4"));
    QFile file(source);
    // resize sets the length to 524288000 bytes without writing any content, and the file goes
    // away with dir.
    if (!file.open(QIODevice::WriteOnly) || !file.resize(500LL * 1024 * 1024))
        return 1;
    file.close();
    MzVideoStreamInfo stream;
    stream.frameWidth = 3840;
    stream.frameHeight = 2160;
    stream.videoDur = 600;
    stream.videoBitRate = 6000;

    VideoCompressParmDialog dialog(&backdrop);
    dialog.setDialogType(false);
    dialog.setSource(source, stream);
    // The argument check leaves custom as the only mode that can reach the last branch.
    const char *tab = mode == modes.at(0) ? "selectEasyModeBtn"
                                          : (mode == modes.at(1) ? "selectTimesModeBtn" : "selectCustomModeBtn");
    dialog.findChild<QPushButton *>(QString::fromLatin1(tab))->click();
    if (mode == modes.at(1))
        dialog.findChild<QSlider *>(QStringLiteral("slider_times"))->setValue(32);
    dialog.show();
    // Moved after show, when the dialog has its final size. The backdrop's centre is (319, 299),
    // so a dialog 400 wide gets its left edge at 319 - 199 = 120.
    dialog.move(backdrop.geometry().center() - dialog.rect().center());

    int result = 1;
    QTimer::singleShot(800, &app, [&] {
        const QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(0, 0, 0, 640, 600);
        result = shot.save(args.at(2)) ? 0 : 1;
        app.quit();
    });
    app.exec();
    return result;
}
