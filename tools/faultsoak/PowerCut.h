#pragma once

#include <QList>
#include <QString>

#include <atomic>
#include <sys/types.h>

// Disks that lose power: image files of a real file system on loop devices, each mounted on a
// folder. A cut shuts every one of them down at once without flushing its log (the shutdown ioctl),
// so that only what had reached the image is left, as after a power cut; mounting them again then
// replays their journals as the next boot would.
class PowerCut
{
public:
    enum Kind
    {
        Ext4,         // ext4 as mkfs and mount make it
        Ext4NoAutoDa, // ext4 mounted with noauto_da_alloc: no flush of a file renamed over another
        Xfs,
    };

    explicit PowerCut(Kind kind);
    ~PowerCut(); // unmounts every disk

    static bool parseKind(const QString &name, Kind &kind);
    static QString kindName(Kind kind);
    // Empty when this machine can cut disks of kind (root, loop devices, the file system and its mkfs).
    static QString missing(Kind kind);

    // Makes an image of bytes (sparse) and mounts it on dir.
    bool add(const QString &image, const QString &dir, qint64 bytes, QString &error);
    // Opens every disk for the cut; until the cut or remount they cannot be unmounted.
    bool arm(QString &error);
    // Shuts every armed disk down at once; from any thread, async-signal-safe.
    void cut();
    // How many disks the last cut shut down.
    int lastCut() const { return m_lastCut; }
    // Unmounts every disk (after a cut or not) and mounts it again.
    bool remount(QString &error);
    // Every disk's data and names on the disk (syncfs), as long before a cut.
    void syncAll();
    QStringList mountPoints() const;

private:
    struct Disk
    {
        QString image;
        QString dir;
    };
    bool mount(const Disk &disk, QString &error);
    bool unmount(const Disk &disk, QString &error);
    void disarm();

    Kind m_kind;
    QList<Disk> m_disks;
    QList<Disk> m_mounted;
    static constexpr int kMaxDisks = 4;
    std::atomic<int> m_fds[kMaxDisks];
    std::atomic<int> m_lastCut{0};
};

// Every process below pid (its children, theirs, …), read from /proc.
QList<pid_t> descendantsOf(pid_t pid);
