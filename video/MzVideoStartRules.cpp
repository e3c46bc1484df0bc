#include "MzVideoStartRules.h"

#include <QFileInfo>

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
