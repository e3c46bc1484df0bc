#pragma once

#include <QByteArray>
#include <QString>

// What a camera wrote into a photo (EXIF, IPTC, XMP: capture date, camera, exposure, place) carried
// to the result that takes the photo's place, since the original goes: every entry that the result
// lacks, except those describing the source's own encoding, with the orientation fitting the
// result's pixels.
class MzPhotoMetadata
{
public:
    // Adds the source's metadata to the result's bytes. False, with the bytes as they were, when
    // there is metadata to carry and it cannot be carried.
    static bool carry(const QString &sourcePath, QByteArray &result, QString *reason = nullptr);
    // The EXIF orientation (1 to 8) that the result's pixels need: the source's own while the
    // result keeps the source's pixel layout, 1 once a device turned the pixels upright.
    static int orientationFor(const QString &sourcePath, const QByteArray &result, int sourceOrientation);
    // Whether the result shows the source's picture, as stored or turned or mirrored as an orientation
    // tag turns it: their grey grids compared by PSNR. True when either cannot be read.
    static bool showsSourcePicture(const QString &sourcePath, const QByteArray &result);
};
