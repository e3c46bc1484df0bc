#pragma once

#include <QList>
#include <QRandomGenerator>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

#include "PowerCut.h"
#include "SoakSource.h"

class DeviceSim;
class QFile;
class FsEventWatch;
class ProgramCopy;
class QProcess;
class SoakChecker;

// Runs the real program on a replacing watched folder against emulated devices and ends it again
// and again at chosen or drawn steps of its work, with the store, the sources and the devices
// failing under it; after every end and every start it judges the originals, the records and the
// folder, and at the end it lets a clean run finish everything and judges once more.
class FaultSoak
{
public:
    // How one run of the program ends.
    struct Kill
    {
        enum Kind
        {
            Step,   // at the n-th file step in the watched folder after the first hand-over (delayMs later)
            Commit, // at the n-th store commit after the first hand-over
            Log,    // when a log line holds `pattern`, delayMs later
            Time,   // delayMs after the first hand-over
        };
        Kind kind = Time;
        int n = 1;
        QString pattern;
        int delayMs = 0;
        QString after;    // Step and Commit: counted from the first file step that holds this
        int signal = 9;   // SIGKILL; 15 for SIGTERM
        bool cut = false; // a power cut of the disks, then SIGKILL (with powerCut)
        QString describe() const;
    };
    // What may go wrong during a run besides its end.
    enum Fault
    {
        Rewrite,   // a video source rewritten in place with other content while its task runs
        Append,    // a stream source grown by another clip while its task runs
        SlowCopy,  // a source still being copied in, paused longer than the settle time
        ReadOnly,  // the store made unwritable for a while
        Locked,    // another program holding the store locked for a while
        Device,    // one of the emulated devices misbehaving (wrong results, failed or stalled replies)
        Liars,     // sources whose content is not what their names say
        Collision, // a video whose replacement name is another original's
        Segments,  // a clip long enough to be cut into segments that two devices compress
        StoreFull, // the store's file system full for a while (with ownFileSystems)
        DiskFull,  // the watched folder's file system full for a while (with ownFileSystems)
        FaultCount
    };
    // Which folders lie on the disks that a power cut drops.
    enum Disks
    {
        Apart,   // the watched folder on a disk of its own, the store on another; the program's folder uncut
        Program, // the watched folder on a disk of its own; the store and the program's folder (its notes) on one
        OneDisk, // the watched folder, the store and the program's folder on one disk
    };
    struct Options
    {
        QString program; // the built korvane
        QString root;    // empty: a temporary folder, removed unless keep
        bool keep = false;
        int runs = 2; // runs ended by a kill, each with a new batch of sources
        quint32 seed = 1;
        QList<Kill> kills;          // the kill of each run, in order; runs beyond the list draw theirs
        QList<QList<Fault>> faults; // the faults of each run, in order; beyond the list drawn from allowed
        QList<Fault> allowed;       // the faults a drawn run may get; empty: all
        bool drawFaults = true;     // false: runs beyond the faults list get none
        bool finish = true;         // after the last kill: a clean run that finishes everything
        // The store and the watched folder each on a small file system of their own (tmpfs), which
        // the full faults fill; needs enterPrivateMounts first.
        bool ownFileSystems = false;
        // The store, the watched folder and (as disks says) the program's folder on image files of
        // cutKind, which cut kills drop as a power cut does; needs enterPrivateMounts first.
        bool powerCut = false;
        PowerCut::Kind cutKind = PowerCut::Ext4;
        Disks disks = Program;
        int handOverTimeoutMs = 150000;
        int killTimeoutMs = 90000;
        int finishTimeoutMs = 420000;
        std::function<void(const QString &)> say; // progress lines; null: none
    };
    struct Report
    {
        int runs = 0;
        int kills = 0;
        int terms = 0;
        int cuts = 0;
        int sources = 0;
        int unchanged = 0;
        int replaced = 0;
        int keptAside = 0;
        int failed = 0;
        QStringList broken; // every broken invariant, with the run it was found after
        QStringList notes;
        QString root;
    };

    explicit FaultSoak(const Options &options);
    ~FaultSoak();

    // False when the soak itself could not be set up; the invariants are in the report.
    bool run(Report &report);

    // Gives this process (and what it starts) mounts of its own, so that the file systems it mounts
    // go with it; to be called before any thread starts. False when the system refuses.
    static bool enterPrivateMounts();
    // Async-signal-safe: the soak ends its run at once (killing the program) and returns.
    static void requestStop();
    static QString faultName(Fault fault);
    static bool parseFault(const QString &name, Fault &fault);
    static bool parseKill(const QString &text, Kill &kill);
    static bool parseDisks(const QString &name, Disks &disks);

private:
    bool setUp();
    void addBatch(int run, const QList<Fault> &faults);
    bool addSource(const QString &relative, bool picture, const QString &pattern, double seconds, bool genuine = true);
    // The source's content now (or, with from, what it was meant to become) as its newest version.
    void addVersion(SoakSource &source, const QString &from = QString());
    void finishSlowCopies();
    bool startProgram();
    bool waitForStartUp();
    // Ends the program as kill says; false when it ended by itself first.
    bool endRun(const Kill &kill, const QList<Fault> &faults, int run);
    void stopProgram(int signal);
    void judge(SoakChecker &checker, int stage, const QString &when, Report &report);
    QString newLog();
    Kill drawKill(int run, const QList<Fault> &faults);
    // Ends the program as a power cut does: its disks shut down, it and what it started killed.
    void cutProgram(pid_t pid);
    // After a cut: the disks mounted again, as the next boot finds them.
    bool powerUp();
    // A file the soak wrote in the watched folder on the disk, as a user's file saved long before.
    void durable(const QString &path);
    QList<Fault> drawFaults();
    void say(const QString &text) const;

    Options m_options;
    QString m_root;
    QString m_watched;
    QString m_work;
    QString m_originals;
    QString m_programDir;
    std::unique_ptr<PowerCut> m_cut;
    QString m_fatal; // what stopped the soak itself
    std::unique_ptr<QProcess> m_process;
    std::unique_ptr<ProgramCopy> m_copy;
    std::unique_ptr<DeviceSim> m_sim;
    std::unique_ptr<FsEventWatch> m_watch;
    QList<SoakSource> m_sources;
    QSet<QString> m_reported;
    // A source whose second half is still to come, and the file the copy holds open (or closed).
    struct PendingCopy
    {
        int source;
        QByteArray rest;
        std::shared_ptr<QFile> file;
    };
    QList<PendingCopy> m_slowCopies;
    qint64 m_logOffset = 0;
    QString m_logCarry;
    QRandomGenerator m_random;
    int m_maxSteps = 40;
    int m_maxCommits = 30;
    int m_versionCounter = 0;
};
