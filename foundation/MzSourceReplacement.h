#pragma once

#include <QString>

#include <functional>

#include "MzFileFingerprint.h"

// Puts a checked result in the place of its source as a noted step. The note (a file of its own
// under MzFileWorkDir/Replacing) is written before the record names the new file and removed once
// the result is in place, so that the next start completes or rolls back whatever a kill
// interrupted: the record and the files agree after any end of the program.
class MzSourceReplacement
{
public:
    struct Note
    {
        QString road;                  // whose records follow the step ("video", "photo")
        QString id;                    // the task's identity in its road
        QString source;                // the original
        QString result;                // the checked result, beside the source
        QString target;                // where the result goes: the source's name, or its name with the result's suffix
        QString fallback;              // where the result stays when it does not replace the source
        MzFileFingerprint sourceStamp; // the source as its task read it
        MzFileFingerprint resultStamp; // the result as it was checked; taken by replace
    };

    // How a road's records follow the step.
    struct Road
    {
        QString name;
        // 1 when the record names the target, 0 when it does not, -1 when it cannot be read.
        std::function<int(const Note &)> recordState;
        // Stores the record naming the target; true once the write is confirmed.
        std::function<bool(const Note &)> claim;
        // Stores the record naming where the result stays (no record left to follow counts as
        // done); true once the write is confirmed.
        std::function<bool(const Note &, const QString &path)> keep;
        // At a start, whether the result of a step whose record never named the target is removed
        // (no record leads to it) rather than kept under the fallback name; unset: kept.
        std::function<bool(const Note &)> removeUnclaimed;
        // The source that the note's record names; empty when there is no record.
        std::function<QString(const Note &)> recordSource;
        // Stores that the result is lost (neither in place nor whole anywhere) with the reason; true
        // once the write is confirmed.
        std::function<bool(const Note &, const QString &reason)> lose;
    };

    // Said by the record of a result that a power cut took before the step was on the disk.
    static constexpr const char *kReasonResultLost = "Result lost";

    enum class Outcome
    {
        Replaced,
        SourceChanged, // the source is not the one the task read, or is being written
        NotNoted,      // the note could not be written
        NotRecorded,   // the record could not be made to name the target
        NotPlaced,     // the result could not be put in place
    };

    // The whole step: the result takes the source's modification time, the note is written, the
    // record claims the target, the result is put in place (the source goes last when the name
    // changes) and the note goes. When it does not replace, the result stays at the fallback name
    // and the record says so. placedPath gets the target once replaced.
    static Outcome replace(const Road &road, Note note, QString &placedPath);
    // At start: every note of the road is completed when its record names the target and its
    // source is unchanged, otherwise rolled back; a note whose record cannot be read or written
    // stays for the next start, and so does one that names files other than its task's own.
    static void reconcile(const Road &road);
    // The files alone: the result over the source when the names match, else under the target
    // (never over a file) with the source removed after it; false, with nothing changed, when the
    // source is not the fingerprinted one or the target is held. onDisk tells whether the folder
    // was synced after each change.
    static bool place(const Note &note, bool *onDisk = nullptr);
    // Empty when the note names its source's own result and nothing else: result, target and
    // fallback in the source's folder, result and fallback under the program's output names, the
    // target the source's name with at most another suffix; else why not.
    static QString untrusted(const Note &note);

    static QString notesDir();

    // Observes the steps of the roads (for tests that end a run at one of them).
    static void setStepObserver(std::function<void(const QString &id, const char *step)> observer);
    static void passStep(const QString &id, const char *step);

private:
    static bool writeNote(const Note &note);
    static bool readNote(const QString &path, Note &note);
    static void forget(const Note &note);
    static QString notePath(const Note &note);
    // Moves the result to the fallback name when it is free; where the result is now.
    static QString keepAside(const Note &note);
};
