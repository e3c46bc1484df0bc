#include "MzJpegDecoder.h"

#include <QIODevice>
#include <QList>
#include <QtEndian>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <vector>

#include <jpeglib.h>
#include <jerror.h>

namespace {

constexpr size_t kInputChunk = 64 * 1024;
const JOCTET kFakeEoi[2] = {0xFF, JPEG_EOI};

// One picture of a Multi-Picture index (the APP2 "MPF" segment of cameras): where it starts in
// the file, its size, and its attribute (type in the low 24 bits, data format above).
struct MpfPicture
{
    quint32 attribute = 0;
    qint64 start = 0;
    qint64 size = 0;
};

quint32 readTiff32(const QByteArray &tiff, qint64 at, bool little)
{
    if (at < 0 || at + 4 > tiff.size())
        return 0;
    const auto *p = reinterpret_cast<const uchar *>(tiff.constData() + at);
    return little ? qFromLittleEndian<quint32>(p) : qFromBigEndian<quint32>(p);
}

quint16 readTiff16(const QByteArray &tiff, qint64 at, bool little)
{
    if (at < 0 || at + 2 > tiff.size())
        return 0;
    const auto *p = reinterpret_cast<const uchar *>(tiff.constData() + at);
    return little ? qFromLittleEndian<quint16>(p) : qFromBigEndian<quint16>(p);
}

// The pictures that the file's MPF index places after the first one; false when the header before
// the scan holds no readable index. The device is read from its start.
bool readMpfPictures(QIODevice *device, QList<MpfPicture> &pictures)
{
    if (!device->seek(0) || device->read(2) != QByteArray("\xFF\xD8", 2))
        return false;
    for (int segment = 0; segment < 64; ++segment) {
        const QByteArray head = device->read(4);
        if (head.size() < 4 || uchar(head[0]) != 0xFF)
            return false;
        const uchar marker = uchar(head[1]);
        const int length = (uchar(head[2]) << 8) | uchar(head[3]);
        if (marker == 0xDA || marker == 0xD9 || length < 2)
            return false;
        const qint64 payloadAt = device->pos();
        if (marker != 0xE2) {
            if (!device->seek(payloadAt + length - 2))
                return false;
            continue;
        }
        const QByteArray payload = device->read(length - 2);
        if (payload.size() != length - 2)
            return false;
        if (!payload.startsWith(QByteArray("MPF\0", 4)))
            continue;
        // Offsets in the index count from its TIFF header, just after "MPF\0".
        const qint64 base = payloadAt + 4;
        const QByteArray tiff = payload.mid(4);
        const bool little = tiff.startsWith("II");
        if (!little && !tiff.startsWith("MM"))
            return false;
        const qint64 ifd = readTiff32(tiff, 4, little);
        const int count = readTiff16(tiff, ifd, little);
        for (int i = 0; i < count; ++i) {
            const qint64 entry = ifd + 2 + qint64(i) * 12;
            if (readTiff16(tiff, entry, little) != 0xB002)
                continue;
            const quint32 bytes = readTiff32(tiff, entry + 4, little);
            const qint64 at = readTiff32(tiff, entry + 8, little);
            if (bytes % 16 != 0 || at + qint64(bytes) > tiff.size())
                return false;
            for (quint32 k = 1; k < bytes / 16; ++k) {
                MpfPicture picture;
                picture.attribute = readTiff32(tiff, at + k * 16, little);
                picture.size = readTiff32(tiff, at + k * 16 + 4, little);
                picture.start = base + readTiff32(tiff, at + k * 16 + 8, little);
                pictures.append(picture);
            }
            return true;
        }
        return false;
    }
    return false;
}

// True when all that follows the first picture's end is what the MPF index declares as reduced
// copies of it (the previews cameras add, types 0x010001 and 0x010002, JPEG data), with nothing but
// padding between and after them: a result in the picture's place loses nothing that cannot be
// made again. A second view, a panorama frame, a gain map or anything undeclared is more.
bool onlyReducedCopiesFollow(QIODevice *device, qint64 pictureEnd)
{
    if (device->isSequential())
        return false;
    QList<MpfPicture> pictures;
    if (!readMpfPictures(device, pictures) || pictures.isEmpty())
        return false;
    std::sort(pictures.begin(), pictures.end(),
              [](const MpfPicture &a, const MpfPicture &b) { return a.start < b.start; });
    const qint64 fileSize = device->size();
    const auto paddingBetween = [device](qint64 from, qint64 to) {
        for (qint64 at = from; at < to; at += kInputChunk) {
            if (!device->seek(at))
                return false;
            const QByteArray bytes = device->read(std::min<qint64>(kInputChunk, to - at));
            if (!MzPictureDecoder::isPadding(bytes.constData(), bytes.size()))
                return false;
        }
        return true;
    };
    qint64 cursor = pictureEnd;
    for (const MpfPicture &picture : pictures) {
        const quint32 type = picture.attribute & 0x00FFFFFFu;
        const quint32 dataFormat = (picture.attribute >> 24) & 0x7u;
        if ((type != 0x010001u && type != 0x010002u) || dataFormat != 0 || picture.size < 4 || picture.start < cursor ||
            picture.start + picture.size > fileSize)
            return false;
        if (!paddingBetween(cursor, picture.start) || !device->seek(picture.start) ||
            device->read(2) != QByteArray("\xFF\xD8", 2))
            return false;
        cursor = picture.start + picture.size;
    }
    return paddingBetween(cursor, fileSize);
}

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
    // A second picture (MPF), a phone's motion video or depth map may follow the end marker; the
    // previews cameras index there are copies of this picture.
    if (m_strict) {
        const qint64 pictureEnd = m_device->pos() - qint64(d->source.bytes_in_buffer);
        noteBytesAfterPicture(d->source.next_input_byte, d->source.bytes_in_buffer);
        if (!m_beyond.isEmpty() && onlyReducedCopiesFollow(m_device, pictureEnd))
            m_beyond.clear();
    }
    return true;
}
