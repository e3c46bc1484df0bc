#pragma once

#include "MzVideoStreamInfo.h"

#include <QMetaType>
#include <QString>

// One source video or result file, one row of VideoFileInfoTable.
struct MzVideoFileInfo
{
    QString fileId;
    QString filePath;
    QString fileName;
    float fileSize = 0.0f; // MB
    QString fileFormat;
    MzVideoStreamInfo stream;
};

Q_DECLARE_METATYPE(MzVideoFileInfo)
