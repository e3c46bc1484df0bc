/*
 * Keeps file systems in image files, mounted through loop devices, and can shut them down
 * abruptly. The order is add() for each disk, arm() to open its folder, cut() to shut down what is
 * armed, and remount() to bring the disks back through a fresh mount. An open descriptor keeps a
 * disk busy, so whatever unmounts them all disarms first. m_disks lists the disks that remount()
 * must restore, while m_mounted follows what is mounted at the moment and tells the destructor
 * what to undo. descendantsOf() stands apart and finds the processes below a given one.
 */
#include "PowerCut.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/types.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <unistd.h>

#ifndef FS_IOC_SHUTDOWN
#define FS_IOC_SHUTDOWN _IOR('X', 125, __u32)
#endif

namespace {

// Down at once, without writing the log out: what was not on the disk is gone.
constexpr __u32 kShutdownNoLogFlush = 2;

// Indexed by Kind, so the order must follow the enum. parseKind() runs up to Xfs as the last kind;
// a kind added after it needs a name here and a new bound there.
const char *const kKindNames[] = {"ext4", "ext4-noauto", "xfs"};

// Looks in these folders and not in PATH, which may lack the sbin ones. The result is empty when
// the tool is in none of them.
QString mkfsOf(PowerCut::Kind kind)
{
    return QStandardPaths::findExecutable(
        kind == PowerCut::Xfs ? QStringLiteral("mkfs.xfs") : QStringLiteral("mkfs.ext4"),
        {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin"), QStringLiteral("/usr/bin"), QStringLiteral("/bin")});
}

QString typeOf(PowerCut::Kind kind)
{
    return kind == PowerCut::Xfs ? QStringLiteral("xfs") : QStringLiteral("ext4");
}

// Waits up to two minutes. On failure `error` holds the command line and, with the channels
// merged, also what the tool wrote to its error output.
bool runTool(const QString &program, const QStringList &arguments, QString &error)
{
    QProcess tool;
    tool.setProcessChannelMode(QProcess::MergedChannels);
    tool.start(program, arguments);
    if (tool.waitForFinished(120000) && tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0)
        return true;
    error = QStringLiteral("%1 %2: %3")
                .arg(program, arguments.join(QLatin1Char(' ')), QString::fromLocal8Bit(tool.readAll()).trimmed());
    return false;
}

} // namespace

PowerCut::PowerCut(Kind kind) : m_kind(kind)
{
    // 0 is a valid descriptor, so -1 has to mark the empty places before cut() or disarm() looks
    // at them.
    for (std::atomic<int> &fd : m_fds)
        fd = -1;
}

PowerCut::~PowerCut()
{
    disarm();
    QString error;
    // Backwards, because unmount() removes the entry from m_mounted and the lower indexes must
    // stay valid.
    for (int i = static_cast<int>(m_mounted.size()) - 1; i >= 0; --i)
        unmount(m_mounted.at(i), error);
    m_mounted.clear();
}

bool PowerCut::parseKind(const QString &name, Kind &kind)
{
    for (int i = 0; i <= Xfs; ++i) {
        if (name == QLatin1String(kKindNames[i])) {
            kind = static_cast<Kind>(i);
            return true;
        }
    }
    return false;
}

QString PowerCut::kindName(Kind kind)
{
    return QString::fromLatin1(kKindNames[kind]);
}

QString PowerCut::missing(Kind kind)
{
    if (geteuid() != 0)
        return QStringLiteral("not root");
    if (!QFile::exists(QStringLiteral("/dev/loop-control")))
        return QStringLiteral("no loop devices (/dev/loop-control)");
    QFile systems(QStringLiteral("/proc/filesystems"));
    const QString type = typeOf(kind);
    bool known = false;
    if (systems.open(QIODevice::ReadOnly)) {
        // A line is either "nodev", a tab and a name, or a tab and a name. Trimmed, the second
        // kind is the bare type, so "ext4" matches and "nodev tmpfs" could not.
        for (const QByteArray &line : systems.readAll().split('\n'))
            known = known || (line.trimmed() == QFile::encodeName(type));
    }
    if (!known)
        return QStringLiteral("the kernel has no %1").arg(type);
    if (mkfsOf(kind).isEmpty())
        return kind == Xfs ? QStringLiteral("no mkfs.xfs (apt-get install xfsprogs)")
                           : QStringLiteral("no mkfs.ext4 (apt-get install e2fsprogs)");
    return QString();
}

bool PowerCut::add(const QString &image, const QString &dir, qint64 bytes, QString &error)
{
    // m_fds has one place per disk, and arm() uses the disk's index for it.
    if (m_disks.size() >= kMaxDisks) {
        error = QStringLiteral("too many disks");
        return false;
    }
    QFile file(image);
    // Truncating drops an earlier image, and resize() then sets the length without writing data,
    // so the image takes up room only as it fills.
    if (!QDir().mkpath(QFileInfo(image).absolutePath()) || !QDir().mkpath(dir) ||
        !file.open(QIODevice::WriteOnly | QIODevice::Truncate) || !file.resize(bytes)) {
        error = QStringLiteral("cannot make %1 or %2").arg(image, dir);
        return false;
    }
    file.close();
    const QStringList quiet = m_kind == Xfs ? QStringList{QStringLiteral("-q"), QStringLiteral("-f")}
                                            : QStringList{QStringLiteral("-q"), QStringLiteral("-F")};
    if (!runTool(mkfsOf(m_kind), quiet + QStringList{image}, error))
        return false;
    const Disk disk{image, dir};
    if (!mount(disk, error))
        return false;
    // Listed only once it has been mounted, so arm() and remount() never meet a half-made disk.
    m_disks.append(disk);
    return true;
}

bool PowerCut::mount(const Disk &disk, QString &error)
{
    QString options = QStringLiteral("loop");
    if (m_kind == Ext4NoAutoDa)
        options += QStringLiteral(",noauto_da_alloc");
    if (!runTool(QStringLiteral("mount"),
                 {QStringLiteral("-t"), typeOf(m_kind), QStringLiteral("-o"), options, disk.image, disk.dir}, error))
        return false;
    m_mounted.append(disk);
    return true;
}

bool PowerCut::unmount(const Disk &disk, QString &error)
{
    // The processes that held files there may take a moment to be gone.
    for (int attempt = 0; attempt < 300; ++attempt) {
        // Flag 0 asks for a plain unmount, which fails with EBUSY while something is open there.
        // 300 attempts with 100 ms between them give about 30 seconds; any other error ends the
        // wait at once.
        if (::umount2(QFile::encodeName(disk.dir).constData(), 0) == 0) {
            for (int i = 0; i < m_mounted.size(); ++i) {
                if (m_mounted.at(i).dir == disk.dir) {
                    m_mounted.removeAt(i);
                    break;
                }
            }
            return true;
        }
        if (errno != EBUSY)
            break;
        QThread::msleep(100);
    }
    error = QStringLiteral("cannot unmount %1: %2").arg(disk.dir, QString::fromLocal8Bit(std::strerror(errno)));
    return false;
}

bool PowerCut::arm(QString &error)
{
    disarm();
    for (int i = 0; i < m_disks.size(); ++i) {
        // Opened ahead of time so that cut() has no path to convert and nothing to allocate.
        // O_CLOEXEC keeps started programs from inheriting a descriptor that would hold the disk
        // busy.
        const int fd = ::open(QFile::encodeName(m_disks.at(i).dir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) {
            error = QStringLiteral("cannot open %1").arg(m_disks.at(i).dir);
            // All or nothing: the disks opened so far are closed again.
            disarm();
            return false;
        }
        m_fds[i] = fd;
    }
    return true;
}

void PowerCut::cut()
{
    // Uses nothing but atomics and ioctl, as it may run in a signal handler. A disk whose shutdown
    // fails is not counted, so lastCut() below the number of disks tells of an incomplete cut.
    int done = 0;
    __u32 flags = kShutdownNoLogFlush;
    for (std::atomic<int> &fd : m_fds) {
        const int f = fd.load();
        if (f >= 0 && ::ioctl(f, FS_IOC_SHUTDOWN, &flags) == 0)
            ++done;
    }
    m_lastCut = done;
}

void PowerCut::disarm()
{
    for (std::atomic<int> &fd : m_fds) {
        // The exchange takes the descriptor out before it is closed, so a second disarm() finds -1
        // and closes nothing twice.
        const int f = fd.exchange(-1);
        if (f >= 0)
            ::close(f);
    }
}

bool PowerCut::remount(QString &error)
{
    disarm();
    // Goes through m_disks, since unmount() and mount() change m_mounted. All disks are down
    // before the first comes up again; an error stops the work where it is.
    for (const Disk &disk : m_disks) {
        if (!unmount(disk, error))
            return false;
    }
    for (const Disk &disk : m_disks) {
        if (!mount(disk, error))
            return false;
    }
    return true;
}

void PowerCut::syncAll()
{
    for (const Disk &disk : m_disks) {
        // syncfs needs a descriptor on the file system, and this one is independent of arm(), so
        // it works on disks that are not armed.
        const int fd = ::open(QFile::encodeName(disk.dir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd >= 0) {
            ::syncfs(fd);
            ::close(fd);
        }
    }
}

QStringList PowerCut::mountPoints() const
{
    QStringList dirs;
    for (const Disk &disk : m_disks)
        dirs << disk.dir;
    return dirs;
}

// Breadth first and without pid itself. It is a snapshot: a process started during the reading may
// be absent.
QList<pid_t> descendantsOf(pid_t pid)
{
    // Parent of every process, then the tree below pid.
    QHash<pid_t, QList<pid_t>> children;
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        const pid_t child = static_cast<pid_t>(entry.toInt(&number));
        if (!number)
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
        // The process may have ended since the folder was listed.
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        // "pid (name) state ppid …": the name may hold anything, up to its last ')'.
        const QByteArray line = stat.readAll();
        const int close = line.lastIndexOf(')');
        // For "42 (a) b) S 7 1" the last ')' is the one after b; two characters on, the fields are
        // "S", "7", "1", and field 1 is the parent, 7.
        const QList<QByteArray> fields = line.mid(close + 2).split(' ');
        if (close > 0 && fields.size() > 1)
            children[static_cast<pid_t>(fields.at(1).toInt())].append(child);
    }
    QList<pid_t> found;
    QList<pid_t> next{pid};
    while (!next.isEmpty()) {
        const pid_t p = next.takeFirst();
        for (pid_t c : children.value(p)) {
            if (!found.contains(c)) {
                found.append(c);
                next.append(c);
            }
        }
    }
    return found;
}
