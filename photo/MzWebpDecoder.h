#pragma once

#include <QByteArray>

#include "MzPictureDecoder.h"

// WebP through libwebp, which scales while it decodes (the lossy decoder keeps a few rows, the
// lossless one the whole picture, bounded). Strict: the RIFF size must match the bytes there are.
class MzWebpDecoder : public MzPictureDecoder
{
public:
    MzWebpDecoder(QIODevice *device, bool strict);
    ~MzWebpDecoder() override;

    bool readHeader() override;
    bool decode(const QSize &atLeast, Rows &rows) override;

private:
    bool load();

    QByteArray m_bytes;
    const uchar *m_data = nullptr;
    qint64 m_length = 0;
    uchar *m_mapped = nullptr;
    bool m_loaded = false;
    bool m_lossless = false;
    bool m_alpha = false;
    bool m_animated = false;
};
