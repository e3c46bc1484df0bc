#include "MzFileFingerprint.h"

#include <QFile>
#include <QStringList>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <iterator>
#include <mutex>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace {

constexpr qint64 kNsPerSecond = 1000000000;

qint64 nanoseconds(const timespec &time)
{
    return static_cast<qint64>(time.tv_sec) * kNsPerSecond + time.tv_nsec;
}

// File systems that another machine or a user-space server writes to: a lease on them is granted
// as long as no writer of this machine holds the file, whoever writes it elsewhere.
bool leasesSeeEveryWriter(int fd)
{
    static const quint32 remote[] = {
        0x6969,     // NFS
        0xFF534D42, // CIFS
        0xFE534D42, // SMB2
        0x517B,     // SMB
        0x65735546, // FUSE (sshfs, virtiofs and other user-space servers)
        0x01021997, // 9P (shared folders of virtual machines)
        0x00C36400, // Ceph
    };
    struct statfs info = {};
    if (::fstatfs(fd, &info) != 0)
        return false;
    const quint32 type = static_cast<quint32>(info.f_type);
    return std::find(std::begin(remote), std::end(remote), type) == std::end(remote);
}

timespec timeOf(qint64 ns)
{
    timespec time{};
    time.tv_sec = static_cast<time_t>(ns / kNsPerSecond);
    time.tv_nsec = static_cast<long>(ns % kNsPerSecond);
    return time;
}

} // namespace

MzFileFingerprint MzFileFingerprint::of(const QString &path)
{
    MzFileFingerprint print;
    struct stat info = {};
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &info) != 0 || !S_ISREG(info.st_mode))
        return print;
    print.size = static_cast<qint64>(info.st_size);
    print.mtimeNs = nanoseconds(info.st_mtim);
    print.ctimeNs = nanoseconds(info.st_ctim);
    print.device = static_cast<quint64>(info.st_dev);
    print.inode = static_cast<quint64>(info.st_ino);
    return print;
}

bool MzFileFingerprint::sameIdentity(const MzFileFingerprint &other) const
{
    return isValid() && other.isValid() && device == other.device && inode == other.inode;
}

bool MzFileFingerprint::sameFile(const MzFileFingerprint &other) const
{
    return sameIdentity(other) && size == other.size && mtimeNs == other.mtimeNs;
}

bool MzFileFingerprint::operator==(const MzFileFingerprint &other) const
{
    return size == other.size && mtimeNs == other.mtimeNs && ctimeNs == other.ctimeNs && device == other.device &&
           inode == other.inode;
}

bool MzFileFingerprint::matches(const QString &path) const
{
    return isValid() && of(path) == *this && isQuiet(path);
}

bool MzFileFingerprint::sameFileAcrossRestart(const MzFileFingerprint &other) const
{
    return isValid() && other.isValid() && inode == other.inode && size == other.size && mtimeNs == other.mtimeNs;
}

bool MzFileFingerprint::matchesAcrossRestart(const QString &path) const
{
    const MzFileFingerprint now = of(path);
    return now.sameFileAcrossRestart(*this) && now.ctimeNs == ctimeNs && isQuiet(path);
}

QString MzFileFingerprint::toText() const
{
    return QStringLiteral("%1:%2:%3:%4:%5").arg(size).arg(mtimeNs).arg(ctimeNs).arg(device).arg(inode);
}

MzFileFingerprint MzFileFingerprint::fromText(const QString &text)
{
    const QStringList parts = text.split(QLatin1Char(':'));
    MzFileFingerprint print;
    if (parts.size() != 5)
        return print;
    bool ok[5] = {};
    print.size = parts.at(0).toLongLong(&ok[0]);
    print.mtimeNs = parts.at(1).toLongLong(&ok[1]);
    print.ctimeNs = parts.at(2).toLongLong(&ok[2]);
    print.device = parts.at(3).toULongLong(&ok[3]);
    print.inode = parts.at(4).toULongLong(&ok[4]);
    for (bool good : ok) {
        if (!good)
            return MzFileFingerprint();
    }
    return print;
}

MzFileFingerprint::Writer MzFileFingerprint::writerState(const QString &path)
{
    // A read lease is refused (EAGAIN) while any process has the file open for writing. Taking one
    // makes the kernel signal a conflicting open with SIGIO, whose default would end the program:
    // nothing here uses SIGIO, so it is ignored before the first lease.
    static std::once_flag ignoreSigio;
    std::call_once(ignoreSigio, []() {
        struct sigaction current = {};
        if (::sigaction(SIGIO, nullptr, &current) == 0 && current.sa_handler == SIG_DFL)
            ::signal(SIGIO, SIG_IGN);
    });
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return Writer::Unknown;
    // Other refusals (a file of another account without CAP_LEASE, a file system without leases)
    // tell nothing.
    Writer state = Writer::Unknown;
    if (::fcntl(fd, F_SETLEASE, F_RDLCK) == 0) {
        ::fcntl(fd, F_SETLEASE, F_UNLCK);
        state = leasesSeeEveryWriter(fd) ? Writer::None : Writer::Unknown;
    } else if (errno == EAGAIN) {
        state = Writer::Writing;
    }
    ::close(fd);
    return state;
}

bool MzFileFingerprint::isQuiet(const QString &path, qint64 spanMs)
{
    const Writer writer = writerState(path);
    if (writer != Writer::Unknown)
        return writer == Writer::None;
    const MzFileFingerprint now = of(path);
    timespec clock = {};
    ::clock_gettime(CLOCK_REALTIME, &clock);
    const qint64 before = nanoseconds(clock) - spanMs * 1000000;
    return now.isValid() && now.mtimeNs <= before && now.ctimeNs <= before;
}

bool MzFileFingerprint::applyModificationTime(const QString &path) const
{
    if (!isValid())
        return false;
    timespec times[2] = {timeOf(0), timeOf(mtimeNs)};
    times[0].tv_nsec = UTIME_OMIT;
    return ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0) == 0;
}
