/*
 * Decodes a still WebP picture from one block of memory with libwebp, scaled down to the size
 * asked for. load finds the bytes once, readHeader reads the features from them, and decode checks
 * the limits, runs libwebp and hands the wanted rows to the sink. The device must outlive the
 * decoder, as the bytes may be its own buffer or a mapping of it.
 */
#include "MzWebpDecoder.h"

#include <QBuffer>
#include <QFile>

#include <webp/decode.h>

namespace {

// Smallest rows a whole-picture check asks for: the decoder still decodes every block.
constexpr int kCheckSide = 16;

// Built byte by byte, so neither alignment nor the host's byte order matters: 10 27 00 00 in hex
// gives 10000.
quint32 littleEndian32(const uchar *p)
{
    return quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16 | quint32(p[3]) << 24;
}

} // namespace

MzWebpDecoder::MzWebpDecoder(QIODevice *device, bool strict) : MzPictureDecoder(device, strict, "webp") {}

MzWebpDecoder::~MzWebpDecoder()
{
    // m_mapped is set only when the device is a QFile, which is what makes the cast valid.
    if (m_mapped)
        static_cast<QFile *>(m_device)->unmap(m_mapped);
}

// libwebp decodes from memory: a file is mapped, a buffer used as it is.
bool MzWebpDecoder::load()
{
    if (m_loaded)
        return m_data != nullptr;
    m_loaded = true;
    if (auto *buffer = qobject_cast<QBuffer *>(m_device)) {
        m_data = reinterpret_cast<const uchar *>(buffer->buffer().constData());
        m_length = buffer->buffer().size();
    } else if (auto *file = qobject_cast<QFile *>(m_device)) {
        m_mapped = file->map(0, file->size());
        m_data = m_mapped;
        m_length = m_mapped ? file->size() : 0;
    }
    // Also reached when mapping a file failed; any other device is read from its current position.
    if (!m_data) {
        m_bytes = m_device->readAll();
        m_data = reinterpret_cast<const uchar *>(m_bytes.constData());
        m_length = m_bytes.size();
    }
    // The length counts too, since constData of an empty QByteArray is not null.
    return m_data != nullptr && m_length > 0;
}

bool MzWebpDecoder::readHeader()
{
    if (!load())
        return fail(QStringLiteral("webp: no data"));
    WebPBitstreamFeatures features;
    if (WebPGetFeatures(m_data, size_t(m_length), &features) != VP8_STATUS_OK)
        return fail(QStringLiteral("webp header: not a WebP picture"));
    m_size = QSize(features.width, features.height);
    m_lossless = features.format == 2;
    m_alpha = features.has_alpha != 0;
    m_animated = features.has_animation != 0;
    return true;
}

bool MzWebpDecoder::decode(const QSize &atLeast, Rows &rows)
{
    if (!readHeader())
        return false;
    if (m_animated)
        return fail(QStringLiteral("webp: an animation, not a picture"));
    // The size at byte 4 leaves out the first 8 bytes: 992 there means 1000 in all, so 900 bytes
    // fail a strict decode. Extra bytes at the end pass.
    if (m_length >= 12 && qint64(littleEndian32(m_data + 4)) + 8 > m_length && m_strict)
        return fail(QStringLiteral("webp: the data ends before the picture does"));
    // Lossless needs 4 bytes a pixel, an alpha plane 1: 4000x3000 counts as 48000000 or 12000000
    // bytes.
    const qint64 pixels = qint64(m_size.width()) * m_size.height();
    if ((m_lossless && pixels * 4 > kMaxWorkBytes) || (m_alpha && pixels > kMaxWorkBytes))
        return fail(QStringLiteral("webp: %1x%2 needs more memory than a picture may take")
                        .arg(m_size.width())
                        .arg(m_size.height()));

    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config))
        return fail(QStringLiteral("webp: no decoder"));
    QSize out = atLeast.isValid() ? atLeast : QSize(kCheckSide, kCheckSide);
    // Never scales up: a 4000x10 picture checked without a target size comes out as 16x10.
    out = out.boundedTo(m_size);
    if (out != m_size) {
        config.options.use_scaling = 1;
        config.options.scaled_width = out.width();
        config.options.scaled_height = out.height();
    }
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
    // Either branch puts the bytes in memory so that a native 32-bit read gives a QRgb, which lets
    // the rows go to the sink unconverted.
    config.output.colorspace = MODE_BGRA;
#else
    config.output.colorspace = MODE_ARGB;
#endif
    const VP8StatusCode status = WebPDecode(m_data, size_t(m_length), &config);
    if (status != VP8_STATUS_OK) {
        WebPFreeDecBuffer(&config.output);
        return fail(QStringLiteral("webp: decoding failed (status %1)").arg(int(status)));
    }
    m_decodedSize = QSize(config.output.width, config.output.height);
    rows.begin(m_decodedSize);
    const WebPRGBABuffer &rgba = config.output.u.RGBA;
    // Rows are stepped by stride, which may be more than width * 4. They point into libwebp's
    // buffer and are gone once it is freed below.
    for (int y = 0; y < m_decodedSize.height(); ++y)
        if (rows.wants(y))
            rows.take(y, reinterpret_cast<const QRgb *>(rgba.rgba + size_t(y) * size_t(rgba.stride)));
    WebPFreeDecBuffer(&config.output);
    return true;
}
