#pragma once

#include "MzFileFingerprint.h"
#include "MzVideoCompressParamInfo.h"
#include "MzVideoCompressSubTaskInfo.h"
#include "MzVideoStreamInfo.h"
#include "MzVideoTaskStatus.h"

#include <QList>
#include <QMetaType>
#include <QPair>
#include <QString>

// One live video compression task.
struct MzVideoCompressTaskInfo
{
    QString selfTaskId;
    QString devIp;
    int devType = -1;
    QString filePath;
    QString fileId;
    MzVideoStreamInfo stream;
    float fileSize = 0.0f; // MB
    QString uploadPath;
    QString outPath;
    QString outFileId;
    MzVideoCompressParamInfo params;
    int compressType = -1;
    int compressModel = 1;
    float compressTimes = 1.0f;
    QString deviceTaskId;
    QString startTime;
    int status = MzVideoTaskStatusFailed;
    bool compressDone = false;
    qint64 resultSize = 0;
    bool downloadStarted = false;
    bool deleted = false;
    int pollFailCount = 0;
    int progress = 0;
    int splitMode = MzVideoTaskSplitUndecided;
    int preprocessState = 0; // 0 not started, 1 running, 2 done
    QList<MzVideoCompressSubTaskInfo> subTasks;
    bool isAuto = false;
    bool replaceOriginal = false;
    QString outputFormat = QStringLiteral("mp4");
    int estTotalTime = 0;
    int remainTime = 0;
    QString firstUploadTime;
    // The source as the task found it; a result replaces only a source that still shows it.
    MzFileFingerprint sourceStamp;

    // Seconds left at the current progress: estTotalTime * (1 - progress / 100), at least 1.
    static int remainingSeconds(int estTotalTime, int progress)
    {
        const int left = static_cast<int>(estTotalTime * (1.0 - progress / 100.0));
        return left < 1 ? 1 : left;
    }
};

// One upload waiting for a device: the task and, for a cut task, the segment.
using MzVideoCompressTaskPair = QPair<MzVideoCompressTaskInfo, MzVideoCompressSubTaskInfo>;

Q_DECLARE_METATYPE(MzVideoCompressTaskInfo)
