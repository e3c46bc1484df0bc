#pragma once

#include <QByteArray>
#include <QString>

#include "MzPhotoInfo.h"

// Whether a downloaded picture may become the user's photo, and whether it may replace the source:
// worked out on a worker thread, since it decodes the result (and for a cover the source) whole.
class MzPhotoResultCheck
{
public:
    // The result decodes whole, as the type asked for and of the size asked for.
    bool whole = false;
    // The source decodes whole as well and holds nothing besides its picture: only then may the
    // result stand in for it.
    bool sourceWhole = false;
    QString reason; // for the log, when either is false

    static MzPhotoResultCheck of(const dq::MzPhotoInfo &photo, const QByteArray &result);
};
