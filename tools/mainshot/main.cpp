// Opens the main window with the config.ini of the working directory, shows the home screen or one
// page and saves a picture of the window.
// Run under a window system with compositing: scripts/xvfb-shot.sh korvane-mainshot [--page N] [--menu] out.png
#include <QApplication>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

#include <clocale>
#include <cstdio>

#include "MzFontLoader.h"
#include "MzMainWindow.h"
#include "MzMetaTypes.h"
#include "MzNetworkManager.h"

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    int page = 99;
    int waitMs = 4000;
    bool menu = false;
    while (args.size() > 1) {
        if (args.first() == QLatin1String("--menu")) {
            menu = true;
            args = args.mid(1);
        } else if (args.first() == QLatin1String("--page") && args.size() > 2) {
            page = args.at(1).toInt();
            args = args.mid(2);
        } else if (args.first() == QLatin1String("--wait") && args.size() > 2) {
            waitMs = args.at(1).toInt();
            args = args.mid(2);
        } else {
            break;
        }
    }
    if (args.size() != 1) {
        std::fprintf(stderr, "usage: korvane-mainshot [--page N] [--menu] [--wait MS] <picture.png>\n");
        return 2;
    }
    const QString target = args.first();
    MzFontLoader::loadApplicationFont();
    setlocale(LC_NUMERIC, "C");
    MzNetworkManager::globalInit();
    registerFoundationMetaTypes();

    MzMainWindow window;
    window.show();
    window.OnWindowPageChanged(page);
    if (menu)
        window.findChild<QPushButton *>(QStringLiteral("pBtn_Menu"))->click();

    int result = 1;
    QTimer::singleShot(waitMs, &app, [&] {
        const QRect frame = window.frameGeometry();
        const QPixmap shot =
            QGuiApplication::primaryScreen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height());
        result = shot.save(target) ? 0 : 1;
        app.quit();
    });
    app.exec();
    return result;
}
