#pragma once

#include "MzPictureDecoder.h"

struct tiff;

// TIFF through libtiff, strip by strip (or one row of tiles at a time), every photometric libtiff's
// RGBA reader knows. Strict: a warning while the pixels are decoded fails the picture; warnings
// about the directory (tags libtiff does not know, common in camera files) do not.
class MzTiffDecoder : public MzPictureDecoder
{
public:
    MzTiffDecoder(QIODevice *device, bool strict);
    ~MzTiffDecoder() override;

    bool readHeader() override;
    bool decode(const QSize &atLeast, Rows &rows) override;

    // libtiff's callbacks.
    void report(bool warning, const char *module, const char *text);

private:
    bool decodeStrips(Rows &rows);
    bool decodeTiles(Rows &rows);
    void deliver(int y, const quint32 *abgr, Rows &rows, QRgb *line);
    void notePages();

    tiff *m_tiff = nullptr;
    bool m_opened = false;
    bool m_decoding = false;
    QString m_report;
};
