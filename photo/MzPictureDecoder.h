#pragma once

#include <QByteArray>
#include <QColor>
#include <QSize>
#include <QString>

#include <memory>

class QIODevice;

// Reads one picture row by row, so that no full-size copy of it is ever held: the header first, then
// every row once, handed to a sink that keeps only what it needs. One subclass per file type.
class MzPictureDecoder
{
public:
    // Receives the decoded rows (32-bit ARGB, QRgb, decodedSize().width() pixels), each once and in
    // the order the file stores them.
    class Rows
    {
    public:
        virtual ~Rows() = default;
        // Called once before the first row with the size the rows come at.
        virtual void begin(const QSize &decoded) { Q_UNUSED(decoded) }
        // False for a row the sink does not look at: the decoder may skip converting it.
        virtual bool wants(int y) const = 0;
        virtual void take(int y, const QRgb *row) = 0;
    };

    // The working memory a decoder may ask for beyond its rows (coefficients of a progressive JPEG,
    // a lossless WebP, a TIFF strip); a picture that needs more fails instead.
    static constexpr qint64 kMaxWorkBytes = qint64(192) * 1024 * 1024;

    virtual ~MzPictureDecoder();

    // "jpeg", "png", "webp", "tiff" or "bmp" from the first bytes, "" for anything else; the device is
    // left where it was.
    static QByteArray formatOf(QIODevice *device);
    // A decoder for the content of device (open, readable, positioned at the start); null for a
    // format without one. With strict set a warning of the decoder fails the picture as an error does.
    static std::unique_ptr<MzPictureDecoder> create(QIODevice *device, bool strict);

    QByteArray format() const { return m_format; }
    // Reads the header; false with error() when it is not one of this type.
    virtual bool readHeader() = 0;
    // Decodes every row into rows. A decoder that can scale while it reads does so by a whole factor
    // that keeps at least atLeast (an empty size: as small as it can); decodedSize() tells.
    virtual bool decode(const QSize &atLeast, Rows &rows) = 0;

    QSize size() const { return m_size; }
    QSize decodedSize() const { return m_decodedSize; }
    QString error() const { return m_error; }
    // After a strict decode: what else the file holds besides the picture decoded (pages, frames,
    // data after its end), "" for nothing but padding.
    QString beyondPicture() const { return m_beyond; }
    // Zero or 0xFF bytes only: the padding cameras leave after a picture's end.
    static bool isPadding(const char *bytes, qint64 count);

protected:
    MzPictureDecoder(QIODevice *device, bool strict, const QByteArray &format);
    bool fail(const QString &reason);
    // Notes the bytes after the picture's end (those still buffered, then the rest of the device)
    // unless they are all zero or 0xFF padding.
    void noteBytesAfterPicture(const uchar *buffered, size_t count);

    QIODevice *m_device;
    bool m_strict;
    QByteArray m_format;
    QSize m_size;
    QSize m_decodedSize;
    QString m_error;
    QString m_beyond;
};
