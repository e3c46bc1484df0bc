#pragma once

#include <QList>
#include <QString>

#include <functional>

#include "MzVideoFileInfo.h"

// One storage volume as the free-space rule sees it.
struct MzStorageVolume
{
    QString rootPath; // mount point
    bool valid = false;
    bool ready = false;
    double freeMB = 0; // bytes available to the user / 1024 / 1024
};

// The free-space rule of a start: the program's volume needs 1.5 times the largest source free,
// every output volume half the sum of the sources written to it. Volumes are keyed by their mount
// point, so that sources on one volume add up whatever folder they sit in.
class MzDiskSpaceCheck
{
public:
    // The volume holding a path; tests give their own.
    using VolumeProvider = std::function<MzStorageVolume(const QString &path)>;

    // The volume of the path or, for a path not yet made, of its nearest existing folder.
    static MzStorageVolume systemVolume(const QString &path);

    // True when there is room; otherwise false with message "%1盘存储空间不足" naming the short
    // volumes by mount point. Invalid or unready volumes are skipped.
    static bool check(const QList<MzVideoFileInfo> &files, const QString &outDir, bool outToSourceDir,
                      const QString &programDir, const VolumeProvider &volumes, QString &message);
};
