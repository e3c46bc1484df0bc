/*
 * Gives the upgrade tests their surroundings: a running update server, packages with known
 * digests, a manifest, and signing keys made with the openssl command. For each test the fixture
 * starts the server and points the shared updater at it, and the test then calls offerBuild.
 * serveTrialManifest instead takes its setup from the README and the trial manifest in the source
 * tree, so the tests fail when the two disagree.
 */
#include "UpgradeTestSupport.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>

#include "OTAUpdater.h"

namespace {

// Needs openssl on the PATH. A program that cannot start, runs longer than 30 seconds or exits
// with another code than 0 gives false.
bool openssl(const QStringList &arguments)
{
    QProcess process;
    process.start("openssl", arguments);
    return process.waitForFinished(30000) && process.exitCode() == 0;
}

// KORVANE_SOURCE_DIR is a string literal set at build time. A file that cannot be opened reads as
// empty text, which callers treat as missing.
QString sourceFile(const QString &path)
{
    QFile file(QStringLiteral(KORVANE_SOURCE_DIR "/") + path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// The README's section from its heading to the next one.
QString readmeSection(const QString &heading)
{
    const QString readme = sourceFile(QStringLiteral("README.md"));
    // The line breaks on both sides make the heading match as a whole line, so a longer heading
    // that begins the same way is not taken.
    const int start = readme.indexOf(QStringLiteral("\n## ") + heading + QLatin1Char('\n'));
    if (start < 0)
        return QString();
    // Searching from start + 1 steps past this section's own heading. If no other follows, the
    // length of -1 takes the rest of the file.
    const int end = readme.indexOf(QStringLiteral("\n## "), start + 1);
    return readme.mid(start, end < 0 ? -1 : end - start);
}

} // namespace

QString unansweredServerUrl()
{
    return QStringLiteral("http://127.0.0.1:1/compress");
}

QJsonObject serveTrialManifest(UpdateServer &server)
{
    const QString manifestPath = QStringLiteral("tools/updateserver/trial-config.json");
    const QString section = readmeSection(QStringLiteral("Updates and the local update server"));
    const QByteArray manifestText = sourceFile(manifestPath).toUtf8();
    const QJsonObject manifest = QJsonDocument::fromJson(manifestText).object();
    // Text that is not valid JSON also gives an empty object, so this catches a broken manifest as
    // well as a missing one.
    if (section.isEmpty() || manifest.isEmpty()) {
        ADD_FAILURE() << "no update-server section in README.md or no manifest in " << manifestPath.toStdString();
        return QJsonObject();
    }
    EXPECT_TRUE(section.contains(QStringLiteral("cp %1 ~/ota-trial/config.json").arg(manifestPath)));

    // The manifest the README shows, an indented block, is the one the recipe copies.
    const QRegularExpression shown(QStringLiteral("\n    \\{\n(    .*\n)*?    \\}\n"));
    // The match ends at the first closing brace indented by exactly four blanks, so deeper nested
    // braces stay inside. The indentation can remain, since JSON ignores it.
    const QString block = shown.match(section).captured(0);
    EXPECT_EQ(QJsonDocument::fromJson(block.toUtf8()).object(), manifest) << block.toStdString();

    // The server as the recipe starts it, on a free port and with a folder of the test's own.
    const QRegularExpression command(QStringLiteral("\n    build/tools/updateserver/korvane-updateserver (.*)\n"));
    const QStringList arguments = command.match(section).captured(1).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    QString prefix;
    QStringList switches;
    // Looks at neighbouring pairs: "--prefix /a --set b=c" gives the prefix /a and the switch b=c.
    // If the README has no such command line, the prefix stays empty and the server is not
    // started.
    for (int i = 0; i + 1 < arguments.size(); ++i) {
        if (arguments.at(i) == QLatin1String("--prefix"))
            prefix = arguments.at(i + 1);
        else if (arguments.at(i) == QLatin1String("--set"))
            switches << arguments.at(i + 1);
    }
    if (prefix.isEmpty() || !server.start(prefix, switches)) {
        ADD_FAILURE() << "the update server did not start as the README starts it: "
                      << server.lastError().toStdString();
        return QJsonObject();
    }
    QFile copy(QDir(server.root()).filePath(QStringLiteral("config.json")));
    // Writes the original bytes, not the parsed object, just as cp would; a short write counts as
    // a failure.
    if (!copy.open(QIODevice::WriteOnly | QIODevice::Truncate) || copy.write(manifestText) != manifestText.size()) {
        ADD_FAILURE() << "config.json could not be written";
        return QJsonObject();
    }
    for (const char *key : {"filename_win_v2", "RK3588_filename", "device_filename"}) {
        const QString name = manifest.value(QLatin1String(key)).toString();
        EXPECT_FALSE(name.isEmpty()) << key;
        EXPECT_TRUE(section.contains(QStringLiteral("~/ota-trial/") + name)) << name.toStdString();
        server.writePackage(name, 64 * 1024);
    }
    return manifest;
}

bool useNewSigningKey(const QString &keyPath)
{
    const QString publicKey = keyPath + QStringLiteral(".pub.der");
    if (!openssl({"genpkey", "-algorithm", "ed25519", "-out", keyPath}) ||
        !openssl({"pkey", "-in", keyPath, "-pubout", "-outform", "DER", "-out", publicKey}))
        return false;
    // The updater takes the public key as base64 of its DER form. The private key stays at keyPath
    // for signFile.
    QFile der(publicKey);
    return der.open(QIODevice::ReadOnly) && OTAUpdater::setSigningKey(QString::fromLatin1(der.readAll().toBase64()));
}

bool signFile(const QString &keyPath, const QString &file, const QString &signaturePath)
{
    // With -rawin openssl gets the file itself and not a digest made beforehand, as Ed25519 signs
    // the whole message.
    return openssl({"pkeyutl", "-sign", "-rawin", "-inkey", keyPath, "-in", file, "-out", signaturePath});
}

void UpgradeTest::SetUp()
{
    // The server has to be up before its base address is asked for below.
    ASSERT_TRUE(server.start(QStringLiteral("/compress"), {QStringLiteral("digests=auto")}))
        << server.lastError().toStdString();
    OTAUpdater::instance()->setServerUrl(server.baseUrl());
    OTAUpdater::instance()->setQueryTimeout(10);
}

void UpgradeTest::TearDown()
{
    // The updater outlives the test, so a key made by useNewSigningKey must not stay with it for
    // the next one.
    OTAUpdater::setSigningKey(QString());
    server.stop();
}

// Each call overwrites both digest members, so they describe the latest offer. The packages are
// written before the manifest that names them.
QJsonObject UpgradeTest::offerBuild(int code, qint64 installerSize)
{
    const QString installer = QStringLiteral("KorvaneV2_%1_setup.exe").arg(code);
    installerDigest = server.writePackage(installer, installerSize);
    firmwareDigest = server.writePackage(QStringLiteral("rk3588_device_1.2.0.img"), 64 * 1024);
    const QJsonObject manifest{
        {QStringLiteral("code"), 3},
        {QStringLiteral("version"), QStringLiteral("V1.9")},
        {QStringLiteral("desc"), QStringLiteral("old line")},
        {QStringLiteral("filename"), QStringLiteral("old.exe")},
        {QStringLiteral("device_version"), QStringLiteral("3.1")},
        {QStringLiteral("device_filename"), QStringLiteral("device.img")},
        {QStringLiteral("code_win_v2"), code},
        {QStringLiteral("version_win_v2"), QStringLiteral("V2.0.%1").arg(code)},
        {QStringLiteral("filename_win_v2"), installer},
        {QStringLiteral("_desc2"), QStringLiteral("faster uploads and a calmer log")},
        {QStringLiteral("code_RK3588"), 7},
        {QStringLiteral("RK3588_version"), QStringLiteral("1.2.0")},
        {QStringLiteral("RK3588_filename"), QStringLiteral("rk3588_device_1.2.0.img")},
        {QStringLiteral("_desc4"), QStringLiteral("firmware 1.2.0")},
    };
    // An ASSERT cannot be used here, because it needs a function that returns nothing.
    EXPECT_TRUE(server.writeManifest(manifest));
    return manifest;
}

QString UpgradeTest::otaDir()
{
    return OTAUpdater::downloadDir();
}

QString UpgradeTest::readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    // A missing file gives the same empty text as an empty one, so two equal results alone do not
    // prove that the file exists.
    return QString::fromLocal8Bit(file.readAll());
}
