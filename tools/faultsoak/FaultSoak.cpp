/*
 * Drives a copy of the program through a series of runs against emulated devices, ending each with
 * a signal or a power cut while faults hit its sources, store and devices. run() calls setUp()
 * once, then for each run adds a batch, starts the program, lets endRun() carry out the faults and
 * the kill, and has judge() check files and store. m_sources grows from run to run, and each
 * source keeps a reference copy of the contents the soak gave it, so later checks cover earlier
 * batches too. The draws share one seeded generator, so their order matters.
 */
#include "FaultSoak.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QSettings>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utime.h>

#include "DeviceSim.h"
#include "FsEventWatch.h"
#include "MzAutoOrgizationInfo.h"
#include "MzSqlOperate.h"
#include "MzUtil.h"
#include "ProgramCopy.h"
#include "SoakChecker.h"

namespace {

// Lines of the program's log that mark the steps a drawn kill may follow.
const char *const kStepLines[] = {
    "startVideoCompressWork ",
    "AddPhotos paths=",
    "downloadFile suc 1",
    "taskStatus Done",
    "ImgAsyncCompressFinishHandle cover file",
    "ImgAsyncCompressFinishHandle success",
    "ImgAsyncCompressHandle start upload",
    "mergeFile End",
    "convertFormat ",
};

// Pairs of switch and value, handed to the emulator as they stand. endRun() draws over the array's
// own size, so a new row takes part without further changes.
const char *const kDeviceFaults[][2] = {
    {"halfresult", "on"},
    {"tinyresult", "on"},
    {"silentresult", "on"},
    {"largerresult", "on"},
    {"download", "truncate"},
    {"download", "fail"},
    {"download", "errorpage"},
    {"http500", "/fileCompress/download"},
    {"http500", "8003"},
    {"hang", "/fileCompress/progress"},
    {"hang", "/TaskStatus"},
    {"picturedownload", "half"},
    {"picturedownload", "oversized"},
    {"picturedownload", "stall"},
    {"picturetiny", "on"},
    {"otherresult", "on"},
    {"pictureother", "on"},
    {"refuse", "all"},
    {"state", "4"},
    {"progress510", "on"},
    {"badjson", "/fileCompress/progress"},
    {"uploaderror", "encoder init error"},
    {"reboot", ""}, // a reboot through the control service, not a switch
};

// Polled by the loops: run() begins no further batch once it is set, and endRun() ends the program
// on its next pass.
std::atomic<bool> g_stop{false};

// The order must follow the Fault values: faultName() uses the value as an index, and parseFault()
// turns an index back into a Fault.
const char *const kFaultNames[] = {"rewrite", "append",    "slowcopy", "readonly",  "locked",  "device",
                                   "liars",   "collision", "segments", "storefull", "diskfull"};

bool setImmutable(const QString &path, bool on)
{
    // Root writes through file modes; the immutable attribute stops it as well.
    QProcess chattr;
    // False when chattr is missing, takes over ten seconds or cannot set the attribute on this
    // file system.
    chattr.start(QStringLiteral("chattr"), {on ? QStringLiteral("+i") : QStringLiteral("-i"), path});
    return chattr.waitForFinished(10000) && chattr.exitCode() == 0;
}

bool writeBytes(const QString &path, const QByteArray &bytes, QIODevice::OpenMode mode)
{
    QFile file(path);
    // The flush is part of the test: QFile buffers writes, so a full disk may show up only there.
    return file.open(mode) && file.write(bytes) == bytes.size() && file.flush();
}

QByteArray readBytes(const QString &path)
{
    QFile file(path);
    // An unreadable file and an empty one both give an empty array.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Fills the file system that holds dir with one hidden file until a write fails; the file's path.
QString fill(const QString &dir)
{
    const QString path = dir + QStringLiteral("/.soakfill");
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return path;
    const QByteArray chunk(1 << 20, 'f');
    // Each chunk is flushed so that the failure comes from the disk and not later from the buffer.
    // The megabytes go fast, and the 4 KiB blocks after them use up what is too small for another
    // megabyte.
    while (file.write(chunk) == chunk.size() && file.flush()) {
    }
    // Whatever the last megabyte left.
    const QByteArray small(4096, 'f');
    while (file.write(small) == small.size() && file.flush()) {
    }
    return path;
}

// The program and whatever it started (ffmpeg), which holds files on the disks too.
void killTree(pid_t pid)
{
    // The descendants go first: once the parent is dead they belong to another process and can no
    // longer be found through its pid.
    for (const pid_t below : descendantsOf(pid))
        ::kill(below, SIGKILL);
    ::kill(pid, SIGKILL);
}

// Settled for the folder scan: written a minute ago.
void backdate(const QString &path)
{
    const time_t then = time(nullptr) - 60;
    utimbuf times{then, then};
    utime(QFile::encodeName(path).constData(), &times);
}

} // namespace

QString FaultSoak::Kill::describe() const
{
    // A cut takes precedence over the signal. A kill at step 3 with the text x and no delay reads:
    // SIGKILL at file step 3 after "x".
    const QString sig = cut                 ? QStringLiteral("power cut")
                        : signal == SIGTERM ? QStringLiteral("SIGTERM")
                                            : QStringLiteral("SIGKILL");
    switch (kind) {
    case Step:
    case Commit: {
        const QString from = after.isEmpty() ? QString() : QStringLiteral(" after \"%1\"").arg(after);
        const QString later = delayMs > 0 ? QStringLiteral(" %1 ms after").arg(delayMs) : QStringLiteral(" at");
        return QStringLiteral("%1%2 %3 %4%5")
            .arg(sig, later, kind == Step ? QStringLiteral("file step") : QStringLiteral("store commit"))
            .arg(n)
            .arg(from);
    }
    case Log:
        return QStringLiteral("%1 %2 ms after \"%3\"").arg(sig).arg(delayMs).arg(pattern);
    case Time:
        break;
    }
    return QStringLiteral("%1 %2 ms after the hand-over").arg(sig).arg(delayMs);
}

bool FaultSoak::enterPrivateMounts()
{
    // A mount namespace of its own, made private all the way down, keeps the mounts of setUp()
    // from spreading to the rest of the system. It needs the right to mount, and since unshare()
    // acts on the calling thread, it belongs before other threads start.
    return ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

void FaultSoak::requestStop()
{
    g_stop = true;
}

QString FaultSoak::faultName(Fault fault)
{
    return QString::fromLatin1(kFaultNames[fault]);
}

bool FaultSoak::parseFault(const QString &name, Fault &fault)
{
    // An unknown name leaves fault untouched.
    for (int i = 0; i < FaultCount; ++i) {
        if (name == QLatin1String(kFaultNames[i])) {
            fault = static_cast<Fault>(i);
            return true;
        }
    }
    return false;
}

// "step:N[^TEXT][@MS]", "commit:N[^TEXT]", "log:TEXT[@MS]", "time:MS", each with an optional "term:"
// or "cut:" before it; ^TEXT counts from the first file step that holds TEXT, which is step 1.
bool FaultSoak::parseKill(const QString &text, Kill &kill)
{
    // "term:step:3^cover@200" is taken apart from the outside in: SIGTERM, then the kind "step",
    // then a delay of 200 ms after the last @, then the text "cover" after the caret, and 3 as the
    // count. A "cut:" prefix keeps SIGKILL as the signal. On false, kill may be partly filled.
    QString rest = text;
    kill.signal = SIGKILL;
    kill.cut = false;
    if (rest.startsWith(QLatin1String("term:"))) {
        kill.signal = SIGTERM;
        rest = rest.mid(5);
    } else if (rest.startsWith(QLatin1String("cut:"))) {
        kill.cut = true;
        rest = rest.mid(4);
    }
    const int colon = rest.indexOf(QLatin1Char(':'));
    if (colon < 0)
        return false;
    const QString kind = rest.left(colon);
    const QString value = rest.mid(colon + 1);
    bool ok = true;
    if (kind == QLatin1String("step") || kind == QLatin1String("commit")) {
        kill.kind = kind == QLatin1String("step") ? Kill::Step : Kill::Commit;
        QString counted = value;
        kill.delayMs = 0;
        const int at = value.lastIndexOf(QLatin1Char('@'));
        // Only a step takes a delay; in a commit's text an @ is an ordinary character.
        if (kill.kind == Kill::Step && at >= 0) {
            kill.delayMs = value.mid(at + 1).toInt(&ok);
            if (!ok || kill.delayMs < 0)
                return false;
            counted = value.left(at);
        }
        const int caret = counted.indexOf(QLatin1Char('^'));
        kill.after = caret < 0 ? QString() : counted.mid(caret + 1);
        kill.n = (caret < 0 ? counted : counted.left(caret)).toInt(&ok);
        return ok && kill.n > 0;
    }
    if (kind == QLatin1String("log")) {
        kill.kind = Kill::Log;
        // The last @ splits off the delay, so a pattern with an @ of its own needs one: "a@b" is
        // refused because b is no number, while "a@b@0" waits for "a@b".
        const int at = value.lastIndexOf(QLatin1Char('@'));
        kill.pattern = at < 0 ? value : value.left(at);
        kill.delayMs = at < 0 ? 0 : value.mid(at + 1).toInt(&ok);
        return ok && !kill.pattern.isEmpty();
    }
    if (kind == QLatin1String("time")) {
        kill.kind = Kill::Time;
        kill.delayMs = value.toInt(&ok);
        return ok;
    }
    return false;
}

bool FaultSoak::parseDisks(const QString &name, Disks &disks)
{
    const QPair<const char *, Disks> names[] = {{"apart", Apart}, {"program", Program}, {"one", OneDisk}};
    for (const auto &n : names) {
        if (name == QLatin1String(n.first)) {
            disks = n.second;
            return true;
        }
    }
    return false;
}

FaultSoak::FaultSoak(const Options &options) : m_options(options), m_random(options.seed) {}

// Takes things down in the order of their dependence: processes that hold files, the store's
// attribute, the watch, the emulator and the cut disks, and the folder last. A root given by the
// caller stays in place.
FaultSoak::~FaultSoak()
{
    if (m_process && m_cut && m_process->state() != QProcess::NotRunning)
        killTree(static_cast<pid_t>(m_process->processId()));
    if (m_process)
        stopProgram(SIGKILL);
    // A file that is still immutable could not be deleted with the folder.
    if (!m_work.isEmpty())
        setImmutable(m_work + QStringLiteral("/mydatabase.db"), false);
    if (m_watch)
        m_watch->stop();
    m_sim.reset();
    m_cut.reset();
    if (!m_options.keep && m_options.root.isEmpty() && !m_root.isEmpty())
        QDir(m_root).removeRecursively();
}

void FaultSoak::say(const QString &text) const
{
    if (m_options.say)
        m_options.say(text);
}

bool FaultSoak::setUp()
{
    if (m_options.root.isEmpty()) {
        QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/korvane-faultsoak-XXXXXX"));
        // The folder has to outlast this scope; the destructor removes it unless the options ask
        // to keep it.
        dir.setAutoRemove(false);
        m_root = dir.path();
    } else {
        m_root = QDir(m_options.root).absolutePath();
        // A root given by the caller is emptied first, with everything in it.
        QDir(m_root).removeRecursively();
    }
    m_work = m_root + QStringLiteral("/work");
    m_watched = m_root + QStringLiteral("/监视 目录");
    m_originals = m_root + QStringLiteral("/originals");
    m_programDir = m_root + QStringLiteral("/程序");
    if (m_options.powerCut) {
        const QString missing = PowerCut::missing(m_options.cutKind);
        if (!missing.isEmpty()) {
            say(QStringLiteral("--power-cut %1: %2").arg(PowerCut::kindName(m_options.cutKind), missing));
            return false;
        }
        // Each disk's folders one level below its mount, which holds the file system's own (lost+found).
        const QString folderDisk = m_root + QStringLiteral("/folder-disk");
        // Three layouts come out of this: with Apart the store and the watched folder have a disk
        // each and the program stays on the ordinary one, with Program it shares the store's disk,
        // and with OneDisk all three lie on the folder's disk.
        const QString programDisk = m_options.disks == OneDisk ? folderDisk : m_root + QStringLiteral("/program-disk");
        m_watched = folderDisk + QStringLiteral("/监视 目录");
        m_work = programDisk + QStringLiteral("/work");
        if (m_options.disks != Apart)
            m_programDir = programDisk + QStringLiteral("/程序");
        m_cut = std::make_unique<PowerCut>(m_options.cutKind);
        QString error;
        constexpr qint64 kDiskBytes = 1LL << 30; // sparse; at least what XFS needs, ext4 with 4 KiB blocks
        bool made = m_cut->add(m_root + QStringLiteral("/images/folder.img"), folderDisk, kDiskBytes, error);
        if (made && m_options.disks != OneDisk)
            made = m_cut->add(m_root + QStringLiteral("/images/program.img"), programDisk, kDiskBytes, error);
        if (!made) {
            say(QStringLiteral("--power-cut: %1").arg(error));
            return false;
        }
    }
    if (m_options.ownFileSystems) {
        // The store small, the folder large enough for every batch of a long soak.
        const QPair<QString, const char *> systems[] = {{m_work, "size=64m"}, {m_watched, "size=768m"}};
        // Mounted before the folders below are made, which a later mount would hide. Each size
        // limit keeps a full file system from touching the other one or the machine's own disk.
        for (const auto &fs : systems) {
            if (!QDir().mkpath(fs.first) ||
                ::mount("tmpfs", QFile::encodeName(fs.first).constData(), "tmpfs", 0, fs.second) != 0) {
                say(QStringLiteral("cannot mount a file system on %1").arg(fs.first));
                return false;
            }
        }
    }
    for (const QString &dir :
         {m_work, m_watched + QStringLiteral("/子 目录"), m_originals, m_root + QStringLiteral("/staging")}) {
        if (!QDir().mkpath(dir))
            return false;
    }
    m_copy = std::make_unique<ProgramCopy>();
    if (!m_copy->install(m_options.program, m_programDir, m_root + QStringLiteral("/runtime"))) {
        say(QStringLiteral("cannot copy %1").arg(m_options.program));
        return false;
    }
    m_sim = std::make_unique<DeviceSim>();
    if (!m_sim->start({QStringLiteral("rk3588"), QStringLiteral("3531")})) {
        say(QStringLiteral("device emulator: %1").arg(m_sim->lastError()));
        return false;
    }
    {
        // The block ends the settings object, which writes the file, before the program is started
        // with this folder.
        QSettings settings(m_work + QStringLiteral("/config.ini"), QSettings::IniFormat);
        settings.setValue(QStringLiteral("config/serverPaths"), QStringList{m_sim->address(0), m_sim->address(1)});
        settings.setValue(QStringLiteral("Log/log_level"), 1);
    }
    // The folder as the folder page registers and starts it, with replacing on as new folders have it.
    const QString previous = QDir::currentPath();
    // The store is opened relative to the current folder, so this puts it in m_work, where the
    // program will work. The inner block closes it before the caller's folder is restored.
    QDir::setCurrent(m_work);
    bool registered = false;
    {
        MzSqlOperate store;
        MzAutoOrgizationInfo folder;
        folder.selfId = MzUtil::createUuid();
        folder.path = m_watched;
        folder.status = MzAutoOrgizationOrganizing;
        folder.paramInfo.fileType = -1;
        folder.paramInfo.compressMode = 1;
        folder.paramInfo.videoMp4Format = true;
        folder.paramInfo.imgJPGFormat = true;
        folder.paramInfo.isCover = true;
        registered = store.batchAddAutoOrgizationItems({folder});
    }
    QDir::setCurrent(previous);
    // Started last, so that the soak's own preparations do not count as the program's steps.
    m_watch = std::make_unique<FsEventWatch>();
    return registered && m_watch->start(m_watched, m_work);
}

void FaultSoak::finishSlowCopies()
{
    // Runs at its drawn moment and again at the end of endRun(); the list is cleared, so the
    // second call finds nothing to do.
    for (const PendingCopy &copy : m_slowCopies) {
        // An index stays valid while m_sources grows, because sources are just appended.
        SoakSource &source = m_sources[copy.source];
        // Through the open file when the copy kept it: into whatever that file is now.
        const QString reference = m_root + QStringLiteral("/staging/copied.ts");
        const bool held = copy.file->isOpen();
        qint64 size = 0; // of the copy once written: a full disk cuts it short, as it would a user's copy
        if (held) {
            copy.file->write(copy.rest);
            copy.file->flush();
            size = copy.file->size();
            copy.file->close();
        } else {
            writeBytes(source.path, copy.rest, QIODevice::Append);
            size = QFileInfo(source.path).size();
        }
        // The reference is the half recorded earlier plus the rest, cut to what reached the disk:
        // 1880 bytes and 1880 more on a disk that stopped at 3000 give a reference of 3000. The
        // source's path is not read for it, since the program may have put its result there.
        writeBytes(reference, (readBytes(source.versions.constLast().reference) + copy.rest).left(int(size)),
                   QIODevice::WriteOnly | QIODevice::Truncate);
        addVersion(source, reference);
        say(QStringLiteral("  copied the rest of %1%2")
                .arg(QFileInfo(source.path).fileName(), held ? QStringLiteral(" (held open)") : QString()));
    }
    m_slowCopies.clear();
}

void FaultSoak::addVersion(SoakSource &source, const QString &from)
{
    // Copies the content aside under a running number, so sources of the same name do not
    // overwrite each other's references. MD5 and facts are taken from the copy and thus describe
    // the same bytes even if the program replaces the source in the meantime. Earlier versions
    // stay in the list.
    SoakVersion version;
    version.reference =
        QStringLiteral("%1/%2.%3").arg(m_originals).arg(++m_versionCounter).arg(QFileInfo(source.path).suffix());
    QFile::remove(version.reference);
    QFile::copy(from.isEmpty() ? source.path : from, version.reference);
    version.md5 = SoakMedia::md5(version.reference);
    version.facts = SoakMedia::probe(version.reference);
    source.versions.append(version);
}

bool FaultSoak::addSource(const QString &relative, bool picture, const QString &pattern, double seconds, bool genuine)
{
    SoakSource source;
    source.path = m_watched + QLatin1Char('/') + relative;
    source.picture = picture;
    source.genuine = genuine;
    const QFileInfo info(source.path);
    const QString suffix = info.suffix();
    const QString resultSuffix = picture ? QStringLiteral("jpg") : QStringLiteral("mp4");
    // A source keeps its name when the result is of its type, whatever the case of its suffix (X.JPG
    // stays X.JPG, X.MP4 stays X.MP4).
    const bool sameType = picture
                              ? suffix.toLower() == QLatin1String("jpg") || suffix.toLower() == QLatin1String("jpeg")
                              : suffix.toLower() == QLatin1String("mp4");
    // The complete base name drops just the last suffix: "a.b.avi" becomes "a.b.mp4".
    source.replacedPath =
        sameType ? source.path : info.absolutePath() + QLatin1Char('/') + info.completeBaseName() + '.' + resultSuffix;
    // Built outside the watched folder and moved in once it is whole and backdated, so that the
    // scan does not meet it half made.
    const QString staged = m_root + QStringLiteral("/staging/") + info.fileName();
    QFile::remove(staged);
    bool made = false;
    if (!genuine && pattern == QLatin1String("noise")) {
        // Random bytes from the shared generator, 20000 of them, which are neither picture nor
        // video.
        QByteArray noise(20000, '\0');
        for (char &c : noise)
            c = static_cast<char>(m_random.bounded(256));
        made = writeBytes(staged, noise, QIODevice::WriteOnly);
    } else if (!genuine) {
        // The other road's content under this name.
        const QString other = staged + (picture ? QStringLiteral(".mp4") : QStringLiteral(".jpg"));
        made = (picture ? SoakMedia::makeClip(other, 2, QStringLiteral("320x240"), pattern)
                        : SoakMedia::makePicture(other, QStringLiteral("640x480"), pattern)) &&
               QFile::rename(other, staged);
    } else {
        // For a picture, seconds does not mean a duration: any value above 0 selects the larger
        // size.
        made = picture ? SoakMedia::makePicture(
                             staged, seconds > 0 ? QStringLiteral("800x600") : QStringLiteral("640x480"), pattern)
                       : SoakMedia::makeClip(staged, seconds, QStringLiteral("320x240"), pattern);
    }
    if (!made) {
        say(QStringLiteral("cannot make %1").arg(relative));
        return false;
    }
    backdate(staged);
    if (!QFile::rename(staged, source.path))
        return false;
    // Copied when the folder is on another file system: settled all the same.
    backdate(source.path);
    addVersion(source);
    m_sources.append(source);
    return true;
}

void FaultSoak::addBatch(int run, const QList<Fault> &faults)
{
    // The batch number keeps names apart between runs. endRun() looks sources up by these names
    // and drawKill() by the names of their results, so a changed name has to change there too. A
    // source that could not be made is missing from m_sources, and the faults aimed at it do
    // nothing.
    const int b = run + 1;
    addSource(QStringLiteral("第%1批 假期 clip.mp4").arg(b), false, QStringLiteral("testsrc2"), 2);
    addSource(QStringLiteral("batch %1 旅行 录像.avi").arg(b), false, QStringLiteral("testsrc2"), 2);
    addSource(QStringLiteral("照片 %1 一.jpg").arg(b), true, QStringLiteral("testsrc2"), 0);
    addSource(QStringLiteral("子 目录/picture %1 two.png").arg(b), true, QStringLiteral("testsrc2"), 1);
    // As phones name them.
    addSource(QStringLiteral("VID_%1.MP4").arg(b), false, QStringLiteral("testsrc"), 2);
    addSource(QStringLiteral("IMG_%1.JPG").arg(b), true, QStringLiteral("testsrc"), 0);
    if (faults.contains(Append))
        addSource(QStringLiteral("stream %1 流.ts").arg(b), false, QStringLiteral("testsrc2"), 2);
    if (faults.contains(Liars)) {
        addSource(QStringLiteral("liar %1 视频.mp4").arg(b), false, QStringLiteral("testsrc2"), 0, false);
        addSource(QStringLiteral("liar %1 图片.jpg").arg(b), true, QStringLiteral("testsrc2"), 0, false);
        addSource(QStringLiteral("noise %1.png").arg(b), true, QStringLiteral("noise"), 0, false);
    }
    if (faults.contains(Collision)) {
        // Two sources with one destination: the result of the .avi would take the name that the
        // .mp4 already has.
        addSource(QStringLiteral("same %1.mp4").arg(b), false, QStringLiteral("smptebars"), 3);
        addSource(QStringLiteral("same %1.avi").arg(b), false, QStringLiteral("testsrc2"), 2);
    }
    // Forty seconds, where the other clips have two to four.
    if (faults.contains(Segments))
        addSource(QStringLiteral("long %1 长片.mkv").arg(b), false, QStringLiteral("mandelbrot"), 40);
    if (faults.contains(SlowCopy)) {
        // Half of a stream copied in a minute ago, the rest still to come.
        SoakSource source;
        // Entered by hand and not through addSource(), because just the first half goes into the
        // folder now.
        source.path = m_watched + QStringLiteral("/copy %1 拷贝.ts").arg(b);
        source.replacedPath = m_watched + QStringLiteral("/copy %1 拷贝.mp4").arg(b);
        const QString staged = m_root + QStringLiteral("/staging/copy.ts");
        if (SoakMedia::makeClip(staged, 4, QStringLiteral("320x240"), QStringLiteral("testsrc2"))) {
            const QByteArray whole = readBytes(staged);
            // Cut at a whole 188-byte packet of the transport stream: of 1000 bytes, 500 / 188 = 2
            // packets, so 376 bytes are written.
            const int half = (whole.size() / 2 / 188) * 188;
            // Half the time the copy holds the file open through its pause, as a copy tool does.
            auto file = std::make_shared<QFile>(source.path);
            if (file->open(QIODevice::WriteOnly) && file->write(whole.left(half)) == half && file->flush()) {
                if (m_random.bounded(2) == 0)
                    file->close();
                // Comes after the flush, since writing sets the time anew.
                backdate(source.path);
                addVersion(source);
                m_sources.append(source);
                m_slowCopies.append({m_sources.size() - 1, whole.mid(half), file});
            }
        }
    }
}

// Forces a change made by the soak itself to disk, both the file's content and the folder entry
// that names it. Without this a power cut could take back a change that addVersion() has recorded.
// Without cut disks it does nothing.
void FaultSoak::durable(const QString &path)
{
    if (!m_cut)
        return;
    for (const QString &file : {path, QFileInfo(path).absolutePath()}) {
        const int fd = ::open(QFile::encodeName(file).constData(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
            ::fsync(fd);
            ::close(fd);
        }
    }
}

void FaultSoak::cutProgram(pid_t pid)
{
    // Stopped first, so that nothing it does falls between the cuts of two disks.
    ::kill(pid, SIGSTOP);
    // The program stays stopped after this; endRun() kills it once the disks are down.
    m_cut->cut();
}

bool FaultSoak::powerUp()
{
    // The watches belong to the mounts that are about to be replaced, so they are stopped before
    // and set anew after. A failure here goes into m_fatal, which makes run() give up.
    m_watch->stop();
    QString error;
    if (!m_cut->remount(error)) {
        m_fatal = error;
        return false;
    }
    // Where the cut left the store's attribute is the disk's affair.
    setImmutable(m_work + QStringLiteral("/mydatabase.db"), false);
    if (!m_watch->start(m_watched, m_work)) {
        m_fatal = QStringLiteral("no inotify after the cut");
        return false;
    }
    // Started anew: what the log lost at the cut is not read again.
    m_logOffset = QFileInfo(m_copy->folder() + QStringLiteral("/Log/log.log")).size();
    return true;
}

bool FaultSoak::startProgram()
{
    // What the soak put there, long before a power cut: only the program's own writes may be lost.
    if (m_cut)
        m_cut->syncAll();
    // The program works in m_work, where setUp() has put its config.ini and store.
    m_process = m_copy->start(m_work, m_root + QStringLiteral("/program.out"));
    if (!m_process->waitForStarted(10000)) {
        say(QStringLiteral("the program did not start"));
        m_process.reset();
        return false;
    }
    return true;
}

// Hands out each line once: what one caller has read, the next does not see. A missing log gives
// an empty string.
QString FaultSoak::newLog()
{
    QFile file(m_copy->folder() + QStringLiteral("/Log/log.log"));
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    if (file.size() < m_logOffset) // moved aside after 50000 lines
        m_logOffset = 0;
    file.seek(m_logOffset);
    const QByteArray bytes = file.readAll();
    // Just whole lines are taken: from "a\nbc" the first two bytes are returned and "bc" waits for
    // the next call. This also keeps a character of several bytes from being split. Without a
    // newline, -1 + 1 = 0 takes nothing.
    const int end = bytes.lastIndexOf('\n') + 1;
    m_logOffset += end;
    return QString::fromUtf8(bytes.left(end));
}

bool FaultSoak::waitForStartUp()
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 30000) {
        // This log line marks the start-up as done. The loop gives up after 30 seconds, or at once
        // when the process has ended.
        if (newLog().contains(QLatin1String("addFileOrganizationList"))) {
            QThread::msleep(300);
            return true;
        }
        if (m_process->state() == QProcess::NotRunning)
            break;
        QThread::msleep(50);
    }
    say(QStringLiteral("the program did not come up"));
    return false;
}

void FaultSoak::stopProgram(int signal)
{
    if (!m_process)
        return;
    if (m_process->state() != QProcess::NotRunning) {
        ::kill(static_cast<pid_t>(m_process->processId()), signal);
        // SIGTERM gets a minute for an orderly end, other signals 15 seconds, before SIGKILL
        // follows.
        if (!m_process->waitForFinished(signal == SIGTERM ? 60000 : 15000)) {
            say(QStringLiteral("the program outlived SIGTERM by a minute: SIGKILL"));
            m_process->kill();
            m_process->waitForFinished(15000);
        }
    }
    m_process.reset();
}

FaultSoak::Kill FaultSoak::drawKill(int run, const QList<Fault> &faults)
{
    Kill kill;
    // One draw from 0 to 99 picks the kind. With cut disks, 65 in 100 cuts follow a replacement,
    // 20 fall at one of the steps from "_Tovra" on, and 15 at a plain time. Otherwise it is 35 for
    // a file step, 25 for a store commit, 20 for a log line and 20 for a time.
    const int pick = m_random.bounded(100);
    if (m_cut) {
        // Around replacements: seconds after one of this batch's sources got its result, before its
        // results are made, or at a time.
        kill.cut = true;
        if (pick < 65) {
            const int b = run + 1;
            // These are the names of the results, not of the sources, and must match what
            // addSource() works out for the batch in addBatch().
            QStringList placed{QStringLiteral("第%1批 假期 clip.mp4").arg(b),        // a video under its own name
                               QStringLiteral("batch %1 旅行 录像.mp4").arg(b),      // from .avi
                               QStringLiteral("VID_%1.MP4").arg(b),                  // its own name, the other case
                               QStringLiteral("照片 %1 一.jpg").arg(b),              // a photo under its own name
                               QStringLiteral("子 目录/picture %1 two.jpg").arg(b)}; // from .png
            if (faults.contains(Append))
                placed << QStringLiteral("stream %1 流.mp4").arg(b); // from .ts
            if (faults.contains(Segments))
                placed << QStringLiteral("long %1 长片.mp4").arg(b); // joined, from .mkv
            kill.kind = Kill::Step;
            // Counting starts at the first step that holds the text, so 1 means the replacement
            // itself and the delay runs from there.
            kill.n = 1;
            kill.after = QStringLiteral("/%1, placed from").arg(placed.at(m_random.bounded(int(placed.size()))));
            // Within the journal's first commit, within the next few, or long after.
            const int span = m_random.bounded(3);
            // One of three spans, equally likely: 0 to 2 seconds, 2 to 10, or 10 to 40.
            kill.delayMs = span == 0   ? m_random.bounded(2000)
                           : span == 1 ? 2000 + m_random.bounded(8000)
                                       : 10000 + m_random.bounded(30000);
        } else if (pick < 85) {
            kill.kind = Kill::Step;
            kill.n = 1 + m_random.bounded(12);
            kill.after = QStringLiteral("_Tovra");
        } else {
            kill.kind = Kill::Time;
            kill.delayMs = m_random.bounded(40000);
        }
        return kill;
    }
    if (pick < 35) {
        kill.kind = Kill::Step;
        // The limit is the largest count that endRun() has seen, so the range widens to what a run
        // has reached.
        kill.n = 1 + m_random.bounded(m_maxSteps);
    } else if (pick < 60) {
        kill.kind = Kill::Commit;
        kill.n = 1 + m_random.bounded(m_maxCommits);
    } else if (pick < 80) {
        kill.kind = Kill::Log;
        kill.pattern = QString::fromLatin1(kStepLines[m_random.bounded(int(sizeof kStepLines / sizeof *kStepLines))]);
        kill.delayMs = m_random.bounded(300);
    } else {
        kill.kind = Kill::Time;
        kill.delayMs = m_random.bounded(25000);
        // Half of the timed ends are an orderly SIGTERM; the other kinds drawn here keep the
        // signal that Kill starts with.
        if (m_random.bounded(2) == 0)
            kill.signal = SIGTERM;
    }
    return kill;
}

QList<FaultSoak::Fault> FaultSoak::drawFaults()
{
    if (!m_options.drawFaults)
        return {};
    QList<Fault> allowed = m_options.allowed;
    // An empty list of allowed faults means all of them.
    if (allowed.isEmpty()) {
        for (int i = 0; i < FaultCount; ++i)
            allowed.append(static_cast<Fault>(i));
    }
    QList<Fault> faults;
    for (Fault f : allowed) {
        if ((f == StoreFull || f == DiskFull) && !m_options.ownFileSystems)
            continue;
        // A copy under way through a cut is the copy's loss, not the program's.
        if (f == SlowCopy && m_cut)
            continue;
        // Each fault is drawn by itself at 30 in 100, so a run may have none or several. A fault
        // skipped above uses up no draw, so the options also change what a seed yields.
        if (m_random.bounded(100) < 30)
            faults.append(f);
    }
    return faults;
}

// Waits for the hand-over, sets the kill, queues the faults as timed acts and polls until the
// program is gone. Before it returns, it undoes the faults, so that the next start finds a working
// store and devices. False means that the program ended by itself or that m_fatal is set.
bool FaultSoak::endRun(const Kill &kill, const QList<Fault> &faults, int run)
{
    const pid_t pid = static_cast<pid_t>(m_process->processId());
    const QString storeFile = m_work + QStringLiteral("/mydatabase.db");
    QElapsedTimer clock;
    clock.start();
    bool handedOver = false;
    // Without a hand-over the run goes on all the same: the kill and the faults are then timed
    // from the end of this wait.
    while (!handedOver && clock.elapsed() < m_options.handOverTimeoutMs) {
        const QString lines = newLog();
        handedOver = lines.contains(QLatin1String("startVideoCompressWork ")) ||
                     lines.contains(QLatin1String("AddPhotos paths="));
        if (m_process->state() == QProcess::NotRunning || g_stop)
            break;
        if (!handedOver)
            QThread::msleep(10);
    }
    if (!handedOver)
        say(QStringLiteral("  no hand-over within %1 s").arg(m_options.handOverTimeoutMs / 1000));
    const bool cut = kill.cut && m_cut;
    if (cut) {
        QString error;
        if (!m_cut->arm(error)) {
            m_fatal = error;
            return false;
        }
        // The watch stops the program at the chosen step and this callback then cuts the disks,
        // without waiting for the polling loop below.
        m_watch->setOnFire([this]() { m_cut->cut(); });
    } else {
        m_watch->setOnFire(nullptr);
    }
    // A cut stops the program, shuts its disks down, and kills it once the disks are down.
    const int sig = cut ? SIGSTOP : kill.signal;
    const bool delayed = kill.kind == Kill::Step && kill.delayMs > 0;
    // The watch sends the signal itself for a step or commit without delay. With a delay it just
    // notes that the step was reached and the loop below does the rest. For a time or log kill it
    // is armed with a count of 0.
    if (kill.kind == Kill::Step || kill.kind == Kill::Commit)
        m_watch->arm(pid, sig, kill.n, kill.kind == Kill::Commit, kill.after, !delayed);
    else
        m_watch->arm(pid, sig, 0, false);

    // Each fault at a drawn moment after the hand-over.
    struct Due
    {
        qint64 at;
        std::function<void()> act;
    };
    // The acts run on this thread from the polling loop, one after the other. A slow one holds up
    // the loop, and with it a kill that goes by time or log, but not one that the watch fires.
    QList<Due> due;
    const qint64 t0 = clock.elapsed();
    std::thread locker;
    bool immutable = false;
    const int b = run + 1;
    // The slash before the name makes it match a whole file name. The acts check for -1 and then
    // do nothing.
    const auto sourceIndex = [this](const QString &name) {
        for (int i = 0; i < m_sources.size(); ++i) {
            if (m_sources.at(i).path.endsWith(QLatin1Char('/') + name))
                return i;
        }
        return -1;
    };
    if (faults.contains(Rewrite)) {
        const int i = sourceIndex(QStringLiteral("第%1批 假期 clip.mp4").arg(b));
        due.append(
            {t0 + m_random.bounded(5000), [this, i]() {
                 // The clip is made before fire is held, so the kill is held back just for the
                 // short write and the record of it.
                 const QString staged = m_root + QStringLiteral("/staging/rewrite.mp4");
                 if (i < 0 || !SoakMedia::makeClip(staged, 3, QStringLiteral("320x240"), QStringLiteral("smptebars")))
                     return;
                 // Whole before a cut, or not written at all.
                 const auto hold = m_watch->holdFire();
                 // After the kill the files belong to the checker, and after a cut the disks are
                 // down, so the change is dropped.
                 if (m_watch->fired())
                     return;
                 // In place (the same file, other content), or saved aside and renamed over it as
                 // editors save.
                 const bool inPlace = m_random.bounded(2) == 0;
                 // A reader that has the file open sees the new bytes in the first case and keeps
                 // the old file in the second.
                 if (inPlace)
                     writeBytes(m_sources[i].path, readBytes(staged), QIODevice::WriteOnly | QIODevice::Truncate);
                 else {
                     // Hidden, which the folder scan does not list, and on the folder's file system.
                     const QString aside =
                         QFileInfo(m_sources[i].path).absolutePath() + QStringLiteral("/.soak-rewrite.mp4");
                     writeBytes(aside, readBytes(staged), QIODevice::WriteOnly | QIODevice::Truncate);
                     ::rename(QFile::encodeName(aside).constData(), QFile::encodeName(m_sources[i].path).constData());
                 }
                 durable(m_sources[i].path);
                 // Recorded while fire is still held, so the list of versions and the disk agree
                 // when the kill comes.
                 addVersion(m_sources[i]);
                 say(QStringLiteral("  rewrote %1 %2")
                         .arg(QFileInfo(m_sources[i].path).fileName(),
                              inPlace ? QStringLiteral("in place") : QStringLiteral("by a rename over it")));
             }});
    }
    if (faults.contains(Append)) {
        const int i = sourceIndex(QStringLiteral("stream %1 流.ts").arg(b));
        due.append({t0 + m_random.bounded(5000), [this, i]() {
                        const QString staged = m_root + QStringLiteral("/staging/more.ts");
                        if (i < 0 ||
                            !SoakMedia::makeClip(staged, 2, QStringLiteral("320x240"), QStringLiteral("smptebars")))
                            return;
                        const auto hold = m_watch->holdFire();
                        if (m_watch->fired())
                            return;
                        // Transport streams can be joined end to end, so the longer file is still
                        // a proper video.
                        writeBytes(m_sources[i].path, readBytes(staged), QIODevice::Append);
                        durable(m_sources[i].path);
                        addVersion(m_sources[i]);
                        say(QStringLiteral("  appended to %1").arg(QFileInfo(m_sources[i].path).fileName()));
                    }});
    }
    if (faults.contains(SlowCopy)) {
        due.append({t0 + 1000 + m_random.bounded(3000), [this]() { finishSlowCopies(); }});
    }
    if (faults.contains(ReadOnly)) {
        const qint64 from = t0 + m_random.bounded(8000);
        // The store stays read-only for 3 to 20 seconds. If the program ends sooner, the second
        // act does not run, and the flag immutable tells the clean-up to lift the attribute.
        const qint64 until = from + 3000 + m_random.bounded(17000);
        due.append({from, [this, storeFile, &immutable]() {
                        immutable = setImmutable(storeFile, true);
                        say(QStringLiteral("  store read-only"));
                    }});
        due.append({until, [this, storeFile, &immutable]() {
                        setImmutable(storeFile, false);
                        immutable = false;
                        say(QStringLiteral("  store writable again"));
                    }});
    }
    if (faults.contains(Locked)) {
        const int holdMs = 3000 + m_random.bounded(15000);
        due.append({t0 + m_random.bounded(8000), [this, storeFile, holdMs, &locker]() {
                        say(QStringLiteral("  store locked for %1 ms").arg(holdMs));
                        // A thread of its own keeps the lock while the loop goes on polling. The
                        // connection is made, used and removed inside it, as Qt ties a connection
                        // to its thread. An exclusive transaction shuts out other writers for the
                        // whole time.
                        locker = std::thread([storeFile, holdMs]() {
                            const QString name = QStringLiteral("soaklock");
                            {
                                QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
                                db.setDatabaseName(storeFile);
                                QSqlQuery q(db);
                                if (db.open() && q.exec(QStringLiteral("BEGIN EXCLUSIVE"))) {
                                    QThread::msleep(static_cast<unsigned long>(holdMs));
                                    q.exec(QStringLiteral("COMMIT"));
                                }
                                q.finish();
                                db.close();
                            }
                            // The block above has destroyed the query and the database object,
                            // which removeDatabase() requires.
                            QSqlDatabase::removeDatabase(name);
                        });
                    }});
    }
    // Holds the fill files that still take up space, for the clean-up to remove when the run ends
    // before their time is up.
    QStringList fillers;
    for (const Fault full : {StoreFull, DiskFull}) {
        if (!faults.contains(full))
            continue;
        const QString dir = full == StoreFull ? m_work : m_watched;
        // drawFaults() leaves these two out by itself; this catches faults named in the options,
        // which must not fill a shared disk.
        if (!m_options.ownFileSystems) {
            say(QStringLiteral("  %1 skipped: no file system of its own").arg(faultName(full)));
            continue;
        }
        const qint64 from = t0 + m_random.bounded(8000);
        const qint64 until = from + 3000 + m_random.bounded(17000);
        due.append({from, [this, dir, full, &fillers]() {
                        fillers << fill(dir);
                        say(QStringLiteral("  %1: full").arg(faultName(full)));
                    }});
        due.append({until, [this, dir, full, &fillers]() {
                        QFile::remove(dir + QStringLiteral("/.soakfill"));
                        fillers.removeAll(dir + QStringLiteral("/.soakfill"));
                        say(QStringLiteral("  %1: space again").arg(faultName(full)));
                    }});
    }
    if (faults.contains(Device)) {
        const int which = m_random.bounded(int(sizeof kDeviceFaults / sizeof *kDeviceFaults));
        const int device = m_random.bounded(3); // 2: both
        due.append({t0 + m_random.bounded(6000), [this, which, device]() {
                        for (int d = 0; d < 2; ++d) {
                            // With 0 or 1 drawn just that device gets the fault, with 2 both do.
                            if (device != 2 && device != d)
                                continue;
                            const QString key = QString::fromLatin1(kDeviceFaults[which][0]);
                            if (key == QLatin1String("reboot"))
                                m_sim->reboot(d);
                            else
                                m_sim->set(d, key, QString::fromLatin1(kDeviceFaults[which][1]));
                        }
                        say(QStringLiteral("  device %1: %2=%3")
                                .arg(device == 2 ? QStringLiteral("both") : QString::number(device))
                                .arg(QLatin1String(kDeviceFaults[which][0]), QLatin1String(kDeviceFaults[which][1])));
                    }});
    }

    bool signalled = false;
    // Both stay at -1 until the awaited line or step is seen and then hold the moment, from which
    // the delay is counted.
    qint64 logHit = -1;
    qint64 stepHit = -1;
    const auto end = [&]() {
        if (cut)
            cutProgram(pid);
        else
            ::kill(pid, kill.signal);
    };
    while (m_process->state() != QProcess::NotRunning) {
        const qint64 now = clock.elapsed();
        for (int i = 0; i < due.size();) {
            if (due.at(i).at <= now) {
                // Taken out of the list before it runs, so an act happens once; the index stays
                // because the next entry has moved into its place.
                const Due d = due.takeAt(i);
                d.act();
            } else {
                ++i;
            }
        }
        const QString lines = newLog();
        if (kill.kind == Kill::Log && logHit < 0 && lines.contains(kill.pattern))
            logHit = clock.elapsed();
        if (delayed && stepHit < 0 && m_watch->reached())
            stepHit = clock.elapsed();
        if (!signalled) {
            // A log kill with a delay of 200 whose line is seen at 7000 ends the program on the
            // first pass at or after 7200.
            const bool timeIsUp = (kill.kind == Kill::Time && now - t0 >= kill.delayMs) ||
                                  (kill.kind == Kill::Log && logHit >= 0 && now - logHit >= kill.delayMs) ||
                                  (stepHit >= 0 && now - stepHit >= kill.delayMs);
            // Asked first, so that a program the watch has already hit does not get a second
            // signal or cut.
            if (m_watch->fired()) {
                signalled = true;
            } else if (timeIsUp) {
                end();
                signalled = true;
            } else if ((stepHit < 0 && now - t0 > m_options.killTimeoutMs) || g_stop) {
                // Reached when the awaited point did not come within the limit, counted from the
                // hand-over, or when a stop was requested. A delayed step that has been reached is
                // left to run out its delay.
                if (cut) {
                    say(QStringLiteral("  the cut point never came: cut now"));
                    end();
                } else {
                    say(QStringLiteral("  the kill point never came: SIGKILL"));
                    ::kill(pid, SIGKILL);
                }
                signalled = true;
            }
            if (signalled)
                say(QStringLiteral("  ended: %1; last steps: %2")
                        .arg(kill.describe(),
                             m_watch->recent().mid(qMax(0, m_watch->recent().size() - 3)).join(" | ")));
        }
        if (signalled)
            break;
        m_process->waitForFinished(5);
    }
    if (cut && signalled) {
        say(QStringLiteral("  %1 of %2 disks cut").arg(m_cut->lastCut()).arg(m_cut->mountPoints().size()));
        // After a cut the program is merely stopped and would not end by itself; its children hold
        // files on the same disks.
        killTree(pid);
    }
    if (signalled && !m_process->waitForFinished(kill.signal == SIGTERM ? 60000 : 15000)) {
        say(QStringLiteral("  the program outlived its signal: SIGKILL"));
        ::kill(pid, SIGKILL);
        m_process->waitForFinished(15000);
    }
    // Feeds the ranges from which drawKill() picks the next step or commit.
    m_maxSteps = qMax(m_maxSteps, m_watch->steps());
    m_maxCommits = qMax(m_maxCommits, m_watch->commits());
    // Disarmed before the clean-up, whose own writes to the watched folders must not set off a
    // kill.
    m_watch->arm(0, 0, 0, false);
    // What was left to happen, happens now: the copy ends, the store and the devices recover.
    if (immutable)
        setImmutable(storeFile, false);
    for (const QString &filler : fillers)
        QFile::remove(filler);
    // The lock may last up to 18 seconds; waiting for its end also closes the thread's connection
    // to the store.
    if (locker.joinable())
        locker.join();
    finishSlowCopies();
    m_sim->clearFaults();
    m_process.reset();
    m_watch->setOnFire(nullptr);
    // Comes after the lock thread and the slow copies have closed their files, which would
    // otherwise still be open on the disks to be mounted anew.
    if (cut && !powerUp())
        return false;
    return signalled;
}

void FaultSoak::judge(SoakChecker &checker, int stage, const QString &when, Report &report)
{
    SoakChecker::Tally tally;
    const QStringList broken = checker.check(m_sources, static_cast<SoakChecker::Stage>(stage), &tally);
    // A fault that stays is reported where it was first seen.
    for (const QString &line : broken) {
        // Compared without the stage's name, so a finding that persists over many checks appears
        // once, under the first.
        if (m_reported.contains(line))
            continue;
        m_reported.insert(line);
        report.broken << when + QStringLiteral(": ") + line;
        say(QStringLiteral("  BROKEN %1").arg(line));
    }
    // These totals cover the whole list of sources and are overwritten by each check, so the
    // report ends with the last one.
    report.sources = m_sources.size();
    report.unchanged = tally.unchanged;
    report.replaced = tally.replaced;
    // A check right after a kill leaves the two counts at what the last check of a started program
    // found.
    if (stage != SoakChecker::AfterKill) {
        report.keptAside = tally.keptAside;
        report.failed = tally.failed;
    }
    if (stage == SoakChecker::Finished)
        report.notes = tally.notes;
}

bool FaultSoak::run(Report &report)
{
    report = Report();
    if (!setUp())
        return false;
    report.root = m_root;
    SoakChecker checker(m_watched, m_work + QStringLiteral("/mydatabase.db"));
    say(QStringLiteral("soak in %1, devices %2 and %3").arg(m_root, m_sim->address(0), m_sim->address(1)));
    for (int run = 0; run < m_options.runs && !g_stop; ++run) {
        // Faults and kills given in the options apply by run number, and the runs beyond them are
        // drawn. The faults come first, because drawKill() may aim at a result that exists just
        // with some of them.
        const QList<Fault> faults = run < m_options.faults.size() ? m_options.faults.at(run) : drawFaults();
        const Kill kill = run < m_options.kills.size() ? m_options.kills.at(run) : drawKill(run, faults);
        QStringList names;
        for (Fault f : faults)
            names << faultName(f);
        say(QStringLiteral("run %1: %2; faults: %3").arg(run + 1).arg(kill.describe(), names.join(", ")));
        // The batch is complete in the folder before the program starts and scans it.
        addBatch(run, faults);
        if (!startProgram() || !waitForStartUp())
            return false;
        ++report.runs;
        // From the second run on, this judges what the program made of the state that the previous
        // kill left.
        if (run > 0)
            judge(checker, SoakChecker::AfterStart, QStringLiteral("start %1").arg(run + 1), report);
        const bool ended = endRun(kill, faults, run);
        if (!m_fatal.isEmpty()) {
            say(m_fatal);
            return false;
        }
        // An end counts once, as a cut, an orderly quit or a kill, and just when the soak brought
        // it about.
        if (ended && kill.cut && m_cut)
            ++report.cuts;
        else if (ended && kill.signal == SIGTERM)
            ++report.terms;
        else if (ended)
            ++report.kills;
        else if (!g_stop)
            report.broken << QStringLiteral("run %1: the program ended by itself").arg(run + 1);
        judge(checker, SoakChecker::AfterKill, QStringLiteral("end of run %1 (%2)").arg(run + 1).arg(kill.describe()),
              report);
    }
    // A last run without faults or a kill, in which the program gets the time to finish what is
    // left.
    if (!startProgram() || !waitForStartUp())
        return false;
    ++report.runs;
    judge(checker, SoakChecker::AfterStart, QStringLiteral("start of the clean run"), report);
    if (m_options.finish) {
        QElapsedTimer clock;
        clock.start();
        // A scan hands over at most ten videos a minute.
        int videos = 0;
        for (const SoakSource &source : m_sources)
            videos += source.picture ? 0 : 1;
        // With 35 videos, 35 / 10 + 3 = 6 rounds of 65 seconds allow 390 seconds, unless the
        // option asks for more.
        const qint64 timeoutMs = qMax<qint64>(m_options.finishTimeoutMs, (videos / 10 + 3) * 65000LL);
        // Settled twice, seconds apart: a replacement between its record and its rename is not.
        int settledPolls = 0;
        while (settledPolls < 2 && clock.elapsed() < timeoutMs && !g_stop) {
            QThread::msleep(3000);
            // The text is dropped; reading moves m_logOffset along, so that the next
            // waitForStartUp() has few old lines before it.
            newLog();
            // One unsettled poll starts the count again, so the two have to follow each other.
            settledPolls = checker.settled(m_sources) ? settledPolls + 1 : 0;
        }
        if (settledPolls < 2) {
            report.broken << QStringLiteral("the clean run did not end every source within %1 s").arg(timeoutMs / 1000);
        } else {
            // A photo row ends in the store a tick after its file.
            QThread::msleep(2000);
            judge(checker, SoakChecker::Finished, QStringLiteral("end of the clean run"), report);
        }
        stopProgram(SIGTERM);
        // Started once more after an orderly quit, to check that a new start leaves the finished
        // state in order.
        if (!startProgram() || !waitForStartUp())
            return false;
        ++report.runs;
        judge(checker, SoakChecker::AfterStart, QStringLiteral("start after the clean run"), report);
    }
    stopProgram(SIGTERM);
    ++report.terms;
    judge(checker, SoakChecker::AfterKill, QStringLiteral("after the last quit"), report);
    // Crash dumps in the program's folder count as findings even when the files and the store
    // passed their checks.
    for (const QString &dump : QDir(m_copy->folder()).entryList({QStringLiteral("mz_*.dmp")}, QDir::Files))
        report.broken << QStringLiteral("the program crashed: %1").arg(dump);
    // True means that the soak was carried out; whether the program held up is told by
    // report.broken.
    return true;
}
