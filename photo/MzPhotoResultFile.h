#pragma once

#include <QByteArray>
#include <QString>

#include "MzPhotoInfo.h"
#include "MzSourceReplacement.h"

class MzSqlOperate;

// Puts a downloaded picture in place. The bytes are written beside their destination under a
// temporary name and moved there without overwriting anything. In cover mode the saved result then
// takes the source's place as a noted step (MzSourceReplacement): only while the source is the one
// that was uploaded, and only once the photo's end row is stored and read back.
class MzPhotoResultFile
{
public:
    struct Outcome
    {
        bool saved = false;   // the bytes are in a file of their own
        bool covered = false; // ... and that file stands in for the source
        QString path;         // where they are
    };

    // Qt's name of the picture format of a suffix ("jpg" gives "jpeg"); "" for one it does not know.
    static QByteArray imageFormat(const QString &suffix);
    // True when the bytes decode as a picture of that suffix's format (any picture for an unknown one).
    static bool isPictureOfType(const QByteArray &bytes, const QString &suffix);
    // Where cover mode puts the result of a source: the source itself when the result has the source's
    // type, else the source's name with the result's suffix (x.png compressed to JPEG becomes x.jpg).
    static QString coverPath(const QString &sourcePath, const QString &outSuffix);

    // Saves under outPath; nothing is saved when outPath is taken or cannot be written. With noteId
    // (the photo's identity) the files it makes are noted first, so that the next start removes them
    // when a kill leaves them without a row naming them; forgetOutputs drops the note once one does.
    static Outcome save(const QByteArray &bytes, const QString &outPath, const QString &noteId = QString());
    static void forgetOutputs(const QString &noteId);
    // Puts the saved result in place of the source: ended is the photo's end row as it is to be
    // stored with the source's place as its output. When the result does not cover, it stays where
    // it is and the row says so. The outcome's path is where the result is.
    static Outcome cover(MzSqlOperate *store, const QString &tableName, const dq::MzPhotoInfo &ended,
                         const QString &result);
    // At start, before the rows are read: covers an earlier run left unfinished are completed or
    // rolled back, and saved results that no row came to name are removed, so that every row and its
    // files agree.
    static void finishUnfinishedCovers(MzSqlOperate *store, const QString &tableName);

private:
    static QString outputNotesDir();
    static bool noteOutput(const QString &noteId, const QString &line);
    static void removeUnrecordedOutputs(MzSqlOperate *store, const QString &tableName);
    static bool writeNew(const QByteArray &bytes, const QString &path);
    static bool sameType(const QString &a, const QString &b);
    // The photo rows as covers follow them; ended, when set, is the end row a claim stores.
    static MzSourceReplacement::Road coverRoad(MzSqlOperate *store, const QString &tableName,
                                               const dq::MzPhotoInfo *ended);
};
