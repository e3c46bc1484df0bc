// Shows a message box and two toasts over a page background and saves a picture of the screen.
// Run under a window system with compositing: scripts/xvfb-shot.sh korvane-shellshot out.png
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QScreen>
#include <QTimer>

#include <cstdio>

#include "MyMessageBox.h"
#include "MzFontLoader.h"
#include "MzToastWidget.h"

// Lays a message box and two toasts over a backdrop at the screen origin, lets the event loop
// paint for 800 ms and saves the 900 by 560 area the backdrop covers. The exit code is 0 for a
// saved picture, 1 for a failed save and 2 for wrong arguments.
int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (app.arguments().size() != 2) {
        std::fprintf(stderr, "usage: korvane-shellshot <picture.png>\n");
        return 2;
    }
    const QString target = app.arguments().at(1);
    MzFontLoader::loadApplicationFont();

    QLabel backdrop;
    // Without a frame the picture starts exactly at the screen origin, where the grab begins.
    backdrop.setWindowFlags(Qt::FramelessWindowHint);
    backdrop.setPixmap(QPixmap(QStringLiteral(":/Video page/Resources/Video page/内页1500bg.png")));
    backdrop.setScaledContents(true);
    backdrop.setGeometry(0, 0, 900, 560);
    backdrop.show();

    MyMessageBox box(&backdrop);
    box.setWarnMessage(QStringLiteral("未检测到压缩设备接入，请检查设备连接情况。"));
    box.setSubMessage(QStringLiteral("正在进行的任务会中断"));
    box.setCheckBoxText(QStringLiteral("是否删除原始视频"));
    box.findChild<QCheckBox *>(QStringLiteral("checkBox"))->setChecked(true);
    box.show();
    // Forty pixels below the middle: with a box centre of (200, 100) the corner lands at (449 -
    // 200, 279 - 100 + 40) = (249, 219).
    box.move(backdrop.geometry().center() - box.rect().center() + QPoint(0, 40));

    for (const QString &text : {QStringLiteral("设备 127.0.0.2 已连接，可以开始压缩"),
                                QStringLiteral("[clip.mp4]\n压缩失败：压缩结果大于源文件")}) {
        // The backdrop is the parent and deletes the toasts with itself.
        auto *toast = new MzToastWidget(&backdrop);
        toast->showToast(text, backdrop.geometry(), 0);
        toast->show();
    }

    int result = 1;
    QTimer::singleShot(800, &app, [&] {
        const QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(0, 0, 0, 900, 560);
        result = shot.save(target) ? 0 : 1;
        app.quit();
    });
    app.exec();
    return result;
}
