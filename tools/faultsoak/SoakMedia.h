#pragma once

#include <QByteArray>
#include <QString>

// The soak's media: small clips and pictures made by ffmpeg, and what ffprobe and ffmpeg say of a
// file afterwards, to tell an original, a whole result of it and anything else apart.
namespace SoakMedia {

// What a file holds, as ffprobe reads its first video stream.
struct Facts
{
    bool video = false;   // a video stream with a duration of its own (a moving picture)
    bool picture = false; // a single still picture
    double seconds = 0;
    int width = 0;
    int height = 0;
    bool audio = false;
};

// A clip of the test pattern `pattern` (an ffmpeg lavfi source such as testsrc2 or smptebars)
// with a tone, written in the container and codecs that the path's suffix calls for.
bool makeClip(const QString &path, double seconds, const QString &size, const QString &pattern);
// One still picture of the pattern, in the format of the path's suffix.
bool makePicture(const QString &path, const QString &size, const QString &pattern);

Facts probe(const QString &path);
// Decodes every frame; true when ffmpeg finds no error on the way.
bool decodesWhole(const QString &path);
// Mean PSNR in dB of a's pictures against b's, frame by frame; 0 when they cannot be compared.
double psnr(const QString &a, const QString &b);
QByteArray md5(const QString &path);

} // namespace SoakMedia
