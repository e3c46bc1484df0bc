/*
 * Keeps a compression task's history as a plain value, separate from the live task. startedFor
 * copies what is known at the start, so later changes to the task don't reach the record. The
 * fields for splitting, first upload, end, durations, ratio and failure reason stay at their
 * defaults at that point.
 */
#pragma once

#include "MzVideoCompressParamInfo.h"
#include "MzVideoCompressTaskInfo.h"

#include <QString>

// One entry of the video compression history, one row of VideoCompressRecordTable.
struct MzVideoCompressRecordInfo
{
    // Same value as the task's selfTaskId, which ties the row to its live task.
    QString selfId;
    QString fileName;
    QString inPath;
    QString inFileId;
    float inFileSize = 0.0f;
    QString outPath;
    QString outFileId;
    QString output_format = QStringLiteral("mp4");
    // Not on the scale of MzVideoTaskStatus: there 1 means new and 8 means done, so a task's
    // status can't be copied here as it is.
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

    // The record a task starts with: not finished, with the task's file, output and settings.
    static MzVideoCompressRecordInfo startedFor(const MzVideoCompressTaskInfo &task, const QString &fileName,
                                                const QString &startTime)
    {
        MzVideoCompressRecordInfo record;
        record.selfId = task.selfTaskId;
        record.fileName = fileName;
        record.inPath = task.filePath;
        record.inFileId = task.fileId;
        record.inFileSize = task.fileSize;
        record.outPath = task.outPath;
        record.outFileId = task.outFileId;
        record.output_format = task.outputFormat;
        record.compressType = task.compressType;
        record.compressMode = task.compressModel;
        record.compressTimes = task.compressTimes;
        record.params = task.params;
        record.start_time = startTime;
        // Set by hand rather than taken from task.status, whose numbers mean something else.
        record.status = 0;
        record.auto_replace = task.replaceOriginal;
        record.isAutoCompress = task.isAuto;
        return record;
    }
};
