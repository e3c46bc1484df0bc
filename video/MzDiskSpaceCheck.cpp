/*
 * Decides whether the volumes a job touches have enough free space. The program's volume is tested
 * first against the largest file, then the file sizes are summed per output volume and each sum is
 * tested. The two tests are separate: their needs aren't added up when both fall on one volume.
 */
#include "MzDiskSpaceCheck.h"

#include <QDir>
#include <QFileInfo>
#include <QMap>
#include <QStorageInfo>
#include <QStringList>

#include <algorithm>

#include "MzVideoStartRules.h"

namespace {

QString shortMessage(const QStringList &roots)
{
    return QStringLiteral("%1盘存储空间不足").arg(roots.join(QLatin1Char(',')));
}

} // namespace

MzStorageVolume MzDiskSpaceCheck::systemVolume(const QString &path)
{
    QString existing = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    // Climbs one folder at a time until something exists; the root is its own parent, which ends
    // the loop.
    while (!QFileInfo::exists(existing)) {
        const QString parent = QFileInfo(existing).path();
        if (parent == existing)
            break;
        existing = parent;
    }
    const QStorageInfo storage(existing);
    MzStorageVolume volume;
    volume.valid = storage.isValid();
    volume.ready = storage.isReady();
    volume.rootPath = storage.rootPath();
    volume.freeMB = storage.bytesAvailable() / 1024.0 / 1024.0;
    return volume;
}

bool MzDiskSpaceCheck::check(const QList<MzVideoFileInfo> &files, const QString &outDir, bool outToSourceDir,
                             const QString &programDir, const VolumeProvider &volumes, QString &message)
{
    float largest = 0;
    for (const MzVideoFileInfo &file : files)
        largest = std::max(largest, file.fileSize);

    const MzStorageVolume programVolume = volumes(programDir);
    // File sizes must be in MB like freeMB: a largest file of 1000 needs 1500, and exactly 1500
    // passes.
    if (programVolume.valid && programVolume.ready && 1.5 * largest > programVolume.freeMB) {
        message = shortMessage({programVolume.rootPath});
        return false;
    }

    QMap<QString, float> sums;
    QMap<QString, MzStorageVolume> byRoot;
    const QStringList dirs = MzVideoStartRules::outputDirs(files, outDir, outToSourceDir);
    for (int i = 0; i < files.size(); ++i) {
        // Needs one folder per file, in the order of files.
        const MzStorageVolume volume = volumes(dirs.at(i));
        if (!volume.valid || !volume.ready)
            continue;
        sums[volume.rootPath] += files.at(i).fileSize;
        byRoot.insert(volume.rootPath, volume);
    }
    QStringList shortRoots;
    for (auto it = sums.cbegin(); it != sums.cend(); ++it) {
        // Files of 600 and 400 MB on one volume need 500 MB free there.
        if (0.5 * it.value() > byRoot.value(it.key()).freeMB)
            shortRoots << it.key();
    }
    if (!shortRoots.isEmpty()) {
        message = shortMessage(shortRoots);
        return false;
    }
    return true;
}
