#include "MzVideoStartRules.h"

#include <QFileInfo>
#include <QRandomGenerator>

#include "MzUtil.h"

QString MzVideoStartRules::outputExtension(const QString &fileFormat, bool outputMp4)
{
    if (outputMp4 || fileFormat.compare(QLatin1String("mpeg"), Qt::CaseInsensitive) == 0 ||
        fileFormat.compare(QLatin1String("mpg"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("mp4");
    return fileFormat;
}

int MzVideoStartRules::outputVideoType(const QString &extension, int videotype)
{
    if (videotype != 1)
        return videotype;
    for (const char *container : {"wmv", "flv", "avi"}) {
        if (extension.compare(QLatin1String(container), Qt::CaseInsensitive) == 0)
            return 0;
    }
    return videotype;
}

QStringList MzVideoStartRules::outputDirs(const QList<MzVideoFileInfo> &files, const QString &outDir,
                                          bool outToSourceDir)
{
    QStringList dirs;
    QString sharedDir = outDir;
    for (const MzVideoFileInfo &file : files) {
        const QString sourceDir = QFileInfo(file.filePath).path();
        if (outToSourceDir) {
            dirs << sourceDir;
            continue;
        }
        if (sharedDir.isEmpty())
            sharedDir = sourceDir;
        dirs << sharedDir;
    }
    return dirs;
}

QString MzVideoStartRules::outputFileName(const QString &dir, const QString &sourcePath, const QString &extension,
                                          int number)
{
    return QStringLiteral("%1%2_DQ%3_Tovra.%4")
        .arg(MzUtil::appendSlash(dir), QFileInfo(sourcePath).completeBaseName(), QString::number(number), extension);
}

QString MzVideoStartRules::freeOutputFileName(const QString &dir, const QString &sourcePath, const QString &extension,
                                              const NameTaken &taken, const Draw &draw)
{
    // Random draws first; should a folder be nearly full of our names, walk the numbers in order.
    for (int attempt = 0; attempt < 1000; ++attempt) {
        const QString name = outputFileName(dir, sourcePath, extension, draw());
        if (!taken(name))
            return name;
    }
    for (int number = kFirstNumber; number < kFirstNumber + kNumberCount; ++number) {
        const QString name = outputFileName(dir, sourcePath, extension, number);
        if (!taken(name))
            return name;
    }
    return QString();
}

int MzVideoStartRules::drawNumber()
{
    return kFirstNumber + static_cast<int>(QRandomGenerator::global()->bounded(kNumberCount));
}
