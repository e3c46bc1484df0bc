#pragma once

#include <QByteArray>

#include <map>
#include <string>

// EXIF of test pictures through libexiv2, as cameras write it and as a result carries it.
namespace PhotoTest {

using Tags = std::map<std::string, std::string>;

// The picture's bytes with EXIF entries of the given values (an "Exif." key each) and the
// orientation; with a thumbnail (JPEG bytes), that as the EXIF's own thumbnail.
QByteArray withExif(const QByteArray &picture, const Tags &tags, int orientation,
                    const QByteArray &thumbnail = QByteArray());
// An EXIF entry of the bytes as text; empty when they have none.
std::string exifOf(const QByteArray &bytes, const std::string &key);

} // namespace PhotoTest
