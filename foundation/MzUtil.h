#pragma once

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

    // Failure texts: a known English reason in Chinese when language is 0, else the text unchanged.
    static QString translateErrorText(const QString &text, int language);
};
