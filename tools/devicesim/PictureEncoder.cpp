/*
 * Translates a PictureRequest into an ffmpeg command line and runs it through MediaProbe::run().
 * arguments() does the checking and returns an empty list for a bad request, which encode() takes
 * as failure without starting ffmpeg.
 */
#include "PictureEncoder.h"

#include <QRegularExpression>

#include "MediaProbe.h"

namespace {

// imageWH "W*H" (also "WxH" or "W,H") wins over imageRatio ("0.5", or a percentage such as "50").
QString scaleFilter(const PictureRequest &r)
{
    const QRegularExpressionMatch wh =
        QRegularExpression(QStringLiteral("^\\s*(\\d+)\\s*[*xX,]\\s*(\\d+)\\s*$")).match(r.imageWH);
    // "640*480" gives "scale=640:480". A zero side, or one too large for an int (toInt() then
    // returns 0), falls through to the ratio.
    if (wh.hasMatch() && wh.captured(1).toInt() > 0 && wh.captured(2).toInt() > 0)
        return QStringLiteral("scale=%1:%2").arg(wh.captured(1), wh.captured(2));
    bool ok = false;
    double ratio = r.imageRatio.trimmed().toDouble(&ok);
    if (!ok || ratio <= 0)
        return QString();
    // Values above 1 are percentages: "50" becomes 0.5, while "1" stays the full size. "150"
    // becomes 1.5 and is dropped below, so a ratio can only shrink the picture.
    if (ratio > 1)
        ratio /= 100.0;
    if (ratio >= 1)
        return QString();
    const QString f = QString::number(ratio, 'f', 4);
    // max(1, ...) keeps a side from reaching zero: 3 pixels at 0.25 truncate to 0 and become 1.
    // The commas are escaped because a bare comma separates filters in ffmpeg.
    return QStringLiteral("scale=max(1\\,trunc(iw*%1)):max(1\\,trunc(ih*%1))").arg(f);
}

} // namespace

QString PictureEncoder::canonicalType(const QString &imageType)
{
    const QString t = imageType.trimmed().toLower();
    if (t == QLatin1String("jpeg"))
        return QStringLiteral("jpg");
    if (t == QLatin1String("tif"))
        return QStringLiteral("tiff");
    if (t == QLatin1String("bitmap"))
        return QStringLiteral("bmp");
    return t;
}

bool PictureEncoder::supportsType(const QString &imageType)
{
    static const QStringList types{QStringLiteral("jpg"), QStringLiteral("png"), QStringLiteral("webp"),
                                   QStringLiteral("bmp"), QStringLiteral("tiff")};
    return types.contains(canonicalType(imageType));
}

QStringList PictureEncoder::arguments(const QString &source, const QString &result, const PictureRequest &r)
{
    const QString type = canonicalType(r.imageType);
    if (!supportsType(type) || r.quality < 1 || r.quality > 100)
        return {};
    QStringList args{QStringLiteral("-hide_banner"),
                     QStringLiteral("-nostdin"),
                     QStringLiteral("-loglevel"),
                     QStringLiteral("error"),
                     QStringLiteral("-y"),
                     QStringLiteral("-i"),
                     source};
    QStringList filters;
    // Stripes, whatever the source shows.
    if (r.otherPicture)
        filters << QStringLiteral("geq=lum='mod(X*7+Y*13,256)':cb=128:cr=128");
    // Added after the stripes, so those are drawn at source size and then scaled.
    if (!scaleFilter(r).isEmpty())
        filters << scaleFilter(r);
    if (!filters.isEmpty())
        args << QStringLiteral("-vf") << filters.join(QLatin1Char(','));
    // One frame is enough even when the source is animated.
    args << QStringLiteral("-frames:v") << QStringLiteral("1");
    // The quality is mapped linearly onto the quantiser, with 50 added to round: quality 75 gives
    // 2 + (725 + 50) / 100 = 9.
    if (type == QLatin1String("jpg")) {
        // quality 100 gives the finest quantiser 2, quality 1 the coarsest 31.
        const int q = 2 + ((100 - r.quality) * 29 + 50) / 100;
        args << QStringLiteral("-c:v") << QStringLiteral("mjpeg") << QStringLiteral("-q:v") << QString::number(q);
    } else if (type == QLatin1String("webp")) {
        args << QStringLiteral("-c:v") << QStringLiteral("libwebp") << QStringLiteral("-quality")
             << QString::number(r.quality);
    } else if (type == QLatin1String("png")) {
        // PNG is lossless, so the requested quality is range-checked but does not change the
        // output.
        args << QStringLiteral("-c:v") << QStringLiteral("png") << QStringLiteral("-compression_level")
             << QStringLiteral("9");
    } else if (type == QLatin1String("bmp")) {
        args << QStringLiteral("-c:v") << QStringLiteral("bmp");
    } else {
        args << QStringLiteral("-c:v") << QStringLiteral("tiff");
    }
    // With -update 1 the image2 muxer writes to the one given file name instead of expecting a
    // numbered sequence.
    args << QStringLiteral("-f") << QStringLiteral("image2") << QStringLiteral("-update") << QStringLiteral("1")
         << result;
    return args;
}

bool PictureEncoder::encode(const QString &ffmpeg, const QString &source, const QString &result,
                            const PictureRequest &request)
{
    const QStringList args = arguments(source, result, request);
    return !args.isEmpty() && MediaProbe::run(ffmpeg, args, 60000, nullptr);
}
