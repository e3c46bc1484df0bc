/*
 * Writes EXIF into a picture held in memory and reads single entries back, both through an Exiv2
 * image opened on the caller's bytes. Each call opens its own image, and Exiv2 reports data it
 * can't handle by throwing.
 */
#include "PhotoExif.h"

// Exiv2 0.27 hands its images out in std::auto_ptr.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <exiv2/exiv2.hpp>

namespace PhotoTest {

QByteArray withExif(const QByteArray &picture, const Tags &tags, int orientation, const QByteArray &thumbnail)
{
    auto image = Exiv2::ImageFactory::open(reinterpret_cast<const Exiv2::byte *>(picture.constData()),
                                           static_cast<long>(picture.size()));
    // Read first, so that the other metadata the picture has is written back; setExifData() then
    // replaces the EXIF as a whole.
    image->readMetadata();
    Exiv2::ExifData exif;
    for (const auto &tag : tags)
        exif[tag.first] = tag.second;
    // Set after the tags, so this argument wins over an orientation among them; the uint16_t
    // stores a short.
    exif["Exif.Image.Orientation"] = static_cast<uint16_t>(orientation);
    if (!thumbnail.isEmpty()) {
        Exiv2::ExifThumb thumb(exif);
        thumb.setJpegThumbnail(reinterpret_cast<const Exiv2::byte *>(thumbnail.constData()), long(thumbnail.size()));
    }
    image->setExifData(exif);
    image->writeMetadata();
    Exiv2::BasicIo &io = image->io();
    io.open();
    QByteArray bytes(static_cast<int>(io.size()), Qt::Uninitialized);
    io.read(reinterpret_cast<Exiv2::byte *>(bytes.data()), static_cast<long>(bytes.size()));
    io.close();
    return bytes;
}

std::string exifOf(const QByteArray &bytes, const std::string &key)
{
    auto image = Exiv2::ImageFactory::open(reinterpret_cast<const Exiv2::byte *>(bytes.constData()),
                                           static_cast<long>(bytes.size()));
    image->readMetadata();
    const auto found = image->exifData().findKey(Exiv2::ExifKey(key));
    return found == image->exifData().end() ? std::string() : found->toString();
}

} // namespace PhotoTest

#pragma GCC diagnostic pop
