/*
 * Plain state that a task keeps by value in its subTasks list; a fresh entry has no device and
 * reads as failed until a status is set.
 */
#pragma once

#include "MzVideoTaskStatus.h"

#include <QString>
#include <QtGlobal>

// One segment of a task cut into segments.
struct MzVideoCompressSubTaskInfo
{
    QString devIp;
    int devType = -1;
    QString subSelfTaskId;
    QString segmentPath;
    QString deviceTaskId;
    QString outPath;
    int status = MzVideoTaskStatusFailed;
    int progress = 0;
    qint64 resultSize = 0;
    bool compressDone = false;
    bool downloadStarted = false;
    int pollFailCount = 0;
    float fileSize = 0.0f;
};
