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
#include "MzLogger.h"

namespace {

std::mutex observerMutex;
std::function<void(const QString &, const char *)> stepObserver; // under observerMutex

QByteArray name(const QString &path)
{
    return QFile::encodeName(path);
}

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
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    if (::link(name(from).constData(), name(to).constData()) != 0)
        return false;
    ::unlink(name(from).constData());
    return true;
}

void syncDir(const QString &dir)
{
    const int fd = ::open(name(dir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

QByteArray utf8(const QString &text)
{
    return text.toUtf8();
}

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
    if (!written) {
        QFile::remove(part);
        logPrint(LOG_ERROR, "[MzSourceReplacement] writeNote failed %s", utf8(path).constData());
        return false;
    }
    syncDir(notesDir());
    return true;
}

void MzSourceReplacement::forget(const Note &note)
{
    QFile::remove(notePath(note));
}

bool MzSourceReplacement::place(const Note &note)
{
    if (!note.sourceStamp.matches(note.source)) {
        logPrint(LOG_DEBUG, "[MzSourceReplacement] %s, source changed since it was read, %s", utf8(note.id).constData(),
                 utf8(note.source).constData());
        return false;
    }
    if (note.target == note.source) {
        // One rename puts the result over the source.
        if (::rename(name(note.result).constData(), name(note.source).constData()) != 0) {
            logPrint(LOG_DEBUG, "[MzSourceReplacement] %s, rename failed %s, %s", utf8(note.id).constData(),
                     utf8(note.result).constData(), utf8(note.source).constData());
            return false;
        }
        passStep(note.id, "renamed");
        return true;
    }
    if (!renameNoReplace(note.result, note.target)) {
        logPrint(LOG_DEBUG, "[MzSourceReplacement] %s, rename failed %s, %s", utf8(note.id).constData(),
                 utf8(note.result).constData(), utf8(note.target).constData());
        return false;
    }
    passStep(note.id, "renamed");
    // The source goes last, and only as it was read.
    if (!note.sourceStamp.matches(note.source) || ::unlink(name(note.source).constData()) != 0)
        logPrint(LOG_DEBUG, "[MzSourceReplacement] %s, source left in place %s", utf8(note.id).constData(),
                 utf8(note.source).constData());
    passStep(note.id, "source removed");
    return true;
}

QString MzSourceReplacement::keepAside(const Note &note)
{
    if (note.fallback.isEmpty() || note.fallback == note.result || occupied(note.fallback) ||
        !renameNoReplace(note.result, note.fallback))
        return note.result;
    return note.fallback;
}

MzSourceReplacement::Outcome MzSourceReplacement::replace(const Road &road, Note note, QString &placedPath)
{
    const QByteArray id = utf8(note.id);
    if (!note.sourceStamp.matches(note.source)) {
        logPrint(LOG_DEBUG, "[MzSourceReplacement] %s, source changed since it was read, %s", id.constData(),
                 utf8(note.source).constData());
        return Outcome::SourceChanged;
    }
    if (note.target != note.source && occupied(note.target)) {
        logPrint(LOG_DEBUG, "[MzSourceReplacement] %s, target held %s", id.constData(), utf8(note.target).constData());
        return Outcome::NotPlaced;
    }
    if (!note.sourceStamp.applyModificationTime(note.result))
        logPrint(LOG_DEBUG, "[MzSourceReplacement] %s, modification time not kept %s", id.constData(),
                 utf8(note.result).constData());
    note.resultStamp = MzFileFingerprint::of(note.result);
    if (!note.resultStamp.isValid())
        return Outcome::NotPlaced;
    // Nothing that the next start could not finish or undo happens without the note.
    if (!writeNote(note))
        return Outcome::NotNoted;
    passStep(note.id, "noted");

    Outcome outcome = Outcome::Replaced;
    if (!road.claim(note)) {
        outcome = Outcome::NotRecorded;
    } else {
        passStep(note.id, "claimed");
        if (!place(note))
            outcome = note.sourceStamp.matches(note.source) ? Outcome::NotPlaced : Outcome::SourceChanged;
    }
    if (outcome != Outcome::Replaced) {
        // The result stays; the note stays too until the record says where.
        const QString kept = keepAside(note);
        if (road.keep(note, kept))
            forget(note);
        else
            logPrint(LOG_ERROR, "[MzSourceReplacement] %s, record of the kept result not stored, %s", id.constData(),
                     utf8(kept).constData());
        return outcome;
    }
    forget(note);
    passStep(note.id, "replaced");
    placedPath = note.target;
    return outcome;
}

void MzSourceReplacement::reconcile(const Road &road)
{
    const QFileInfoList entries = QDir(notesDir()).entryInfoList(QDir::Files | QDir::NoDotAndDotDot);
    for (const QFileInfo &entry : entries) {
        if (entry.fileName().endsWith(QLatin1String(".part"))) {
            QFile::remove(entry.absoluteFilePath());
            continue;
        }
        QFile file(entry.absoluteFilePath());
        const QJsonObject object =
            file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll()).object() : QJsonObject();
        file.close();
        Note note;
        note.road = object.value(QStringLiteral("road")).toString();
        if (note.road != road.name)
            continue;
        note.id = object.value(QStringLiteral("id")).toString();
        note.source = object.value(QStringLiteral("source")).toString();
        note.result = object.value(QStringLiteral("result")).toString();
        note.target = object.value(QStringLiteral("target")).toString();
        note.fallback = object.value(QStringLiteral("fallback")).toString();
        note.sourceStamp = MzFileFingerprint::fromText(object.value(QStringLiteral("sourceStamp")).toString());
        note.resultStamp = MzFileFingerprint::fromText(object.value(QStringLiteral("resultStamp")).toString());
        const QByteArray id = utf8(note.id);

        const int state = road.recordState(note);
        if (state < 0) {
            logPrint(LOG_WARN, "[MzSourceReplacement] reconcile %s, record unreadable, left for the next start",
                     id.constData());
            continue;
        }
        const bool resultIntact = MzFileFingerprint::of(note.result).sameFile(note.resultStamp);
        if (!resultIntact && MzFileFingerprint::of(note.target).sameFile(note.resultStamp)) {
            // In place already: only the source of another name may be left to go.
            if (note.target != note.source && note.sourceStamp.matches(note.source))
                ::unlink(name(note.source).constData());
            if (state == 1 || road.claim(note))
                forget(note);
            logPrint(LOG_DEBUG, "[MzSourceReplacement] reconcile %s, replaced %s", id.constData(),
                     utf8(note.target).constData());
            continue;
        }
        if (resultIntact && state == 1 && place(note)) {
            forget(note);
            logPrint(LOG_DEBUG, "[MzSourceReplacement] reconcile %s, replacement completed %s", id.constData(),
                     utf8(note.target).constData());
            continue;
        }
        if (resultIntact && state == 0 && road.removeUnclaimed && road.removeUnclaimed(note)) {
            ::unlink(name(note.result).constData());
            forget(note);
            logPrint(LOG_DEBUG, "[MzSourceReplacement] reconcile %s, unrecorded result removed %s", id.constData(),
                     utf8(note.result).constData());
            continue;
        }
        const QString kept = resultIntact ? keepAside(note) : note.fallback;
        if (road.keep(note, kept))
            forget(note);
        logPrint(LOG_DEBUG, "[MzSourceReplacement] reconcile %s, rolled back, result %s", id.constData(),
                 utf8(kept).constData());
    }
}
