/*
 * Decodes the first picture of a TIFF, which libtiff reads from a QIODevice through the callbacks
 * below. readHeader opens it once and sets m_size; decode then walks strips or tiles and passes
 * the rows, top to bottom, through deliver to the sink. libtiff's messages arrive in report, the
 * first one stays in m_report, and decode turns it into a failure even when the pixels came
 * through.
 */
#include "MzTiffDecoder.h"

#include <QIODevice>

#include <cstdarg>
#include <cstdio>
#include <vector>

#include <tiffio.h>

namespace {

QIODevice *deviceOf(thandle_t handle)
{
    return static_cast<QIODevice *>(handle);
}

tmsize_t readProc(thandle_t handle, void *data, tmsize_t size)
{
    return tmsize_t(deviceOf(handle)->read(static_cast<char *>(data), qint64(size)));
}

tmsize_t writeProc(thandle_t, void *, tmsize_t)
{
    return 0;
}

// An offset going backwards arrives as a huge unsigned number; the cast to qint64 makes it
// negative again (2^64 - 8 becomes -8). Targets before the start or past the end are refused, so a
// damaged offset ends as a seek error.
toff_t seekProc(thandle_t handle, toff_t offset, int whence)
{
    QIODevice *device = deviceOf(handle);
    qint64 to = qint64(offset);
    if (whence == SEEK_CUR)
        to += device->pos();
    else if (whence == SEEK_END)
        to += device->size();
    if (to < 0 || to > device->size() || !device->seek(to))
        return toff_t(-1);
    return toff_t(device->pos());
}

// TIFFClose calls this, but the device is not libtiff's to close, so nothing happens to it.
int closeProc(thandle_t)
{
    return 0;
}

toff_t sizeProc(thandle_t handle)
{
    return toff_t(deviceOf(handle)->size());
}

// Returning 0 says that no mapping is available, so libtiff goes through readProc.
int mapProc(thandle_t, void **, toff_t *)
{
    return 0;
}

void unmapProc(thandle_t, void *, toff_t) {}

int onError(TIFF *, void *self, const char *module, const char *format, va_list args)
{
    char text[512];
    std::vsnprintf(text, sizeof text, format, args);
    static_cast<MzTiffDecoder *>(self)->report(false, module, text);
    // A non-zero result tells libtiff the message is handled, which keeps its global handler from
    // printing it too.
    return 1;
}

int onWarning(TIFF *, void *self, const char *module, const char *format, va_list args)
{
    char text[512];
    std::vsnprintf(text, sizeof text, format, args);
    static_cast<MzTiffDecoder *>(self)->report(true, module, text);
    return 1;
}

} // namespace

MzTiffDecoder::MzTiffDecoder(QIODevice *device, bool strict) : MzPictureDecoder(device, strict, "tiff") {}

MzTiffDecoder::~MzTiffDecoder()
{
    if (m_tiff)
        TIFFClose(m_tiff);
}

void MzTiffDecoder::report(bool warning, const char *module, const char *text)
{
    if (warning && (!m_strict || !m_decoding))
        return;
    // Only the first message is kept: later ones are usually consequences of it.
    if (m_report.isEmpty())
        m_report =
            QStringLiteral("%1: %2").arg(QString::fromLatin1(module ? module : "tiff"), QString::fromLatin1(text));
}

bool MzTiffDecoder::readHeader()
{
    if (m_opened)
        return m_tiff != nullptr || fail(m_report);
    // Set before the attempt, so a failed open is not tried again: the next call finds m_tiff null
    // and fails with the stored report.
    m_opened = true;
    TIFFOpenOptions *options = TIFFOpenOptionsAlloc();
    // Bounds each single allocation libtiff makes, whatever sizes the directory claims.
    TIFFOpenOptionsSetMaxSingleMemAlloc(options, tmsize_t(kMaxWorkBytes));
    TIFFOpenOptionsSetErrorHandlerExtR(options, &onError, this);
    TIFFOpenOptionsSetWarningHandlerExtR(options, &onWarning, this);
    m_tiff = TIFFClientOpenExt("picture", "rm", m_device, &readProc, &writeProc, &seekProc, &closeProc, &sizeProc,
                               &mapProc, &unmapProc, options);
    TIFFOpenOptionsFree(options);
    if (!m_tiff)
        return fail(
            QStringLiteral("tiff header: %1").arg(m_report.isEmpty() ? QStringLiteral("unreadable") : m_report));
    // Zero stands for a missing tag, since TIFFGetField leaves the variable alone when it finds
    // none. The upper limit keeps both casts to int in range.
    uint32_t width = 0;
    uint32_t height = 0;
    TIFFGetField(m_tiff, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(m_tiff, TIFFTAG_IMAGELENGTH, &height);
    if (width == 0 || height == 0 || width > 0x7fffffff || height > 0x7fffffff)
        return fail(QStringLiteral("tiff header: no picture size"));
    m_size = QSize(int(width), int(height));
    return true;
}

bool MzTiffDecoder::decode(const QSize &, Rows &rows)
{
    if (!readHeader())
        return false;
    char why[1024] = {};
    if (!TIFFRGBAImageOK(m_tiff, why))
        return fail(QStringLiteral("tiff: %1").arg(QString::fromLatin1(why)));
    m_decodedSize = m_size;
    rows.begin(m_decodedSize);
    // Lets report keep warnings in strict mode, for the pixel pass only.
    m_decoding = true;
    const bool done = TIFFIsTiled(m_tiff) ? decodeTiles(rows) : decodeStrips(rows);
    m_decoding = false;
    // Errors land in m_report in either mode, so a lenient decode fails here too, possibly after
    // the sink has taken rows.
    if (!m_report.isEmpty())
        return fail(m_report);
    // Must follow the pixels: reading further directories moves m_tiff off the first one.
    if (done && m_strict)
        notePages();
    return done;
}

// Only the first directory is decoded: further pages (not reduced copies of it, as thumbnails are)
// are more than that picture, and so is a directory that cannot be read.
void MzTiffDecoder::notePages()
{
    int pages = 0;
    // TIFFReadDirectory returns 0 both at the end and on a failure; m_report, empty when the loop
    // starts, tells the two apart.
    while (TIFFReadDirectory(m_tiff)) {
        uint32_t type = 0;
        // A missing tag counts as a full page. Type 2 (a page) counts as well; types 1 and 3 have
        // the reduced bit and do not.
        if (!TIFFGetField(m_tiff, TIFFTAG_SUBFILETYPE, &type) || (type & FILETYPE_REDUCEDIMAGE) == 0)
            ++pages;
    }
    if (!m_report.isEmpty())
        m_beyond = QStringLiteral("a directory after the first picture that cannot be read (%1)").arg(m_report);
    else if (pages > 0)
        m_beyond = QStringLiteral("%1 more pages").arg(pages);
    // The finding now lives in m_beyond and does not fail the picture, so the report must not
    // linger as an error.
    m_report.clear();
}

// Turns one row of libtiff's packed pixels, red in the lowest byte, into QRgb: 0x80112233 becomes
// 0x80332211. Rows the sink does not want cost no conversion; line is scratch space that the next
// wanted row overwrites.
void MzTiffDecoder::deliver(int y, const quint32 *abgr, Rows &rows, QRgb *line)
{
    if (!rows.wants(y))
        return;
    for (int x = 0; x < m_size.width(); ++x) {
        const quint32 p = abgr[x];
        line[x] = qRgba(int(TIFFGetR(p)), int(TIFFGetG(p)), int(TIFFGetB(p)), int(TIFFGetA(p)));
    }
    rows.take(y, line);
}

// The RGBA reader hands each strip bottom row first.
bool MzTiffDecoder::decodeStrips(Rows &rows)
{
    const qint64 width = m_size.width();
    uint32_t perStrip = 0;
    if (!TIFFGetFieldDefaulted(m_tiff, TIFFTAG_ROWSPERSTRIP, &perStrip) || perStrip == 0)
        perStrip = uint32_t(m_size.height());
    // The tag's default is 4294967295, meaning one strip for everything; for a picture of 3000
    // rows this makes it 3000, which keeps the buffer to the real height.
    perStrip = std::min<uint32_t>(perStrip, uint32_t(m_size.height()));
    if (width * perStrip * 4 > kMaxWorkBytes)
        return fail(QStringLiteral("tiff: strips of %1 rows need more memory than a picture may take").arg(perStrip));
    std::vector<quint32> raster(size_t(width) * perStrip);
    std::vector<QRgb> line(static_cast<size_t>(width));
    for (uint32_t top = 0; top < uint32_t(m_size.height()); top += perStrip) {
        if (!TIFFReadRGBAStripExt(m_tiff, top, raster.data(), m_strict ? 1 : 0) && m_strict)
            return fail(m_report.isEmpty() ? QStringLiteral("tiff: strip at row %1 unreadable").arg(top) : m_report);
        // The last strip may be short, and its rows are flipped within count, not perStrip. With
        // 100 rows in strips of 32, the strip at 96 has 4 rows, and picture row 96 is raster row
        // 3.
        const uint32_t count = std::min<uint32_t>(perStrip, uint32_t(m_size.height()) - top);
        for (uint32_t i = 0; i < count; ++i)
            deliver(int(top + i), raster.data() + size_t(count - 1 - i) * size_t(width), rows, line.data());
    }
    return true;
}

// The RGBA reader hands each tile bottom row first, always a whole tile.
bool MzTiffDecoder::decodeTiles(Rows &rows)
{
    uint32_t tileWidth = 0;
    uint32_t tileHeight = 0;
    TIFFGetField(m_tiff, TIFFTAG_TILEWIDTH, &tileWidth);
    TIFFGetField(m_tiff, TIFFTAG_TILELENGTH, &tileHeight);
    const qint64 width = m_size.width();
    // Counts one tile and one band of full picture width together: width 1000 with 256x256 tiles
    // needs 1256 * 256 * 4 = 1286144 bytes.
    if (tileWidth == 0 || tileHeight == 0 || (width + tileWidth) * tileHeight * 4 > kMaxWorkBytes)
        return fail(QStringLiteral("tiff: tiles of %1x%2 are not readable here").arg(tileWidth).arg(tileHeight));
    std::vector<quint32> tile(size_t(tileWidth) * tileHeight);
    std::vector<quint32> band(size_t(width) * tileHeight);
    std::vector<QRgb> line(static_cast<size_t>(width));
    for (uint32_t top = 0; top < uint32_t(m_size.height()); top += tileHeight) {
        const uint32_t count = std::min<uint32_t>(tileHeight, uint32_t(m_size.height()) - top);
        for (uint32_t left = 0; left < uint32_t(width); left += tileWidth) {
            if (!TIFFReadRGBATileExt(m_tiff, left, top, tile.data(), m_strict ? 1 : 0) && m_strict)
                return fail(m_report.isEmpty() ? QStringLiteral("tiff: tile at %1,%2 unreadable").arg(left).arg(top)
                                               : m_report);
            const uint32_t columns = std::min<uint32_t>(tileWidth, uint32_t(width) - left);
            for (uint32_t i = 0; i < count; ++i) {
                // Unlike a strip, a tile is flipped within its full height even at the bottom
                // edge. With tiles of 256 and 600 rows, the tiles at 512 give 88 rows, taken from
                // tile rows 255 down to 168; the rest is padding.
                const quint32 *from = tile.data() + size_t(tileHeight - 1 - i) * tileWidth;
                std::copy(from, from + columns, band.data() + size_t(i) * size_t(width) + left);
            }
        }
        // Rows go out only once every tile across the band is in, because the sink takes whole
        // rows.
        for (uint32_t i = 0; i < count; ++i)
            deliver(int(top + i), band.data() + size_t(i) * size_t(width), rows, line.data());
    }
    return true;
}
