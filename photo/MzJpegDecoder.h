#pragma once

#include <memory>

#include "MzPictureDecoder.h"

// JPEG through libjpeg, scaled by 1/2, 1/4 or 1/8 while it reads when the caller needs less. Strict:
// every warning (corrupt data, a missing end-of-image marker) fails the picture.
class MzJpegDecoder : public MzPictureDecoder
{
public:
    MzJpegDecoder(QIODevice *device, bool strict);
    ~MzJpegDecoder() override;

    bool readHeader() override;
    bool decode(const QSize &atLeast, Rows &rows) override;

    struct State;

private:
    std::unique_ptr<State> d;
};
