#pragma once

#include <QString>
#include <QtGlobal>

// What tells a file's content apart without reading it: its size, its modification and change
// times and its identity on the file system. A file rewritten, appended to, replaced by another
// under its name or touched since shows another fingerprint.
struct MzFileFingerprint
{
    qint64 size = -1; // -1: no regular file
    qint64 mtimeNs = 0;
    qint64 ctimeNs = 0;
    quint64 device = 0;
    quint64 inode = 0;

    // The regular file at path (a link is followed); invalid when there is none.
    static MzFileFingerprint of(const QString &path);
    bool isValid() const { return size >= 0; }
    // The same file on the file system: a rename keeps it, a copy or a new file of that name does not.
    bool sameIdentity(const MzFileFingerprint &other) const;
    // The same file with the same size and modification time.
    bool sameFile(const MzFileFingerprint &other) const;
    bool operator==(const MzFileFingerprint &other) const;
    bool operator!=(const MzFileFingerprint &other) const { return !(*this == other); }
    // The file at path is still this one, unchanged, and no process can be writing it (isQuiet).
    bool matches(const QString &path) const;

    // The same, as far as a restart can tell: the device number of some file systems (btrfs
    // subvolumes, NFS, CIFS, FUSE, some USB disks) changes across a reboot, the inode, size and
    // times do not. Only for a file at the path, or in the folder, it was taken of.
    bool sameFileAcrossRestart(const MzFileFingerprint &other) const;
    bool matchesAcrossRestart(const QString &path) const;

    QString toText() const;
    static MzFileFingerprint fromText(const QString &text);

    // Whether some process holds the file open for writing: a copy that is still running, or
    // paused, leaves the size and times as they were while more is to come. Unknown where the file
    // system cannot tell: a lease refused for another reason (a file of another account, NFS), or a
    // network or user-space file system whose leases see this machine's writers only.
    enum class Writer
    {
        None,
        Writing,
        Unknown
    };
    static Writer writerState(const QString &path);
    static bool isOpenForWriting(const QString &path) { return writerState(path) == Writer::Writing; }
    // How long a file whose writers cannot be told must have been neither modified nor changed
    // before it counts as written to its end: much longer than a copy's usual pauses.
    static constexpr qint64 kUnseenWriterSpanMs = 5 * 60 * 1000;
    // No process writes the file: none holds it open for writing, or, where that cannot be told,
    // its modification and change times lie at least spanMs in the past.
    static bool isQuiet(const QString &path, qint64 spanMs = kUnseenWriterSpanMs);
    // Gives the file at path the modification time of the fingerprint.
    bool applyModificationTime(const QString &path) const;
};
