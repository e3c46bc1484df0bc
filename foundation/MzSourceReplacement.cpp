/*
 * Swaps a source file for its checked result so that a kill at any step can be settled at the next
 * start. replace syncs the result, writes a note, has the road's record claim the target, moves
 * the files through place and then drops the note. If a step after the note fails, the result is
 * kept aside and the record is told where. reconcile reads the notes left behind, compares the
 * files with the noted fingerprints and finishes or rolls back each step. The road's callbacks do
 * all work on records; this code touches files and notes.
 */
#include "MzSourceReplacement.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>

#include "AppPaths.h"
#include "MzFileSync.h"
#include "MzLogger.h"
#include "MzUtil.h"

namespace {

std::mutex observerMutex;
std::function<void(const QString &, const char *)> stepObserver; // under observerMutex

QByteArray name(const QString &path)
{
    return QFile::encodeName(path);
}

// exists() follows links and is false for a link to nothing, yet such a link still holds the name.
bool occupied(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

// rename(2) that never replaces a file; link and unlink where the file system cannot say so.
bool renameNoReplace(const QString &from, const QString &to)
{
    if (::renameat2(AT_FDCWD, name(from).constData(), AT_FDCWD, name(to).constData(), RENAME_NOREPLACE) == 0)
        return true;
    // Only these two errors mean that the call or its flag is unsupported. Others, such as EEXIST
    // for a held name, are real failures and must not reach the fallback.
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    // link fails when the new name exists, which keeps the rule that no file is replaced. For a
    // moment the file has both names.
    if (::link(name(from).constData(), name(to).constData()) != 0)
        return false;
    ::unlink(name(from).constData());
    return true;
}

QByteArray utf8(const QString &text)
{
    return text.toUtf8();
}

constexpr qint64 kMaxNoteBytes = 64 * 1024;
constexpr char kUnreadableSuffix[] = ".unreadable";

} // namespace

QString MzSourceReplacement::notesDir()
{
    // Beside the work folders that the start and the quit empty: the notes must outlive both.
    return QStringLiteral("%1/MzFileWorkDir/Replacing").arg(platform::applicationDir());
}

QString MzSourceReplacement::notePath(const Note &note)
{
    return QStringLiteral("%1/%2-%3").arg(notesDir(), note.road, note.id);
}

void MzSourceReplacement::setStepObserver(std::function<void(const QString &, const char *)> observer)
{
    std::lock_guard<std::mutex> lock(observerMutex);
    stepObserver = std::move(observer);
}

// The observer is called outside the lock, so it may end the run or set another observer from
// within the step.
void MzSourceReplacement::passStep(const QString &id, const char *step)
{
    std::function<void(const QString &, const char *)> observer;
    {
        std::lock_guard<std::mutex> lock(observerMutex);
        observer = stepObserver;
    }
    if (observer)
        observer(id, step);
}

// Returns true only when the note's bytes and its name are both synced; replace changes no record
// and moves no file before that.
bool MzSourceReplacement::writeNote(const Note &note)
{
    const QJsonObject object{
        {QStringLiteral("road"), note.road},
        {QStringLiteral("id"), note.id},
        {QStringLiteral("source"), note.source},
        {QStringLiteral("result"), note.result},
        {QStringLiteral("target"), note.target},
        {QStringLiteral("fallback"), note.fallback},
        {QStringLiteral("sourceStamp"), note.sourceStamp.toText()},
        {QStringLiteral("resultStamp"), note.resultStamp.toText()},
    };
    const QByteArray bytes = QJsonDocument(object).toJson(QJsonDocument::Compact);
    const QString path = notePath(note);
    // Written aside and renamed: a note is whole or absent, and a part left by a kill means that
    // nothing after it happened.
    const QString part = path + QStringLiteral(".part");
    QFile file(part);
    bool written = QDir().mkpath(notesDir()) && file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
                   file.write(bytes) == bytes.size() && file.flush() && ::fsync(file.handle()) == 0;
    file.close();
    written = written && file.error() == QFileDevice::NoError &&
              ::rename(name(part).constData(), name(path).constData()) == 0;
    // A note counts once its name is on the disk too.
    if (!written || !MzFileSync::folder(notesDir())) {
        // Both names go, so a step reported as not noted does not leave a note for reconcile to
        // act on.
        QFile::remove(part);
        QFile::remove(path);
        logPrint(LOG_ERROR, "[MzSourceReplacement] writeNote failed %s", utf8(path).constData());
        return false;
    }
    return true;
}

// The removal itself is not synced. Should a power cut bring the note back, reconcile finds the
// result at its target or fallback and settles it again.
void MzSourceReplacement::forget(const Note &note)
{
    QFile::remove(notePath(note));
}

// A false return comes before any file has moved. Once the result is renamed the return is true,
// even if a sync fails or the source stays; onDisk carries the sync's outcome, and callers keep
// the note while it is false.
bool MzSourceReplacement::place(const Note &note, bool *onDisk)
{
    if (onDisk)
        *onDisk = false;
    // Checked again although replace has checked it: the sync, the note and the claim took time in
    // which the source may have been written.
    if (!note.sourceStamp.matches(note.source)) {
        logPrint(LOG_DEBUG, "[MzSourceReplacement] %s, source changed since it was read, %s", utf8(note.id).constData(),
                 utf8(note.source).constData());
        return false;
    }
    // With source "/v/a.mov" and target "/v/a.mp4" the names differ, so an existing "/v/a.mp4"
    // makes the move fail. With both "/v/a.mp4" the rename swaps the file in one step.
    const bool sameName = note.target == note.source;
    // One rename puts the result over the source; under another name nothing is replaced.
    const bool renamed = sameName ? ::rename(name(note.result).constData(), name(note.source).constData()) == 0
                                  : renameNoReplace(note.result, note.target);
    if (!renamed) {
        logPrint(LOG_DEBUG, "[MzSourceReplacement] %s, rename failed %s, %s", utf8(note.id).constData(),
                 utf8(note.result).constData(), utf8(note.target).constData());
        return false;
    }
    passStep(note.id, "renamed");
    // The source of another name goes only once the result's name is on the disk, and only as it
    // was read.
    bool synced = MzFileSync::folderOf(note.target);
    if (!sameName && synced) {
        // A source that changed after the rename is left beside the result, and the step still
        // counts as done.
        if (!note.sourceStamp.matches(note.source) || ::unlink(name(note.source).constData()) != 0)
            logPrint(LOG_DEBUG, "[MzSourceReplacement] %s, source left in place %s", utf8(note.id).constData(),
                     utf8(note.source).constData());
        passStep(note.id, "source removed");
        synced = MzFileSync::folderOf(note.source);
    }
    if (!synced)
        logPrint(LOG_ERROR, "[MzSourceReplacement] %s, folder not synced, the next start settles it, %s",
                 utf8(note.id).constData(), utf8(note.target).constData());
    if (onDisk)
        *onDisk = synced;
    return true;
}

// Returns the path where the result really is, moved or not, so that the record can be given a
// true location. A held fallback name is left alone.
QString MzSourceReplacement::keepAside(const Note &note)
{
    if (note.fallback.isEmpty() || note.fallback == note.result || occupied(note.fallback) ||
        !renameNoReplace(note.result, note.fallback))
        return note.result;
    return note.fallback;
}

// note is taken by value because the result's fingerprint is added to it here. The returns before
// the note is written leave record and file names as they were, and the result stays where the
// caller put it.
MzSourceReplacement::Outcome MzSourceReplacement::replace(const Road &road, Note note, QString &placedPath)
{
    const QByteArray id = utf8(note.id);
    if (!note.sourceStamp.matches(note.source)) {
        logPrint(LOG_DEBUG, "[MzSourceReplacement] %s, source changed since it was read, %s", id.constData(),
                 utf8(note.source).constData());
        return Outcome::SourceChanged;
    }
    // An early refusal that spares the note and the claim; the move in place still guards against
    // a file that appears later.
    if (note.target != note.source && occupied(note.target)) {
        logPrint(LOG_DEBUG, "[MzSourceReplacement] %s, target held %s", id.constData(), utf8(note.target).constData());
        return Outcome::NotPlaced;
    }
    // Done before the sync and the fingerprint, so that both see the result in its final state. A
    // failure is logged and does not stop the step.
    if (!note.sourceStamp.applyModificationTime(note.result))
        logPrint(LOG_DEBUG, "[MzSourceReplacement] %s, modification time not kept %s", id.constData(),
                 utf8(note.result).constData());
    // The result's data, its times and its name are on the disk before anything names it.
    if (!MzFileSync::file(note.result) || !MzFileSync::folderOf(note.result)) {
        logPrint(LOG_ERROR, "[MzSourceReplacement] %s, result not synced %s", id.constData(),
                 utf8(note.result).constData());
        return Outcome::NotPlaced;
    }
    // reconcile recognises the result by this fingerprint, under whichever name it finds it.
    note.resultStamp = MzFileFingerprint::of(note.result);
    if (!note.resultStamp.isValid())
        return Outcome::NotPlaced;
    // Nothing that the next start could not finish or undo happens without the note.
    if (!writeNote(note))
        return Outcome::NotNoted;
    passStep(note.id, "noted");

    Outcome outcome = Outcome::Replaced;
    bool onDisk = false;
    // The claim comes before the move. A kill between the two leaves a record that names the
    // target and a result not yet there, which reconcile completes by calling place.
    if (!road.claim(note)) {
        outcome = Outcome::NotRecorded;
    } else {
        passStep(note.id, "claimed");
        // place returns a plain false, so the source is compared once more to tell a changed
        // source from a failed move.
        if (!place(note, &onDisk))
            outcome = note.sourceStamp.matches(note.source) ? Outcome::NotPlaced : Outcome::SourceChanged;
    }
    if (outcome != Outcome::Replaced) {
        // The result stays; the note stays too until the record says where.
        const QString kept = keepAside(note);
        // Called after a failed claim too, since an unconfirmed write may still have reached the
        // record. If this write is not confirmed either, the note stays and reconcile tries again.
        if (road.keep(note, kept))
            forget(note);
        else
            logPrint(LOG_ERROR, "[MzSourceReplacement] %s, record of the kept result not stored, %s", id.constData(),
                     utf8(kept).constData());
        return outcome;
    }
    // The note goes once what it guarded is on the disk.
    if (onDisk)
        forget(note);
    // Reached with onDisk false as well: the files are in place and the outcome is Replaced, while
    // the note waits for the next start.
    passStep(note.id, "replaced");
    placedPath = note.target;
    return outcome;
}

bool MzSourceReplacement::readNote(const QString &path, Note &note)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // Reads at most 65537 bytes. A note cut off in the middle of its JSON does not parse, gives an
    // empty object and so counts as unreadable.
    const QJsonObject object = QJsonDocument::fromJson(file.read(kMaxNoteBytes + 1)).object();
    const auto text = [&object](const char *key) { return object.value(QLatin1String(key)).toString(); };
    note.road = text("road");
    note.id = text("id");
    note.source = text("source");
    note.result = text("result");
    note.target = text("target");
    note.fallback = text("fallback");
    note.sourceStamp = MzFileFingerprint::fromText(text("sourceStamp"));
    note.resultStamp = MzFileFingerprint::fromText(text("resultStamp"));
    // A missing key reads as an empty string. Only road and id are required here; untrusted judges
    // the paths and stamps.
    return !note.road.isEmpty() && !note.id.isEmpty();
}

// A note leads to renames and deletions, so its paths are checked before reconcile acts on them.
// The source is judged first because the other paths are measured against its folder.
QString MzSourceReplacement::untrusted(const Note &note)
{
    // An absolute path without "." or ".." steps, which a link on the way could lead elsewhere.
    const auto clean = [](const QString &path) {
        const QStringList steps = path.split(QLatin1Char('/'));
        return path.startsWith(QLatin1Char('/')) && !steps.contains(QStringLiteral(".")) &&
               !steps.contains(QStringLiteral(".."));
    };
    const QFileInfo source(QDir::cleanPath(note.source));
    const QString folder = source.absolutePath();
    const auto beside = [&](const QString &path) {
        return clean(path) && QFileInfo(QDir::cleanPath(path)).absolutePath() == folder;
    };
    const auto marked = [&](const QString &path) {
        return beside(path) && MzUtil::isOutputName(QFileInfo(path).fileName());
    };
    if (!clean(note.source) || !note.sourceStamp.isValid() || !note.resultStamp.isValid())
        return QStringLiteral("source or stamps missing");
    if (!marked(note.result))
        return QStringLiteral("result not the program's own beside the source");
    if (!note.fallback.isEmpty() && !marked(note.fallback))
        return QStringLiteral("fallback not the program's own beside the source");
    // For the source "/v/a.b.mov" the complete base name is "a.b", so "/v/a.b.mp4" passes while
    // "/v/a.mp4" and "/w/a.b.mp4" do not.
    if (note.target != note.source &&
        !(beside(note.target) && QFileInfo(note.target).completeBaseName() == source.completeBaseName()))
        return QStringLiteral("target not the source's name");
    return QString();
}

// Handles one road's notes. For each it asks what the record names and where the noted result is
// now, then takes the first case that fits: already in place, to be completed, to be removed, to
// be kept or lost. The note is forgotten only after the record agrees.
void MzSourceReplacement::reconcile(const Road &road)
{
    const QFileInfoList entries = QDir(notesDir()).entryInfoList(QDir::Files | QDir::NoDotAndDotDot);
    for (const QFileInfo &entry : entries) {
        const QString path = entry.absoluteFilePath();
        if (entry.fileName().endsWith(QLatin1String(".part"))) {
            QFile::remove(path);
            continue;
        }
        if (entry.fileName().endsWith(QLatin1String(kUnreadableSuffix)))
            continue;
        Note note;
        if (!readNote(path, note)) {
            // A file that may not be read now could be readable at a later start, so it keeps its
            // name; only one with unusable content is set aside.
            if (!entry.isReadable()) {
                logPrint(LOG_ERROR, "[MzSourceReplacement] reconcile, note cannot be opened %s",
                         utf8(path).constData());
                continue;
            }
            // Said once: set aside, it is not read again.
            logPrint(LOG_ERROR, "[MzSourceReplacement] reconcile, note unreadable, set aside %s",
                     utf8(path).constData());
            ::rename(name(path).constData(), name(path + QLatin1String(kUnreadableSuffix)).constData());
            continue;
        }
        // Comes after reading, because the road is known only from the content. Unreadable notes
        // are therefore handled by whichever road runs first.
        if (note.road != road.name)
            continue;
        const QByteArray id = utf8(note.id);
        const QString distrust = untrusted(note);
        if (!distrust.isEmpty()) {
            logPrint(LOG_ERROR, "[MzSourceReplacement] reconcile %s, note left alone, %s, %s", id.constData(),
                     utf8(distrust).constData(), utf8(path).constData());
            continue;
        }
        const int state = road.recordState(note);
        if (state < 0) {
            logPrint(LOG_WARN, "[MzSourceReplacement] reconcile %s, record unreadable, left for the next start",
                     id.constData());
            continue;
        }
        const QString recorded = road.recordSource ? road.recordSource(note) : QString();
        if (!recorded.isEmpty() && recorded != note.source) {
            logPrint(LOG_ERROR,
                     "[MzSourceReplacement] reconcile %s, note left alone, its record names another source %s",
                     id.constData(), utf8(recorded).constData());
            continue;
        }
        // The device number of some file systems changes across a reboot: the source that is the
        // same in all else is the one noted.
        const MzFileFingerprint sourceNow = MzFileFingerprint::of(note.source);
        // Taking over the new device number lets the later matches calls succeed. With device 40
        // noted and 41 now, and all else equal, the note is read as 41.
        if (sourceNow.sameFileAcrossRestart(note.sourceStamp))
            note.sourceStamp.device = sourceNow.device;
        const auto holdsResult = [&note](const QString &file) {
            return MzFileFingerprint::of(file).sameFileAcrossRestart(note.resultStamp);
        };
        const bool resultIntact = holdsResult(note.result);
        // The result has left its own name and is at the target, so the kill came after the rename
        // in place.
        if (!resultIntact && holdsResult(note.target)) {
            // In place already: only the source of another name may be left to go.
            bool onDisk = true;
            if (note.target != note.source && note.sourceStamp.matches(note.source)) {
                // Same order as in place: the target's name must be on the disk before the source
                // goes, or a power cut could take both.
                onDisk = MzFileSync::folderOf(note.target);
                if (onDisk) {
                    ::unlink(name(note.source).constData());
                    onDisk = MzFileSync::folderOf(note.source);
                }
            }
            // A record that does not name the target yet is made to claim it now, since the files
            // have already changed. Without that or the sync, the note stays.
            if ((state == 1 || road.claim(note)) && onDisk)
                forget(note);
            logPrint(LOG_DEBUG, "[MzSourceReplacement] reconcile %s, replaced %s", id.constData(),
                     utf8(note.target).constData());
            continue;
        }
        bool onDisk = false;
        // Claimed but not moved: the interrupted move is done now. If place refuses, for example
        // because the source has changed, control falls through to the rollback.
        if (resultIntact && state == 1 && place(note, &onDisk)) {
            if (onDisk)
                forget(note);
            logPrint(LOG_DEBUG, "[MzSourceReplacement] reconcile %s, replacement completed %s", id.constData(),
                     utf8(note.target).constData());
            continue;
        }
        // The record never named the target. Unless the road sets removeUnclaimed and it agrees,
        // the result is kept by the code below.
        if (resultIntact && state == 0 && road.removeUnclaimed && road.removeUnclaimed(note)) {
            ::unlink(name(note.result).constData());
            forget(note);
            logPrint(LOG_DEBUG, "[MzSourceReplacement] reconcile %s, unrecorded result removed %s", id.constData(),
                     utf8(note.result).constData());
            continue;
        }
        // The result may already be at the fallback, when the kill came after keepAside and before
        // the record was stored.
        QString kept;
        if (resultIntact)
            kept = keepAside(note);
        else if (!note.fallback.isEmpty() && holdsResult(note.fallback))
            kept = note.fallback;
        if (kept.isEmpty()) {
            // Neither in place nor whole anywhere: the record says so, and what is left of it goes.
            for (const QString &left : {note.result, note.fallback}) {
                const MzFileFingerprint there = MzFileFingerprint::of(left);
                // Source and target are excluded, and links are left alone. What remains is
                // deleted only if it is empty or still has the noted result's inode, so another
                // file under that name survives.
                if (left != note.source && left != note.target && there.isValid() &&
                    (there.size == 0 || there.inode == note.resultStamp.inode) && !QFileInfo(left).isSymLink())
                    ::unlink(name(left).constData());
            }
            if (road.lose && road.lose(note, QLatin1String(kReasonResultLost)))
                forget(note);
            logPrint(LOG_ERROR, "[MzSourceReplacement] reconcile %s, result lost, source %s", id.constData(),
                     utf8(note.source).constData());
            continue;
        }
        // An unconfirmed write leaves the note, and the next start finds the result at kept again.
        if (road.keep(note, kept))
            forget(note);
        logPrint(LOG_DEBUG, "[MzSourceReplacement] reconcile %s, rolled back, result %s", id.constData(),
                 utf8(kept).constData());
    }
}
