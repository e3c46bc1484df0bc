// Opens an upgrade window over a page background, against the update server on loopback, and saves
// a picture of the screen: "software" the offer of a newer build, "software-download" its download.
// Run under a window system with compositing: scripts/xvfb-shot.sh korvane-upgradeshot software out.png
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

#include "MzFontLoader.h"
#include "MzMetaTypes.h"
#include "MzSoftwareUpgradeWindow.h"
#include "OTAUpdater.h"
#include "ShellLauncher.h"

namespace {

// A manifest offering build 20 with its installer beside it; the server adds the digest.
bool writeOffer(const QString &root)
{
    QFile installer(root + QStringLiteral("/KorvaneV2_20_setup.exe"));
    if (!installer.open(QIODevice::WriteOnly) || installer.write(QByteArray(8 * 1024 * 1024, 'k')) <= 0)
        return false;
    const QJsonObject manifest{{QStringLiteral("code_win_v2"), 20},
                               {QStringLiteral("version_win_v2"), QStringLiteral("V2.0.20250601")},
                               {QStringLiteral("filename_win_v2"), QStringLiteral("KorvaneV2_20_setup.exe")},
                               {QStringLiteral("_desc2"), QStringLiteral("更快的上传")}};
    QFile config(root + QStringLiteral("/config.json"));
    return config.open(QIODevice::WriteOnly) && config.write(QJsonDocument(manifest).toJson()) > 0;
}

QString startServer(QProcess &server, const QString &root, bool slow)
{
    QStringList arguments{QStringLiteral("--root"), root, QStringLiteral("--prefix"), QStringLiteral("/D1-1"),
                          QStringLiteral("--set"), QStringLiteral("digests=auto"), QStringLiteral("--exit-with-parent")};
    if (slow)
        arguments << QStringLiteral("--set") << QStringLiteral("package=slow");
    server.start(QStringLiteral(KORVANE_UPDATESERVER_PROGRAM), arguments);
    QElapsedTimer timer;
    timer.start();
    QByteArray output;
    while (timer.elapsed() < 15000 && !output.contains('\n') && server.waitForReadyRead(1000))
        output += server.readAll();
    const QByteArray ready("korvane-updateserver ready ");
    return output.startsWith(ready) ? QString::fromUtf8(output.mid(ready.size()).trimmed()) : QString();
}

} // namespace

int main(int argc, char **argv)
{
    // The documents folder (and so the download folder) of a throw-away home.
    QTemporaryDir home;
    qputenv("HOME", QFile::encodeName(home.path()));
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    const QStringList modes{QStringLiteral("software"), QStringLiteral("software-download")};
    if (args.size() != 3 || !modes.contains(args.at(1))) {
        std::fprintf(stderr, "usage: korvane-upgradeshot software|software-download <picture.png>\n");
        return 2;
    }
    const QString target = QFileInfo(args.at(2)).absoluteFilePath();
    MzFontLoader::loadApplicationFont();
    registerFoundationMetaTypes();
    QDir::setCurrent(home.path());
    // Nothing is installed and the picture is taken before anything would quit.
    platform::ShellLauncher::setHook([](const QString &, const QStringList &) { return true; });
    MzSoftwareUpgradeWindow::setQuitHook([] {});

    QTemporaryDir root;
    QProcess server;
    const bool download = args.at(1) == QLatin1String("software-download");
    const QString base = writeOffer(root.path()) ? startServer(server, root.path(), download) : QString();
    if (base.isEmpty()) {
        std::fprintf(stderr, "korvane-upgradeshot: the update server did not start\n");
        return 1;
    }
    OTAUpdater::instance()->setServerUrl(base);

    QLabel backdrop;
    backdrop.setWindowFlags(Qt::FramelessWindowHint);
    backdrop.setPixmap(QPixmap(QStringLiteral(":/Video page/Resources/Video page/内页1500bg.png")));
    backdrop.setScaledContents(true);
    backdrop.setGeometry(0, 0, 700, 480);
    backdrop.show();

    auto *window = new MzSoftwareUpgradeWindow(&backdrop);
    window->show();
    window->move(140, 80);
    window->findChild<QPushButton *>(QStringLiteral("btn_checkUpdate"))->click();
    if (download)
        window->findChild<QPushButton *>(QStringLiteral("btn_startUpdate"))->click();
    auto *bar = window->findChild<QProgressBar *>(QStringLiteral("progressBar"));

    int result = 1;
    auto *poll = new QTimer(&app);
    QElapsedTimer clock;
    clock.start();
    QObject::connect(poll, &QTimer::timeout, &app, [&] {
        if (download && bar->value() < 35 && clock.elapsed() < 20000)
            return;
        poll->stop();
        QTimer::singleShot(300, &app, [&] {
            const QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(0, 0, 0, 700, 480);
            result = shot.save(target) ? 0 : 1;
            // Without its server a running download ends at once, so the window closes without waiting.
            server.terminate();
            server.waitForFinished(5000);
            app.quit();
        });
    });
    poll->start(100);
    app.exec();
    return result;
}
