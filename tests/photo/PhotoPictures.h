#pragma once

#include <QByteArray>
#include <QList>
#include <QSize>
#include <QString>

#include "MzPhotoListModel.h"

// Pictures and model helpers of the photo tests.
namespace PhotoTest {

// A photo-like picture (gradients and grain), so that encoders behave as on real photos.
QImage picture(const QSize &size, int seed = 1);
// Writes picture(size) at path in the format Qt names ("png", "jpeg", "bmp", "webp", "tiff");
// quality as QImage::save takes it.
bool writePicture(const QString &path, const char *format, const QSize &size = QSize(640, 480), int quality = 95,
                  int seed = 1);
QByteArray readAll(const QString &path);
// Qt's name of the format the file's content is in ("" when it is no picture).
QByteArray formatOf(const QString &path);
// The files of a folder, sorted by name.
QStringList filesIn(const QString &folder);

// A smooth picture (gradients, no grain), where neighbouring pixels differ by a level or two.
QImage smooth(const QSize &size);
// The picture encoded by Qt in a format ("jpeg", "png", "webp", "tiff", "bmp"); a progressive JPEG
// with progressive set.
QByteArray encode(const QImage &image, const char *format, int quality = 90, bool progressive = false);
// Encodings Qt does not write: an interlaced PNG and a tiled TIFF.
QByteArray interlacedPng(const QImage &image);
QByteArray tiledTiff(const QImage &image, int tile = 16);
// A JPEG whose frame header is patched to declare another size: a few bytes' change.
QByteArray withJpegSize(QByteArray jpeg, int width, int height);
// A PNG whose header declares width x height (with a valid checksum) over one tiny data chunk.
QByteArray pngDeclaring(int width, int height);
// A 16-bit RGB PNG of the picture, stored without compression.
QByteArray deepPng(const QImage &image);
// A TIFF of several pages of that size; with reduced, the pages after the first are quarter-size
// thumbnails of it, as camera files carry them.
QByteArray multiPageTiff(const QSize &size, int pages, bool reduced = false);
// The PNG with a chunk of the type put in just before its IEND.
QByteArray withPngChunk(QByteArray png, const char *type, const QByteArray &data);
// A camera's JPEG: primary with an MPF index (APP2) that declares second, of the given MP type
// (0x010001, 0x010002 previews; 0x020002 a disparity view), appended after the primary's end.
QByteArray withMpfPicture(const QByteArray &primary, const QByteArray &second, quint32 type);
bool writeBytes(const QString &path, const QByteArray &bytes);
// A whole JPEG of any size written row by row, so that no full-size picture is ever held.
bool writeLargeJpeg(const QString &path, const QSize &size, int quality = 60);

// The simple parameters of the photo page: level 1, the given output suffix and folder.
dq::MzPhotoInfo simpleParams(const QString &outsuffix = QStringLiteral("jpg"), const QString &folder = QString(),
                             int cover = 0, int module = MzPhotoModulePhotoPage);

// A stored row with the given identity, as the store keeps it.
MzPhotoFileInfo row(const QString &guid, int status, int module, qint64 starttime, const QString &name = QString());

// A model whose dispatcher sees no device (and never asks the process-wide monitor).
dq::MzPhotoListModel::Options noDevices();

} // namespace PhotoTest
