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

// The simple parameters of the photo page: level 1, the given output suffix and folder.
dq::MzPhotoInfo simpleParams(const QString &outsuffix = QStringLiteral("jpg"), const QString &folder = QString(),
                             int cover = 0, int module = MzPhotoModulePhotoPage);

// A stored row with the given identity, as the store keeps it.
MzPhotoFileInfo row(const QString &guid, int status, int module, qint64 starttime, const QString &name = QString());

// A model whose dispatcher sees no device (and never asks the process-wide monitor).
dq::MzPhotoListModel::Options noDevices();

} // namespace PhotoTest
