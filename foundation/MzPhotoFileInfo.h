#pragma once

#include <QString>
#include <QtGlobal>

// MzPhotoStatus: the state of a photo job.
enum MzPhotoStatus : int {
    MzPhotoStatusNew = 0,
    MzPhotoStatusCompressing = 1,
    MzPhotoStatusSuccess = 2,
    MzPhotoStatusFailed = 3,
    MzPhotoStatusWaiting = 4,
};

// MzPhotoModule: who owns a photo job.
enum MzPhotoModule : int {
    MzPhotoModulePhotoPage = 0,
    MzPhotoModuleWatchedFolder = 1,
};

// MzPhotoStage: what the request in flight for a photo is doing.
enum MzPhotoStage : int {
    MzPhotoStageNone = -1,
    MzPhotoStageUpload = 1,
    MzPhotoStageCompress = 2,
    MzPhotoStageDownload = 3,
};

// The 31 stored fields of a photo job, one row of the table MzPhotoFileInfo.
struct MzPhotoFileInfo
{
    QString file_guid;
    QString full_path;
    QString file_name;
    QString file_suffix;
    QString thumb_path;
    qint64 file_size = 0;
    int width = 0;
    int height = 0;
    QString taskid;
    int status = MzPhotoStatusNew;
    int mode = 0;
    int simplemode = 1;
    int custommode = 0;
    QString outsuffix = QStringLiteral("jpg");
    QString outpath;
    QString imageUrl;
    QString imageType;
    QString quality;
    QString imageRatio;
    QString imageWH;
    qint64 outfilesize = 0;
    qint64 compresstime = 0;
    qint64 starttime = 0; // microseconds since the epoch
    qint64 endtime = 0;
    QString serverip;
    int serverport = 0;
    int code = 0;
    QString message;
    QString connection;
    int cover = 0;
    int module = MzPhotoModulePhotoPage;
};
