#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QThread>

#include <gtest/gtest.h>

#include <thread>
#include <utility>

#include "OTAUpdateDownloader.h"
#include "OTAUpdater.h"
#include "UpgradeTestSupport.h"

namespace {

struct Outcome
{
    bool success = false;
    bool fileAfter = false;
    QList<float> progress;
    qint64 elapsedMs = 0;
};

// As the windows do: one downloader per package, deleted once its result has been read.
Outcome download(const QString &url, const QString &path, int stallTimeoutMs = 30000)
{
    Outcome outcome;
    QElapsedTimer clock;
    clock.start();
    {
        OTAUpdateDownloader downloader(url, path);
        downloader.setStallTimeout(stallTimeoutMs);
        QObject::connect(&downloader, &OTAUpdateDownloader::sig_downloadProgress,
                         [&outcome](float f) { outcome.progress.append(f); });
        downloader.startDownload();
        outcome.success = downloader.isSuccess();
    }
    outcome.elapsedMs = clock.elapsed();
    outcome.fileAfter = QFileInfo::exists(path);
    return outcome;
}

} // namespace

using DownloaderTest = UpgradeTest;

TEST_F(DownloaderTest, AWholeTransferStaysOnTheDisk)
{
    const QString digest = server.writePackage("pkg.exe", 700 * 1024);
    // Spread over a second or so, so that the progress has something to report.
    ASSERT_TRUE(server.set("package", "slow"));
    const QString path = work.filePath("pkg.exe");
    const Outcome outcome = download(server.baseUrl() + "/pkg.exe", path);
    EXPECT_TRUE(outcome.success);
    EXPECT_TRUE(outcome.fileAfter);
    EXPECT_EQ(QFileInfo(path).size(), 700 * 1024);
    EXPECT_EQ(OTAUpdater::fileSha256(path), digest);
    ASSERT_FALSE(outcome.progress.isEmpty());
    for (int i = 1; i < outcome.progress.size(); ++i)
        EXPECT_GE(outcome.progress.at(i), outcome.progress.at(i - 1));
    EXPECT_LE(outcome.progress.last(), 1.0f);
}

// Whatever ends a transfer short of the whole package, no file is left where it was to go.
TEST_F(DownloaderTest, EveryIncompleteTransferLeavesNoFile)
{
    server.writePackage("pkg.exe", 512 * 1024);
    struct Case
    {
        const char *name;
        const char *package;
        const char *file;
    };
    const Case cases[] = {
        {"cut off half-way", "cut", "pkg.exe"},
        {"stalled half-way", "stall", "pkg.exe"},
        {"http 404", "404", "pkg.exe"},
        {"http 500", "500", "pkg.exe"},
        {"no such package", "ok", "other.exe"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(server.set("package", c.package));
        const QString path = work.filePath("target.exe");
        const Outcome outcome = download(server.baseUrl() + "/" + c.file, path, 800);
        EXPECT_FALSE(outcome.success);
        EXPECT_FALSE(outcome.fileAfter);
        EXPECT_LT(outcome.elapsedMs, 10000);
    }
    // Nothing answers at all.
    const Outcome refused = download("http://127.0.0.1:1/pkg.exe", work.filePath("target.exe"));
    EXPECT_FALSE(refused.success);
    EXPECT_FALSE(refused.fileAfter);
}

TEST_F(DownloaderTest, AnEmptyAddressOrAMissingFolderReturnsAtOnce)
{
    const QString path = work.filePath("pkg.exe");
    Outcome outcome = download(QString(), path);
    EXPECT_FALSE(outcome.success);
    EXPECT_FALSE(outcome.fileAfter);

    server.writePackage("pkg.exe", 1024);
    outcome = download(server.baseUrl() + "/pkg.exe", work.filePath("missing/pkg.exe"));
    EXPECT_FALSE(outcome.success);
    EXPECT_EQ(server.requests("package"), 0);
}

TEST_F(DownloaderTest, StopEndsARunningDownloadAsAFailure)
{
    server.writePackage("pkg.exe", 512 * 1024);
    ASSERT_TRUE(server.set("package", "stall"));
    const QString path = work.filePath("pkg.exe");
    OTAUpdateDownloader *downloader = new OTAUpdateDownloader(server.baseUrl() + "/pkg.exe", path);
    std::thread stopper([downloader] {
        QThread::msleep(300);
        downloader->stopDownload();
    });
    QElapsedTimer clock;
    clock.start();
    downloader->startDownload();
    EXPECT_LT(clock.elapsed(), 10000);
    EXPECT_FALSE(downloader->isSuccess());
    delete downloader;
    stopper.join();
    EXPECT_FALSE(QFileInfo::exists(path));
}

TEST_F(DownloaderTest, ProgressIsTheShareReceivedAtMostEveryTwoMilliseconds)
{
    OTAUpdateDownloader downloader("http://127.0.0.1:1/x", work.filePath("x"));
    QSignalSpy spy(&downloader, &OTAUpdateDownloader::sig_downloadProgress);
    // A burst of reports gives at most one signal per 2 ms (the clock counts whole milliseconds).
    QThread::msleep(3);
    QElapsedTimer burst;
    burst.start();
    for (int received = 1; received < 1000; ++received)
        downloader.handleHttpFileProgress(received, 2000);
    const qint64 elapsedMs = burst.elapsed();
    ASSERT_GE(spy.count(), 1);
    EXPECT_LE(spy.count(), elapsedMs + 2);
    EXPECT_FLOAT_EQ(spy.first().at(0).toFloat(), 0.0005f);

    // Reports further apart each give the share received, 0 without a known total.
    spy.clear();
    for (const auto &report : {std::make_pair(50, 200), std::make_pair(200, 200), std::make_pair(10, -1),
                               std::make_pair(10, 0)}) {
        QThread::msleep(3);
        downloader.handleHttpFileProgress(report.first, report.second);
    }
    ASSERT_EQ(spy.count(), 4);
    EXPECT_FLOAT_EQ(spy.at(0).at(0).toFloat(), 0.25f);
    EXPECT_FLOAT_EQ(spy.at(1).at(0).toFloat(), 1.0f);
    EXPECT_FLOAT_EQ(spy.at(2).at(0).toFloat(), 0.0f);
    EXPECT_FLOAT_EQ(spy.at(3).at(0).toFloat(), 0.0f);

    // A download that is whole within 2 ms of the last report still reports it.
    OTAUpdateDownloader quick("http://127.0.0.1:1/x", work.filePath("y"));
    QSignalSpy quickSpy(&quick, &OTAUpdateDownloader::sig_downloadProgress);
    quick.handleHttpFileProgress(100, 200);
    quick.handleHttpFileProgress(200, 200);
    ASSERT_FALSE(quickSpy.isEmpty());
    EXPECT_FLOAT_EQ(quickSpy.last().at(0).toFloat(), 1.0f);
}

// The one road both upgrade windows take: download to the staging folder, verify, move into place.
TEST_F(DownloaderTest, FetchPackageKeepsOnlyAVerifiedPackage)
{
    const QString digest = server.writePackage("pkg.img", 256 * 1024);
    struct Case
    {
        const char *name;
        const char *package;
        QString sha256;
        bool kept;
        bool refused;
    };
    const Case cases[] = {
        {"verified", "ok", digest, true, false},
        {"wrong digest", "ok", QString(digest).replace(0, 1, digest.startsWith('0') ? "1" : "0"), false, true},
        {"no digest", "ok", QString(), false, true},
        {"cut off", "cut", digest, false, false},
    };
    QDir().mkpath(work.filePath("tmp"));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(server.set("package", c.package));
        const QString staging = work.filePath("tmp/update.img");
        const QString target = work.filePath("update.img");
        QFile::remove(target);
        QString error;
        const QString result =
            OTAUpdater::fetchPackage(server.baseUrl() + "/pkg.img", c.sha256, staging, target, {}, 5000, &error);
        EXPECT_EQ(result, c.kept ? target : QString());
        EXPECT_EQ(QFileInfo::exists(target), c.kept);
        EXPECT_FALSE(QFileInfo::exists(staging));
        EXPECT_EQ(error.isEmpty(), !c.refused);
        if (c.kept) {
            EXPECT_EQ(OTAUpdater::fileSha256(target), digest);
        }
    }
}

// With a signing key set, a package counts only with a good detached signature beside it, and the
// signature travels with it into the download folder.
TEST_F(DownloaderTest, WithASigningKeyOnlySignedPackagesAreKept)
{
    const QString key = work.filePath("key.pem");
    ASSERT_TRUE(useNewSigningKey(key));

    const QString digest = server.writePackage("pkg.img", 128 * 1024);
    server.writePackage("other.img", 1024);
    const QString sig = server.root() + "/pkg.img.sig";
    struct Case
    {
        const char *name;
        const char *signedFile; // what the signature beside pkg.img was made over; null: none
        bool kept;
    };
    const Case cases[] = {{"signed", "pkg.img", true}, {"signature of another file", "other.img", false},
                          {"no signature", nullptr, false}};
    QDir().mkpath(work.filePath("tmp"));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(sig);
        if (c.signedFile) {
            ASSERT_TRUE(signFile(key, server.root() + "/" + c.signedFile, sig));
        }
        const QString target = work.filePath("update.img");
        const QString result = OTAUpdater::fetchPackage(server.baseUrl() + "/pkg.img", digest, work.filePath("tmp/update.img"),
                                                        target, {}, 5000);
        EXPECT_EQ(result.isEmpty(), !c.kept);
        EXPECT_EQ(QFileInfo::exists(target), c.kept);
        EXPECT_EQ(QFileInfo::exists(target + ".sig"), c.kept);
        EXPECT_TRUE(QDir(work.filePath("tmp")).isEmpty());
        // Once in place it passes the check again, as an installer found on the disk must.
        if (c.kept) {
            EXPECT_TRUE(OTAUpdater::verifyPackage(target, digest));
        }
        QFile::remove(target);
        QFile::remove(target + ".sig");
    }

    // A key that is no key refuses everything; no key checks digests only.
    EXPECT_FALSE(OTAUpdater::setSigningKey("bm90IGEga2V5"));
    ASSERT_TRUE(QFile::copy(server.root() + "/pkg.img", work.filePath("a.img")));
    EXPECT_FALSE(OTAUpdater::verifyPackage(work.filePath("a.img"), digest));
    EXPECT_TRUE(OTAUpdater::setSigningKey(QString()));
    ASSERT_TRUE(QFile::copy(server.root() + "/pkg.img", work.filePath("a.img")));
    EXPECT_TRUE(OTAUpdater::verifyPackage(work.filePath("a.img"), digest));

    // A key with anything after it is no key; nor is a list, as a comma in config.ini makes it.
    const QString rawKey = QString::fromLatin1(QByteArray(32, 'k').toBase64());
    EXPECT_TRUE(OTAUpdater::setSigningKey(rawKey));
    for (const QVariant &setting : {QVariant(rawKey + ","), QVariant(rawKey + " " + rawKey),
                                    QVariant(QStringList{rawKey, rawKey}), QVariant(QStringList{rawKey, QString()})}) {
        SCOPED_TRACE(setting.toStringList().join('|').toStdString());
        EXPECT_FALSE(OTAUpdater::setSigningKeySetting(setting));
        QFile::remove(work.filePath("a.img"));
        ASSERT_TRUE(QFile::copy(server.root() + "/pkg.img", work.filePath("a.img")));
        EXPECT_FALSE(OTAUpdater::verifyPackage(work.filePath("a.img"), digest));
    }
    EXPECT_TRUE(OTAUpdater::setSigningKeySetting(QVariant()));
}
