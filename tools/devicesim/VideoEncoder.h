#pragma once

#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>

#include "MediaProbe.h"

// The encoder settings of one compression request, whatever family's wire form they came in.
struct EncodeRequest
{
    enum class RateControl
    {
        Cbr,
        Vbr,
        Cqp
    };

    bool hevc = true;
    RateControl rateControl = RateControl::Cqp;
    int bitRateKbps = 500;
    int iFrameQp = 32;
    int pFrameQp = 32;
    int gop = 0;
    bool disableBFrames = false;
    int fps = 0;
    bool fullRange = false;
};

// Runs ffmpeg for one video task: libx264 or libx265 by the request, its real progress reported.
class VideoEncoder
{
public:
    struct Tools
    {
        QString ffmpeg;
        int threads = 2;
        double readRate = 0;
        double durationLimit = 0;   // seconds of the source that the result holds; 0: all of it
        bool dropSound = false;     // the result has no sound, whatever the source has
        QString frameSize;          // "W:H", the result's frame size; empty: the source's
        bool otherPictures = false; // the result shows other pictures than the source (stripes)
    };

    static QStringList arguments(const Tools &tools, const QString &source, const MediaInfo &info,
                                 const QString &result, const EncodeRequest &request);

    // Blocks until ffmpeg ends or cancel is set; on failure *failure holds the device's reason text.
    static bool encode(const Tools &tools, const QString &source, const MediaInfo &info, const QString &result,
                       const EncodeRequest &request, const std::atomic_bool &cancel,
                       const std::function<void(double fraction)> &progress, QString *failure);
};
