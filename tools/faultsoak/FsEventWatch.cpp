/*
 * Turns inotify events into two running counts, file steps in a folder tree and commits of the
 * store, and signals a process when the armed one reaches its target. start() sets the watches and
 * then launches a thread in loop(), which puts an event into words and passes it to count();
 * count() advances the counter, compares it with what arm() set, and fires. arm() and the getters
 * run on the caller's thread, so the counters are atomics and the shared texts lie under
 * m_recentMutex. The signal goes out under a mutex of its own, which lets a caller hold it back
 * while it writes.
 */
#include "FsEventWatch.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <csignal>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include "SoakChecker.h"

namespace {

// A file written in many pieces counts as one step, since the closing is watched and not the
// single writes. IN_ONLYDIR makes the call fail when the path is no longer a folder.
constexpr uint32_t kTreeMask =
    IN_CREATE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE | IN_CLOSE_WRITE | IN_ATTRIB | IN_ONLYDIR;
constexpr uint32_t kStoreMask = IN_DELETE | IN_CLOSE_WRITE;

// Tests bits instead of comparing the mask, which may carry IN_ISDIR as well. These words begin
// the description that the `after` text of arm() is searched in, so changing one changes what
// callers can match.
QString eventName(uint32_t mask)
{
    if (mask & IN_CREATE)
        return QStringLiteral("create");
    if (mask & IN_MOVED_TO)
        return QStringLiteral("moved-to");
    if (mask & IN_MOVED_FROM)
        return QStringLiteral("moved-from");
    if (mask & IN_DELETE)
        return QStringLiteral("delete");
    if (mask & IN_CLOSE_WRITE)
        return QStringLiteral("written");
    if (mask & IN_ATTRIB)
        return QStringLiteral("attributes");
    return QStringLiteral("other");
}

} // namespace

FsEventWatch::FsEventWatch() = default;

FsEventWatch::~FsEventWatch()
{
    stop();
}

bool FsEventWatch::start(const QString &tree, const QString &storeDir)
{
    stop();
    m_fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_fd < 0 || pipe(m_wake) != 0)
        return false;
    // Filled before the thread exists; from then on the loop alone uses m_dirs until stop() has
    // joined it, so the map needs no lock.
    addTree(tree);
    m_storeWatch = inotify_add_watch(m_fd, QFile::encodeName(storeDir).constData(), kStoreMask);
    m_thread = std::thread([this]() { loop(); });
    return true;
}

void FsEventWatch::stop()
{
    if (m_thread.joinable()) {
        // The loop waits in poll without a time limit, and this byte is what wakes it. The join
        // must come before the descriptors are closed, because the loop still reads from them.
        const char byte = 0;
        [[maybe_unused]] const ssize_t woken = write(m_wake[1], &byte, 1);
        m_thread.join();
    }
    for (int *fd : {&m_fd, &m_wake[0], &m_wake[1]}) {
        if (*fd >= 0)
            close(*fd);
        *fd = -1;
    }
    m_dirs.clear();
}

void FsEventWatch::arm(pid_t pid, int sig, int step, bool commits, const QString &after, bool signal)
{
    // Zero disarms count() while the other fields change; the real target is stored last, once
    // everything it is compared with is in place.
    m_target = 0;
    {
        std::lock_guard<std::mutex> lock(m_recentMutex);
        m_after = after;
    }
    m_counting = after.isEmpty();
    m_steps = 0;
    m_commits = 0;
    m_fired = false;
    m_reached = false;
    m_signalOnReach = signal;
    m_pid = pid;
    m_signal = sig;
    m_onCommits = commits;
    m_target = step;
}

QStringList FsEventWatch::recent() const
{
    std::lock_guard<std::mutex> lock(m_recentMutex);
    return m_recent;
}

void FsEventWatch::addTree(const QString &dir)
{
    const int wd = inotify_add_watch(m_fd, QFile::encodeName(dir).constData(), kTreeMask);
    if (wd >= 0)
        m_dirs.insert(wd, dir);
    // Listed after the watch is set: a folder made in between is either in this list or reported
    // as an event. If both happen, inotify returns the same descriptor and the entry is just
    // written again.
    for (const QFileInfo &sub : QDir(dir).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks))
        addTree(sub.absoluteFilePath());
}

void FsEventWatch::count(bool commit, const QString &what)
{
    if (!m_counting) {
        std::lock_guard<std::mutex> lock(m_recentMutex);
        if (commit || !what.contains(m_after))
            return;
        // The step that starts the count is the first step counted.
        m_counting = true;
    }
    const int n = commit ? ++m_commits : ++m_steps;
    // Equality and the exchange let an armed target fire once. With target 3 on file steps, the
    // third step fires however many commits came between; without m_signalOnReach it is merely
    // marked reached.
    const int target = m_target;
    // Sent from here, at once: the program is between the step just seen and its next one.
    if (target > 0 && commit == m_onCommits.load() && n == target && !m_reached.exchange(true) && m_signalOnReach) {
        std::lock_guard<std::mutex> hold(m_fireMutex);
        // Set before the signal, so that whoever sees the process end already finds fired() true.
        m_fired = true;
        ::kill(m_pid, m_signal);
        if (m_onFire)
            m_onFire();
    }
    std::lock_guard<std::mutex> lock(m_recentMutex);
    m_recent.append(QStringLiteral("%1 %2").arg(commit ? QStringLiteral("commit") : QStringLiteral("step")).arg(n) +
                    QLatin1Char(' ') + what);
    while (m_recent.size() > 8)
        m_recent.removeFirst();
}

void FsEventWatch::loop()
{
    alignas(inotify_event) char buffer[16384];
    pollfd fds[2] = {{m_fd, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
    QHash<uint32_t, QString> movedFrom; // cookie to the name a rename took the file from
    for (;;) {
        if (poll(fds, 2, -1) < 0)
            continue;
        if (fds[1].revents)
            return;
        const ssize_t length = read(m_fd, buffer, sizeof buffer);
        if (length <= 0)
            continue;
        // One read may bring several events packed together, each a header and `len` bytes of
        // name. The position moves on before any `continue`, or a skipped event would be read
        // forever.
        for (ssize_t at = 0; at < length;) {
            const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            const QString name = event->len ? QFile::decodeName(event->name) : QString();
            if (event->wd == m_storeWatch) {
                // A rollback journal goes when its transaction has committed.
                if ((event->mask & IN_DELETE) && name == QLatin1String("mydatabase.db-journal"))
                    count(true, name);
                continue;
            }
            const QString dir = m_dirs.value(event->wd);
            // An event without a known folder, such as inotify's queue overflow with descriptor
            // -1, is no step.
            if (dir.isEmpty())
                continue;
            if ((event->mask & IN_ISDIR) && (event->mask & (IN_CREATE | IN_MOVED_TO)))
                addTree(dir + QLatin1Char('/') + name);
            QString what = eventName(event->mask) + QLatin1Char(' ') + dir + QLatin1Char('/') + name;
            if (event->mask & IN_MOVED_FROM) {
                // A file moved out of the tree never gets its moved-to half, so its cookie would
                // stay; clearing keeps the map small.
                if (movedFrom.size() > 64)
                    movedFrom.clear();
                movedFrom.insert(event->cookie, name);
            } else if (event->mask & IN_MOVED_TO) {
                // A result of the program's that takes a user's name.
                const QString from = movedFrom.take(event->cookie);
                if (!from.isEmpty() && SoakChecker::isOutputOrTemporary(from) &&
                    !SoakChecker::isOutputOrTemporary(name))
                    what += QStringLiteral(", placed from ") + from;
            }
            count(false, what);
        }
    }
}
