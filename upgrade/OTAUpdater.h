#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QVariant>

#include <functional>

#include "OTAVersionInfo.h"

// The client of the update server: fetches the manifest "config.json" below the server's base
// address, keeps the last good one in the cache "VersionInfo.txt", names the paths packages are
// saved under in the download folder "OTA" and finds the newest package already there. Every
// operation blocks its caller; the upgrade windows use it one at a time.
class OTAUpdater : public QObject
{
    Q_OBJECT
public:
    static OTAUpdater *instance();

    // The base never ends in a slash; the manifest is "<base>/config.json", a package "<base>/<name>".
    void setServerUrl(const QString &url);
    QString serverUrl() const;
    bool isPublicServer() const;

    // The defaults of the two update servers that "appSet/MzInner" chooses between.
    static QString internalServerUrl() { return QStringLiteral("http://192.168.1.10/compress"); }
    static QString publicServerUrl() { return QStringLiteral("http://update.korvane.example:8002/D1-1"); }

    // True only when the server answered HTTP 200; body receives what arrived. answered tells
    // whether the server answered at all, with any status.
    bool getVersionInfo(QByteArray &body, int timeoutSec, bool *answered = nullptr);
    // True when the server answered with a manifest object, which then replaces the cache. Otherwise
    // out holds the cached manifest with code -1 and an empty device_version; answered then tells a
    // server that answered without a manifest from one that did not answer.
    bool queryVersionInfo(OTAVersionInfo &out, bool *answered = nullptr);
    // What the windows say when a query brought no manifest.
    static QString queryFailureText(bool answered);
    bool saveVersionInfo(OTAVersionInfo info);
    bool readVersionInfo(OTAVersionInfo &out);

    // "" when the download folder (or with tmp its staging folder "tmp") cannot be created.
    QString getSaveFilePath(int code, QString version, bool software, bool tmp);
    // The newest installer (software) or firmware image in the download folder; deletes every
    // other one and everything of the kind in the staging folder.
    void maxVersionFilePath(QString &path, int &code, QString &version, bool software);

    // Checks a downloaded or found package against the SHA-256 digest (hex) the manifest gives
    // for it and, when a signing key is set, against its detached Ed25519 signature "<file>.sig" (the
    // 64 raw bytes). A package without a digest, with another one or without a good signature is
    // refused and deleted with its signature; error then holds a text for the operator.
    static bool verifyPackage(const QString &filePath, const QString &sha256, QString *error = nullptr);
    // The Ed25519 public key packages must be signed with, base64 of its 32 raw bytes (or of its DER
    // form); empty, the default, checks digests only. False when the text is no such key, which then
    // refuses every package.
    static bool setSigningKey(const QString &base64);
    // The key as config.ini gives it: missing means digests only, and any value other than one
    // plain key text (a list, as a comma in the value makes it) refuses every package.
    static bool setSigningKeySetting(const QVariant &value);
    // Downloads a package (and with a signing key its signature) to stagingPath, verifies it and
    // moves it (with the signature) to finalPath: the
    // verified file's path, or "" with nothing left in either place. error receives the check's text
    // when the package arrived but was refused, and stays empty when the download itself failed.
    // Blocks the calling thread; progress gets the share received, on that thread.
    static QString fetchPackage(const QString &url, const QString &sha256, const QString &stagingPath,
                                const QString &finalPath, const std::function<void(float)> &progress,
                                int stallTimeoutMs, QString *error = nullptr);
    // The file's SHA-256 digest in lower-case hex; empty when it cannot be read.
    static QString fileSha256(const QString &filePath);

    // The manifest request's connection and transfer time-out (10 s).
    void setQueryTimeout(int seconds);

    static QString downloadDir();

private:
    OTAUpdater();

    QString m_baseUrl;
    int m_queryTimeoutSec = 10;
};
