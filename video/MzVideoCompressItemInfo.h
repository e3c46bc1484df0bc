#pragma once

#include <QString>

#include "MzVideoFileInfo.h"

// One row of the video page's list: a waiting file, a running task or a stored record.
struct MzVideoCompressItemInfo
{
    MzVideoFileInfo fileInfo;
    QString selfTaskId; // empty for a waiting file
    int status = -1;    // -1 waiting file, else an MzVideoTaskStatus value
    int progress = 0;
    int remainTime = 0; // seconds
    bool isSelected = false;
    int splitStatus = 0; // 0 probe or conversion, 1 cutting, 2 device stage
    QString failReason;
    float compressRatio = 0.0f;
    int costTime = 0; // seconds
    QString outputFile;
};
