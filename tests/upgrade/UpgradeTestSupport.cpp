#include "UpgradeTestSupport.h"

#include <QFile>
#include <QProcess>

#include "OTAUpdater.h"

namespace {

bool openssl(const QStringList &arguments)
{
    QProcess process;
    process.start("openssl", arguments);
    return process.waitForFinished(30000) && process.exitCode() == 0;
}

} // namespace

bool useNewSigningKey(const QString &keyPath)
{
    const QString publicKey = keyPath + QStringLiteral(".pub.der");
    if (!openssl({"genpkey", "-algorithm", "ed25519", "-out", keyPath}) ||
        !openssl({"pkey", "-in", keyPath, "-pubout", "-outform", "DER", "-out", publicKey}))
        return false;
    QFile der(publicKey);
    return der.open(QIODevice::ReadOnly) && OTAUpdater::setSigningKey(QString::fromLatin1(der.readAll().toBase64()));
}

bool signFile(const QString &keyPath, const QString &file, const QString &signaturePath)
{
    return openssl({"pkeyutl", "-sign", "-rawin", "-inkey", keyPath, "-in", file, "-out", signaturePath});
}

void UpgradeTest::SetUp()
{
    ASSERT_TRUE(server.start(QStringLiteral("/compress"), {QStringLiteral("digests=auto")})) << server.lastError().toStdString();
    OTAUpdater::instance()->setServerUrl(server.baseUrl());
    OTAUpdater::instance()->setQueryTimeout(10);
}

void UpgradeTest::TearDown()
{
    OTAUpdater::setSigningKey(QString());
    server.stop();
}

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
    return QString::fromLocal8Bit(file.readAll());
}
