#pragma once

#include "MzFileFingerprint.h"
#include "MzPhotoFileInfo.h"

#include <QDateTime>
#include <QMetaType>
#include <QSize>

namespace dq {

// One photo job: the stored fields followed by live values that are never stored.
struct MzPhotoInfo : public MzPhotoFileInfo
{
    int progress = 0;
    int batchIndex = 0;
    int stage = MzPhotoStageNone;
    bool saveThumb = true;
    QDateTime lastProgressTime;
    // The source as its upload found it; a result covers only a source that still shows it.
    MzFileFingerprint sourceStamp;
    // The source's picture size as its upload found it: the size the result is asked to have.
    QSize sourcePictureSize;

    MzPhotoInfo() = default;
    explicit MzPhotoInfo(const MzPhotoFileInfo &stored) : MzPhotoFileInfo(stored) {}

    MzPhotoFileInfo toFileInfo() const { return static_cast<const MzPhotoFileInfo &>(*this); }
    bool isEmpty() const { return file_guid.isEmpty(); }

    // Whole seconds, to the nearest, between two microsecond times.
    static qint64 secondsBetween(qint64 startUs, qint64 endUs) { return (endUs - startUs + 500000) / 1000000; }
};

} // namespace dq

Q_DECLARE_METATYPE(dq::MzPhotoInfo)
