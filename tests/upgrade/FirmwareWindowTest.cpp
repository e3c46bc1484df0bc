/*
 * Drives the firmware upgrade window through its own buttons against emulated devices and a local
 * update server, then checks the page, the texts and what reached each device. Most tests follow
 * one path: start the devices, publish a manifest, open the window, wait for the device page,
 * click check, click start and wait for the result page. The order matters, because the window
 * queries its devices as soon as it is given them, so faults and manifests are set up first. One
 * index names the same device in the simulator, the window's list and its rows. The update
 * server's address lives in the OTAUpdater singleton and outlasts a test, so it is set again for
 * each one.
 */
#include <QApplication>
#include <QFile>
#include <QJsonObject>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include "DeviceSim.h"
#include "OTAUpdater.h"
#include "UpdateServer.h"
#include "UpgradeTestSupport.h"
#include "MzFirmwareDeviceRow.h"
#include "MzFirmwareUpgradeWindow.h"
#include "TempWorkDir.h"
#include "WaitFor.h"

namespace {

using Window = MzFirmwareUpgradeWindow;
using Sequence = MzFirmwareUpgradeSequence;

// The server and the simulator are members while each test's window is a local, so the window is
// destroyed before the things it talks to.
class FirmwareWindowTest : public TempDirTest
{
protected:
    void SetUp() override
    {
        // A fatal failure here makes gtest skip the test body, so no test runs against a server
        // that did not start.
        ASSERT_TRUE(server.start(QStringLiteral("/compress"), {QStringLiteral("digests=auto")}))
            << server.lastError().toStdString();
        OTAUpdater::instance()->setServerUrl(server.baseUrl());
    }

    void startDevices(const QStringList &families)
    {
        ASSERT_TRUE(sim.start(families, 1)) << sim.lastError().toStdString();
        // Runs after start(), since only then does count() cover the devices. Each one gets the
        // same setting before a window can query it.
        for (int i = 0; i < sim.count(); ++i)
            ASSERT_TRUE(sim.set(i, "rebootdowntime", "300"));
    }

    // A manifest with the RK3588 line and, when given, the 3531 line, their images on the server.
    void offer(const QString &rk3588Version, const QString &h3531Version = QString())
    {
        // The software keys are constant filler for these tests; only the firmware keys added
        // below vary.
        QJsonObject manifest{{"code_win_v2", 1}, {"version_win_v2", "V2.0.1"}, {"filename_win_v2", "KorvaneV2_1.exe"}};
        // An empty version leaves the family's keys out altogether, which is how a test gets a
        // device with no firmware for its model. offer("1.0.9") names rk3588_device_1.0.9.img and
        // writes no 3531 line.
        if (!rk3588Version.isEmpty()) {
            const QString name = QStringLiteral("rk3588_device_%1.img").arg(rk3588Version);
            // The image is written before the manifest that names it, so the manifest does not
            // point at a file the server lacks.
            server.writePackage(name, 120000);
            manifest.insert("RK3588_version", rk3588Version);
            manifest.insert("RK3588_filename", name);
        }
        if (!h3531Version.isEmpty()) {
            const QString name = QStringLiteral("3531_device_%1.img").arg(h3531Version);
            server.writePackage(name, 80000);
            // The 3531 family uses the plain device_ keys, without its name in them, unlike the
            // RK3588_ pair above.
            manifest.insert("device_version", h3531Version);
            manifest.insert("device_filename", name);
        }
        ASSERT_TRUE(server.writeManifest(manifest));
    }

    // A window over the emulated devices.
    std::unique_ptr<Window> openWindow()
    {
        auto window = std::make_unique<Window>();
        // Short waits, in milliseconds, keep a whole upgrade quick. They are set before
        // setDeviceInfos(), which already starts work on the devices.
        Sequence::Waits waits;
        waits.progressStepMs = 20;
        waits.rebootDelayMs = 10;
        waits.returnDelayMs = 400;
        waits.statusIntervalMs = 200;
        window->setWaits(waits);
        QList<MzDeviceInfo> devices;
        for (int i = 0; i < sim.count(); ++i) {
            // Only the address is filled in, so a version shown later must have been read from the
            // device. Appending in simulator order is what lets tests use one index for both row
            // and device.
            MzDeviceInfo device;
            device.ip = sim.address(i);
            devices.append(device);
        }
        window->setDeviceInfos(devices);
        window->show();
        return window;
    }

    static QString text(Window &window, const char *name)
    {
        // findChild also finds widgets on pages that are not showing, so a matching text does not
        // prove that the user sees it. A missing label yields "(none)", which fails the comparison
        // with a readable value instead of dereferencing null.
        auto *label = window.findChild<QLabel *>(QLatin1String(name));
        return label ? label->text() : QStringLiteral("(none)");
    }

    static void click(Window &window, const char *name)
    {
        auto *button = window.findChild<QPushButton *>(QLatin1String(name));
        ASSERT_NE(button, nullptr) << name;
        // click() does nothing on a disabled button, so without this check the test would fail
        // later and further from the cause. The click's handlers run before it returns, which is
        // why tests check the page right after it.
        ASSERT_TRUE(button->isEnabled()) << name;
        button->click();
    }

    static QString rowState(Window &window, int i) { return window.row(i)->stateText(); }
    // A state without a "firmware" entry converts to an empty object, so a device that was sent
    // nothing reads as false.
    bool firmwareSent(int device) const { return !sim.state(device).value("firmware").toObject().isEmpty(); }

    UpdateServer server;
    DeviceSim sim;
};

TEST_F(FirmwareWindowTest, UpgradesTwoDevicesOfBothFamiliesAndShowsTheirNewVersions)
{
    startDevices({"rk3588", "3531"});
    offer("1.0.9", "1.0.9");
    auto window = openWindow();
    // Checked before any waiting, while the device query is still under way.
    EXPECT_EQ(window->currentPage(), int(Window::PageBusy));
    ASSERT_TRUE(waitFor([&] { return window->currentPage() == Window::PageDevice; }, 15000));
    // With two devices the label gives their number; with a single one it gives that device's
    // version.
    EXPECT_EQ(text(*window, "label_curVersion2"), QStringLiteral("已连接设备 2 台"));

    click(*window, "btn_checkUpdate");
    ASSERT_EQ(window->currentPage(), int(Window::PageOffer));
    // Both rows are already chosen without a click on them, so starting right away upgrades both
    // devices.
    for (int i = 0; i < 2; ++i) {
        EXPECT_TRUE(window->row(i)->isChosen());
        EXPECT_EQ(rowState(*window, i), QStringLiteral("可升级至 1.0.9"));
    }

    click(*window, "btn_startUpdate");
    EXPECT_TRUE(window->isUpgrading());
    // isHidden() tells whether the button itself was hidden. isVisible() would also be false for a
    // button whose parent is not showing, and so would prove less.
    EXPECT_TRUE(window->findChild<QPushButton *>("btn_close")->isHidden());
    // While the devices are upgraded the window cannot be closed.
    window->reject();
    // Escape is a second way to close a dialog, tried besides the direct call to reject().
    QTest::keyClick(window.get(), Qt::Key_Escape);
    EXPECT_TRUE(window->isVisible());

    ASSERT_TRUE(waitFor([&] { return window->currentPage() == Window::PageResult; }, 60000));
    EXPECT_FALSE(window->isUpgrading());
    EXPECT_FALSE(window->findChild<QPushButton *>("btn_close")->isHidden());
    // The panel is checked apart from its text, because a label keeps its text even inside a
    // hidden panel.
    EXPECT_FALSE(window->findChild<QWidget *>("widget_10")->isHidden());
    EXPECT_EQ(text(*window, "label_suc"), QStringLiteral("设备升级成功"));
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(sim.family(i).toStdString());
        EXPECT_EQ(rowState(*window, i), QStringLiteral("设备升级成功"));
        // The new version must reach both the row and the window's own list; openWindow() left it
        // unset in both.
        EXPECT_EQ(window->row(i)->device().version, QStringLiteral("1.0.9"));
        EXPECT_EQ(window->deviceInfos().at(i).version, QStringLiteral("1.0.9"));
        EXPECT_TRUE(firmwareSent(i));
    }
    // The same call that was refused during the upgrade must close the window now that it is over.
    window->reject();
    EXPECT_FALSE(window->isVisible());
}

TEST_F(FirmwareWindowTest, OffersEachDeviceOnlyItsOwnFamilysLineAndOnlyOverAVersionItCouldRead)
{
    // The third device shares the first one's family, so an image exists for it and only its
    // unreadable version can keep it from being offered.
    startDevices({"rk3588", "3531", "rk3588"});
    // The third device's version service fails: its version cannot be read.
    ASSERT_TRUE(sim.set(2, "http500", "/fileCompress/version"));
    // No second argument, so the manifest has no line for the 3531 device in row 1.
    offer("9.0.0");
    auto window = openWindow();
    ASSERT_TRUE(waitFor([&] { return window->currentPage() == Window::PageDevice; }, 15000));
    click(*window, "btn_checkUpdate");
    ASSERT_EQ(window->currentPage(), int(Window::PageOffer));
    EXPECT_TRUE(window->row(0)->isChosen());
    EXPECT_FALSE(window->row(1)->isOffered());
    EXPECT_EQ(rowState(*window, 1), QStringLiteral("暂无该型号的固件"));
    EXPECT_FALSE(window->row(2)->isOffered());
    EXPECT_EQ(rowState(*window, 2), QStringLiteral("无法读取固件版本，无法升级"));

    click(*window, "btn_startUpdate");
    ASSERT_TRUE(waitFor([&] { return window->currentPage() == Window::PageResult; }, 60000));
    // The RK3588 device got its image and is reported with the version it came back with (1.0.9,
    // not the offered 9.0.0): a failed upgrade. The others were never sent anything.
    EXPECT_EQ(rowState(*window, 0), Sequence::stepText(Sequence::StepOldVersion));
    // Only one device was chosen, so the summary repeats that device's own outcome instead of
    // counting successes and failures.
    EXPECT_EQ(text(*window, "label_error"), Sequence::stepText(Sequence::StepOldVersion));
    EXPECT_TRUE(firmwareSent(0));
    EXPECT_FALSE(firmwareSent(1));
    EXPECT_FALSE(firmwareSent(2));
}

TEST_F(FirmwareWindowTest, OneDeviceRefusingItsImageDoesNotStopTheOthers)
{
    startDevices({"rk3588", "rk3588"});
    // Only device 1 refuses its image. Device 0 is of the same family and gets the same offer, so
    // a difference in outcome comes from the refusal alone.
    ASSERT_TRUE(sim.set(1, "firmwareerror", "upload file error"));
    offer("1.0.9");
    auto window = openWindow();
    ASSERT_TRUE(waitFor([&] { return window->currentPage() == Window::PageDevice; }, 15000));
    click(*window, "btn_checkUpdate");
    click(*window, "btn_startUpdate");
    ASSERT_TRUE(waitFor([&] { return window->currentPage() == Window::PageResult; }, 60000));
    EXPECT_EQ(rowState(*window, 0), QStringLiteral("设备升级成功"));
    EXPECT_EQ(rowState(*window, 1), QStringLiteral("设备升级失败"));
    EXPECT_FALSE(window->findChild<QWidget *>("widget_9")->isHidden());
    // A mixed outcome is summed up as counts, here one succeeded and one failed, and appears in
    // the error panel even though one upgrade went through.
    EXPECT_EQ(text(*window, "label_error"), QStringLiteral("1 台设备升级成功，1 台失败"));
}

TEST_F(FirmwareWindowTest, NoUpgradeIsOfferedForTheSameVersionOrWithoutAManifest)
{
    startDevices({"rk3588"});
    struct Case
    {
        const char *name;
        // The manifest switch, or "down" for a port where nothing listens.
        QString manifest;
        // The text expected in label_1 and, except for the equal version, in the device's row too.
        QString current;
    };
    const QString noManifest = QStringLiteral("升级服务器上没有可用的版本信息");
    const QList<Case> cases{
        {"equal version", "ok", "当前已是最新版本"},
        {"http 500", "500", noManifest},
        {"http 404", "404", noManifest},
        {"not a manifest object", "notjson", noManifest},
        {"no server", "down", "无法连接升级服务器，未能检查新版本"},
    };
    // Offers exactly the version the device reports, 1.0.8. One call serves all cases, as the loop
    // only changes how the server answers for the manifest.
    offer("1.0.8");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.manifest == QLatin1String("down")) {
            OTAUpdater::instance()->setServerUrl(unansweredServerUrl());
        } else {
            // Set in each round, so that a case does not depend on the address an earlier one left
            // in the singleton.
            OTAUpdater::instance()->setServerUrl(server.baseUrl());
            ASSERT_TRUE(server.set("manifest", c.manifest));
        }
        auto window = openWindow();
        ASSERT_TRUE(waitFor([&] { return window->currentPage() == Window::PageDevice; }, 15000));
        // The version comes from the device, so it must be shown whatever state the update server
        // is in.
        EXPECT_EQ(text(*window, "label_curVersion2"), QStringLiteral("固件版本： RK3588-1.0.8(20240301)"));
        click(*window, "btn_checkUpdate");
        EXPECT_EQ(window->currentPage(), int(Window::PageCurrent));
        EXPECT_EQ(text(*window, "label_1"), c.current);
        // For an equal version only the page's text is compared and the row's own text is left
        // open.
        if (c.manifest != QLatin1String("ok")) {
            EXPECT_EQ(rowState(*window, 0), c.current);
        }
        EXPECT_FALSE(window->row(0)->isOffered());
    }
}

// The README's trial manifest, served as its recipe serves it, offers each family's image to its
// devices, and both upgrades go through.
TEST_F(FirmwareWindowTest, TheReadmesTrialManifestOffersBothFamiliesTheirImages)
{
    startDevices({"rk3588", "3531"});
    const QJsonObject manifest = serveTrialManifest(server);
    ASSERT_FALSE(manifest.isEmpty());
    // Set again after serving, so the window uses the address the server has at this point.
    OTAUpdater::instance()->setServerUrl(server.baseUrl());
    auto window = openWindow();
    ASSERT_TRUE(waitFor([&] { return window->currentPage() == Window::PageDevice; }, 15000));
    click(*window, "btn_checkUpdate");
    ASSERT_EQ(window->currentPage(), int(Window::PageOffer));
    // In the order given to startDevices(): index 0 is the rk3588 device, index 1 the 3531 one.
    const QString offered[] = {manifest.value("RK3588_version").toString(),
                               manifest.value("device_version").toString()};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(sim.family(i).toStdString());
        EXPECT_TRUE(window->row(i)->isChosen());
        EXPECT_EQ(rowState(*window, i), QStringLiteral("可升级至 %1").arg(offered[i]));
    }
    click(*window, "btn_startUpdate");
    ASSERT_TRUE(waitFor([&] { return window->currentPage() == Window::PageResult; }, 60000));
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(sim.family(i).toStdString());
        EXPECT_EQ(rowState(*window, i), QStringLiteral("设备升级成功"));
        EXPECT_TRUE(firmwareSent(i));
    }
}

TEST_F(FirmwareWindowTest, AnImageWithAWrongDigestIsNeverSent)
{
    startDevices({"rk3588", "3531"});
    // The images are still served, so the mismatch with the digest is what must end the upgrade.
    ASSERT_TRUE(server.set("digests", "wrong"));
    offer("1.0.9", "1.0.9");
    auto window = openWindow();
    ASSERT_TRUE(waitFor([&] { return window->currentPage() == Window::PageDevice; }, 15000));
    click(*window, "btn_checkUpdate");
    click(*window, "btn_startUpdate");
    ASSERT_TRUE(waitFor([&] { return window->currentPage() == Window::PageResult; }, 30000));
    EXPECT_EQ(text(*window, "label_error"), QStringLiteral("下载固件升级包失败"));
    EXPECT_FALSE(window->findChild<QPushButton *>("btn_close")->isHidden());
    // Each row is checked along with its device: the failure must show on both, and neither may
    // have received an image.
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(rowState(*window, i), QStringLiteral("下载固件升级包失败"));
        EXPECT_FALSE(firmwareSent(i));
    }
}

TEST_F(FirmwareWindowTest, TheDownloadsShareIsRoundedForItsTextAndCutForTheBar)
{
    startDevices({"rk3588"});
    offer("1.0.9");
    // Declared before the window, so it outlives the window and the fetch function that reads it
    // by reference. It is atomic because the fetch loops while the test thread goes on waiting and
    // then clears it.
    std::atomic<bool> hold{true};
    auto window = openWindow();
    window->setImageFetch([&hold](const MzFirmwareImage &, const std::function<void(float)> &progress) {
        // 0.996 is 99.6 percent: rounded it gives the text "100%", cut it gives 99 for the bar. A
        // share such as 0.25 would give the same number both ways and prove nothing.
        progress(0.996f);
        // Holds the download at this share until the test has looked at it; otherwise the page
        // could change first.
        while (hold)
            QThread::msleep(10);
        return QString();
    });
    ASSERT_TRUE(waitFor([&] { return window->currentPage() == Window::PageDevice; }, 15000));
    click(*window, "btn_checkUpdate");
    click(*window, "btn_startUpdate");
    auto *bar = window->findChild<QProgressBar *>("progressBar");
    EXPECT_TRUE(waitFor([&] { return text(*window, "label_pro") == QStringLiteral("100%"); }, 10000));
    EXPECT_EQ(bar->value(), 99);
    EXPECT_EQ(text(*window, "label_step"), QStringLiteral("正在下载固件包"));
    // Must come before the wait below, since the fetch does not return while hold is set.
    hold = false;
    EXPECT_TRUE(waitFor([&] { return window->currentPage() == Window::PageResult; }, 10000));
}

TEST_F(FirmwareWindowTest, NoDeviceOrOneThatDoesNotAnswerEndsOnDeviceNotConnected)
{
    // One device has no address; the other has one, but no simulator is started here to answer on
    // it. Both must end with the same text.
    for (const QString &ip : {QString(), QStringLiteral("127.0.0.1")}) {
        Window window;
        MzDeviceInfo device;
        device.ip = ip;
        // This call alone starts the query; the window need not be shown for it to reach the
        // result page.
        window.setDeviceInfo(device);
        ASSERT_TRUE(waitFor([&] { return window.currentPage() == Window::PageResult; }, 15000));
        EXPECT_EQ(text(window, "label_error"), QStringLiteral("设备未连接"));
    }
}

TEST_F(FirmwareWindowTest, AWindowClosedDuringItsDeviceQueryGetsNoLateResult)
{
    startDevices({"rk3588"});
    // The status query takes its time: the window is gone before it answers.
    ASSERT_TRUE(sim.set(0, "hang", "/State"));
    {
        auto window = openWindow();
        // A condition that stays false turns waitFor into a plain delay of 100 ms, enough for the
        // query to be under way when the scope ends and destroys the window.
        waitFor([] { return false; }, 100);
    }
    // Keeps the test going for three seconds after the window is gone, so a late answer arrives
    // while a crash would still count against this test.
    waitFor([] { return false; }, 3000);
    SUCCEED();
}

// The task bar names the window by the title its strip shows.
TEST_F(FirmwareWindowTest, CarriesTheTitleItsStripShows)
{
    Window window;
    EXPECT_EQ(window.windowTitle(), QStringLiteral("固件升级"));
    // Compares the two texts with each other as well, so changing one without the other fails.
    EXPECT_EQ(window.windowTitle(), text(window, "label_title"));
}

TEST_F(FirmwareWindowTest, DragsOnlyByTheBandAtItsTop)
{
    Window window;
    window.show();
    window.move(100, 100);
    const QPoint start = window.pos();
    // The button goes down at height 150, below the band, and is not pressed again for the second
    // move.
    QTest::mousePress(&window, Qt::LeftButton, Qt::NoModifier, QPoint(50, 150));
    // Built by hand so that the event says the left button is held. A move names no button of its
    // own, hence NoButton followed by LeftButton as the state.
    QMouseEvent below(QEvent::MouseMove, QPoint(80, 150), window.mapToGlobal(QPoint(80, 150)), Qt::NoButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&window, &below);
    EXPECT_EQ(window.pos(), start);
    // The same move at height 20 lies in the band. Only the fact that the window moved is checked,
    // not how far.
    QMouseEvent inBand(QEvent::MouseMove, QPoint(80, 20), window.mapToGlobal(QPoint(80, 20)), Qt::NoButton,
                       Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&window, &inBand);
    EXPECT_NE(window.pos(), start);
}

} // namespace
