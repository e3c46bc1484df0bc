#pragma once

#include "MzAutoOrganziationCmpParamInfo.h"

#include <QString>

// MzAutoOrgizationStatus: the state of a watched folder.
enum MzAutoOrgizationStatus : int
{
    MzAutoOrgizationNeverStarted = -1,
    MzAutoOrgizationStopped = 0,
    MzAutoOrgizationOrganizing = 1,
};

// One watched folder, one row of AutoOrgizationInfoTable.
struct MzAutoOrgizationInfo
{
    QString selfId;
    QString path;
    int imgTotalNum = 0;
    int videoTotalNum = 0;
    float imgTotalSize = 0.0f;
    float videoTotalSize = 0.0f;
    int imgSucNum = 0;
    int imgFailNum = 0;
    int videoSucNum = 0;
    int videoFailNum = 0;
    float imgSaveSpace = 0.0f;
    float videoSaveSpace = 0.0f;
    int status = MzAutoOrgizationNeverStarted;
    MzAutoOrganziationCmpParamInfo paramInfo;

    // What the folder holds, as its last scan counted it.
    void setDirTotals(int imgNum, int videoNum, float imgSize, float videoSize)
    {
        imgTotalNum = imgNum;
        videoTotalNum = videoNum;
        imgTotalSize = imgSize;
        videoTotalSize = videoSize;
    }

    // What its compressions came to, as the last recount gave it.
    void setCompressCounters(int videoSuc, int videoFail, float videoSave, int imgSuc, int imgFail, float imgSave)
    {
        videoSucNum = videoSuc;
        videoFailNum = videoFail;
        videoSaveSpace = videoSave;
        imgSucNum = imgSuc;
        imgFailNum = imgFail;
        imgSaveSpace = imgSave;
    }
};
