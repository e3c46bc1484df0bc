#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <mutex>
#include <sys/types.h>
#include <thread>

// Counts what happens to the files of a folder tree and to the store beside it, as inotify tells
// it, and sends a signal to a process the moment a chosen count is reached: the soak's way to end
// the program between two of its own file steps rather than at a time that may fall anywhere.
class FsEventWatch
{
public:
    FsEventWatch();
    ~FsEventWatch();

    // Watches every folder under tree (and those made later) and the store's folder; false when
    // inotify cannot be had.
    bool start(const QString &tree, const QString &storeDir);
    void stop();

    // From now on (or from the first file step whose description holds after, itself the first step
    // counted), the step-th file step (or store commit, when commits) kills pid with sig, or only
    // marks it reached when not signal; 0 disarms.
    void arm(pid_t pid, int sig, int step, bool commits, const QString &after = QString(), bool signal = true);
    // Called on the watch's thread right after the signal; set before arm.
    void setOnFire(std::function<void()> onFire) { m_onFire = std::move(onFire); }
    bool fired() const { return m_fired; }
    bool reached() const { return m_reached; }
    // While held, the watch sends no signal: what the caller writes is either before the end or not
    // at all.
    std::unique_lock<std::mutex> holdFire() { return std::unique_lock<std::mutex>(m_fireMutex); }
    // Steps and commits counted since the last arm (or start).
    int steps() const { return m_steps; }
    int commits() const { return m_commits; }
    // The last few steps seen, newest last, for the report of a kill.
    QStringList recent() const;

private:
    void loop();
    void addTree(const QString &dir);
    void count(bool commit, const QString &what);

    int m_fd = -1;
    int m_wake[2] = {-1, -1};
    std::thread m_thread;
    QHash<int, QString> m_dirs; // watch descriptor to folder, on the loop's thread after start
    int m_storeWatch = -1;
    std::atomic<int> m_steps{0};
    std::atomic<int> m_commits{0};
    std::atomic<bool> m_fired{false};
    std::atomic<bool> m_reached{false};
    std::atomic<bool> m_signalOnReach{true};
    std::function<void()> m_onFire;
    std::mutex m_fireMutex;
    std::atomic<pid_t> m_pid{0};
    std::atomic<int> m_signal{0};
    std::atomic<int> m_target{0};
    std::atomic<bool> m_onCommits{false};
    std::atomic<bool> m_counting{true};
    mutable std::mutex m_recentMutex;
    QStringList m_recent; // under m_recentMutex
    QString m_after;      // under m_recentMutex
};
