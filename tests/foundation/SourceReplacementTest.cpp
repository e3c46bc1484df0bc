/*
 * These tests exercise source replacement, file fingerprints and note handling against real files
 * in a temporary folder. A test fills a Note with paths and a stamp and a Road with callbacks onto
 * a map that plays the task records, then calls replace. A step observer that throws ends the step
 * at a chosen point, and reconcile then plays the next start. What is compared afterwards is the
 * files in the folder, the name each record holds and the notes left in the notes folder. Stamps
 * have to be taken after the files are written, and the observer has to be cleared before
 * reconcile runs.
 */
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <functional>
#include <sys/stat.h>

#include "DiskLog.h"
#include "MzFileFingerprint.h"
#include "MzFileSync.h"
#include "MzSourceReplacement.h"
#include "TempWorkDir.h"

namespace {

// Truncates an existing file in place instead of making a new one, so the path keeps its inode.
// The file is closed on return, so a fingerprint taken next sees the bytes written. A short write
// counts as failure.
bool write(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// Splits the nanoseconds into what timespec wants: 1591012800123456789 becomes 1591012800 s and
// 123456789 ns. UTIME_OMIT leaves the access time alone.
void putTimesBack(const QString &path, const MzFileFingerprint &print)
{
    const timespec times[2] = {{0, UTIME_OMIT}, {print.mtimeNs / 1000000000, print.mtimeNs % 1000000000}};
    ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0);
}

// A file that cannot be opened reads as empty, so comparing with a non-empty text also proves that
// the file is there.
QByteArray content(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Sorted by name, so the result can be compared with a literal list. Folders and names with a
// leading dot are left out, and a folder that does not exist gives an empty list.
QStringList filesIn(const QString &dir)
{
    return QDir(dir).entryList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
}

// Thrown by the step observer: the step ends there, as a kill would end it.
struct Interrupted
{
};

} // namespace

using SourceReplacementTest = TempDirTest;

TEST_F(SourceReplacementTest, AFingerprintTellsEveryChangeOfTheFileApart)
{
    const QString path = work.filePath("v.mp4");
    // The lambdas hold path and work by reference and run in the loop below, each on a file
    // freshly written as "original".
    const struct
    {
        const char *change;
        std::function<void()> make;
    } changes[] = {
        {"nothing", []() {}},
        {"appended",
         [&]() {
             QFile f(path);
             f.open(QIODevice::Append);
             f.write("more");
         }},
        {"rewritten, same size and times",
         [&]() {
             // Both texts are 8 bytes long and the modification time is put back, on the same
             // inode. What still differs is the status change time, which the system sets itself
             // and utimensat cannot put back.
             const MzFileFingerprint before = MzFileFingerprint::of(path);
             // The file system's clock moves in steps of a few milliseconds.
             QThread::msleep(20);
             write(path, "ORIGINAL");
             putTimesBack(path, before);
         }},
        {"replaced by another file",
         [&]() {
             // The text and size are the same as before; the rename puts another inode under the
             // path.
             write(work.filePath("other"), "original");
             ::rename(QFile::encodeName(work.filePath("other")).constData(), QFile::encodeName(path).constData());
         }},
        {"removed", [&]() { QFile::remove(path); }},
    };
    for (const auto &c : changes) {
        SCOPED_TRACE(c.change);
        ASSERT_TRUE(write(path, "original"));
        const MzFileFingerprint print = MzFileFingerprint::of(path);
        ASSERT_TRUE(print.isValid());
        // Notes store stamps as text, so the way there and back must lose nothing.
        EXPECT_EQ(MzFileFingerprint::fromText(print.toText()), print);
        c.make();
        // qstrcmp gives 0 for equal texts, so a match is expected for the "nothing" row and a
        // mismatch for the others, the removed file included.
        EXPECT_EQ(print.matches(path), qstrcmp(c.change, "nothing") == 0);
    }
    EXPECT_FALSE(MzFileFingerprint::of(work.path()).isValid()); // no regular file
}

// An idle writer leaves no trace in the file's size or times, so comparing fingerprints is not
// enough: matches must also notice the open descriptor.
TEST_F(SourceReplacementTest, AFileThatAnotherProgramHoldsOpenForWritingDoesNotMatch)
{
    const QString path = work.filePath("copying.mp4");
    ASSERT_TRUE(write(path, "half of it"));
    const MzFileFingerprint print = MzFileFingerprint::of(path);
    // A copy that pauses: the writer keeps the file open and writes nothing for now.
    QProcess copy;
    // Append opens the file without cutting it, so the ten bytes and the fingerprint stay as
    // noted. A truncating open would make the mismatch below prove nothing about the writer.
    copy.setStandardOutputFile(path, QIODevice::Append);
    // The process inherits the file as its standard output and prints nothing to it. It is killed
    // below, long before the 30 seconds are over.
    copy.start("sleep", {"30"});
    ASSERT_TRUE(copy.waitForStarted());
    EXPECT_EQ(MzFileFingerprint::of(path), print);
    EXPECT_TRUE(MzFileFingerprint::isOpenForWriting(path));
    EXPECT_FALSE(print.matches(path));
    copy.kill();
    // The descriptor is gone only when the process has ended, so the checks that follow have to
    // wait for it.
    copy.waitForFinished();
    EXPECT_FALSE(MzFileFingerprint::isOpenForWriting(path));
    EXPECT_TRUE(print.matches(path));
}

// Steps ended at each point, then a start: each record (here a map of what it names) and its
// files agree afterwards.
TEST_F(SourceReplacementTest, TheNextStartCompletesAClaimedStepAndRollsBackAnUnclaimedOne)
{
    QMap<QString, QString> named; // what each record names as its output
    // Switched off to play a start at which the records cannot be read.
    bool readable = true;
    MzSourceReplacement::Road road;
    road.name = "test";
    // Three answers: 1 when the record names the target, so the step was claimed; 0 when it names
    // something else; -1 when it cannot be read, which must settle nothing.
    road.recordState = [&](const MzSourceReplacement::Note &note) {
        return !readable ? -1 : named.value(note.id) == note.target ? 1 : 0;
    };
    road.claim = [&](const MzSourceReplacement::Note &note) {
        named[note.id] = note.target;
        return true;
    };
    // Called with the path where the result stays when it does not take the target's place, so
    // that the record follows the file.
    road.keep = [&](const MzSourceReplacement::Note &note, const QString &path) {
        named[note.id] = path;
        return true;
    };
    // Ended at "noted", the record still names the result, so the start rolls back: the result
    // moves to the fallback name, or is deleted if removeUnclaimed says so. Ended at "claimed" or
    // "renamed", the record names the target, so the step is completed and a source of another
    // name, such as a.avi, goes. "changed" is claimed too, but its source was edited meanwhile, so
    // both files stay and the record is moved to the fallback.
    const struct
    {
        const char *id;
        const char *endsAt;
        const char *sourceName;
        const char *targetName;
        bool changedBeforeStart;
        bool removeUnclaimed;
        QStringList filesAfter;
        const char *namedAfter;
    } cases[] = {
        {"noted", "noted", "a.mp4", "a.mp4", false, false, {"a.mp4", "a_DQ123456_Tovra.mp4"}, "a_DQ123456_Tovra.mp4"},
        {"notedTemporary", "noted", "a.mp4", "a.mp4", false, true, {"a.mp4"}, "a_dqtmp.mp4"},
        {"claimed", "claimed", "a.mp4", "a.mp4", false, false, {"a.mp4"}, "a.mp4"},
        {"changed",
         "claimed",
         "a.mp4",
         "a.mp4",
         true,
         false,
         {"a.mp4", "a_DQ123456_Tovra.mp4"},
         "a_DQ123456_Tovra.mp4"},
        {"renamedSame", "renamed", "a.mp4", "a.mp4", false, false, {"a.mp4"}, "a.mp4"},
        {"renamedOther", "renamed", "a.avi", "a.mp4", false, false, {"a.mp4"}, "a.mp4"},
        {"claimedOther", "claimed", "a.avi", "a.mp4", false, false, {"a.mp4"}, "a.mp4"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.id);
        const QString dir = work.filePath(c.id);
        QDir().mkpath(dir);
        MzSourceReplacement::Note note;
        note.road = road.name;
        note.id = c.id;
        note.source = dir + "/" + c.sourceName;
        // The result starts under a temporary name here, so a rollback that keeps it has to rename
        // it to the fallback.
        note.result = dir + "/a_dqtmp.mp4";
        note.target = dir + "/" + c.targetName;
        note.fallback = dir + "/a_DQ123456_Tovra.mp4";
        ASSERT_TRUE(write(note.source, "original"));
        ASSERT_TRUE(write(note.result, "result"));
        // Taken after the write, as replace and reconcile compare the source with this stamp
        // before it gives way.
        note.sourceStamp = MzFileFingerprint::of(note.source);
        // Before the step the record names the finished result; claim is what turns it to the
        // target.
        named[c.id] = note.result;
        // As a QByteArray the comparison with the step name goes by text; two const char pointers
        // would be compared by address.
        const QByteArray endsAt = c.endsAt;
        MzSourceReplacement::setStepObserver([endsAt](const QString &, const char *step) {
            if (endsAt == step)
                throw Interrupted();
        });
        QString placed;
        // The exception leaves replace at the chosen step, so the note, the files and the record
        // stay as they were at that moment.
        EXPECT_THROW(MzSourceReplacement::replace(road, note, placed), Interrupted);
        // The observer is set for the class, not for one call, so left in place it could throw in
        // a later step.
        MzSourceReplacement::setStepObserver({});
        if (c.changedBeforeStart) {
            // Grows the source from 8 to 15 bytes, so it no longer fits the noted stamp.
            QFile f(note.source);
            f.open(QIODevice::Append);
            f.write(" edited");
        }
        const bool removeUnclaimed = c.removeUnclaimed;
        road.removeUnclaimed = [removeUnclaimed](const MzSourceReplacement::Note &) { return removeUnclaimed; };
        // A start that cannot read the records leaves the note; the next one settles it.
        readable = false;
        MzSourceReplacement::reconcile(road);
        // The notes folder is shared by the cases, so a count of one also shows that the cases
        // before settled theirs.
        EXPECT_EQ(filesIn(MzSourceReplacement::notesDir()).size(), 1u);
        readable = true;
        MzSourceReplacement::reconcile(road);
        EXPECT_TRUE(filesIn(MzSourceReplacement::notesDir()).isEmpty());
        EXPECT_EQ(filesIn(dir), c.filesAfter);
        EXPECT_EQ(named.value(c.id), dir + "/" + c.namedAfter);
        // Skipped for "notedTemporary", whose record goes on naming the temporary file although
        // the file has been deleted.
        if (c.filesAfter.contains(c.namedAfter)) {
            EXPECT_EQ(content(dir + "/" + c.namedAfter), "result");
        }
        // Looks at the source where it outlives the step beside the result; where the two share a
        // name, the check above has already read that file.
        if (c.filesAfter.contains(c.sourceName) && QString(c.sourceName) != c.namedAfter) {
            EXPECT_EQ(content(note.source), c.changedBeforeStart ? "original edited" : "original");
        }
    }
}

// Runs the same note twice: first with the target's name taken by an unrelated file, then with it
// free.
TEST_F(SourceReplacementTest, AReplacementKeepsTheSourcesModificationTimeAndNeverTakesAHeldName)
{
    MzSourceReplacement::Road road;
    road.name = "test";
    // The callbacks store no claim, since this test judges the outcome by the files alone.
    road.recordState = [](const MzSourceReplacement::Note &) { return 0; };
    road.claim = [](const MzSourceReplacement::Note &) { return true; };
    QString kept;
    road.keep = [&kept](const MzSourceReplacement::Note &, const QString &path) {
        kept = path;
        return true;
    };
    MzSourceReplacement::Note note;
    note.road = road.name;
    note.id = "held";
    note.source = work.filePath("a.avi");
    note.result = work.filePath("a_dqtmp.mp4");
    note.target = work.filePath("a.mp4");
    note.fallback = work.filePath("a_DQ123456_Tovra.mp4");
    ASSERT_TRUE(write(note.source, "original"));
    ASSERT_TRUE(write(note.result, "result"));
    ASSERT_TRUE(write(note.target, "unrelated"));
    note.sourceStamp = MzFileFingerprint::of(note.source);
    QString placed;
    // Nothing may be overwritten or lost here. The second call below uses the same note, so the
    // result must also still be at its own path.
    EXPECT_EQ(MzSourceReplacement::replace(road, note, placed), MzSourceReplacement::Outcome::NotPlaced);
    EXPECT_EQ(content(note.target), "unrelated");
    EXPECT_EQ(content(note.source), "original");

    ASSERT_TRUE(QFile::remove(note.target));
    // A time long past with an odd number of nanoseconds, so neither the present time nor a value
    // rounded to seconds could pass for it. putTimesBack reads mtimeNs alone; the other fields do
    // not matter.
    putTimesBack(note.source, MzFileFingerprint{0, 1591012800123456789LL, 0, 0, 0});
    // Setting the time changed the fingerprint, so the earlier stamp would no longer match the
    // source.
    note.sourceStamp = MzFileFingerprint::of(note.source);
    EXPECT_EQ(MzSourceReplacement::replace(road, note, placed), MzSourceReplacement::Outcome::Replaced);
    EXPECT_EQ(placed, note.target);
    // One file is left: a.avi has been removed and the result renamed, with no copy under the
    // fallback name.
    EXPECT_EQ(filesIn(work.path()), QStringList{"a.mp4"});
    // The result was written moments ago, so this time can only have come from the source.
    EXPECT_EQ(MzFileFingerprint::of(note.target).mtimeNs, 1591012800123456789LL);
}

namespace {

// A road whose records are a map of what each names, as the tests read them.
struct MapRoad
{
    QMap<QString, QString> named;
    // What recordSource answers; a test changes it to make a record belong to a different source
    // than its note.
    QMap<QString, QString> sources;
    // The reasons handed to lose, by note id.
    QMap<QString, QString> lost;
    // Its callbacks hold this, so a MapRoad must stay where it was made: those of a copy would go
    // on writing to the first one's maps.
    MzSourceReplacement::Road road;
    MapRoad()
    {
        road.name = "test";
        road.recordState = [this](const MzSourceReplacement::Note &note) {
            // An id without a record gives an empty string, which is no target, so it counts as
            // unclaimed.
            return named.value(note.id) == note.target ? 1 : 0;
        };
        road.claim = [this](const MzSourceReplacement::Note &note) {
            named[note.id] = note.target;
            return true;
        };
        road.keep = [this](const MzSourceReplacement::Note &note, const QString &path) {
            named[note.id] = path;
            return true;
        };
        road.recordSource = [this](const MzSourceReplacement::Note &note) { return sources.value(note.id); };
        road.lose = [this](const MzSourceReplacement::Note &note, const QString &reason) {
            lost[note.id] = reason;
            return true;
        };
    }
};

// A note as a step ended at `step` left it: source a.<sourceSuffix> and result a_DQ123456_Tovra.mp4 in dir.
MzSourceReplacement::Note interruptedStep(MapRoad &records, const QString &dir, const QString &id,
                                          const char *sourceName, const char *targetName, const char *step)
{
    QDir().mkpath(dir);
    MzSourceReplacement::Note note;
    note.road = records.road.name;
    note.id = id;
    note.source = dir + "/" + sourceName;
    note.result = dir + "/a_DQ123456_Tovra.mp4";
    note.target = dir + "/" + targetName;
    // The result already bears its lasting name, so a rollback has nothing to rename, unlike in
    // the test above that starts from a_dqtmp.mp4.
    note.fallback = note.result;
    // EXPECT instead of ASSERT, because a failing ASSERT returns without a value and this function
    // has to return a note.
    EXPECT_TRUE(write(note.source, "original"));
    EXPECT_TRUE(write(note.result, "result"));
    note.sourceStamp = MzFileFingerprint::of(note.source);
    // The record and its source must be in place before the step starts, since the road's
    // callbacks answer from these maps.
    records.named[id] = note.result;
    records.sources[id] = note.source;
    const QByteArray endsAt = step;
    MzSourceReplacement::setStepObserver([endsAt](const QString &, const char *reached) {
        if (endsAt == reached)
            throw Interrupted();
    });
    QString placed;
    EXPECT_THROW(MzSourceReplacement::replace(records.road, note, placed), Interrupted);
    MzSourceReplacement::setStepObserver({});
    return note;
}

// A note is stored as road and id joined by a dash, such as test-claimed-avi.
QString notePathOf(const MzSourceReplacement::Note &note)
{
    return MzSourceReplacement::notesDir() + "/" + note.road + "-" + note.id;
}

// Rewrites a field of a stored note.
void rewriteNote(const MzSourceReplacement::Note &note, const std::function<void(QJsonObject &)> &change)
{
    QFile file(notePathOf(note));
    // A failing ASSERT returns from this helper only; the calling test goes on.
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QJsonObject object = QJsonDocument::fromJson(file.readAll()).object();
    // Closed first, because write opens the same path again and truncates it.
    file.close();
    change(object);
    ASSERT_TRUE(write(notePathOf(note), QJsonDocument(object).toJson()));
}

} // namespace

TEST_F(SourceReplacementTest, EveryFileThatTakesASourcesPlaceIsOnTheDiskBeforeItIsNamedAndItsFolderAfter)
{
    const struct
    {
        const char *sourceName;
        const char *targetName;
        // The order the disk has to see. The result and its folder come before the note that names
        // it, and the note's folder before the claim. After the rename the folder is flushed
        // again, and only then is a source of another name removed, so a power cut finds at least
        // one whole file under a name on the disk. The removal is followed by one more flush.
        QStringList order;
    } cases[] = {
        {"a.mp4",
         "a.mp4",
         {"file a_DQ123456_Tovra.mp4", "folder same", "folder Replacing", "step noted", "step claimed", "step renamed",
          "folder same", "step replaced"}},
        {"a.avi",
         "a.mp4",
         {"file a_DQ123456_Tovra.mp4", "folder other", "folder Replacing", "step noted", "step claimed", "step renamed",
          "folder other", "step source removed", "folder other", "step replaced"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.sourceName);
        MapRoad records;
        // The log names folders by their last part, so the folder's name has to fit the "folder
        // same" or "folder other" of the case.
        const QString dir = work.filePath(QString(c.sourceName) == c.targetName ? "same" : "other");
        QDir().mkpath(dir);
        MzSourceReplacement::Note note;
        note.road = records.road.name;
        note.id = c.sourceName;
        note.source = dir + "/" + c.sourceName;
        note.result = dir + "/a_DQ123456_Tovra.mp4";
        note.target = dir + "/" + c.targetName;
        note.fallback = note.result;
        ASSERT_TRUE(write(note.source, "original"));
        ASSERT_TRUE(write(note.result, "result"));
        note.sourceStamp = MzFileFingerprint::of(note.source);
        QString placed;
        {
            const DiskLog disk;
            ASSERT_EQ(MzSourceReplacement::replace(records.road, note, placed), MzSourceReplacement::Outcome::Replaced);
            // Compared with an empty string, so that whatever inOrder returns otherwise shows up
            // in the failure message.
            EXPECT_EQ(disk.inOrder(c.order), QString());
        }
        EXPECT_EQ(filesIn(dir), QStringList{c.targetName});
        EXPECT_TRUE(filesIn(MzSourceReplacement::notesDir()).isEmpty());
    }
}

// Notes that a start cannot trust: it leaves every file, record and the note as they are.
TEST_F(SourceReplacementTest, ANoteThatNamesFilesOtherThanItsTasksOwnIsLeftAlone)
{
    QDir().mkpath(work.filePath("elsewhere"));
    const QString victim = work.filePath("elsewhere/precious.mp4");
    const struct
    {
        const char *id;
        std::function<void(QJsonObject &, MapRoad &)> change;
    } cases[] = {
        {"resultOutside", [&](QJsonObject &o, MapRoad &) { o["result"] = victim; }},
        {"resultUpAndOut",
         [&](QJsonObject &o, MapRoad &) {
             // Starts with the right folder and ends with a marked name, but the dots lead out of
             // the folder; comparing the beginning of the path would let it through.
             o["result"] = QFileInfo(o["source"].toString()).path() + "/../elsewhere/precious_DQ123456_Tovra.mp4";
         }},
        {"resultUnmarked",
         [&](QJsonObject &o, MapRoad &) { o["result"] = QFileInfo(o["source"].toString()).path() + "/holiday.mp4"; }},
        {"targetOtherName",
         [&](QJsonObject &o, MapRoad &) { o["target"] = QFileInfo(o["source"].toString()).path() + "/b.mp4"; }},
        {"fallbackOutside", [&](QJsonObject &o, MapRoad &) { o["fallback"] = victim; }},
        {"recordOfAnotherSource",
         [&](QJsonObject &o, MapRoad &r) { r.sources[o["id"].toString()] = work.filePath("elsewhere/b.mp4"); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.id);
        ASSERT_TRUE(write(victim, "precious"));
        MapRoad records;
        const QString dir = work.filePath(c.id);
        // Ended at "claimed", a step that the start would complete if the note were unchanged, so
        // it is the change that must hold it back.
        const MzSourceReplacement::Note note = interruptedStep(records, dir, c.id, "a.mp4", "a.mp4", "claimed");
        // The files the changed note names hold what the original one did.
        QJsonObject changed;
        rewriteNote(note, [&](QJsonObject &o) {
            c.change(o, records);
            changed = o;
        });
        const QString result = changed["result"].toString();
        // The file named must exist and, with the stamp rewritten below, fit the note. Otherwise
        // the note could be refused for a missing or different file and not for its path.
        if (result != note.result && !QFileInfo::exists(result)) {
            ASSERT_TRUE(write(result, "result"));
        }
        rewriteNote(note, [&](QJsonObject &o) { o["resultStamp"] = MzFileFingerprint::of(result).toText(); });
        // Taken after the rewriting, so that it includes a file made for the changed note.
        const QStringList before = filesIn(dir);
        const QMap<QString, QString> namedBefore = records.named;
        MzSourceReplacement::reconcile(records.road);
        EXPECT_EQ(content(note.source), "original");
        EXPECT_EQ(content(victim), "precious");
        EXPECT_EQ(filesIn(dir), before);
        EXPECT_EQ(records.named, namedBefore);
        EXPECT_TRUE(QFileInfo::exists(notePathOf(note)));
        // reconcile leaves the note by design, so it is removed here before the next case reads
        // the same notes folder.
        QFile::remove(notePathOf(note));
    }
}

// A reboot that gave the file system another device number: the note is settled as before it.
TEST_F(SourceReplacementTest, ANoteWhoseFilesKeptAllButTheirDeviceNumberIsSettledAsBeforeAReboot)
{
    // For each pair of names, "claimed" leaves the rename still to be done and "renamed" finds the
    // result already at the target.
    const struct
    {
        const char *endsAt;
        const char *sourceName;
        const char *targetName;
    } cases[] = {
        {"claimed", "a.mp4", "a.mp4"},
        {"renamed", "a.mp4", "a.mp4"},
        {"claimed", "a.avi", "a.mp4"},
        {"renamed", "a.avi", "a.mp4"},
    };
    for (const auto &c : cases) {
        const QString id = QStringLiteral("%1-%2").arg(c.endsAt, QFileInfo(c.sourceName).suffix());
        SCOPED_TRACE(id.toStdString());
        MapRoad records;
        const QString dir = work.filePath(id);
        const MzSourceReplacement::Note note = interruptedStep(records, dir, id, c.sourceName, c.targetName, c.endsAt);
        rewriteNote(note, [](QJsonObject &o) {
            for (const char *key : {"sourceStamp", "resultStamp"}) {
                MzFileFingerprint stamp = MzFileFingerprint::fromText(o[key].toString());
                // The files keep their real device number, so shifting the noted one gives the
                // same difference as a reboot. The other fields stay and still have to identify
                // the file.
                stamp.device += 7;
                o[key] = stamp.toText();
            }
        });
        MzSourceReplacement::reconcile(records.road);
        EXPECT_EQ(filesIn(dir), QStringList{c.targetName});
        EXPECT_EQ(content(note.target), "result");
        EXPECT_EQ(records.named.value(id), note.target);
        EXPECT_FALSE(QFileInfo::exists(notePathOf(note)));
    }
}

// After a power cut the result may not hold what was noted: the record says the result is lost
// rather than naming a file that is not there or not whole, and the source stays.
TEST_F(SourceReplacementTest, AResultThatIsNotWholeAtTheNextStartIsRecordedAsLost)
{
    // Both cuts leave something other than the 6 bytes noted: a file of 0 bytes, or none at all.
    const struct
    {
        const char *id;
        std::function<void(const QString &result)> cut;
    } cases[] = {
        {"empty", [](const QString &r) { write(r, QByteArray()); }},
        {"gone", [](const QString &r) { QFile::remove(r); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.id);
        MapRoad records;
        const QString dir = work.filePath(c.id);
        const MzSourceReplacement::Note note = interruptedStep(records, dir, c.id, "a.avi", "a.mp4", "claimed");
        c.cut(note.result);
        MzSourceReplacement::reconcile(records.road);
        // Even though the record had been claimed for a.mp4, the source stays. The empty leftover
        // of the result is expected to be gone.
        EXPECT_EQ(filesIn(dir), QStringList{"a.avi"});
        EXPECT_EQ(content(note.source), "original");
        EXPECT_EQ(records.lost.value(c.id), "Result lost");
        EXPECT_FALSE(QFileInfo::exists(notePathOf(note)));
    }
}

TEST_F(SourceReplacementTest, ANoteThatCannotBeReadIsSetAsideOnce)
{
    MapRoad records;
    QDir().mkpath(MzSourceReplacement::notesDir());
    // The name begins with another road than the "test" one passed below, and the file is still
    // set aside.
    const QString garbled = MzSourceReplacement::notesDir() + "/video-garbled";
    ASSERT_TRUE(write(garbled, "{\"road\": \"vid"));
    MzSourceReplacement::reconcile(records.road);
    // The second run must pass over the file already set aside and not add the ending again.
    MzSourceReplacement::reconcile(records.road);
    EXPECT_EQ(filesIn(MzSourceReplacement::notesDir()), QStringList{"video-garbled.unreadable"});
    EXPECT_EQ(content(garbled + ".unreadable"), "{\"road\": \"vid");
}

// A note of a task's files goes only once what was made, renamed or removed in their folders is
// on the disk: a power cut cannot bring back a file that no note leads to.
TEST_F(SourceReplacementTest, ANoteOfFilesGoesOnlyOnceTheirFoldersAreOnTheDisk)
{
    QDir().mkpath(work.filePath("one"));
    QDir().mkpath(work.filePath("two"));
    const QString note = work.filePath("note");
    // A note of this kind holds one path per line, optionally followed by a tab and a stamp, and
    // both forms must lead to their folder.
    ASSERT_TRUE(MzFileSync::append(note, (work.filePath("one/a_dqtmp.mp4") + "\n").toUtf8()));
    ASSERT_TRUE(MzFileSync::append(note, (work.filePath("two/a_DQ123456_Tovra.mp4") + "\t1:2:3:4:5\n").toUtf8()));
    // The folder "gone" is never made: a folder that no longer exists must not keep the note from
    // being forgotten.
    ASSERT_TRUE(MzFileSync::append(note, (work.filePath("gone/b_dqtmp.mp4") + "\n").toUtf8()));
    {
        const DiskLog disk;
        ASSERT_TRUE(MzFileSync::forgetNote(note));
        EXPECT_EQ(disk.inOrder({"folder one", "folder two"}), QString());
    }
    EXPECT_FALSE(QFileInfo::exists(note));
    EXPECT_TRUE(MzFileSync::forgetNote(note)); // nothing left to forget
}
