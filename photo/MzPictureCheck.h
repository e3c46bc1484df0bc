#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

class QIODevice;

// What a picture is, by its content: its type and size from the header before anything is decoded,
// whether it decodes whole, and a thumbnail decoded at no more than the thumbnail needs. Pictures
// beyond the pixel bound are refused instead of taking the machine's memory.
class MzPictureCheck
{
public:
    // A 16000 x 16000 photo is still a photo; a header declaring 23000 x 23000 is refused.
    static constexpr qint64 kMaxPixels = qint64(16384) * 16384;
    static constexpr int kMaxSide = 65535;
    // Qt decodes the types without a decoder of ours (GIF, RLE bitmaps) whole: they stay below this.
    static constexpr qint64 kMaxQtPixels = qint64(32) * 1024 * 1024;

    enum Verdict
    {
        Whole,      // a picture of a type the photo road takes, within the bound (and, checked, whole)
        NotPicture, // no picture of those types by its content
        TooLarge,   // the header declares more pixels than the bound
        Broken,     // of such a type, but it does not decode whole or not as the one asked for
    };

    struct Result
    {
        Verdict verdict = NotPicture;
        QByteArray format; // "jpeg", "png", "webp", "tiff" or "bmp" by the content
        QSize size;        // as the header declares it
        QSize decodedSize; // the rows the decoder produced (smaller when it scaled while reading)
        QString reason;    // for the log
        QString beyond;    // checked whole: what else the file holds besides that picture (see the decoder)
        bool ok() const { return verdict == Whole; }
    };

    // Type and size from the header; nothing is decoded.
    static Result probe(const QString &path);
    // Decodes every row, warnings of the decoder counted as errors; with a format ("jpeg" ...) the
    // content must be of that one.
    static Result checkWhole(const QByteArray &bytes, const QByteArray &format = QByteArray());
    static Result checkWhole(const QString &path);
    // The picture scaled to exactly size (aspect ignored, nearest pixel), decoded at no more than
    // it needs; a null image when it cannot be read or is refused (result says why).
    static QImage thumbnail(const QString &path, const QSize &size, Result *result = nullptr);

    // Whether a result of resultSize is what was asked for a source of sourceSize: the same size
    // (also turned by a quarter, as an orientation tag may make a device do), or, with the custom
    // fields, "W*H" exactly or the ratio ("0.5" or "50") to the pixel.
    static bool isSizeAsked(const QSize &sourceSize, const QSize &resultSize, const QString &imageRatio = QString(),
                            const QString &imageWH = QString());

private:
    static Result probe(QIODevice *device);
    static Result checkWhole(QIODevice *device, const QByteArray &format);
    static bool withinBound(Result &result);
};
