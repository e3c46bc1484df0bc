#pragma once

#include <QString>
#include <QStringList>

// The fields of one picture compression request.
struct PictureRequest
{
    QString imageType;
    int quality = 75;
    QString imageRatio;
    QString imageWH;
    QString imageUrl;
    bool otherPicture = false; // the device's fault: the result shows another picture (stripes)
};

// Compresses one picture with ffmpeg to the requested type and quality.
class PictureEncoder
{
public:
    // "jpg", "png", "webp", "bmp" or "tiff" for the names a request may give them (any case; "jpeg",
    // "tif", and "bitmap", a Windows bitmap); an unknown type lower-cased.
    static QString canonicalType(const QString &imageType);
    static bool supportsType(const QString &imageType);
    // Empty when the fields make no valid request; otherwise the ffmpeg argument list.
    static QStringList arguments(const QString &source, const QString &result, const PictureRequest &request);
    static bool encode(const QString &ffmpeg, const QString &source, const QString &result,
                       const PictureRequest &request);
};
