#pragma once

#include <QString>

// Encoder parameters of a compression request.
struct MzVideoCompressParamInfo
{
    int iFrameInterval = 100;
    int outFrameRate = 1000;
    QString bitRateControlType = QStringLiteral("CQP"); // "CQP", "CBR" or "VBR"
    int QP_min = 32;
    int QP_max = 32;
    int outBitRate = 500; // kbit/s
    int videotype = 1;    // 0 H.264, 1 H.265
    int audiotype = 3;
    int disableBFrame = 0;
};
