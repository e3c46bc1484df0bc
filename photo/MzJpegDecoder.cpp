#include "MzJpegDecoder.h"

#include <QIODevice>

#include <csetjmp>
#include <cstdio>
#include <vector>

#include <jpeglib.h>
#include <jerror.h>

namespace {

constexpr size_t kInputChunk = 64 * 1024;
const JOCTET kFakeEoi[2] = {0xFF, JPEG_EOI};

} // namespace

struct MzJpegDecoder::State
{
    jpeg_decompress_struct cinfo{};
    jpeg_error_mgr errors{};
    jpeg_source_mgr source{};
    std::jmp_buf jump{};
    QIODevice *device = nullptr;
    bool strict = false;
    bool created = false;
    bool headerRead = false;
    char message[JMSG_LENGTH_MAX] = {};
    std::vector<JOCTET> input = std::vector<JOCTET>(kInputChunk);

    static State *of(j_common_ptr cinfo) { return static_cast<State *>(cinfo->client_data); }

    static void errorExit(j_common_ptr cinfo)
    {
        State *s = of(cinfo);
        (*cinfo->err->format_message)(cinfo, s->message);
        std::longjmp(s->jump, 1);
    }
    // Level -1 is a warning: the decoder goes on over damaged data, which a strict check refuses.
    static void emitMessage(j_common_ptr cinfo, int level)
    {
        State *s = of(cinfo);
        if (level < 0 && s->strict) {
            (*cinfo->err->format_message)(cinfo, s->message);
            std::longjmp(s->jump, 1);
        }
    }
    static void initSource(j_decompress_ptr) {}
    static boolean fillInput(j_decompress_ptr cinfo)
    {
        State *s = of(reinterpret_cast<j_common_ptr>(cinfo));
        const qint64 n = s->device->read(reinterpret_cast<char *>(s->input.data()), qint64(s->input.size()));
        if (n <= 0) {
            // The end came before the end-of-image marker: a warning, and the marker stands in.
            WARNMS(cinfo, JWRN_JPEG_EOF);
            s->source.next_input_byte = kFakeEoi;
            s->source.bytes_in_buffer = 2;
            return TRUE;
        }
        s->source.next_input_byte = s->input.data();
        s->source.bytes_in_buffer = size_t(n);
        return TRUE;
    }
    static void skipInput(j_decompress_ptr cinfo, long count)
    {
        State *s = of(reinterpret_cast<j_common_ptr>(cinfo));
        while (count > 0) {
            if (s->source.bytes_in_buffer == 0)
                fillInput(cinfo);
            const size_t step = std::min(size_t(count), s->source.bytes_in_buffer);
            s->source.next_input_byte += step;
            s->source.bytes_in_buffer -= step;
            count -= long(step);
        }
    }
    static void termSource(j_decompress_ptr) {}
};

MzJpegDecoder::MzJpegDecoder(QIODevice *device, bool strict)
    : MzPictureDecoder(device, strict, "jpeg"), d(std::make_unique<State>())
{
    d->device = device;
    d->strict = strict;
    d->cinfo.err = jpeg_std_error(&d->errors);
    d->errors.error_exit = &State::errorExit;
    d->errors.emit_message = &State::emitMessage;
    d->cinfo.client_data = d.get();
    if (setjmp(d->jump) != 0)
        return;
    jpeg_create_decompress(&d->cinfo);
    d->created = true;
    d->source.init_source = &State::initSource;
    d->source.fill_input_buffer = &State::fillInput;
    d->source.skip_input_data = &State::skipInput;
    d->source.resync_to_restart = jpeg_resync_to_restart;
    d->source.term_source = &State::termSource;
    d->cinfo.src = &d->source;
}

MzJpegDecoder::~MzJpegDecoder()
{
    if (d->created)
        jpeg_destroy_decompress(&d->cinfo);
}

bool MzJpegDecoder::readHeader()
{
    if (!d->created)
        return fail(QStringLiteral("jpeg: no decoder"));
    if (d->headerRead)
        return true;
    if (setjmp(d->jump) != 0)
        return fail(QStringLiteral("jpeg header: %1").arg(QString::fromLatin1(d->message)));
    jpeg_read_header(&d->cinfo, TRUE);
    d->headerRead = true;
    m_size = QSize(int(d->cinfo.image_width), int(d->cinfo.image_height));
    return true;
}

bool MzJpegDecoder::decode(const QSize &atLeast, Rows &rows)
{
    if (!readHeader())
        return false;
    // Allocated before the jump point, so that a jump back leaves nothing behind.
    std::vector<JSAMPLE> line;
    std::vector<QRgb> argb;
    jpeg_decompress_struct &c = d->cinfo;
    if (setjmp(d->jump) != 0)
        return fail(QStringLiteral("jpeg: %1").arg(QString::fromLatin1(d->message)));

    // Coefficients of a progressive picture are held whole; the decoder refuses beyond this.
    c.mem->max_memory_to_use = long(kMaxWorkBytes);
    unsigned denom = 8;
    while (denom > 1 && atLeast.isValid() &&
           (int((c.image_width + denom - 1) / denom) < atLeast.width() ||
            int((c.image_height + denom - 1) / denom) < atLeast.height()))
        denom /= 2;
    c.scale_num = 1;
    c.scale_denom = denom;
    c.dct_method = JDCT_ISLOW;
    const bool cmyk = c.jpeg_color_space == JCS_CMYK || c.jpeg_color_space == JCS_YCCK;
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
    c.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGRA;
#else
    c.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_ARGB;
#endif
    jpeg_start_decompress(&c);
    m_decodedSize = QSize(int(c.output_width), int(c.output_height));
    rows.begin(m_decodedSize);
    line.resize(size_t(c.output_width) * size_t(c.output_components));
    if (cmyk)
        argb.resize(c.output_width);
    const bool adobe = c.saw_Adobe_marker;
    while (c.output_scanline < c.output_height) {
        const int y = int(c.output_scanline);
        JSAMPROW row = line.data();
        jpeg_read_scanlines(&c, &row, 1);
        if (!rows.wants(y))
            continue;
        if (!cmyk) {
            rows.take(y, reinterpret_cast<const QRgb *>(line.data()));
            continue;
        }
        // Adobe writes CMYK inverted; the others as the ink amounts.
        for (size_t x = 0; x < argb.size(); ++x) {
            const JSAMPLE *p = &line[x * 4];
            const int k = adobe ? p[3] : 255 - p[3];
            const auto channel = [&](JSAMPLE v) { return (adobe ? v : 255 - v) * k / 255; };
            argb[x] = qRgb(channel(p[0]), channel(p[1]), channel(p[2]));
        }
        rows.take(y, argb.data());
    }
    jpeg_finish_decompress(&c);
    // A second picture (MPF), a phone's motion video or depth map may follow the end marker.
    if (m_strict)
        noteBytesAfterPicture(d->source.next_input_byte, d->source.bytes_in_buffer);
    return true;
}
