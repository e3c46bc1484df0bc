#pragma once

#include <QMetaType>
#include <QString>

// Output and compression settings of one watched folder.
struct MzAutoOrganziationCmpParamInfo
{
    int fileType = -1;        // 0 videos only, 1 images only, otherwise both
    int compressMode = 0;     // 0 size first, 1 balanced, 2 quality first
    int videoEncodeType = 1;  // 0 H.264, 1 H.265
    bool videoMp4Format = false;
    bool imgJPGFormat = false;
    bool isCover = true;
    QString outputPath;

    bool takesVideos() const { return fileType != 1; }
    bool takesImages() const { return fileType != 0; }
};

Q_DECLARE_METATYPE(MzAutoOrganziationCmpParamInfo)
