#pragma once

#include "MzVideoCompressParamInfo.h"

#include <QString>

// One entry of the video compression history, one row of VideoCompressRecordTable.
struct MzVideoCompressRecordInfo
{
    QString selfId;
    QString fileName;
    QString inPath;
    QString inFileId;
    float inFileSize = 0.0f;
    QString outPath;
    QString outFileId;
    QString output_format = QStringLiteral("mp4");
    int status = 0; // 0 not finished or failed, 1 done
    int compressType = -1;
    int compressMode = 1;
    float compressTimes = 1.0f;
    MzVideoCompressParamInfo params;
    QString start_time;
    QString split_time;
    QString end_time;
    QString first_upload_time;
    float convert_time_dur = 0.0f;
    float split_time_dur = 0.0f;
    bool isAutoCompress = false;
    bool auto_replace = false;
    float compressRatio = 0.0f;
    QString taskFailReason;
};
