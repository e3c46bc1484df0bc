#pragma once

#include <QList>
#include <QMap>
#include <QNetworkInterface>
#include <QString>
#include <QStringList>

// Static helpers shared by every subsystem; no instances, no state.
class MzUtil
{
public:
    MzUtil() = delete;

    // Identifiers and paths
    static QString createUuid();
    static bool createDirIfNotExist(const QString &path);
    static QString getDocumentsWorkDir();
    static QString getLogFilePath();
    static QString getSliceInDir(const QString &id);
    static QString getSliceOutDir(const QString &id);
    static QString getConvertMp4Path(const QString &id);
    static QString getScreenPath(const QString &id);
    static QStringList getDirFiles(const QString &dir);
    static bool isWorkDirName(const QString &name);
    static bool isPathInDir(const QString &path, const QString &dir);
    static QString appendSlash(const QString &dir);

    // Starts the downloaded installer; returns whether it was actually started.
    static bool installMsi(const QString &msiPath);

    // Network adapters
    static QList<QNetworkInterface> getNetworkInterfaces();
    static QMap<QString, QString> getNetworkInterfaceDriverName(const QStringList &macs);
    static QString getNetworkInterfaceDriverName(const QString &mac);
    static bool setNetworkInterfaceIpAddress(const QString &name, const QString &ip, const QString &mask,
                                             const QString &gateway);
    // Driver names from listing lines that begin with a MAC followed by the adapter's name.
    static QMap<QString, QString> parseDriverNameLines(const QString &output, const QStringList &macs);
    // A dotted-decimal IPv4 address of four numbers 0..255.
    static bool isIpv4Address(const QString &text);

    // Failure texts: a known English reason in Chinese when language is 0, else the text unchanged.
    static QString translateErrorText(const QString &text, int language);
};
