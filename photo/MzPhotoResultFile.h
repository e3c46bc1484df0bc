#pragma once

#include <QByteArray>
#include <QString>

// Puts a downloaded picture in place. The bytes are written beside their destination under a
// temporary name and moved there without overwriting anything; only cover mode replaces a file,
// the source, and then the new file is in place before the source goes.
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

    // Saves under outPath, or with cover in place of sourcePath; when covering is impossible the
    // result keeps outPath. Nothing is saved when outPath is taken or cannot be written.
    static Outcome save(const QByteArray &bytes, const QString &outPath, const QString &sourcePath, bool cover,
                        const QString &outSuffix);

private:
    static bool writeNew(const QByteArray &bytes, const QString &path);
    static bool sameType(const QString &a, const QString &b);
};
