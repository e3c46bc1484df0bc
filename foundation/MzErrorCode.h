#pragma once

#include <QMap>
#include <QPair>
#include <QString>

// MzErrorCode: codes below 1000 come from the device's picture service, the rest are our own.
enum MzErrorCode : int {
    MzErrorBadRequest = 400,
    MzErrorNotFound = 404,
    MzErrorDownloadNotFound = 405,
    MzErrorServerInside = 500,
    MzErrorRequestParam = 501,
    MzErrorParseUpload = 502,
    MzErrorOpenInput = 504,
    MzErrorWriteDatabase = 508,
    MzErrorQueryDatabase = 509,
    MzErrorUnknown = 1000,
    MzErrorDeviceRequestFailed = 1001,
    MzErrorCompressFailed = 1002,
    MzErrorCompressRequestFailed = 1003,
    MzErrorRequestTimeout = 1004,
    MzErrorDeviceDisconnect = 1005,
    MzErrorDeviceRemove = 1006,
    MzErrorDeviceInvalid = 1007,
    MzErrorCloseClient = 1008,
    MzErrorMultipleLessOne = 1009,
    MzErrorSaveToDiskFailed = 1010,
    MzErrorDownloadImageFailed = 1011,
    MzErrorTaskNotExists = 1012,
    MzErrorPhotoDeleted = 1013,
    MzErrorPhotoNotExists = 1014,
    MzErrorPictureUnsupported = 1015, // the source's content is no picture of a type the road takes
    MzErrorPictureTooLarge = 1016,    // the source's header declares more pixels than the program's bound
};

// Code to (English, Chinese) text; constant after static initialisation.
extern const QMap<int, QPair<QString, QString>> errorCodeMap;

// The Chinese text of a code; a code missing from the table becomes 1000 in the caller's variable.
QString getErrorMessage(int &code);
