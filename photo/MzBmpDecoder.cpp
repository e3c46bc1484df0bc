/*
 * Reads a BMP header into size, bit depth, row order and either a palette or channel masks, then
 * turns the stored rows into QRgb lines for a Rows receiver. decode() runs readHeader() itself and
 * relies on the members it fills. File positions count from m_start, the device position at the
 * first header read, so the picture need not begin at position 0. Rows are read in the order they
 * are stored, which for most files means the receiver gets them from the bottom up.
 */
#include "MzBmpDecoder.h"

#include <QIODevice>

#include <vector>

namespace {

constexpr quint32 kRgb = 0;
constexpr quint32 kBitFields = 3;
constexpr quint32 kAlphaBitFields = 6;

// Puts a little-endian number together byte by byte, whatever the host's byte order or the
// alignment. There is no range check: four bytes must exist from the given position.
quint32 u32(const QByteArray &b, int at)
{
    const auto *p = reinterpret_cast<const uchar *>(b.constData()) + at;
    return quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16 | quint32(p[3]) << 24;
}

quint16 u16(const QByteArray &b, int at)
{
    const auto *p = reinterpret_cast<const uchar *>(b.constData()) + at;
    return quint16(p[0] | p[1] << 8);
}

} // namespace

// Finds the lowest set bit and the length of the run of ones from there: 0x03E0 gives shift 5 and
// bits 5. A zero mask must return early, since the first loop would never meet a set bit.
void MzBmpDecoder::Mask::set(quint32 m)
{
    mask = m;
    shift = 0;
    bits = 0;
    if (!m)
        return;
    while (!(m & 1u)) {
        m >>= 1;
        ++shift;
    }
    while (m & 1u) {
        m >>= 1;
        ++bits;
    }
}

// Stretches a channel to 0..255: with a 5-bit mask top is 31, so 31 gives 255 and 16 gives 16 *
// 255 / 31 = 131. A channel without a mask gives the fallback.
int MzBmpDecoder::Mask::value(quint32 pixel, int fallback) const
{
    if (!bits)
        return fallback;
    const quint32 v = (pixel & mask) >> shift;
    const quint32 top = (1u << std::min(bits, 31)) - 1;
    return int(v * 255 / top);
}

MzBmpDecoder::MzBmpDecoder(QIODevice *device, bool strict) : MzPictureDecoder(device, strict, "bmp") {}

bool MzBmpDecoder::readHeader()
{
    // decode() calls this again after a caller has read the header, and the device has moved on by
    // then.
    if (m_size.isValid())
        return true;
    m_start = m_device->pos();
    const QByteArray file = m_device->read(14);
    // Peeked, not read, so the device stays just behind the 14-byte file header; 124 bytes cover
    // the fields used from the longer layouts too.
    const QByteArray info = m_device->peek(124);
    if (file.size() < 14 || info.size() < 12)
        return fail(QStringLiteral("bmp header: cut short"));
    m_dataOffset = u32(file, 10);
    const quint32 infoSize = u32(info, 0);
    int width = 0;
    qint64 height = 0;
    quint32 compression = kRgb;
    quint32 colours = 0;
    int paletteEntry = 4;
    if (infoSize == 12) {
        width = u16(info, 4);
        height = u16(info, 6);
        m_bits = u16(info, 10);
        paletteEntry = 3;
    } else if (infoSize >= 40 && quint32(info.size()) >= std::min<quint32>(infoSize, 124)) {
        width = int(u32(info, 4));
        height = qint32(u32(info, 8));
        m_bits = u16(info, 14);
        compression = u32(info, 16);
        colours = u32(info, 32);
    } else {
        return fail(QStringLiteral("bmp header: unknown layout"));
    }
    m_topDown = height < 0;
    // A negative height marks rows stored from the top down. In 64 bits even -2147483648 can be
    // negated; the result is then refused below as too large for int.
    height = qAbs(height);
    if (width <= 0 || height <= 0 || height > 0x7fffffff)
        return fail(QStringLiteral("bmp header: no picture size"));
    m_size = QSize(width, int(height));

    if (compression != kRgb && compression != kBitFields && compression != kAlphaBitFields)
        return fail(QStringLiteral("bmp: compression %1 is not read here").arg(compression));
    const bool masks = compression != kRgb;
    if (m_bits == 16 || m_bits == 32) {
        quint32 r = m_bits == 16 ? 0x7C00 : 0xFF0000;
        quint32 g = m_bits == 16 ? 0x03E0 : 0x00FF00;
        quint32 b = m_bits == 16 ? 0x001F : 0x0000FF;
        quint32 a = 0;
        if (masks) {
            // The masks follow a 40-byte header, or are part of a longer one.
            m_device->seek(m_start + 14 + 40);
            const QByteArray fields = infoSize > 40 ? info.mid(40, 16) : m_device->read(16);
            if (fields.size() < 12)
                return fail(QStringLiteral("bmp header: cut short"));
            r = u32(fields, 0);
            g = u32(fields, 4);
            b = u32(fields, 8);
            // In the other layouts these four bytes are not an alpha mask, so a stays 0 and the
            // pixels come out opaque.
            if (fields.size() >= 16 && (compression == kAlphaBitFields || infoSize >= 56))
                a = u32(fields, 12);
        }
        m_red.set(r);
        m_green.set(g);
        m_blue.set(b);
        m_alpha.set(a);
    } else if (m_bits == 1 || m_bits == 4 || m_bits == 8) {
        if (masks)
            return fail(QStringLiteral("bmp: bit masks on %1-bit pixels").arg(m_bits));
        const quint32 maxColours = 1u << m_bits;
        // Zero means the full palette, and a larger count is capped: a 4-bit picture reads at most
        // 16 entries.
        const quint32 count = colours == 0 || colours > maxColours ? maxColours : colours;
        m_device->seek(m_start + 14 + infoSize);
        const QByteArray table = m_device->read(qint64(count) * paletteEntry);
        if (table.size() < int(count) * paletteEntry && m_strict)
            return fail(QStringLiteral("bmp header: palette cut short"));
        // Filled to the full size first, so that each index a pixel can hold has an entry; those
        // missing from a short table stay black when not strict.
        m_palette.fill(qRgb(0, 0, 0), int(maxColours));
        for (int i = 0; i * paletteEntry + 2 < table.size(); ++i) {
            const auto *p = reinterpret_cast<const uchar *>(table.constData()) + i * paletteEntry;
            m_palette[i] = qRgb(p[2], p[1], p[0]);
        }
    } else if (m_bits != 24 || masks) {
        // A 24-bit picture that declares bit masks ends up here as well.
        return fail(QStringLiteral("bmp: %1-bit pixels are not read here").arg(m_bits));
    }
    return true;
}

bool MzBmpDecoder::decode(const QSize &, Rows &rows)
{
    if (!readHeader())
        return false;
    const int width = m_size.width();
    const int height = m_size.height();
    // Rows are padded to a multiple of 4 bytes: 3 pixels of 24 bits are 72 bits, which take 12
    // bytes.
    const qint64 stride = ((qint64(width) * m_bits + 31) / 32) * 4;
    const qint64 end = m_start + m_dataOffset + stride * height;
    // Every row must be there: a picture cut short is no whole picture.
    if (m_device->size() < end)
        return fail(QStringLiteral("bmp: the data ends before the picture does"));
    m_decodedSize = m_size;
    rows.begin(m_decodedSize);
    std::vector<uchar> raw(static_cast<size_t>(stride));
    std::vector<QRgb> line(static_cast<size_t>(width));
    if (!m_device->seek(m_start + m_dataOffset))
        return fail(QStringLiteral("bmp: no pixel data"));
    for (int stored = 0; stored < height; ++stored) {
        const int y = m_topDown ? stored : height - 1 - stored;
        if (m_device->read(reinterpret_cast<char *>(raw.data()), stride) != stride)
            return fail(QStringLiteral("bmp: the data ends before the picture does"));
        // Tested only after the read, because skipping the read would leave the device on the
        // wrong row.
        if (!rows.wants(y))
            continue;
        const uchar *p = raw.data();
        for (int x = 0; x < width; ++x) {
            switch (m_bits) {
            case 1:
                // The leftmost pixel is in the highest bit; with 4 bits per pixel it is in the
                // upper half of the byte.
                line[size_t(x)] = m_palette.at((p[x / 8] >> (7 - x % 8)) & 1);
                break;
            case 4:
                line[size_t(x)] = m_palette.at((p[x / 2] >> (x % 2 ? 0 : 4)) & 0x0F);
                break;
            case 8:
                line[size_t(x)] = m_palette.at(p[x]);
                break;
            case 24:
                line[size_t(x)] = qRgb(p[x * 3 + 2], p[x * 3 + 1], p[x * 3]);
                break;
            default: {
                const quint32 v = m_bits == 16 ? quint32(p[x * 2] | p[x * 2 + 1] << 8)
                                               : quint32(p[x * 4]) | quint32(p[x * 4 + 1]) << 8 |
                                                     quint32(p[x * 4 + 2]) << 16 | quint32(p[x * 4 + 3]) << 24;
                // Without an alpha mask the fallback of 255 makes the pixel opaque.
                line[size_t(x)] =
                    qRgba(m_red.value(v, 0), m_green.value(v, 0), m_blue.value(v, 0), m_alpha.value(v, 255));
            }
            }
        }
        rows.take(y, line.data());
    }
    return true;
}
