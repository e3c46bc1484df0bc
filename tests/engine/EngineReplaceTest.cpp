/*
 * Drives real compression tasks against simulated devices and then compares three things: the
 * files left in the source's folder, their contents and times, and the stored record. A step
 * observer hooked into the replacement lets a test act at a named point, either to kill the
 * process or to alter the source under the running task. The kill tests work in pairs: a parent
 * starts the disabled test as child processes on its own simulators, waits for their deaths, then
 * runs the recovery calls in each child's folder. Current directory, application directory and
 * observer are process-wide, so they are set before the work that depends on them and put back
 * afterwards.
 */
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <ostream>
#include <sys/stat.h>
#include <unistd.h>

#include "AppPaths.h"
#include "ChildTest.h"
#include "DeviceSim.h"
#include "DiskLog.h"
#include "EngineClips.h"
#include "EngineTestSupport.h"
#include "FileMd5.h"
#include "MzFileFingerprint.h"
#include "MzSourceReplacement.h"
#include "MzSqlOperate.h"

// Results of watched folders that take their sources' places: only a result of what the source is
// now, with the record written first, as a noted step that the next start completes or rolls back,
// and with what the source carried that cannot be made again.

// Paths read in failure messages.
static void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace {

// Waits are multiples of this so that the inner one gives up first: a child waits 120 s for its
// task, its parent 180 s for the child. A stuck task is then reported by the child itself and not
// by a parent that ran out of time.
constexpr int kRoadTimeoutMs = 60000;
const char kCreated[] = "2021-05-01T10:00:00.000000Z";
// 2020-06-01 12:00:00.123456789 UTC, a modification time that no copy made now has.
constexpr qint64 kOldMtimeNs = 1591012800123456789LL;

// Sorted by name, so results can be compared with a list written in a fixed order. A folder that
// does not exist gives an empty list, so a check for emptiness also passes when the folder was
// never made.
QStringList filesIn(const QString &dir)
{
    return QDir(dir).entryList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
}

// One of the container's tags by ffprobe; empty when the file has none of that name.
QString containerTag(const QString &path, const QString &key)
{
    // If ffprobe is missing, fails or prints no JSON, each lookup below falls through to an empty
    // object and the answer is an empty string, so a test that expects a value fails without a
    // crash.
    QProcess probe;
    probe.start(QStringLiteral("ffprobe"), {"-v", "error", "-show_entries", "format_tags", "-of", "json", path});
    probe.waitForFinished(30000);
    const QJsonObject tags = QJsonDocument::fromJson(probe.readAllStandardOutput())
                                 .object()
                                 .value("format")
                                 .toObject()
                                 .value("tags")
                                 .toObject();
    return tags.value(key).toString();
}

bool setModificationTime(const QString &path, qint64 ns)
{
    // The first entry is the access time, the second the modification time; both get the same
    // value. kOldMtimeNs splits into 1591012800 seconds and 123456789 nanoseconds. The split suits
    // times from 1970 on, as a negative remainder is not a valid nanosecond field.
    const timespec times[2] = {{ns / 1000000000, ns % 1000000000}, {ns / 1000000000, ns % 1000000000}};
    return ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0) == 0;
}

qint64 modificationTime(const QString &path)
{
    // Read in nanoseconds, so a time that was kept only to the second or millisecond does not pass
    // for kOldMtimeNs.
    return MzFileFingerprint::of(path).mtimeNs;
}

} // namespace

// The clips are encoded once for the suite and shared by its tests, which work on copies made by
// source() and must not write to the originals, since later checks compare against them. The
// simulators belong to one test each.
class EngineReplaceTest : public EngineTest
{
protected:
    static void SetUpTestSuite()
    {
        clips = std::make_unique<QTemporaryDir>();
        // A phone's video: its creation time, place and a key of the phone's own.
        const QStringList phone{"-b:v",      "3M",
                                "-metadata", QStringLiteral("creation_time=%1").arg(kCreated),
                                "-metadata", "location=+48.8577+002.2950/",
                                "-metadata", "com.android.version=12",
                                "-movflags", "+use_metadata_tags"};
        // The mp4 muxer drops keys it does not know unless use_metadata_tags is set; without that
        // flag com.android.version would be missing from the source already and prove nothing
        // about the result.
        ASSERT_TRUE(EngineClips::make(clip("phone.mp4"), 2.0, "320x240", phone));
        ASSERT_TRUE(EngineClips::make(clip("film.mkv"), 2.0, "320x240", {"-b:v", "3M", "-metadata", "title=Holiday"}));
        // The same length and sound with another picture: an edited version.
        ASSERT_TRUE(EngineClips::make(clip("edited.mp4"), 2.0, "320x240", {"-b:v", "3M", "-vf", "hflip"}));
    }
    // Destroying the QTemporaryDir deletes the clips from the disk, so it happens here and not at
    // the end of the program.
    static void TearDownTestSuite() { clips.reset(); }
    static QString clip(const QString &name) { return clips->filePath(name); }

    void TearDown() override
    {
        // The observer is set through a static call and would otherwise stay for the next test,
        // although it may refer to locals of this one.
        MzSourceReplacement::setStepObserver({});
        EngineTest::TearDown();
    }

    void startDevices(const QStringList &families)
    {
        ASSERT_TRUE(sim.start(families)) << sim.lastError().toStdString();
        // The list is taken once and copied into the callback, so the engine gets the same devices
        // at each query for the whole test.
        const QList<MzDeviceInfo> devices = sim.connectedDevices();
        startEngine([devices]() { return devices; });
    }

    // A copy of a clip in a watched folder of the test's own, with an old modification time.
    static QString source(const QString &clipName, const QString &path)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        // QFile::copy refuses to overwrite, so an earlier file has to go first. The time is set
        // last because writing the copy gives it the present time. The checks are EXPECT, as
        // ASSERT cannot be used in a function that returns a value.
        QFile::remove(path);
        EXPECT_TRUE(QFile::copy(clip(clipName), path));
        EXPECT_TRUE(setModificationTime(path, kOldMtimeNs));
        return path;
    }

    static std::unique_ptr<QTemporaryDir> clips;
    DeviceSim sim;
};

std::unique_ptr<QTemporaryDir> EngineReplaceTest::clips;

// Run by the test below in a process of its own, which ends itself with SIGKILL at the step named.
TEST_F(EngineReplaceTest, DISABLED_ReplacingRunEndsAtAStep)
{
    // The parent names this folder in the environment. When disabled tests are run by hand the
    // variable is absent and the test skips itself.
    const QString dir = qEnvironmentVariable("KORVANE_REPLACING_RUN_DIR");
    if (dir.isEmpty())
        GTEST_SKIP() << "started by AnEndAtAnyStepOfTheReplacementIsMadeGoodByTheNextStart";
    const QByteArray step = qgetenv("KORVANE_REPLACING_RUN_STEP");
    // SIGKILL cannot be caught, so no destructor, flush or clean-up runs and the files stay as
    // they were at that step. The observer is in place before the engine starts, so early steps
    // are caught too.
    MzSourceReplacement::setStepObserver([step](const QString &, const char *reached) {
        if (step == reached)
            ::raise(SIGKILL);
    });
    // Both directories are set before the store is prepared, because the parent later selects the
    // same folder the same way to find this run's record.
    QDir::setCurrent(dir);
    platform::setApplicationDirOverride(dir);
    prepareStore();
    // No simulator is started here; the device is described from the environment and served by the
    // parent, which must keep its simulators running until the child is dead.
    MzDeviceInfo device;
    device.ip = qEnvironmentVariable("KORVANE_REPLACING_RUN_DEVICE");
    device.isConnect = true;
    device.deviceType = qEnvironmentVariable("KORVANE_REPLACING_RUN_TYPE").toInt();
    startEngine([device]() { return QList<MzDeviceInfo>{device}; });
    engine->appendTask(startedTask("replacing", qEnvironmentVariable("KORVANE_REPLACING_RUN_SOURCE"), "mp4", true));
    ASSERT_TRUE(ended("replacing", 2 * kRoadTimeoutMs));
    // Reached when the task ends without the step being passed, for example after a step was
    // renamed. The child then exits normally, which the parent reports as not ended at that step.
    FAIL() << "the task ended without passing " << step.constData();
}

TEST_F(EngineReplaceTest, AnEndAtAnyStepOfTheReplacementIsMadeGoodByTheNextStart)
{
    ASSERT_TRUE(sim.start({"rk3588", "3531", "rk3588", "3531"})) << sim.lastError().toStdString();
    // The three states a restart may leave. In each of them the source's content or a recorded
    // result of it is still there.
    enum Expected
    {
        Untouched, // the source as it was, no result and no record of one
        Beside,    // the source as it was, the recorded result beside it
        Replaced,  // the recorded result under the source's name
    };
    // The steps where the outcome changes are "recorded" and "claimed": before the first the
    // result is given up, between them it stays beside the source, from the second on the restart
    // completes the replacement. The film rows repeat the later steps with a result of another
    // name, where the old source has to be removed as well.
    const struct
    {
        const char *step;
        const char *clipName;
        const char *sourceName;
        const char *targetName;
        Expected expected;
    } cases[] = {
        {"downloaded", "phone.mp4", "a.mp4", "a.mp4", Untouched},
        {"checked", "phone.mp4", "a.mp4", "a.mp4", Untouched},
        {"metadata kept", "phone.mp4", "a.mp4", "a.mp4", Untouched},
        {"recorded", "phone.mp4", "a.mp4", "a.mp4", Beside},
        {"noted", "phone.mp4", "a.mp4", "a.mp4", Beside},
        {"claimed", "phone.mp4", "a.mp4", "a.mp4", Replaced},
        {"renamed", "phone.mp4", "a.mp4", "a.mp4", Replaced},
        {"replaced", "phone.mp4", "a.mp4", "a.mp4", Replaced},
        {"claimed", "film.mkv", "b.mkv", "b.mp4", Replaced},
        {"renamed", "film.mkv", "b.mkv", "b.mp4", Replaced},
        {"source removed", "film.mkv", "b.mkv", "b.mp4", Replaced},
    };
    const int count = static_cast<int>(std::size(cases));
    std::vector<std::unique_ptr<QProcess>> runs;
    QList<QByteArray> originals;
    // The children run side by side, each in a folder of its own, so all can use the task id
    // "replacing". Devices are dealt out in turn: with four of them, case 5 gets device 1 and case
    // 10 device 2.
    for (int i = 0; i < count; ++i) {
        const QString dir = work.filePath(QStringLiteral("run%1").arg(i));
        const QString path = source(cases[i].clipName, dir + "/watched/" + cases[i].sourceName);
        // Taken before the child starts, since the child may already have replaced the file when
        // the parent next looks.
        originals << md5(path);
        runs.push_back(
            ChildTest::start("EngineReplaceTest.DISABLED_ReplacingRunEndsAtAStep",
                             {{"KORVANE_REPLACING_RUN_DIR", dir},
                              {"KORVANE_REPLACING_RUN_STEP", cases[i].step},
                              {"KORVANE_REPLACING_RUN_DEVICE", sim.address(i % sim.count())},
                              {"KORVANE_REPLACING_RUN_TYPE", QString::number(sim.deviceType(i % sim.count()))},
                              {"KORVANE_REPLACING_RUN_SOURCE", path}}));
        ASSERT_TRUE(runs.back());
    }
    for (int i = 0; i < count; ++i) {
        ASSERT_TRUE(runs[i]->waitForFinished(3 * kRoadTimeoutMs)) << cases[i].step;
        // QProcess reports an end by signal as CrashExit, which tells a killed child from one that
        // finished or failed its checks.
        ASSERT_EQ(runs[i]->exitStatus(), QProcess::CrashExit) << "not ended at " << cases[i].step;
    }

    // Recovery runs in this process, one folder after another, because the current and application
    // directories can point to just one run at a time.
    for (int i = 0; i < count; ++i) {
        const auto &c = cases[i];
        SCOPED_TRACE(QStringLiteral("%1 of %2").arg(c.step, c.sourceName).toStdString());
        const QString dir = work.filePath(QStringLiteral("run%1").arg(i));
        const QString watched = dir + "/watched";
        const QString sourcePath = watched + "/" + c.sourceName;
        const QString targetPath = watched + "/" + c.targetName;
        // The next start of the program in that folder.
        QDir::setCurrent(dir);
        platform::setApplicationDirOverride(dir);
        // No engine is started: these two calls alone must bring files and record to the expected
        // state.
        MzVideoCompressManger::finishUnfinishedReplacements();
        MzVideoCompressManger::removeUnfinishedTemporaries();
        const MzVideoCompressRecordInfo record = storedRecord("replacing");
        const QStringList files = filesIn(watched);
        // Whatever the step, neither a note nor a temporary may remain, or a further start would
        // find work again.
        EXPECT_TRUE(filesIn(MzSourceReplacement::notesDir()).isEmpty());
        EXPECT_TRUE(filesIn(dir + "/MzFileWorkDir/Unfinished").isEmpty());
        switch (c.expected) {
        case Untouched:
            EXPECT_EQ(files, QStringList{c.sourceName});
            EXPECT_EQ(md5(sourcePath), originals[i]);
            EXPECT_EQ(record.status, 0);
            break;
        case Beside:
            EXPECT_EQ(record.status, 1);
            ASSERT_EQ(files.size(), 2) << files.join(' ').toStdString();
            EXPECT_EQ(md5(sourcePath), originals[i]);
            EXPECT_NE(record.outPath, sourcePath);
            // The result's own name is not fixed in the table, so it is taken from the record and
            // looked up in the folder.
            EXPECT_TRUE(files.contains(QFileInfo(record.outPath).fileName())) << record.outPath.toStdString();
            EXPECT_NEAR(EngineClips::duration(record.outPath), 2.0, 0.2);
            break;
        case Replaced:
            EXPECT_EQ(record.status, 1);
            // For the film this also shows that b.mkv is gone. The differing MD5 rules out a
            // source that was simply left in place under the same name.
            EXPECT_EQ(files, QStringList{c.targetName});
            EXPECT_EQ(record.outPath, targetPath);
            EXPECT_NE(md5(targetPath), originals[i]);
            EXPECT_NEAR(EngineClips::duration(targetPath), 2.0, 0.2);
            EXPECT_EQ(modificationTime(targetPath), kOldMtimeNs);
            break;
        }
    }
    // The last run's folder is still selected here; the rest of the test and its teardown belong
    // to the work folder.
    QDir::setCurrent(work.path());
    platform::setApplicationDirOverride(work.path());
}

TEST_F(EngineReplaceTest, ASourceChangedDuringItsTaskIsLeftAloneAndItsResultKeepsItsName)
{
    startDevices({"rk3588", "3531"});
    const QString dir = work.filePath("changed");
    // Each source is changed at one step of its task, as an operator or another program might.
    const auto replaceByEdited = [](const QString &path) {
        // The rename puts another file under the old name in one move, so the path and the clip's
        // length stay the same while the file behind them is a different one.
        const QString edited = path + ".new";
        QFile::copy(clip("edited.mp4"), edited);
        ::rename(QFile::encodeName(edited).constData(), QFile::encodeName(path).constData());
    };
    const auto appendMiB = [](const QString &path) {
        // Writes into the same file, so its size grows by 1048576 bytes.
        QFile file(path);
        file.open(QIODevice::Append);
        file.write(QByteArray(1024 * 1024, '\0'));
    };
    const auto rewriteWithOldTimes = [](const QString &path) {
        QFile file(path);
        file.open(QIODevice::ReadWrite);
        // Changes one byte in place: peek leaves the position on the last byte, so the write
        // replaces it and adds nothing. XOR with 0x55 always gives another value, for example 0x00
        // becomes 0x55. File, size and, after the next lines, modification time then match the
        // original.
        file.seek(file.size() - 1);
        const char last = file.peek(1).at(0);
        file.write(QByteArray(1, static_cast<char>(last ^ 0x55)));
        // Closed first, because a buffered write flushed later would set the present time again.
        file.close();
        setModificationTime(path, kOldMtimeNs);
    };
    // The changes fall at different depths: before the result is recorded, after the note, and as
    // late as the claim. The last row has no step and an empty function, which the observer's null
    // check keeps from being called.
    const struct
    {
        const char *id;
        const char *step; // nullptr: a copy that paused is still open for writing all along
        std::function<void(const QString &)> change;
    } cases[] = {
        {"edited", "downloaded", replaceByEdited},
        {"appended", "claimed", appendMiB},
        {"rewritten", "noted", rewriteWithOldTimes},
        {"copying", nullptr, {}},
    };
    // The observer refers to this map, so it is filled before the tasks are appended.
    QMap<QString, QString> paths;
    for (const auto &c : cases)
        paths[c.id] = source("phone.mp4", QStringLiteral("%1/%2/a.mp4").arg(dir, c.id));
    MzSourceReplacement::setStepObserver([&](const QString &id, const char *step) {
        for (const auto &c : cases) {
            if (id == c.id && c.step && qstrcmp(step, c.step) == 0)
                c.change(paths[id]);
        }
    });
    // Nothing is written through this descriptor, so size, time and content stay as they were and
    // just the open writer sets this source apart. It is held until the last task has ended.
    const int copying = ::open(QFile::encodeName(paths["copying"]).constData(), O_WRONLY | O_APPEND);
    ASSERT_GE(copying, 0);
    QList<MzVideoCompressTaskInfo> tasks;
    for (const auto &c : cases)
        tasks << startedTask(c.id, paths[c.id], "mp4", true);
    engine->appendTasks(tasks);
    for (const MzVideoCompressTaskInfo &task : tasks) {
        SCOPED_TRACE(task.selfTaskId.toStdString());
        ASSERT_TRUE(ended(task.selfTaskId));
        // Not taking the source's place does not fail the task: the record has the same status 1
        // as a replaced one, and the reason and the output path tell the difference.
        EXPECT_TRUE(seen->hasStatus(task.selfTaskId, 8));
        const MzVideoCompressRecordInfo record = storedRecord(task.selfTaskId);
        EXPECT_EQ(record.status, 1);
        EXPECT_EQ(record.taskFailReason, "Source changed, not replaced");
        EXPECT_EQ(record.outPath, task.outPath);
        EXPECT_NEAR(EngineClips::duration(task.outPath), 2.0, 0.2);
        // The listing is sorted, so the result's name has to come after a.mp4. An exact list also
        // shows that no temporary was left behind.
        EXPECT_EQ(filesIn(QFileInfo(task.filePath).absolutePath()),
                  QStringList({"a.mp4", QFileInfo(task.outPath).fileName()}));
    }
    ::close(copying);
    // Each source must hold exactly what its change made of it, neither the result nor the
    // original put back.
    EXPECT_EQ(md5(paths["edited"]), md5(clip("edited.mp4")));
    EXPECT_EQ(QFileInfo(paths["appended"]).size(), QFileInfo(clip("phone.mp4")).size() + 1024 * 1024);
    EXPECT_NE(md5(paths["rewritten"]), md5(clip("phone.mp4")));
    EXPECT_EQ(QFileInfo(paths["rewritten"]).size(), QFileInfo(clip("phone.mp4")).size());
    EXPECT_EQ(md5(paths["copying"]), md5(clip("phone.mp4")));
}

TEST_F(EngineReplaceTest, AResultInTheSourcesPlaceKeepsTheSourcesTagsAndModificationTime)
{
    startDevices({"rk3588", "3531"});
    const QString phone = source("phone.mp4", work.filePath("tags/phone/v.mp4"));
    const QString film = source("film.mkv", work.filePath("tags/film/f.mkv"));
    // The two tasks cover a result that takes over the source's very name and one that moves from
    // mkv to mp4.
    engine->appendTasks({startedTask("phone", phone, "mp4", true), startedTask("film", film, "mp4", true)});
    ASSERT_TRUE(ended("phone"));
    ASSERT_TRUE(ended("film"));
    ASSERT_TRUE(seen->hasStatus("phone", 8));
    ASSERT_TRUE(seen->hasStatus("film", 8));
    EXPECT_EQ(storedRecord("phone").outPath, phone);
    // Without this the tag and time checks below would also pass on a source that was never
    // replaced.
    EXPECT_NE(md5(phone), md5(clip("phone.mp4")));
    EXPECT_EQ(containerTag(phone, "creation_time"), kCreated);
    EXPECT_EQ(containerTag(phone, "location"), "+48.8577+002.2950/");
    EXPECT_EQ(containerTag(phone, "com.android.version"), "12");
    EXPECT_EQ(modificationTime(phone), kOldMtimeNs);
    const QString filmResult = work.filePath("tags/film/f.mp4");
    EXPECT_EQ(filesIn(work.filePath("tags/film")), QStringList{"f.mp4"});
    EXPECT_EQ(containerTag(filmResult, "title"), "Holiday");
    EXPECT_EQ(modificationTime(filmResult), kOldMtimeNs);
}

TEST_F(EngineReplaceTest, WithoutNotesOfItsFilesAResultReplacesNothing)
{
    startDevices({"rk3588"});
    // Where the notes go, a file: the next start could not finish or undo what the task did.
    QDir().mkpath(work.filePath("MzFileWorkDir"));
    // A directory cannot be made where a file of that name exists, so no note can be written. Had
    // the directory existed already, this open would fail and stop the test.
    QFile blocker(work.filePath("MzFileWorkDir/Unfinished"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const QString path = source("phone.mp4", work.filePath("unnoted/a.mp4"));
    const MzVideoCompressTaskInfo task = startedTask("unnoted", path, "mp4", true);
    engine->appendTask(task);
    ASSERT_TRUE(ended("unnoted"));
    ASSERT_TRUE(seen->hasStatus("unnoted", 8));
    // The source is whole and the result stays under its own name. The reason differs from that of
    // a changed source, as nothing happened to this one.
    EXPECT_EQ(md5(path), md5(clip("phone.mp4")));
    EXPECT_EQ(filesIn(work.filePath("unnoted")), QStringList({"a.mp4", QFileInfo(task.outPath).fileName()}));
    EXPECT_EQ(storedRecord("unnoted").outPath, task.outPath);
    EXPECT_EQ(storedRecord("unnoted").taskFailReason, "Source not replaced");
}

// Through the real road: the result is on the disk before the record and the note name it, the
// folder after each change of its names; a camera's upper-case suffix keeps the source's name.
TEST_F(EngineReplaceTest, EveryResultIsOnTheDiskBeforeItTakesTheSourcesPlace)
{
    startDevices({"rk3588", "3531"});
    const struct
    {
        const char *id;
        const char *clipName;
        const char *sourceName;
        const char *targetName;
        bool tagsRemuxed;
    } cases[] = {
        {"camera", "phone.mp4", "CLIP.MP4", "CLIP.MP4", true},
        {"film", "film.mkv", "b.mkv", "b.mp4", false},
    };
    // Created before the tasks are appended, so that it covers their first writes.
    const DiskLog disk;
    QList<MzVideoCompressTaskInfo> tasks;
    for (const auto &c : cases)
        tasks << startedTask(
            c.id, source(c.clipName, work.filePath(QStringLiteral("disk/%1/%2").arg(c.id, c.sourceName))), "mp4", true);
    engine->appendTasks(tasks);
    for (int i = 0; i < tasks.size(); ++i) {
        const auto &c = cases[i];
        SCOPED_TRACE(c.id);
        ASSERT_TRUE(ended(c.id));
        ASSERT_TRUE(seen->hasStatus(c.id, 8));
        const QString folder = QFileInfo(tasks[i].filePath).absolutePath();
        const QString target = folder + "/" + c.targetName;
        EXPECT_EQ(filesIn(folder), QStringList{c.targetName});
        EXPECT_EQ(storedRecord(c.id).outPath, target);
        EXPECT_NEAR(EngineClips::duration(target), 2.0, 0.2);
        // The log is searched by the name the file had when it was synced, which is the task's own
        // output name and not the target it is renamed to later.
        const QString result = QStringLiteral("file ") + QFileInfo(tasks[i].outPath).fileName();
        const QString folderSync = QStringLiteral("folder ") + c.id;
        // Each source lies in a folder named after its id, so the folder entries of the two tasks
        // can be told apart.
        QStringList order{result, folderSync};
        // The phone's tags are carried over the result by a remux, which is on the disk first too.
        if (c.tagsRemuxed)
            order << "file " + QFileInfo(tasks[i].outPath).completeBaseName() + "_dqtmp.mp4" << folderSync;
        // The result and its folder appear again between "recorded" and "noted", so the note is
        // not written before they are on the disk. For the film the whole order is twelve entries:
        // two before this line, eight here and two for the removal.
        order << "step metadata kept"
              << "step recorded" << result << folderSync << "step noted"
              << "step claimed"
              << "step renamed" << folderSync;
        // CLIP.MP4 is replaced by the rename itself, so it has no removal step. b.mkv is still
        // there once b.mp4 is in place, and its removal is one more change of names for the folder
        // to be synced after.
        if (QString(c.sourceName) != c.targetName)
            order << "step source removed" << folderSync;
        // An empty string means the entries were found in this order; otherwise the returned text
        // appears in the failure message.
        EXPECT_EQ(disk.inOrder(order), QString());
    }
    EXPECT_TRUE(filesIn(MzSourceReplacement::notesDir()).isEmpty());
}
