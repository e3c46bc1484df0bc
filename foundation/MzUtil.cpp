#include "MzUtil.h"

#include <QDir>
#include <QFileInfo>
#include <QUuid>

#include <algorithm>

#include "AppPaths.h"
#include "MzLogger.h"
#include "ShellLauncher.h"

namespace {

QString workSubDir(const QString &sub)
{
    const QString root = platform::applicationDir() + QStringLiteral("/MzFileWorkDir");
    MzUtil::createDirIfNotExist(root);
    const QString dir = root + QLatin1Char('/') + sub;
    MzUtil::createDirIfNotExist(dir);
    return dir;
}

} // namespace

QString MzUtil::createUuid()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// Creates exactly one level; an existing entry of that name (folder or file) counts as present.
// Must not log: the logger calls it under its own lock.
bool MzUtil::createDirIfNotExist(const QString &path)
{
    if (QFileInfo::exists(path))
        return true;
    return QDir().mkdir(path);
}

QString MzUtil::getDocumentsWorkDir()
{
    const QString dir = platform::documentsDir() + QStringLiteral("/KorvaneV2");
    createDirIfNotExist(dir);
    return dir;
}

QString MzUtil::getLogFilePath()
{
    const QString dir = platform::applicationDir() + QStringLiteral("/Log/");
    createDirIfNotExist(dir);
    return dir + QStringLiteral("log.log");
}

QString MzUtil::getSliceInDir(const QString &id)
{
    const QString dir = workSubDir(QStringLiteral("SliceFileIn")) + QStringLiteral("/SliceIn_") + id;
    createDirIfNotExist(dir);
    return dir;
}

QString MzUtil::getSliceOutDir(const QString &id)
{
    const QString dir = workSubDir(QStringLiteral("SliceFileOut")) + QStringLiteral("/SliceOut_") + id;
    createDirIfNotExist(dir);
    return dir;
}

QString MzUtil::getConvertMp4Path(const QString &id)
{
    return workSubDir(QStringLiteral("convertMp4")) + QStringLiteral("/mp4_") + id + QStringLiteral(".mp4");
}

QString MzUtil::getScreenPath(const QString &id)
{
    return workSubDir(QStringLiteral("Screen")) + QStringLiteral("/screen_") + id + QStringLiteral(".jpeg");
}

QStringList MzUtil::getDirFiles(const QString &dir)
{
    QFileInfoList entries = QDir(dir).entryInfoList(QDir::Files | QDir::NoDotAndDotDot);
    std::sort(entries.begin(), entries.end(),
              [](const QFileInfo &a, const QFileInfo &b) { return a.fileName() < b.fileName(); });
    QStringList files;
    files.reserve(entries.size());
    for (const QFileInfo &entry : entries)
        files.append(entry.absoluteFilePath());
    return files;
}

bool MzUtil::isWorkDirName(const QString &name)
{
    static const QStringList names = {QStringLiteral("."),          QStringLiteral(".."),
                                      QStringLiteral("Screen"),     QStringLiteral("convertMp4"),
                                      QStringLiteral("SliceFileIn"), QStringLiteral("SliceFileOut")};
    return names.contains(name, Qt::CaseSensitive);
}

bool MzUtil::isPathInDir(const QString &path, const QString &dir)
{
    return path.startsWith(appendSlash(dir), Qt::CaseSensitive);
}

QString MzUtil::appendSlash(const QString &dir)
{
    return dir.endsWith(QLatin1Char('/')) ? dir : dir + QLatin1Char('/');
}

// The installer takes "/silent" and "/DIR=<program folder>"; the folder goes as one argument so
// blanks in it need no quoting.
bool MzUtil::installMsi(const QString &msiPath)
{
    const QString appDir = QDir::toNativeSeparators(platform::applicationDir());
    const QStringList arguments = {QStringLiteral("/silent"), QStringLiteral("/DIR=") + appDir};
    const QString paramText = QStringLiteral("/silent /DIR=\"") + appDir + QLatin1Char('"');
    logPrint(LOG_DEBUG, "[MzUtil] installMsi:msiPath %s, %s", msiPath.toStdString().c_str(),
             paramText.toStdString().c_str());
    const bool started = platform::ShellLauncher::startDetached(msiPath, arguments);
    if (!started)
        logPrint(LOG_ERROR, "[MzUtil] installMsi:start failed %s", msiPath.toStdString().c_str());
    return started;
}
