/*
 * Drives the software upgrade window from the version check to the start of the installer, with a
 * local server for manifests and packages and hooks in place of the real launch and quit. Most
 * tests offer a build, click check, look at the page, click start and wait until the hooks have
 * recorded something or the failure page shows. The running build is number 17, so 20 counts as
 * newer. The hooks, the server address and the last manifest read sit in static or singleton state
 * that outlasts a window, so the tests set or restore them in a fixed order.
 */
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>

#include <gtest/gtest.h>

#include "AppPaths.h"
#include "MzSoftwareUpgradeWindow.h"
#include "OTAUpdater.h"
#include "ShellLauncher.h"
#include "UpgradeTestSupport.h"
#include "WaitFor.h"

namespace {

// The values are compared with the stacked widget's current index, so their order must match the
// order of its pages, from PageCheck at 0 to PageFailure at 4.
enum Page { PageCheck, PageOffer, PageLatest, PageDownload, PageFailure };

template <typename T> T *child(QWidget &window, const char *name)
{
    // The type has to match as well as the name: a widget with this name but another class is
    // reported as missing.
    T *widget = window.findChild<T *>(QLatin1String(name));
    EXPECT_NE(widget, nullptr) << name;
    return widget;
}

int page(QWidget &window)
{
    return child<QStackedWidget>(window, "stackedWidget")->currentIndex();
}

void click(QWidget &window, const char *button)
{
    // Works on a window that was not shown, which several tests rely on. The handlers run before
    // click() returns, so the page can be checked at once.
    child<QPushButton>(window, button)->click();
}

QStringList installers(const QString &dir)
{
    // Lists this folder only, not its subfolders, so tests ask about the tmp folder separately.
    return QDir(dir).entryList({"*.exe"}, QDir::Files);
}

} // namespace

// Records launches and quits instead of performing them, so a test can run the whole upgrade
// without starting a program or ending itself.
class SoftwareUpgradeWindowTest : public UpgradeTest
{
protected:
    void SetUp() override
    {
        UpgradeTest::SetUp();
        // The hook records the call first and then answers with launcherWorks, so a launch that is
        // made to fail is still counted in started.
        platform::ShellLauncher::setHook([this](const QString &program, const QStringList &arguments) {
            started.append({program, arguments});
            return launcherWorks;
        });
        MzSoftwareUpgradeWindow::setQuitHook([this] { ++quits; });
    }

    void TearDown() override
    {
        // Both hooks are static and capture this fixture, so they must be cleared before it is
        // destroyed; a later call would otherwise reach a dead object.
        platform::ShellLauncher::setHook({});
        MzSoftwareUpgradeWindow::setQuitHook({});
        UpgradeTest::TearDown();
    }

    // Copies the served installer of build 20 into the download folder, as an earlier run left it.
    void leaveInstallerOnDisk(const QString &name = QStringLiteral("KorvaneV2_20.exe"))
    {
        QDir().mkpath(otaDir());
        // The source exists only once build 20 has been offered, so offerBuild(20) must come
        // first. QFile::copy does not overwrite, so a file already there under this name fails the
        // assertion. The copy has build 20's content whatever name it is given.
        ASSERT_TRUE(QFile::copy(server.root() + "/KorvaneV2_20_setup.exe", otaDir() + "/" + name));
    }

    QList<QPair<QString, QStringList>> started;
    // Read at the moment of the launch, so a test can change it at any time before the installer
    // starts.
    bool launcherWorks = true;
    int quits = 0;
};

TEST_F(SoftwareUpgradeWindowTest, OpensOnTheRunningVersion)
{
    MzSoftwareUpgradeWindow window;
    EXPECT_EQ(page(window), PageCheck);
    // Two labels carry the running version, and both must be filled as soon as the window is
    // built.
    EXPECT_EQ(child<QLabel>(window, "label_curVersion2")->text(), "软件版本： V2.0.20250218");
    EXPECT_EQ(child<QLabel>(window, "label_curVersion")->text(), "软件版本： V2.0.20250218");
    EXPECT_TRUE(child<QPushButton>(window, "btn_localUpdate")->isHidden());
    EXPECT_TRUE(window.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(window.windowTitle(), "软件升级");
}

// From the check to the installer: the download shows its progress, the dialog cannot be closed
// meanwhile, and the program quits only after the verified installer has been started.
TEST_F(SoftwareUpgradeWindowTest, DownloadsVerifiesAndStartsTheNewBuild)
{
    // A package of 1.5 MB served slowly leaves time to see the progress between its ends and to
    // try closing the window during the download.
    offerBuild(20, 1536 * 1024);
    ASSERT_TRUE(server.set("package", "slow"));
    MzSoftwareUpgradeWindow window;
    window.show();
    click(window, "btn_checkUpdate");
    ASSERT_EQ(page(window), PageOffer);

    click(window, "btn_startUpdate");
    EXPECT_EQ(page(window), PageDownload);
    EXPECT_EQ(child<QLabel>(window, "label_step")->text(), "正在下载软件升级包");
    EXPECT_TRUE(child<QPushButton>(window, "btn_close")->isHidden());
    // Escape and close() are separate ways out of a dialog, so both are tried while the download
    // runs.
    QTest::keyClick(&window, Qt::Key_Escape);
    window.close();
    EXPECT_TRUE(window.isVisible());

    auto *bar = child<QProgressBar>(window, "progressBar");
    // Strictly between 0 and 100: a bar that only jumped from empty to full would not pass.
    EXPECT_TRUE(waitFor([&] { return bar->value() > 0 && bar->value() < 100; }, 20000));
    EXPECT_TRUE(child<QLabel>(window, "label_pro")->text().endsWith('%'));
    // Waiting for the failure page too ends a failed run at once instead of after a minute; the
    // checks below then tell the two apart.
    ASSERT_TRUE(waitFor([&] { return quits > 0 || page(window) == PageFailure; }, 60000));

    // The file is named after the build number, not after the served file, which is
    // KorvaneV2_20_setup.exe.
    const QString installer = otaDir() + "/KorvaneV2_20.exe";
    ASSERT_EQ(started.size(), 1);
    EXPECT_EQ(started.first().first, installer);
    // The installer gets the running program's own folder, with native separators, as its target.
    EXPECT_EQ(started.first().second,
              QStringList({"/silent", "/DIR=" + QDir::toNativeSeparators(platform::applicationDir())}));
    EXPECT_EQ(quits, 1);
    EXPECT_EQ(window.result(), QDialog::Accepted);
    EXPECT_EQ(OTAUpdater::fileSha256(installer), installerDigest);
    // The finished installer is in the download folder itself; none may stay behind in tmp.
    EXPECT_TRUE(installers(otaDir() + "/tmp").isEmpty());
}

// A download that does not end whole and vouched for ends on the failure page with the close button
// back, nothing started and no installer left anywhere.
TEST_F(SoftwareUpgradeWindowTest, AFailedOrUnverifiedDownloadStartsNothing)
{
    struct Case
    {
        const char *name;
        const char *package;
        const char *digests;
        const char *text;
    };
    // The first three never arrive whole and share one text. The last two arrive whole but are
    // refused, each with its own text, so a wrong digest can be told from a missing one.
    const Case cases[] = {
        {"cut off", "cut", "auto", "下载软件升级包失败"},
        {"stalled", "stall", "auto", "下载软件升级包失败"},
        {"http 404", "404", "auto", "下载软件升级包失败"},
        {"wrong digest", "ok", "wrong", "升级包校验失败，已拒绝使用"},
        {"no digest", "ok", "as-is", "升级包缺少校验值，已拒绝使用"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        offerBuild(20);
        // Both switches are set in every round, so no case inherits the one before it.
        ASSERT_TRUE(server.set("package", c.package));
        ASSERT_TRUE(server.set("digests", c.digests));
        MzSoftwareUpgradeWindow window;
        // A stalled transfer does not end by itself; 800 ms makes the window give up on it well
        // within the 30 seconds allowed below.
        window.setDownloadStallTimeout(800);
        window.show();
        click(window, "btn_checkUpdate");
        ASSERT_EQ(page(window), PageOffer);
        click(window, "btn_startUpdate");
        ASSERT_TRUE(waitFor([&] { return page(window) == PageFailure; }, 30000));
        EXPECT_EQ(child<QLabel>(window, "label_error")->text(), c.text);
        EXPECT_FALSE(child<QPushButton>(window, "btn_close")->isHidden());
        EXPECT_TRUE(started.isEmpty());
        EXPECT_EQ(quits, 0);
        // Checked in both folders, because a refused installer must be left neither as a finished
        // file nor in tmp.
        EXPECT_TRUE(installers(otaDir()).isEmpty());
        EXPECT_TRUE(installers(otaDir() + "/tmp").isEmpty());
        click(window, "btn_close_2");
        EXPECT_FALSE(window.isVisible());
    }
}

// The page and its text: label_5 on the offer, label_1 otherwise. Without a manifest the window says
// whether the server answered at all, and an offer then names the installer on the disk.
TEST_F(SoftwareUpgradeWindowTest, TheCheckDecidesOnTheServerAndTheDisk)
{
    const QString offer = QStringLiteral("发现软件新版本，升级后体验更顺畅");
    const QString latest = QStringLiteral("当前已是最新版本");
    const QString unreachable = QStringLiteral("无法连接升级服务器，未能检查新版本");
    const QString noManifest = QStringLiteral("升级服务器上没有可用的版本信息");
    // Starts with a line break because it is appended to the reason, giving one label with two
    // lines.
    const QString fromDisk = QStringLiteral("\n可安装已下载的软件新版本");
    struct Case
    {
        const char *name;
        // The build number the manifest offers. The running build is 17, so 17 is no news and 20
        // is.
        int remote;
        // The file name to leave in the download folder, or null for none.
        const char *onDisk;
        // The manifest switch, or "down" for a port where nothing listens.
        const char *server;
        int page;
        QString text;
    };
    const Case cases[] = {
        {"newer build offered", 20, nullptr, "ok", PageOffer, offer},
        {"the running build offered", 17, nullptr, "ok", PageLatest, latest},
        {"offered build already on the disk", 20, "KorvaneV2_20.exe", "ok", PageOffer, offer},
        {"no server, build on the disk", 20, "KorvaneV2_20.exe", "down", PageOffer, unreachable + fromDisk},
        {"no manifest, build on the disk", 20, "KorvaneV2_20.exe", "404", PageOffer, noManifest + fromDisk},
        {"no server, nothing on the disk", 20, nullptr, "down", PageLatest, unreachable},
        {"http 404, nothing on the disk", 20, nullptr, "404", PageLatest, noManifest},
        {"http 500, nothing on the disk", 20, nullptr, "500", PageLatest, noManifest},
        {"not a manifest object, nothing on the disk", 20, nullptr, "array", PageLatest, noManifest},
        {"no server, the running build on the disk", 20, "KorvaneV2_17.exe", "down", PageLatest, unreachable},
        // No digest vouches for a build the last manifest did not offer: it is never offered.
        {"no server, another build on the disk", 20, "KorvaneV2_18.exe", "down", PageLatest, unreachable},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Clears what the last round left; an old installer would change the decision, and the
        // copy below would fail on an existing file.
        QDir(otaDir()).removeRecursively();
        // Undoes a "down" round before the query below, which needs the server to answer.
        OTAUpdater::instance()->setServerUrl(server.baseUrl());
        offerBuild(c.remote);
        ASSERT_TRUE(server.set("manifest", "ok"));
        OTAVersionInfo cached;
        // Reads the manifest while it is still available, so that build 20 is known from it when
        // the server then fails. This is why KorvaneV2_20.exe can be offered without a server
        // while KorvaneV2_18.exe, holding the same bytes, cannot.
        ASSERT_TRUE(OTAUpdater::instance()->queryVersionInfo(cached));
        // Rows that put a file on the disk all offer build 20, because the copy is taken from that
        // build's package.
        if (c.onDisk) {
            leaveInstallerOnDisk(c.onDisk);
        }
        // Wrapped so that the characters are compared; == on two plain C strings would compare
        // their addresses.
        if (QLatin1String(c.server) == QLatin1String("down")) {
            OTAUpdater::instance()->setServerUrl(unansweredServerUrl());
        } else {
            ASSERT_TRUE(server.set("manifest", c.server));
        }
        MzSoftwareUpgradeWindow window;
        click(window, "btn_checkUpdate");
        EXPECT_EQ(page(window), c.page);
        EXPECT_EQ(child<QLabel>(window, c.page == PageOffer ? "label_5" : "label_1")->text(), c.text);
        if (c.page == PageLatest) {
            EXPECT_EQ(child<QLabel>(window, "label_curVersion")->text(), QStringLiteral("软件版本： V2.0.20250218"));
        }
    }
    // The last round leaves the singleton pointing at a port where nothing listens, so the address
    // is put back.
    OTAUpdater::instance()->setServerUrl(server.baseUrl());
}

// The README's trial manifest, served as its recipe serves it, offers a newer build whose installer
// arrives whole and vouched for.
TEST_F(SoftwareUpgradeWindowTest, TheReadmesTrialManifestOffersANewerBuild)
{
    const QJsonObject manifest = serveTrialManifest(server);
    ASSERT_FALSE(manifest.isEmpty());
    OTAUpdater::instance()->setServerUrl(server.baseUrl());
    // 17 is the running build, so a trial manifest that is not above it would offer nothing.
    EXPECT_GT(manifest.value("code_win_v2").toInt(), 17);
    MzSoftwareUpgradeWindow window;
    window.show();
    click(window, "btn_checkUpdate");
    ASSERT_EQ(page(window), PageOffer);
    EXPECT_EQ(child<QLabel>(window, "label_5")->text(), QStringLiteral("发现软件新版本，升级后体验更顺畅"));
    click(window, "btn_startUpdate");
    ASSERT_TRUE(waitFor([&] { return quits > 0 || page(window) == PageFailure; }, 30000));
    ASSERT_EQ(started.size(), 1) << child<QLabel>(window, "label_error")->text().toStdString();
    // Saved under its build number, whereas the served file has the name the manifest gives. The
    // digests of the two files are compared to show that the content is the same.
    const QString installer = otaDir() + QStringLiteral("/KorvaneV2_%1.exe").arg(manifest.value("code_win_v2").toInt());
    EXPECT_EQ(started.first().first, installer);
    EXPECT_EQ(OTAUpdater::fileSha256(installer),
              OTAUpdater::fileSha256(server.root() + "/" + manifest.value("filename_win_v2").toString()));
}

// An installer from an earlier run is started from the disk, without a download, when the
// manifest's digest vouches for it; one it does not vouch for is deleted and never started.
TEST_F(SoftwareUpgradeWindowTest, AnInstallerOnTheDiskStartsOnlyWhenVouchedFor)
{
    offerBuild(20);
    OTAVersionInfo cached;
    // Must come before the manifest is switched to 500: the digest that vouches for the file can
    // then only be the one read here.
    ASSERT_TRUE(OTAUpdater::instance()->queryVersionInfo(cached));
    leaveInstallerOnDisk();
    ASSERT_TRUE(server.set("manifest", "500"));
    {
        MzSoftwareUpgradeWindow window;
        click(window, "btn_checkUpdate");
        ASSERT_EQ(page(window), PageOffer);
        click(window, "btn_startUpdate");
        // No waiting is needed: with the installer on the disk, the launch happens within the
        // click.
        ASSERT_EQ(started.size(), 1);
        EXPECT_EQ(started.first().first, otaDir() + "/KorvaneV2_20.exe");
        EXPECT_EQ(quits, 1);
        // No package request shows that the installer came from the disk and was not fetched
        // again.
        EXPECT_EQ(server.requests("package"), 0);
    }

    // A build the manifest knows nothing of, under a newer number: no digest vouches for it, so the
    // manifest's build is offered, downloaded, verified and started instead.
    started.clear();
    // The recorded launches and quits are reset, so the counts below belong to the second half
    // alone.
    quits = 0;
    QFile::remove(otaDir() + "/KorvaneV2_20.exe");
    // The small package is served only to be copied as build 25. The one written two steps later
    // differs in size and content, so the digest check at the end shows which file was really
    // started.
    server.writePackage("KorvaneV2_20_setup.exe", 4096);
    leaveInstallerOnDisk("KorvaneV2_25.exe");
    ASSERT_TRUE(server.set("manifest", "ok"));
    installerDigest = server.writePackage("KorvaneV2_20_setup.exe", 300 * 1024);
    MzSoftwareUpgradeWindow window;
    click(window, "btn_checkUpdate");
    ASSERT_EQ(page(window), PageOffer);
    click(window, "btn_startUpdate");
    ASSERT_TRUE(waitFor([&] { return !started.isEmpty() || page(window) == PageFailure; }, 20000));
    ASSERT_EQ(started.size(), 1) << child<QLabel>(window, "label_error")->text().toStdString();
    EXPECT_EQ(started.first().first, otaDir() + "/KorvaneV2_20.exe");
    EXPECT_EQ(OTAUpdater::fileSha256(otaDir() + "/KorvaneV2_20.exe"), installerDigest);
    EXPECT_EQ(quits, 1);
}

TEST_F(SoftwareUpgradeWindowTest, AnInstallerThatDoesNotStartKeepsTheProgramRunning)
{
    offerBuild(20);
    // The hook still records the attempt, so one entry in started together with no quit means that
    // the launch was tried and failed.
    launcherWorks = false;
    MzSoftwareUpgradeWindow window;
    window.show();
    click(window, "btn_checkUpdate");
    click(window, "btn_startUpdate");
    ASSERT_TRUE(waitFor([&] { return page(window) == PageFailure; }, 30000));
    EXPECT_EQ(started.size(), 1);
    EXPECT_EQ(quits, 0);
    EXPECT_EQ(child<QLabel>(window, "label_error")->text(), "启动软件安装程序失败");
    EXPECT_FALSE(child<QPushButton>(window, "btn_close")->isHidden());
    // With no installer running, the window must stay open and closable so that the user can read
    // why.
    EXPECT_TRUE(window.isVisible());
}

TEST_F(SoftwareUpgradeWindowTest, NotNowClosesAndKeepsTheInstallerOnTheDisk)
{
    offerBuild(20);
    OTAVersionInfo cached;
    ASSERT_TRUE(OTAUpdater::instance()->queryVersionInfo(cached));
    // Puts the offered build on the disk, so that declining has a file it could wrongly delete.
    leaveInstallerOnDisk();
    MzSoftwareUpgradeWindow window;
    window.show();
    click(window, "btn_checkUpdate");
    ASSERT_EQ(page(window), PageOffer);
    click(window, "btn_cancelUpdate");
    EXPECT_FALSE(window.isVisible());
    // The result tells a declined upgrade from a started one, which ends as Accepted.
    EXPECT_EQ(window.result(), QDialog::Rejected);
    EXPECT_TRUE(started.isEmpty());
    EXPECT_TRUE(QFileInfo::exists(otaDir() + "/KorvaneV2_20.exe"));
}

TEST_F(SoftwareUpgradeWindowTest, ProgressShowsRoundedPercentAndACutBar)
{
    MzSoftwareUpgradeWindow window;
    // Only 0.996 tells the two roundings apart: 99.6 percent becomes "100%" in the text but 99 on
    // the bar. At 0, 0.25 and 1 both give the same number, which pins the ends and an exact value.
    const struct
    {
        float f;
        const char *text;
        int bar;
    } cases[] = {{0.0f, "0%", 0}, {0.25f, "25%", 25}, {0.996f, "100%", 99}, {1.0f, "100%", 100}};
    for (const auto &c : cases) {
        // Called directly, without a download, so the shares are exact and no waiting is needed.
        window.showProgress(c.f);
        EXPECT_EQ(child<QLabel>(window, "label_pro")->text(), c.text);
        EXPECT_EQ(child<QProgressBar>(window, "progressBar")->value(), c.bar);
    }
}
