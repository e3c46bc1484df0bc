#pragma once

#include <QJsonObject>
#include <QString>

#include "TempWorkDir.h"
#include "UpdateServer.h"

// A new Ed25519 key pair: the private key written to keyPath, the public one handed to the updater
// as its signing key.
bool useNewSigningKey(const QString &keyPath);
// Writes the detached signature of file, made with the private key at keyPath, to signaturePath.
bool signFile(const QString &keyPath, const QString &file, const QString &signaturePath);

// An update server address on loopback where nothing listens: connections are refused.
QString unansweredServerUrl();

// The trial manifest of the README's update-server recipe, served the way the recipe serves it:
// the server started with the recipe's prefix and switches, the manifest copied into its folder
// beside a stand-in for every package it names. Also checks that the README shows this manifest and
// makes those packages. Returns the manifest; empty after a failure.
QJsonObject serveTrialManifest(UpdateServer &server);

// Each upgrade test works in a folder of its own (documents folder, OTA) against an update server
// of its own, and points the updater at it.
class UpgradeTest : public TempDirTest
{
protected:
    void SetUp() override;
    void TearDown() override;

    // A manifest offering build 20 of the program and RK3588 firmware 1.2.0, with both packages
    // in the server's folder; digests as the server's "digests" switch says.
    QJsonObject offerBuild(int code = 20, qint64 installerSize = 300 * 1024);
    static QString otaDir();
    static QString readFile(const QString &path);

    UpdateServer server;
    QString installerDigest;
    QString firmwareDigest;
};
