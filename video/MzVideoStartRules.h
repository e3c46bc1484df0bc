#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

#include "MzVideoFileInfo.h"

// The output rules of a manual video start: extension, codec, folder and file name of each result.
// Suffixes compare case-insensitively ("CLIP.MPG" is an MPEG source like "clip.mpg").
class MzVideoStartRules
{
public:
    using NameTaken = std::function<bool(const QString &path)>;
    using Draw = std::function<int()>;

    // "mp4" when MP4 output is asked or the source is MPEG; otherwise the source's suffix as written.
    static QString outputExtension(const QString &fileFormat, bool outputMp4);
    // H.265 is not written into WMV, FLV or AVI containers: those outputs fall back to H.264.
    static int outputVideoType(const QString &extension, int videotype);
    // The output folder of each file, in list order: beside each source, or outDir; an empty outDir
    // means the folder of the first file, for every file of the start.
    static QStringList outputDirs(const QList<MzVideoFileInfo> &files, const QString &outDir, bool outToSourceDir);

    // <dir>/<source base name>_DQ<number>_Tovra.<extension>
    static QString outputFileName(const QString &dir, const QString &sourcePath, const QString &extension, int number);
    // The output name with a six-digit number drawn again while the name is taken; empty only when
    // every number is taken.
    static QString freeOutputFileName(const QString &dir, const QString &sourcePath, const QString &extension,
                                      const NameTaken &taken, const Draw &draw = drawNumber);
    // 100000 to 999999.
    static int drawNumber();

    static constexpr int kFirstNumber = 100000;
    static constexpr int kNumberCount = 900000;
};
