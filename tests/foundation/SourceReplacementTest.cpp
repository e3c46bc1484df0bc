#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include "MzFileFingerprint.h"
#include "MzSourceReplacement.h"
#include "TempWorkDir.h"

namespace {

bool write(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

void putTimesBack(const QString &path, const MzFileFingerprint &print)
{
    const timespec times[2] = {{0, UTIME_OMIT}, {print.mtimeNs / 1000000000, print.mtimeNs % 1000000000}};
    ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0);
}

QByteArray content(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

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
             const MzFileFingerprint before = MzFileFingerprint::of(path);
             // The file system's clock moves in steps of a few milliseconds.
             QThread::msleep(20);
             write(path, "ORIGINAL");
             putTimesBack(path, before);
         }},
        {"replaced by another file",
         [&]() {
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
        EXPECT_EQ(MzFileFingerprint::fromText(print.toText()), print);
        c.make();
        EXPECT_EQ(print.matches(path), qstrcmp(c.change, "nothing") == 0);
    }
    EXPECT_FALSE(MzFileFingerprint::of(work.path()).isValid()); // no regular file
}

TEST_F(SourceReplacementTest, AFileThatAnotherProgramHoldsOpenForWritingDoesNotMatch)
{
    const QString path = work.filePath("copying.mp4");
    ASSERT_TRUE(write(path, "half of it"));
    const MzFileFingerprint print = MzFileFingerprint::of(path);
    // A copy that pauses: the writer keeps the file open and writes nothing for now.
    QProcess copy;
    copy.setStandardOutputFile(path, QIODevice::Append);
    copy.start("sleep", {"30"});
    ASSERT_TRUE(copy.waitForStarted());
    EXPECT_EQ(MzFileFingerprint::of(path), print);
    EXPECT_TRUE(MzFileFingerprint::isOpenForWriting(path));
    EXPECT_FALSE(print.matches(path));
    copy.kill();
    copy.waitForFinished();
    EXPECT_FALSE(MzFileFingerprint::isOpenForWriting(path));
    EXPECT_TRUE(print.matches(path));
}

// Steps ended at each point, then a start: each record (here a map of what it names) and its
// files agree afterwards.
TEST_F(SourceReplacementTest, TheNextStartCompletesAClaimedStepAndRollsBackAnUnclaimedOne)
{
    QMap<QString, QString> named; // what each record names as its output
    bool readable = true;
    MzSourceReplacement::Road road;
    road.name = "test";
    road.recordState = [&](const MzSourceReplacement::Note &note) {
        return !readable ? -1 : named.value(note.id) == note.target ? 1 : 0;
    };
    road.claim = [&](const MzSourceReplacement::Note &note) {
        named[note.id] = note.target;
        return true;
    };
    road.keep = [&](const MzSourceReplacement::Note &note, const QString &path) {
        named[note.id] = path;
        return true;
    };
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
        {"noted", "noted", "a.mp4", "a.mp4", false, false, {"a.mp4", "a_result.mp4"}, "a_result.mp4"},
        {"notedTemporary", "noted", "a.mp4", "a.mp4", false, true, {"a.mp4"}, "a_dqtmp.mp4"},
        {"claimed", "claimed", "a.mp4", "a.mp4", false, false, {"a.mp4"}, "a.mp4"},
        {"changed", "claimed", "a.mp4", "a.mp4", true, false, {"a.mp4", "a_result.mp4"}, "a_result.mp4"},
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
        note.result = dir + "/a_dqtmp.mp4";
        note.target = dir + "/" + c.targetName;
        note.fallback = dir + "/a_result.mp4";
        ASSERT_TRUE(write(note.source, "original"));
        ASSERT_TRUE(write(note.result, "result"));
        note.sourceStamp = MzFileFingerprint::of(note.source);
        named[c.id] = note.result;
        const QByteArray endsAt = c.endsAt;
        MzSourceReplacement::setStepObserver([endsAt](const QString &, const char *step) {
            if (endsAt == step)
                throw Interrupted();
        });
        QString placed;
        EXPECT_THROW(MzSourceReplacement::replace(road, note, placed), Interrupted);
        MzSourceReplacement::setStepObserver({});
        if (c.changedBeforeStart) {
            QFile f(note.source);
            f.open(QIODevice::Append);
            f.write(" edited");
        }
        const bool removeUnclaimed = c.removeUnclaimed;
        road.removeUnclaimed = [removeUnclaimed](const MzSourceReplacement::Note &) { return removeUnclaimed; };
        // A start that cannot read the records leaves the note; the next one settles it.
        readable = false;
        MzSourceReplacement::reconcile(road);
        EXPECT_EQ(filesIn(MzSourceReplacement::notesDir()).size(), 1u);
        readable = true;
        MzSourceReplacement::reconcile(road);
        EXPECT_TRUE(filesIn(MzSourceReplacement::notesDir()).isEmpty());
        EXPECT_EQ(filesIn(dir), c.filesAfter);
        EXPECT_EQ(named.value(c.id), dir + "/" + c.namedAfter);
        if (c.filesAfter.contains(c.namedAfter)) {
            EXPECT_EQ(content(dir + "/" + c.namedAfter), "result");
        }
        if (c.filesAfter.contains(c.sourceName) && QString(c.sourceName) != c.namedAfter) {
            EXPECT_EQ(content(note.source), c.changedBeforeStart ? "original edited" : "original");
        }
    }
}

TEST_F(SourceReplacementTest, AReplacementKeepsTheSourcesModificationTimeAndNeverTakesAHeldName)
{
    MzSourceReplacement::Road road;
    road.name = "test";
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
    note.fallback = work.filePath("a_result.mp4");
    ASSERT_TRUE(write(note.source, "original"));
    ASSERT_TRUE(write(note.result, "result"));
    ASSERT_TRUE(write(note.target, "unrelated"));
    note.sourceStamp = MzFileFingerprint::of(note.source);
    QString placed;
    EXPECT_EQ(MzSourceReplacement::replace(road, note, placed), MzSourceReplacement::Outcome::NotPlaced);
    EXPECT_EQ(content(note.target), "unrelated");
    EXPECT_EQ(content(note.source), "original");

    ASSERT_TRUE(QFile::remove(note.target));
    putTimesBack(note.source, MzFileFingerprint{0, 1591012800123456789LL, 0, 0, 0});
    note.sourceStamp = MzFileFingerprint::of(note.source);
    EXPECT_EQ(MzSourceReplacement::replace(road, note, placed), MzSourceReplacement::Outcome::Replaced);
    EXPECT_EQ(placed, note.target);
    EXPECT_EQ(filesIn(work.path()), QStringList{"a.mp4"});
    EXPECT_EQ(MzFileFingerprint::of(note.target).mtimeNs, 1591012800123456789LL);
}
