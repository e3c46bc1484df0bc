#pragma once

#include <QString>

#include <cstdint>

// Probed media properties of a video.
struct MzVideoStreamInfo
{
    int frameWidth = 0;
    int frameHeight = 0;
    int videoBitRate = 0; // kbit/s, 1 kbit = 1024 bits
    float fps = 0.0f;
    QString videoCodec;
    QString audioCodec;
    float videoDur = 0.0f; // seconds
    QString pix_fmt;
    int transloadNum = 0; // load units, set by the probe or read from the store

    // A record without a frame size, duration or bit rate has not been probed yet.
    bool isProbed() const { return frameWidth > 0 && frameHeight > 0 && videoDur > 0 && videoBitRate > 0; }

    // Load units of a frame: the smallest whole number not below w * h / (1920 * 1080).
    // Computed in 64 bits so huge frame sizes cannot overflow.
    static int loadUnits(int width, int height)
    {
        if (width <= 0 || height <= 0)
            return 0;
        const std::int64_t area = static_cast<std::int64_t>(width) * height;
        const std::int64_t unit = 1920LL * 1080LL;
        const std::int64_t units = (area + unit - 1) / unit;
        return units > INT32_MAX ? INT32_MAX : static_cast<int>(units);
    }
};
