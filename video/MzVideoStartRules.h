#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include "MzVideoFileInfo.h"

// The output rules of a manual video start: extension, codec and folder of each result (the file
// name is MzUtil::getOutputFilePath).
// Suffixes compare case-insensitively ("CLIP.MPG" is an MPEG source like "clip.mpg").
class MzVideoStartRules
{
public:
    // "mp4" when MP4 output is asked or the source is MPEG; otherwise the source's suffix as written.
    static QString outputExtension(const QString &fileFormat, bool outputMp4);
    // H.265 is not written into WMV, FLV or AVI containers: those outputs fall back to H.264.
    static int outputVideoType(const QString &extension, int videotype);
    // The output folder of each file, in list order: beside each source, or outDir; an empty outDir
    // means the folder of the first file, for every file of the start.
    static QStringList outputDirs(const QList<MzVideoFileInfo> &files, const QString &outDir, bool outToSourceDir);
};
