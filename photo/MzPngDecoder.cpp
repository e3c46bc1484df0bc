/*
 * Decodes a PNG through libpng into 32-bit rows for the sink. libpng calls back into State for
 * data, errors and warnings; an error leaves by longjmp to the setjmp of the running method, which
 * turns the stored message into a failure. decode calls readHeader itself, so the header may be
 * read beforehand or not. A strict decode also looks for animation frames and trailing bytes.
 */
#include "MzPngDecoder.h"

#include <QIODevice>

#include <csetjmp>
#include <cstring>
#include <map>
#include <vector>

#include <png.h>

namespace {

// Ancillary chunks (text, colour profiles) are inflated in memory: beyond this they are refused.
constexpr png_alloc_size_t kMaxChunkBytes = 8 * 1024 * 1024;

} // namespace

struct MzPngDecoder::State
{
    png_structp png = nullptr;
    png_infop info = nullptr;
    QIODevice *device = nullptr;
    bool strict = false;
    bool headerRead = false;
    QString message;

    static State *of(png_structp png) { return static_cast<State *>(png_get_error_ptr(png)); }
    static void error(png_structp png, png_const_charp text)
    {
        // libpng requires that an error callback never returns, so the text is stored before the
        // jump.
        of(png)->message = QString::fromLatin1(text);
        png_longjmp(png, 1);
    }
    static void warning(png_structp png, png_const_charp text)
    {
        State *s = of(png);
        // Returning lets libpng carry on after the warning.
        if (!s->strict)
            return;
        s->message = QString::fromLatin1(text);
        png_longjmp(png, 1);
    }
    static void read(png_structp png, png_bytep data, size_t length)
    {
        State *s = static_cast<State *>(png_get_io_ptr(png));
        if (s->device->read(reinterpret_cast<char *>(data), qint64(length)) != qint64(length))
            png_error(png, "the data ends before the picture does");
    }
};

MzPngDecoder::MzPngDecoder(QIODevice *device, bool strict)
    : MzPictureDecoder(device, strict, "png"), d(std::make_unique<State>())
{
    d->device = device;
    d->strict = strict;
    d->png = png_create_read_struct(PNG_LIBPNG_VER_STRING, d.get(), &State::error, &State::warning);
    if (d->png)
        d->info = png_create_info_struct(d->png);
    // Without info the setup stops here, and readHeader reports the missing decoder.
    if (!d->info)
        return;
    png_set_read_fn(d->png, d.get(), &State::read);
    png_set_chunk_malloc_max(d->png, kMaxChunkBytes);
    // By default a bad checksum is an error in a critical chunk but a warning in an ancillary one,
    // so the latter fails only a strict decode.
    png_set_crc_action(d->png, PNG_CRC_DEFAULT, PNG_CRC_DEFAULT);
    // An sRGB profile libpng knows as slightly off says nothing about the pixels.
    png_set_option(d->png, PNG_SKIP_sRGB_CHECK_PROFILE, PNG_OPTION_ON);
    // An animated PNG shows its first frame to a reader that does not know its control chunk.
    static const png_byte animation[] = "acTL";
    png_set_keep_unknown_chunks(d->png, PNG_HANDLE_CHUNK_ALWAYS, animation, 1);
}

MzPngDecoder::~MzPngDecoder()
{
    if (d->png)
        png_destroy_read_struct(&d->png, d->info ? &d->info : nullptr, nullptr);
}

bool MzPngDecoder::readHeader()
{
    if (!d->info)
        return fail(QStringLiteral("png: no decoder"));
    // png_read_info moves through the stream and must not run again when decode calls in after the
    // caller did.
    if (d->headerRead)
        return true;
    if (setjmp(png_jmpbuf(d->png)) != 0)
        return fail(QStringLiteral("png header: %1").arg(d->message));
    png_read_info(d->png, d->info);
    d->headerRead = true;
    m_size = QSize(int(png_get_image_width(d->png, d->info)), int(png_get_image_height(d->png, d->info)));
    return true;
}

bool MzPngDecoder::decode(const QSize &, Rows &rows)
{
    if (!readHeader())
        return false;
    // Both buffers are declared before setjmp, because a jump back runs no destructors for objects
    // made after it.
    std::vector<png_byte> scratch;
    // Interlaced rows fill in over seven passes: those the sink wants keep a buffer of their own.
    std::map<int, std::vector<png_byte>> kept;
    png_structp png = d->png;
    png_infop info = d->info;
    if (setjmp(png_jmpbuf(png)) != 0)
        return fail(QStringLiteral("png: %1").arg(d->message));

    const int colorType = png_get_color_type(png, info);
    png_set_expand(png);
    png_set_strip_16(png);
    if (colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA)
        png_set_gray_to_rgb(png);
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
    // QRgb is 0xAARRGGBB, so its bytes lie in little-endian memory as blue, green, red, alpha. The
    // 0xFF is added only where the picture has no alpha.
    png_set_bgr(png);
    png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
#else
    png_set_swap_alpha(png);
    png_set_add_alpha(png, 0xFF, PNG_FILLER_BEFORE);
#endif
    const int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    const int width = m_size.width();
    const int height = m_size.height();
    const size_t rowBytes = png_get_rowbytes(png, info);
    // The casts to QRgb rely on four bytes a pixel after the transforms: 20 for a row of 5.
    if (rowBytes != size_t(width) * 4)
        return fail(QStringLiteral("png: unexpected row layout"));
    m_decodedSize = m_size;
    rows.begin(m_decodedSize);
    scratch.resize(rowBytes);
    if (passes > 1) {
        for (int y = 0; y < height; ++y)
            if (rows.wants(y))
                kept[y].assign(rowBytes, 0);
    }
    for (int pass = 0; pass < passes; ++pass) {
        // Unwanted rows are read too, into scratch, because the stream can only be read in order.
        // A kept row must last across the passes, as each adds its own pixels to it.
        for (int y = 0; y < height; ++y) {
            const auto it = passes > 1 ? kept.find(y) : kept.end();
            png_bytep row = it != kept.end() ? it->second.data() : scratch.data();
            png_read_row(png, row, nullptr);
            if (passes == 1 && rows.wants(y))
                rows.take(y, reinterpret_cast<const QRgb *>(row));
        }
    }
    // The map is sorted by row number, so the sink gets the rows top to bottom.
    for (auto &entry : kept)
        rows.take(entry.first, reinterpret_cast<const QRgb *>(entry.second.data()));
    // Reads on to the end chunk; an error here fails the picture although the sink already has its
    // rows.
    png_read_end(png, nullptr);
    if (!m_strict)
        return true;
    png_unknown_chunkp chunks = nullptr;
    const int known = png_get_unknown_chunks(png, info, &chunks);
    for (int i = 0; i < known; ++i) {
        if (std::memcmp(chunks[i].name, "acTL", 4) == 0)
            m_beyond = QStringLiteral("the frames of an animation");
    }
    // State::read takes just the bytes libpng asks for, so none are left buffered and the device
    // stands right after the end chunk.
    if (m_beyond.isEmpty())
        noteBytesAfterPicture(nullptr, 0);
    return true;
}
