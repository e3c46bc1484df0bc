/*
 * Recognises a picture's type from its first bytes, makes the matching decoder, and holds what the
 * decoders share: the error text and the note on what follows the picture. A decoder keeps a plain
 * pointer to the device, which must outlive it. Detection only peeks, so the new decoder still
 * reads from the first byte.
 */
#include "MzPictureDecoder.h"

#include <QIODevice>

#include <algorithm>

#include "MzBmpDecoder.h"
#include "MzJpegDecoder.h"
#include "MzPngDecoder.h"
#include "MzTiffDecoder.h"
#include "MzWebpDecoder.h"

MzPictureDecoder::MzPictureDecoder(QIODevice *device, bool strict, const QByteArray &format)
    : m_device(device), m_strict(strict), m_format(format)
{
}

MzPictureDecoder::~MzPictureDecoder() = default;

QByteArray MzPictureDecoder::formatOf(QIODevice *device)
{
    const QByteArray head = device->peek(16);
    // 0x100 equals no byte value, so a file shorter than the signature cannot match.
    const auto at = [&head](int i) { return i < head.size() ? static_cast<unsigned char>(head.at(i)) : 0x100; };
    if (at(0) == 0xFF && at(1) == 0xD8 && at(2) == 0xFF)
        return "jpeg";
    if (head.startsWith("\x89PNG\r\n\x1a\n"))
        return "png";
    if (head.startsWith("RIFF") && head.mid(8, 4) == "WEBP")
        return "webp";
    // The length is passed because these marks contain a zero byte, where a plain literal would
    // end.
    if (head.startsWith(QByteArray("II*\0", 4)) || head.startsWith(QByteArray("MM\0*", 4)) ||
        head.startsWith(QByteArray("II+\0", 4)) || head.startsWith(QByteArray("MM\0+", 4)))
        return "tiff";
    if (head.startsWith("BM") && head.size() >= 14)
        return "bmp";
    return QByteArray();
}

std::unique_ptr<MzPictureDecoder> MzPictureDecoder::create(QIODevice *device, bool strict)
{
    const QByteArray format = formatOf(device);
    if (format == "jpeg")
        return std::make_unique<MzJpegDecoder>(device, strict);
    if (format == "png")
        return std::make_unique<MzPngDecoder>(device, strict);
    if (format == "webp")
        return std::make_unique<MzWebpDecoder>(device, strict);
    if (format == "tiff")
        return std::make_unique<MzTiffDecoder>(device, strict);
    if (format == "bmp")
        return std::make_unique<MzBmpDecoder>(device, strict);
    return nullptr;
}

bool MzPictureDecoder::isPadding(const char *bytes, qint64 count)
{
    return std::all_of(bytes, bytes + count, [](char b) { return b == '\0' || b == '\xFF'; });
}

void MzPictureDecoder::noteBytesAfterPicture(const uchar *buffered, size_t count)
{
    // Taken before the loop, whose reads move pos. The reported count includes padding: 10
    // buffered and 90 unread bytes give 100 as soon as one is neither 0 nor 0xFF.
    const qint64 rest = m_device->isSequential() ? 0 : std::max<qint64>(0, m_device->size() - m_device->pos());
    bool more = !isPadding(reinterpret_cast<const char *>(buffered), qint64(count));
    QByteArray chunk;
    while (!more && !(chunk = m_device->read(64 * 1024)).isEmpty())
        more = !isPadding(chunk.constData(), chunk.size());
    if (more)
        m_beyond = QStringLiteral("%1 bytes after the picture").arg(qint64(count) + rest);
}

bool MzPictureDecoder::fail(const QString &reason)
{
    // The first reason stays; later calls do not replace it.
    if (m_error.isEmpty())
        m_error = reason;
    return false;
}
