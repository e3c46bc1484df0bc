#pragma once

#include <QList>
#include <QString>

// One day of automatic compression results.
struct MzAutoCompressDayStatistics
{
    QString day; // "yyyy-MM-dd"
    float imgSucTotalSize = 0.0f;
    float imgSaveSpace = 0.0f;
    int imgSucNum = 0;
    float videoSucTotalSize = 0.0f;
    float videoSaveSpace = 0.0f;
    int videoSucNum = 0;

    // Merges the image days and the video days by day: image entries first, in their order, then
    // video-only days in theirs; a video day's figures are added to the image entry of that day.
    static QList<MzAutoCompressDayStatistics> mergeByDay(const QList<MzAutoCompressDayStatistics> &imageDays,
                                                        const QList<MzAutoCompressDayStatistics> &videoDays)
    {
        QList<MzAutoCompressDayStatistics> merged = imageDays;
        for (const MzAutoCompressDayStatistics &v : videoDays) {
            bool found = false;
            for (MzAutoCompressDayStatistics &m : merged) {
                if (m.day == v.day) {
                    m.videoSucTotalSize += v.videoSucTotalSize;
                    m.videoSaveSpace += v.videoSaveSpace;
                    m.videoSucNum += v.videoSucNum;
                    found = true;
                    break;
                }
            }
            if (!found) {
                MzAutoCompressDayStatistics d;
                d.day = v.day;
                d.videoSucTotalSize = v.videoSucTotalSize;
                d.videoSaveSpace = v.videoSaveSpace;
                d.videoSucNum = v.videoSucNum;
                merged.append(d);
            }
        }
        return merged;
    }
};
