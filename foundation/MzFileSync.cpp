/*
 * Forces files and folder entries to the disk with fsync, and keeps notes that list files while
 * changes to them are under way. append puts a note on the disk before what it names appears, and
 * forgetNote drops it after those folders are synced. The observer is the one shared state, and it
 * hears of a sync whether or not it succeeded.
 */
#include "MzFileSync.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>

namespace {

std::mutex observerMutex;
std::function<void(const QString &, bool)> syncObserver; // under observerMutex

void observe(const QString &path, bool isFolder)
{
    // Copied under the lock and called outside it, so an observer that calls setObserver does not
    // deadlock on the mutex.
    std::function<void(const QString &, bool)> observer;
    {
        std::lock_guard<std::mutex> lock(observerMutex);
        observer = syncObserver;
    }
    if (observer)
        observer(path, isFolder);
}

bool syncPath(const QString &path, int flags)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | flags);
    if (fd < 0)
        return false;
    // A file system that cannot sync a folder (EINVAL) has nothing more to offer.
    const bool synced = ::fsync(fd) == 0 || ((flags & O_DIRECTORY) && errno == EINVAL);
    ::close(fd);
    return synced;
}

} // namespace

namespace MzFileSync {

bool file(const QString &path)
{
    const bool synced = syncPath(path, O_NOFOLLOW);
    observe(path, false);
    return synced;
}

bool folder(const QString &dir)
{
    const bool synced = syncPath(dir, O_DIRECTORY);
    observe(dir, true);
    return synced;
}

bool folderOf(const QString &path)
{
    return folder(QFileInfo(path).absolutePath());
}

bool append(const QString &path, const QByteArray &bytes)
{
    // Tried without O_CREAT first: a failure marks the note as new, and a new note needs its
    // folder synced too.
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_APPEND | O_CLOEXEC);
    const bool isNew = fd < 0;
    const int out =
        isNew ? ::open(QFile::encodeName(path).constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644) : fd;
    if (out < 0)
        return false;
    qint64 written = 0;
    // write may take fewer bytes than asked, so the loop resumes at written; an error other than
    // EINTR leaves the total short and gives false.
    while (written < bytes.size()) {
        const ssize_t n = ::write(out, bytes.constData() + written, static_cast<size_t>(bytes.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        written += n;
    }
    const bool synced = written == bytes.size() && ::fsync(out) == 0;
    ::close(out);
    observe(path, false);
    return synced && (!isNew || folderOf(path));
}

bool forgetNote(const QString &notePath)
{
    QFile note(notePath);
    // A note that does not exist counts as forgotten; one that exists but cannot be opened gives
    // false.
    if (!note.open(QIODevice::ReadOnly))
        return !note.exists();
    const QStringList lines = QString::fromUtf8(note.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    note.close();
    QStringList folders;
    for (const QString &line : lines) {
        // The line "/v/a.mp4", a tab and "x" gives the folder "/v", which is listed once however
        // many lines name it.
        const QString folder = QFileInfo(line.section(QLatin1Char('\t'), 0, 0)).absolutePath();
        if (!folders.contains(folder))
            folders << folder;
    }
    for (const QString &dir : qAsConst(folders)) {
        // A folder that is gone holds nothing that could come back.
        if (QFileInfo(dir).isDir() && !folder(dir))
            return false;
    }
    return note.remove();
}

void setObserver(std::function<void(const QString &, bool)> observer)
{
    std::lock_guard<std::mutex> lock(observerMutex);
    syncObserver = std::move(observer);
}

} // namespace MzFileSync
