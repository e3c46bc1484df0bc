#pragma once

#include <QtGlobal>

// One download under way: the size its caller expects and the bytes received so far.
struct MzTransferProgress
{
    qint64 total = 0;
    qint64 now = 0;
};
