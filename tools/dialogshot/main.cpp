// Opens the menu or one of its dialogs over a page background and saves a picture of the screen; the device
// connection dialog lists two emulated devices once both have answered.
// Run under a window system with compositing: scripts/xvfb-shot.sh korvane-dialogshot devices out.png
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QFile>
#include <QScreen>
#include <QSettings>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <functional>

#include "MyMenuWidget.h"
#include "MzAboutWindow.h"
#include "MzCommonSettingDialog.h"
#include "MzDevConnectDialog.h"
#include "MzFirmwareDeviceRow.h"
#include "MzFirmwareUpgradeWindow.h"
#include "MzDeviceInfo.h"
#include "MzFontLoader.h"
#include "MzMetaTypes.h"
#include "OTAUpdater.h"

namespace {

// Written as family@address. Other code takes the address with section('@', 1), and the devices
// mode waits for exactly two version labels, so a change of the list's length has to reach that
// count too.
const QStringList kDevices = {QStringLiteral("rk3588@127.0.42.2"), QStringLiteral("3531@127.0.42.3")};

// Each switch goes in as a --set argument ahead of the devices. True means the ready line was
// seen, after which the devices can be connected to.
bool startDevices(QProcess &sim, const QStringList &switches = {})
{
    QStringList arguments{QStringLiteral("--exit-with-parent")};
    for (const QString &setting : switches)
        arguments << QStringLiteral("--set") << setting;
    for (const QString &device : kDevices)
        arguments << QStringLiteral("--device") << device;
    sim.start(QStringLiteral(KORVANE_DEVICESIM_PROGRAM), arguments);
    QElapsedTimer timer;
    timer.start();
    // A second without output, or the end of the process, stops the wait as well as the limit of
    // 15 seconds.
    while (timer.elapsed() < 15000 && sim.waitForReadyRead(1000)) {
        if (sim.readAll().contains("ready"))
            return true;
    }
    return false;
}

// The base address the update server serves the folder under; "" when it did not start.
QString startUpdateServer(QProcess &server, const QString &root)
{
    server.start(QStringLiteral(KORVANE_UPDATESERVER_PROGRAM),
                 {QStringLiteral("--exit-with-parent"), QStringLiteral("--root"), root, QStringLiteral("--prefix"),
                  QStringLiteral("/compress"), QStringLiteral("--set"), QStringLiteral("digests=auto")});
    QElapsedTimer timer;
    timer.start();
    QByteArray output;
    while (timer.elapsed() < 15000 && server.waitForReadyRead(1000)) {
        // Collected across reads, since the ready line may arrive in pieces; it counts once its
        // newline is there.
        output += server.readAll();
        const int at = output.indexOf("ready ");
        // Takes the text between "ready " and the newline: in "x ready abc\n" the word starts at 2
        // and the newline is at 11, so 11 - 2 - 6 = 3 characters from position 8 give "abc".
        if (at >= 0 && output.indexOf('\n', at) > at)
            return QString::fromUtf8(output.mid(at + 6, output.indexOf('\n', at) - at - 6)).trimmed();
    }
    return QString();
}

// Grabs the area once ready() holds (or after ten seconds) and quits.
void grabWhen(QApplication &app, const QString &target, std::function<bool()> ready, int &result)
{
    // Returns at once; the polling runs later, inside app.exec(). The caller's result is held by
    // reference and so has to live until the application quits, as main()'s does.
    auto *poll = new QTimer(&app);
    auto *clock = new QElapsedTimer();
    clock->start();
    QObject::connect(poll, &QTimer::timeout, &app, [&app, target, ready, &result, poll, clock] {
        // After ten seconds the picture is taken even if ready() still fails, and the exit status
        // then tells just whether it was saved.
        if (!ready() && clock->elapsed() < 10000)
            return;
        poll->stop();
        // The timer has been stopped, so this handler does not run again and the clock has no
        // other user.
        delete clock;
        // Give the last repaint a moment before the picture is taken.
        QTimer::singleShot(400, &app, [&app, target, &result] {
            // The area starts at the screen's corner and has the size of the backdrop in main();
            // both must change together.
            const QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(0, 0, 0, 700, 480);
            result = shot.save(target) ? 0 : 1;
            app.quit();
        });
    });
    poll->start(100);
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    const QStringList modes{QStringLiteral("devices"), QStringLiteral("settings"), QStringLiteral("about"),
                            QStringLiteral("menu"),    QStringLiteral("adapter"),  QStringLiteral("firmware")};
    if (args.size() != 3 || !modes.contains(args.at(1))) {
        std::fprintf(stderr, "usage: korvane-dialogshot devices|adapter|settings|about|menu|firmware <picture.png>\n");
        return 2;
    }
    // Made absolute before the current folder changes below, or the picture would land in the
    // temporary folder and vanish with it.
    const QString target = QFileInfo(args.at(2)).absoluteFilePath();
    MzFontLoader::loadApplicationFont();
    registerFoundationMetaTypes();

    // The dialogs read and repair ./config.ini; keep that away from the caller's folder.
    QTemporaryDir work;
    QDir::setCurrent(work.path());

    QLabel backdrop;
    backdrop.setWindowFlags(Qt::FramelessWindowHint);
    backdrop.setPixmap(QPixmap(QStringLiteral(":/Video page/Resources/Video page/内页1500bg.png")));
    backdrop.setScaledContents(true);
    // Covers exactly the area that grabWhen() takes, so nothing else on the screen shows around
    // the dialogs.
    backdrop.setGeometry(0, 0, 700, 480);
    backdrop.show();

    // Stays 1 unless a picture is saved.
    int result = 1;
    // Both processes are declared here so that they outlive the branches. On an early return the
    // QProcess destructors end whatever was started.
    QProcess sim;
    QProcess updateServer;
    if (args.at(1) == QLatin1String("devices")) {
        if (!startDevices(sim)) {
            std::fprintf(stderr, "korvane-dialogshot: the device emulator did not start\n");
            return 1;
        }
        auto *dialog = new MzDevConnectDialog(&backdrop);
        QStringList ips;
        for (const QString &device : kDevices)
            ips << device.section(QLatin1Char('@'), 1);
        dialog->setDeviceInfos(deviceInfosForIps(ips));
        dialog->show();
        dialog->move(140, 80);
        grabWhen(
            app, target,
            [dialog] {
                int shown = 0;
                // The labels are searched anew at each poll, since rows may appear after the
                // dialog is shown. One that exists but is hidden does not count.
                for (QLabel *version : dialog->findChildren<QLabel *>(QStringLiteral("label_ver")))
                    shown += version->isVisible() ? 1 : 0;
                return shown == 2;
            },
            result);
    } else if (args.at(1) == QLatin1String("firmware")) {
        // Both devices take the image slowly, so that the picture shows them half way.
        QStringList switches;
        // An entry "family@A" becomes "A:slowupload=48", a switch meant for that device alone.
        for (const QString &device : kDevices)
            switches << device.section(QLatin1Char('@'), 1) + QStringLiteral(":slowupload=48");
        if (!startDevices(sim, switches)) {
            std::fprintf(stderr, "korvane-dialogshot: the device emulator did not start\n");
            return 1;
        }
        // The download folder goes under a home of its own, not the caller's documents.
        qputenv("HOME", work.path().toLocal8Bit());
        // The update server offers both families' images, with their digests.
        QDir root(work.filePath(QStringLiteral("ota")));
        root.mkpath(QStringLiteral("."));
        for (const QString &name :
             {QStringLiteral("rk3588_device_1.0.9.img"), QStringLiteral("3531_device_1.0.9.img")}) {
            QFile image(root.filePath(name));
            // Each image is 1 MiB of one letter. The file object ends with each turn of the loop,
            // which writes its buffer out before the server starts.
            if (!image.open(QIODevice::WriteOnly) || image.write(QByteArray(1 << 20, 'f')) != (1 << 20))
                return 1;
        }
        QFile manifest(root.filePath(QStringLiteral("config.json")));
        if (!manifest.open(QIODevice::WriteOnly))
            return 1;
        manifest.write(R"({"RK3588_version":"1.0.9","RK3588_filename":"rk3588_device_1.0.9.img",)"
                       R"("device_version":"1.0.9","device_filename":"3531_device_1.0.9.img"})");
        // Closed by hand because the object lives on while the update server reads the file.
        manifest.close();
        const QString base = startUpdateServer(updateServer, root.path());
        if (base.isEmpty()) {
            std::fprintf(stderr, "korvane-dialogshot: the update server did not start\n");
            return 1;
        }
        // Set before the window exists, so that its check for updates goes to the local server.
        OTAUpdater::instance()->setServerUrl(base);
        auto *window = new MzFirmwareUpgradeWindow(&backdrop);
        MzFirmwareUpgradeSequence::Waits waits;
        // Applied before the devices are handed over and the upgrade begins.
        waits.progressStepMs = 150;
        window->setWaits(waits);
        QStringList ips;
        for (const QString &device : kDevices)
            ips << device.section(QLatin1Char('@'), 1);
        window->setDeviceInfos(deviceInfosForIps(ips));
        window->show();
        window->move(90, 38);
        bool started = false;
        grabWhen(
            app, target,
            [window, &started] {
                if (!started && window->currentPage() == MzFirmwareUpgradeWindow::PageDevice) {
                    window->findChild<QPushButton *>(QStringLiteral("btn_checkUpdate"))->click();
                    window->findChild<QPushButton *>(QStringLiteral("btn_startUpdate"))->click();
                    started = true;
                }
                // Both devices on their way with the image.
                return started && window->row(0)->stateText().contains(QStringLiteral("30%")) &&
                       window->row(1)->stateText().contains(QStringLiteral("%"));
            },
            result);
    } else if (args.at(1) == QLatin1String("adapter")) {
        auto *dialog = new MzDevConnectDialog(&backdrop);
        // No devices are needed for this picture: the list is empty and the second page of the
        // stack is chosen by hand.
        dialog->setDeviceInfos({});
        dialog->findChild<QStackedWidget *>(QStringLiteral("stackedWidget"))->setCurrentIndex(1);
        dialog->show();
        dialog->move(140, 80);
        // Ready at once, so the picture follows after one poll and the repaint pause, about half a
        // second.
        grabWhen(
            app, target, [] { return true; }, result);
    } else if (args.at(1) == QLatin1String("about")) {
        auto *about = new MzAboutWindow(&backdrop);
        about->show();
        about->move(140, 80);
        grabWhen(
            app, target, [] { return true; }, result);
    } else if (args.at(1) == QLatin1String("menu")) {
        auto *menu = new MyMenuWidget(&backdrop);
        // The menu gets a fixed place near the right edge: 560 + 101 = 661 keeps it inside the
        // grabbed width of 700.
        menu->setGeometry(560, 40, 101, 151);
        menu->show();
        grabWhen(
            app, target, [] { return true; }, result);
    } else {
        // The check of the mode at the top leaves "settings" as the one case here. The values are
        // synced to the file before the dialog is made, because it reads ./config.ini itself.
        QSettings settings(QStringLiteral("./config.ini"), QSettings::IniFormat);
        settings.setValue(QStringLiteral("appSet/regularRebootStatus"), 1);
        settings.setValue(QStringLiteral("appSet/regularRebootTime"), QStringLiteral("03:30"));
        settings.sync();
        auto *dialog = new MzCommonSettingDialog(&backdrop);
        dialog->show();
        dialog->move(125, 57);
        grabWhen(
            app, target, [] { return true; }, result);
    }
    app.exec();
    // In the modes that started no process, these calls have nothing to end and return at once.
    sim.terminate();
    sim.waitForFinished(5000);
    updateServer.terminate();
    updateServer.waitForFinished(5000);
    return result;
}
