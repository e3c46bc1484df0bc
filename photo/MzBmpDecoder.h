#pragma once

#include <QVector>

#include "MzPictureDecoder.h"

// Uncompressed BMP (1, 4, 8 bits with a palette; 16, 24, 32 bits, also with bit masks), a row at a
// time from where the file keeps it. Every row must be in the file; run-length coded ones are left
// to Qt by the callers.
class MzBmpDecoder : public MzPictureDecoder
{
public:
    MzBmpDecoder(QIODevice *device, bool strict);

    bool readHeader() override;
    bool decode(const QSize &atLeast, Rows &rows) override;

private:
    struct Mask
    {
        quint32 mask = 0;
        int shift = 0;
        int bits = 0;
        void set(quint32 m);
        int value(quint32 pixel, int fallback) const;
    };

    qint64 m_start = 0;
    qint64 m_dataOffset = 0;
    int m_bits = 0;
    bool m_topDown = false;
    QVector<QRgb> m_palette;
    Mask m_red, m_green, m_blue, m_alpha;
};
