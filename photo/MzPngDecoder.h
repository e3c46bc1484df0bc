#pragma once

#include <memory>

#include "MzPictureDecoder.h"

// PNG through libpng, row by row (an interlaced picture keeps only the rows the sink asks for).
// Strict: every warning (a damaged ancillary chunk, a bad checksum) fails the picture, and the
// end chunk must be there.
class MzPngDecoder : public MzPictureDecoder
{
public:
    MzPngDecoder(QIODevice *device, bool strict);
    ~MzPngDecoder() override;

    bool readHeader() override;
    bool decode(const QSize &atLeast, Rows &rows) override;

    struct State;

private:
    std::unique_ptr<State> d;
};
