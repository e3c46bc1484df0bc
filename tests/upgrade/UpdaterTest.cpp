/*
 * Runs the updater against a live local server and a scratch OTA folder: reading the manifest,
 * falling back to the VersionInfo.txt cache, naming and searching downloads, and verifying
 * packages. The fixture has started the server and pointed the updater at it before a test body
 * begins. Most tests then publish packages and a manifest, query, and compare the record, the
 * cache and the files on disk. The updater is a single shared instance, so an address or timeout
 * set in a test stays in force until something sets it again.
 */
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include "OTAUpdater.h"
#include "UpgradeTestSupport.h"

namespace {

OTAUpdater *updater()
{
    return OTAUpdater::instance();
}

// The ASSERT inside leaves this helper and not the calling test, so a failed open is reported
// while the test runs on. One byte is enough, as the search tests tell files apart by name.
void touch(const QString &path)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write("x");
}

// Lists plain files, so the tmp subfolder never shows up. The order is case-sensitive: capitals
// sort before small letters, which is why the expected lists put an installer ahead of keep.txt.
QStringList names(const QString &dir)
{
    return QDir(dir).entryList(QDir::Files, QDir::Name);
}

} // namespace

using ManifestTest = UpgradeTest;

// The manifest and the record use different keys: code_win_v2 arrives as win_code_v2, and a bare
// file name arrives as a full address under the server's base.
TEST_F(ManifestTest, GoodManifestFillsTheRecordAndReplacesTheCache)
{
    offerBuild(20);
    OTAVersionInfo info;
    ASSERT_TRUE(updater()->queryVersionInfo(info));
    const QString base = server.baseUrl();
    EXPECT_EQ(info.code, 3);
    EXPECT_EQ(info.downloadUrl, base + "/old.exe");
    EXPECT_EQ(info.device_version, "3.1");
    EXPECT_EQ(info.device_downloadUrl, base + "/device.img");
    EXPECT_EQ(info.win_code_v2, 20);
    EXPECT_EQ(info.win_version_v2, "V2.0.20");
    EXPECT_EQ(info.win_downloadUrl_v2, base + "/KorvaneV2_20_setup.exe");
    EXPECT_EQ(info.win_desc_v2, "faster uploads and a calmer log");
    // offerBuild puts no digest into the manifest. This value is there because the fixture starts
    // the server with digests=auto, and it must equal the digest of the package as written.
    EXPECT_EQ(info.win_sha256_v2, installerDigest);
    EXPECT_EQ(info.rk3588_code_v2, 7);
    EXPECT_EQ(info.rk3588_version_v2, "1.2.0");
    EXPECT_EQ(info.rk3588_downloadUrl_v2, base + "/rk3588_device_1.2.0.img");
    EXPECT_EQ(info.rk3588_desc_v2, "firmware 1.2.0");
    EXPECT_EQ(info.rk3588_sha256_v2, firmwareDigest);

    // One compact line with the cache's own keys and the full addresses.
    const QString cache = readFile(otaDir() + "/VersionInfo.txt");
    // Together with the count of one below, this shows that the only line break is the final one.
    ASSERT_TRUE(cache.endsWith('\n'));
    EXPECT_EQ(cache.count('\n'), 1);
    const QJsonObject cached = QJsonDocument::fromJson(cache.toUtf8()).object();
    EXPECT_EQ(cached.value("win_code_v2").toInt(), 20);
    EXPECT_EQ(cached.value("win_downloadUrl_v2").toString(), info.win_downloadUrl_v2);
    EXPECT_EQ(cached.value("rk3588_sha256_v2").toString(), firmwareDigest);
    EXPECT_EQ(cached.value("win_desc_v2").toString(), info.win_desc_v2);
}

// Every answer but a manifest object leaves the cache alone and yields the cached record marked
// with code -1.
TEST_F(ManifestTest, OnlyAManifestObjectReplacesTheCache)
{
    struct Case
    {
        const char *name;
        const char *manifest;
        bool unreachable;
        // Whether the server answered at all: the windows tell "no manifest" from "no answer".
        bool answered;
    };
    const Case cases[] = {
        {"not json", "notjson", false, true}, {"json array", "array", false, true}, {"http 404", "404", false, true},
        {"http 500", "500", false, true},     {"stall", "stall", false, false},     {"unreachable", "ok", true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The unreachable row leaves the updater on a dead address, so each round has to restore
        // the address before it can cache a good answer.
        updater()->setServerUrl(server.baseUrl());
        offerBuild(20);
        ASSERT_TRUE(server.set("manifest", "ok"));
        OTAVersionInfo good;
        ASSERT_TRUE(updater()->queryVersionInfo(good));
        const QString cacheBefore = readFile(otaDir() + "/VersionInfo.txt");

        // The newer build is what the bad answer would hide: if the updater took anything from it,
        // the record or the cache would show 30 where 20 is expected.
        offerBuild(30);
        ASSERT_TRUE(server.set("manifest", c.manifest));
        if (c.unreachable)
            updater()->setServerUrl(unansweredServerUrl());
        // One second lets the stalled request give up quickly, and the 5000 ms limit below leaves
        // slack for a slow machine. The next round's good query needs the longer timeout, so it is
        // put back right after the call.
        updater()->setQueryTimeout(1);
        QElapsedTimer clock;
        clock.start();
        OTAVersionInfo info;
        // Starts as the opposite of the expected value, so an updater that never writes the flag
        // fails the check.
        bool answered = !c.answered;
        EXPECT_FALSE(updater()->queryVersionInfo(info, &answered));
        EXPECT_EQ(answered, c.answered);
        EXPECT_LT(clock.elapsed(), 5000);
        updater()->setQueryTimeout(10);
        EXPECT_EQ(readFile(otaDir() + "/VersionInfo.txt"), cacheBefore);
        EXPECT_EQ(info.code, -1);
        // The good answer carried device_version 3.1, yet the fallback record has none: this field
        // does not come back from the cache, unlike the v2 fields checked below.
        EXPECT_TRUE(info.device_version.isEmpty());
        EXPECT_EQ(info.win_code_v2, 20);
        EXPECT_EQ(info.win_downloadUrl_v2, good.win_downloadUrl_v2);
        EXPECT_EQ(info.win_sha256_v2, good.win_sha256_v2);
        EXPECT_EQ(info.rk3588_version_v2, "1.2.0");
        EXPECT_EQ(info.rk3588_downloadUrl_v2, good.rk3588_downloadUrl_v2);
        EXPECT_EQ(info.win_desc_v2, "faster uploads and a calmer log");
    }
}

TEST_F(ManifestTest, NoServerAndNoCacheLeavesAnEmptyRecord)
{
    // No query has succeeded in this test, so there is no cached record to fall back on and only
    // the -1 mark is left.
    updater()->setServerUrl("http://127.0.0.1:1/compress");
    OTAVersionInfo info;
    EXPECT_FALSE(updater()->queryVersionInfo(info));
    EXPECT_EQ(info.code, -1);
    EXPECT_TRUE(info.win_downloadUrl_v2.isEmpty());
    EXPECT_TRUE(info.win_version_v2.isEmpty());
    EXPECT_TRUE(info.device_version.isEmpty());
}

TEST_F(ManifestTest, KeysOfAnotherTypeOrMissingReadAsZeroAndEmpty)
{
    // Values are not converted between JSON types: the text "20" reads as 0 and the number 12 as
    // an empty version, while the 4 has the right type and comes through.
    ASSERT_TRUE(server.writeManifest({{"code_win_v2", "20"}, {"RK3588_version", 12}, {"code_RK3588", 4}}));
    OTAVersionInfo info;
    ASSERT_TRUE(updater()->queryVersionInfo(info));
    EXPECT_EQ(info.win_code_v2, 0);
    EXPECT_EQ(info.rk3588_code_v2, 4);
    EXPECT_TRUE(info.rk3588_version_v2.isEmpty());
    // The base and the slash are joined even without a file name, so a non-empty address alone
    // does not mean that a package is offered.
    EXPECT_EQ(info.win_downloadUrl_v2, server.baseUrl() + "/");
    EXPECT_TRUE(info.win_sha256_v2.isEmpty());
}

TEST_F(ManifestTest, SavePathsAndTheirFolders)
{
    const QString docs = QDir::homePath() + "/Documents/KorvaneV2";
    // The folder must be absent at first, otherwise the isDir check below would not prove that
    // asking for a path creates it.
    ASSERT_FALSE(QFileInfo::exists(docs + "/OTA"));
    EXPECT_EQ(updater()->getSaveFilePath(20, "", true, true), docs + "/OTA/tmp/KorvaneV2_20.exe");
    EXPECT_TRUE(QFileInfo(docs + "/OTA/tmp").isDir());
    // The code goes into an installer's name as it is, even when negative. Firmware ignores both
    // the code and the version and is always update.img here; the last argument picks the tmp
    // subfolder in both cases.
    EXPECT_EQ(updater()->getSaveFilePath(-3, "", true, false), docs + "/OTA/KorvaneV2_-3.exe");
    EXPECT_EQ(updater()->getSaveFilePath(5, "1.2.0", false, false), docs + "/OTA/update.img");
    EXPECT_EQ(updater()->getSaveFilePath(-1, "1.2.0", false, true), docs + "/OTA/tmp/update.img");
}

TEST_F(ManifestTest, InstallerSearchKeepsTheNewestBuildOnly)
{
    QString path;
    int code = -1;
    QString version;
    updater()->maxVersionFilePath(path, code, version, true);
    EXPECT_TRUE(path.isEmpty());
    EXPECT_EQ(code, -1);

    QDir().mkpath(otaDir() + "/tmp");
    // Two real builds, a name without a number, an exe without the prefix, and a file that is no
    // exe. The search deletes each exe except build 21 and leaves the other kinds alone.
    for (const char *name : {"KorvaneV2_18.exe", "KorvaneV2_21.exe", "KorvaneV2_abc.exe", "notes.exe", "keep.txt"})
        touch(otaDir() + "/" + name);
    touch(otaDir() + "/tmp/KorvaneV2_30.exe");
    touch(otaDir() + "/update.img");
    updater()->maxVersionFilePath(path, code, version, true);
    EXPECT_EQ(code, 21);
    EXPECT_EQ(path, otaDir() + "/KorvaneV2_21.exe");
    EXPECT_EQ(names(otaDir()), QStringList({"KorvaneV2_21.exe", "keep.txt", "update.img"}));
    // Build 30 in tmp is higher than 21, yet it does not win and is deleted: tmp is cleared, not
    // searched.
    EXPECT_TRUE(names(otaDir() + "/tmp").isEmpty());

    // The number may have blanks and a sign before it and anything after it; the prefix is exact.
    struct Case
    {
        const char *name;
        int code;
    };
    // A code of -1 stands for no match. 99999999999 does not fit a 32-bit int, so it counts as no
    // number rather than as a wrapped one.
    const Case cases[] = {{"KorvaneV2_21x.exe", 21}, {"KorvaneV2_ +7.exe", 7}, {"KorvaneV2_4.EXE", 4}, {"KorvaneV2_-4.exe", -1},
                          {"korvanev2_50.exe", -1},  {"KorvaneV2-50.exe", -1}, {"KorvaneV2_99999999999.exe", -1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QDir(otaDir()).removeRecursively();
        QDir().mkpath(otaDir());
        touch(otaDir() + "/" + c.name);
        // path and code still hold the previous row's result. The row after build 4 expects -1 and
        // an empty path, so the search has to reset both when it finds nothing.
        updater()->maxVersionFilePath(path, code, version, true);
        EXPECT_EQ(code, c.code);
        EXPECT_EQ(path.isEmpty(), c.code == -1);
    }
}

// As text, 1.9 beats 1.10, because the first difference is '9' against '1'. The loser is deleted,
// while the installer stays: each search tidies up its own kind of package.
TEST_F(ManifestTest, FirmwareSearchComparesVersionsAsText)
{
    QDir().mkpath(otaDir());
    touch(otaDir() + "/rk3588_device_1.9.img");
    touch(otaDir() + "/rk3588_device_1.10.img");
    touch(otaDir() + "/KorvaneV2_20.exe");
    QString path;
    int code = -1;
    QString version;
    updater()->maxVersionFilePath(path, code, version, false);
    EXPECT_EQ(version, "1.9");
    EXPECT_EQ(path, otaDir() + "/rk3588_device_1.9.img");
    EXPECT_EQ(names(otaDir()), QStringList({"KorvaneV2_20.exe", "rk3588_device_1.9.img"}));

    QDir(otaDir()).removeRecursively();
    QDir().mkpath(otaDir());
    touch(otaDir() + "/update.img");
    // Filled beforehand so that an empty version afterwards shows the search cleared it.
    // update.img has no version in its name, so it cannot win and is removed.
    version = "x";
    updater()->maxVersionFilePath(path, code, version, false);
    EXPECT_TRUE(path.isEmpty());
    EXPECT_TRUE(version.isEmpty());
    EXPECT_TRUE(names(otaDir()).isEmpty());
}

TEST_F(ManifestTest, PackagesAreVerifiedAgainstTheManifestDigest)
{
    struct Case
    {
        const char *name;
        const char *digests;
        bool accepted;
    };
    // With "as-is" the manifest is served as offerBuild wrote it, without a digest, and a package
    // with no digest to check against must be refused.
    const Case cases[] = {{"right digest", "auto", true}, {"wrong digest", "wrong", false}, {"no digest", "as-is", false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        offerBuild(20);
        ASSERT_TRUE(server.set("digests", c.digests));
        OTAVersionInfo info;
        ASSERT_TRUE(updater()->queryVersionInfo(info));
        const QString path = otaDir() + "/KorvaneV2_20.exe";
        // QFile::copy does not overwrite, so a file accepted in an earlier round has to go first.
        QFile::remove(path);
        ASSERT_TRUE(QFile::copy(server.root() + "/KorvaneV2_20_setup.exe", path));
        QString error;
        EXPECT_EQ(OTAUpdater::verifyPackage(path, info.win_sha256_v2, &error), c.accepted);
        // A refused package is deleted by the check itself, and an error text is given exactly
        // when it is refused.
        EXPECT_EQ(QFileInfo::exists(path), c.accepted);
        EXPECT_EQ(error.isEmpty(), c.accepted);
    }
    // A digest in capitals, with blanks around it, is the same digest.
    const QString path = otaDir() + "/KorvaneV2_20.exe";
    // Needs no removal first, because the last row above was refused and its file deleted.
    ASSERT_TRUE(QFile::copy(server.root() + "/KorvaneV2_20_setup.exe", path));
    EXPECT_TRUE(OTAUpdater::verifyPackage(path, " " + installerDigest.toUpper() + "\n"));
    EXPECT_FALSE(OTAUpdater::verifyPackage(otaDir() + "/missing.exe", installerDigest));
}

// https bases are accepted, with the server's certificate checked: one that nobody vouches for is
// refused by the manifest request and by the downloader alike.
TEST_F(ManifestTest, AnUntrustedCertificateIsRefused)
{
    offerBuild(20);
    OTAVersionInfo good;
    // Fills the cache with build 20 over plain http, so that the refused https answer, which
    // offers build 30, has something to be told apart from.
    ASSERT_TRUE(updater()->queryVersionInfo(good));
    const QString cacheBefore = readFile(otaDir() + "/VersionInfo.txt");

    UpdateServer tlsServer;
    ASSERT_TRUE(tlsServer.start("/compress", {"digests=auto"}, true)) << tlsServer.lastError().toStdString();
    ASSERT_TRUE(tlsServer.baseUrl().startsWith("https://"));
    ASSERT_TRUE(tlsServer.writeManifest({{"code_win_v2", 30}, {"filename_win_v2", "pkg.exe"}}));
    tlsServer.writePackage("pkg.exe", 64 * 1024);
    ASSERT_EQ(tlsServer.requests("manifest"), 0);

    updater()->setServerUrl(tlsServer.baseUrl());
    OTAVersionInfo info;
    EXPECT_FALSE(updater()->queryVersionInfo(info));
    EXPECT_EQ(info.win_code_v2, 20);
    EXPECT_EQ(readFile(otaDir() + "/VersionInfo.txt"), cacheBefore);

    const QString path = work.filePath("pkg.exe");
    QString error;
    // writePackage runs while the arguments are built: it rewrites pkg.exe with 1024 bytes and
    // returns the matching digest. The digest is therefore right, and the refusal has to come from
    // the connection.
    EXPECT_TRUE(OTAUpdater::fetchPackage(tlsServer.baseUrl() + "/pkg.exe", tlsServer.writePackage("pkg.exe", 1024),
                                         work.filePath("staging.exe"), path, {}, 5000, &error)
                    .isEmpty());
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_FALSE(QFileInfo::exists(work.filePath("staging.exe")));
    // The certificate is turned down during the TLS handshake, before any HTTP request is sent, so
    // the server has counted none.
    EXPECT_EQ(tlsServer.requests("manifest"), 0);
    EXPECT_EQ(tlsServer.requests("package"), 0);
}
