#include "MzPhotoResultFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdio>
#include <functional>
#include <unistd.h>

#include "AppPaths.h"
#include "MzFileFingerprint.h"
#include "MzFileSync.h"
#include "MzLogger.h"
#include "MzPhotoListModel.h"
#include "MzPictureCheck.h"
#include "MzSqlOperate.h"
#include "MzUtil.h"

namespace {

bool occupied(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

} // namespace

QByteArray MzPhotoResultFile::imageFormat(const QString &suffix)
{
    const QString s = suffix.trimmed().toLower();
    if (s == QLatin1String("jpg") || s == QLatin1String("jpeg"))
        return "jpeg";
    if (s == QLatin1String("tif") || s == QLatin1String("tiff"))
        return "tiff";
    if (s == QLatin1String("bmp") || s == QLatin1String("bitmap"))
        return "bmp";
    if (s == QLatin1String("png") || s == QLatin1String("webp"))
        return s.toLatin1();
    return QByteArray();
}

bool MzPhotoResultFile::isPictureOfType(const QByteArray &bytes, const QString &suffix)
{
    // Decoded whole, row by row, with the decoder's warnings as errors: a picture cut short is none.
    return MzPictureCheck::checkWhole(bytes, imageFormat(suffix)).ok();
}

bool MzPhotoResultFile::sameType(const QString &a, const QString &b)
{
    const QByteArray fa = imageFormat(a);
    return fa.isEmpty() ? a.compare(b, Qt::CaseInsensitive) == 0 : fa == imageFormat(b);
}

QString MzPhotoResultFile::coverPath(const QString &sourcePath, const QString &outSuffix)
{
    const QFileInfo source(sourcePath);
    if (sameType(source.suffix(), outSuffix))
        return sourcePath;
    return MzUtil::appendSlash(source.path()) + source.completeBaseName() + QLatin1Char('.') + outSuffix;
}

bool MzPhotoResultFile::writeNew(const QByteArray &bytes, const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return false;
    const bool written = file.write(bytes) == bytes.size() && file.flush() && ::fsync(file.handle()) == 0;
    file.close();
    if (!written || file.error() != QFileDevice::NoError) {
        file.remove();
        return false;
    }
    return true;
}

QString MzPhotoResultFile::outputNotesDir()
{
    // Beside the work folders that the start and the quit empty: the notes must outlive both.
    return QStringLiteral("%1/MzFileWorkDir/UnfinishedPhotos").arg(platform::applicationDir());
}

bool MzPhotoResultFile::noteOutput(const QString &noteId, const QString &line)
{
    // On the disk before the file it names appears.
    return QDir().mkpath(outputNotesDir()) &&
           MzFileSync::append(QStringLiteral("%1/%2").arg(outputNotesDir(), noteId), line.toUtf8() + '\n');
}

void MzPhotoResultFile::forgetOutputs(const QString &noteId)
{
    // Kept for the next start when what it names could not be put on the disk.
    if (!noteId.isEmpty() && !MzFileSync::forgetNote(QStringLiteral("%1/%2").arg(outputNotesDir(), noteId)))
        logPrint(LOG_ERROR, "[MzPhotoResultFile] forgetOutputs %s, folder not synced, note kept",
                 noteId.toUtf8().constData());
}

MzPhotoResultFile::Outcome MzPhotoResultFile::save(const QByteArray &bytes, const QString &outPath,
                                                   const QString &noteId)
{
    Outcome outcome;
    const QString temp = MzUtil::getFreeTempPath(outPath, QFileInfo(outPath).suffix());
    // A file the next start would not know of is never made.
    if (!noteId.isEmpty() && !noteOutput(noteId, temp))
        return outcome;
    if (!writeNew(bytes, temp))
        return outcome;
    MzSourceReplacement::passStep(noteId, "result written");
    // The file keeps its identity through the rename: at the next start only that file goes.
    if (!noteId.isEmpty() && !noteOutput(noteId, outPath + QLatin1Char('\t') + MzFileFingerprint::of(temp).toText())) {
        dq::MzPhotoListModel::RemoveFile(temp, 3);
        return outcome;
    }
    if (!occupied(outPath) && QFile::rename(temp, outPath)) {
        // Saved once its name is on the disk as well.
        if (MzFileSync::folderOf(outPath)) {
            outcome.saved = true;
            outcome.path = outPath;
            MzSourceReplacement::passStep(noteId, "result saved");
        } else {
            dq::MzPhotoListModel::RemoveFile(outPath, 3);
        }
    } else {
        dq::MzPhotoListModel::RemoveFile(temp, 3);
    }
    return outcome;
}

void MzPhotoResultFile::removeUnrecordedOutputs(MzSqlOperate *store, const QString &tableName)
{
    const QFileInfoList notes = QDir(outputNotesDir()).entryInfoList(QDir::Files | QDir::NoDotAndDotDot);
    for (const QFileInfo &noteInfo : notes) {
        QList<MzPhotoFileInfo> rows;
        // Without the row it is not known which file it names: the note waits for the next start.
        if (!store->MzPhotoTableSelectByGuidCmd(tableName, noteInfo.fileName(), rows))
            continue;
        const bool succeeded = !rows.isEmpty() && rows.first().status == MzPhotoStatusSuccess;
        QFile note(noteInfo.absoluteFilePath());
        const QStringList lines = note.open(QIODevice::ReadOnly)
                                      ? QString::fromUtf8(note.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)
                                      : QStringList();
        note.close();
        for (const QString &line : lines) {
            const int tab = line.indexOf(QLatin1Char('\t'));
            const QString path = tab < 0 ? line : line.left(tab);
            const QFileInfo file(path);
            if (!file.isFile() || file.isSymLink() || (succeeded && rows.first().outpath == path))
                continue;
            // A temporary is never a result; a saved result goes only while it is the very file saved.
            const bool ours =
                tab < 0 ? file.fileName().contains(QLatin1String("_dqtmp"))
                        : MzFileFingerprint::of(path).sameIdentity(MzFileFingerprint::fromText(line.mid(tab + 1)));
            if (ours) {
                logPrint(LOG_DEBUG, "[MzPhotoResultFile] removeUnrecordedOutputs %s, %s",
                         noteInfo.fileName().toUtf8().constData(), path.toUtf8().constData());
                QFile::remove(path);
            }
        }
        QFile::remove(noteInfo.absoluteFilePath());
    }
}

MzSourceReplacement::Road MzPhotoResultFile::coverRoad(MzSqlOperate *store, const QString &tableName,
                                                       const dq::MzPhotoInfo *ended)
{
    // The photo's stored row; false when the store cannot be read, found false when there is none.
    const auto readRow = [store, tableName](const QString &guid, MzPhotoFileInfo &row, bool &found) {
        QList<MzPhotoFileInfo> rows;
        if (!store->MzPhotoTableSelectByGuidCmd(tableName, guid, rows))
            return false;
        found = !rows.isEmpty();
        if (found)
            row = rows.first();
        return true;
    };
    // Writes the row and reads it back: true when the store holds it naming path.
    const auto storeRow = [store, tableName, readRow](const MzPhotoFileInfo &row, const QString &path) {
        MzPhotoFileInfo back;
        bool found = false;
        return store->MzPhotoTableUpdateCmd(tableName, {row}) && readRow(row.file_guid, back, found) && found &&
               back.outpath == path && back.status == row.status;
    };
    const dq::MzPhotoInfo endRow = ended ? *ended : dq::MzPhotoInfo();
    MzSourceReplacement::Road road;
    road.name = QStringLiteral("photo");
    road.recordState = [readRow](const MzSourceReplacement::Note &note) {
        MzPhotoFileInfo row;
        bool found = false;
        if (!readRow(note.id, row, found))
            return -1;
        return found && row.status == MzPhotoStatusSuccess && row.outpath == note.target ? 1 : 0;
    };
    road.claim = [readRow, storeRow, endRow](const MzSourceReplacement::Note &note) {
        MzPhotoFileInfo row = endRow.toFileInfo();
        bool found = true;
        // At a start there is no end row in hand: the stored one is ended here.
        if (endRow.isEmpty() && (!readRow(note.id, row, found) || !found))
            return false;
        row.status = MzPhotoStatusSuccess;
        row.outpath = note.target;
        if (endRow.isEmpty())
            row.outfilesize = QFileInfo(note.target).size();
        return storeRow(row, note.target);
    };
    // Changes the stored row and reads it back; no row left to follow counts as done.
    const auto changeRow = [readRow, storeRow](const QString &guid,
                                               const std::function<void(MzPhotoFileInfo &)> &change) {
        MzPhotoFileInfo row;
        bool found = false;
        if (!readRow(guid, row, found))
            return false;
        if (!found)
            return true;
        change(row);
        return storeRow(row, row.outpath);
    };
    road.keep = [changeRow, endRow](const MzSourceReplacement::Note &note, const QString &path) {
        return changeRow(note.id, [&](MzPhotoFileInfo &row) {
            // The end row is stored now where one is in hand: it names the result where it stays.
            if (!endRow.isEmpty())
                row = endRow.toFileInfo();
            row.outpath = path;
        });
    };
    road.recordSource = [readRow](const MzSourceReplacement::Note &note) {
        MzPhotoFileInfo row;
        bool found = false;
        return readRow(note.id, row, found) && found ? row.full_path : QString();
    };
    road.lose = [changeRow](const MzSourceReplacement::Note &note, const QString &reason) {
        return changeRow(note.id, [&](MzPhotoFileInfo &row) {
            row.status = MzPhotoStatusFailed;
            row.message = reason;
        });
    };
    // A result whose photo never ended as a success is one that no row leads to.
    road.removeUnclaimed = [readRow](const MzSourceReplacement::Note &note) {
        MzPhotoFileInfo row;
        bool found = false;
        return readRow(note.id, row, found) && (!found || row.status != MzPhotoStatusSuccess);
    };
    return road;
}

MzPhotoResultFile::Outcome MzPhotoResultFile::cover(MzSqlOperate *store, const QString &tableName,
                                                    const dq::MzPhotoInfo &ended, const QString &result)
{
    Outcome outcome;
    outcome.saved = true;
    outcome.path = result;
    MzSourceReplacement::Note note;
    note.road = QStringLiteral("photo");
    note.id = ended.file_guid;
    note.source = ended.full_path;
    note.result = result;
    note.target = coverPath(ended.full_path, QFileInfo(result).suffix());
    note.fallback = result;
    note.sourceStamp = ended.sourceStamp;
    dq::MzPhotoInfo row = ended;
    row.outpath = note.target;
    row.outfilesize = QFileInfo(result).size();
    QString placed;
    if (MzSourceReplacement::replace(coverRoad(store, tableName, &row), note, placed) ==
        MzSourceReplacement::Outcome::Replaced) {
        outcome.covered = true;
        outcome.path = placed;
    }
    return outcome;
}

void MzPhotoResultFile::finishUnfinishedCovers(MzSqlOperate *store, const QString &tableName)
{
    MzSourceReplacement::reconcile(coverRoad(store, tableName, nullptr));
    // After the covers, which may still make a row name a result.
    removeUnrecordedOutputs(store, tableName);
}
