#include "PhotoPictures.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QRandomGenerator>

namespace PhotoTest {

QImage picture(const QSize &size, int seed)
{
    QImage image(size, QImage::Format_RGB32);
    QRandomGenerator random(static_cast<quint32>(seed));
    for (int y = 0; y < size.height(); ++y) {
        QRgb *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            const int grain = static_cast<int>(random.bounded(24)) - 12;
            const int r = qBound(0, x * 255 / size.width() + grain, 255);
            const int g = qBound(0, y * 255 / size.height() + grain, 255);
            const int b = qBound(0, ((x + y + seed * 37) % 256) + grain, 255);
            line[x] = qRgb(r, g, b);
        }
    }
    return image;
}

bool writePicture(const QString &path, const char *format, const QSize &size, int quality, int seed)
{
    return picture(size, seed).save(path, format, quality);
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray formatOf(const QString &path)
{
    QImageReader reader(path);
    reader.setDecideFormatFromContent(true);
    const QByteArray format = reader.format();
    QImage image;
    return reader.read(&image) ? format : QByteArray();
}

QStringList filesIn(const QString &folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

dq::MzPhotoInfo simpleParams(const QString &outsuffix, const QString &folder, int cover, int module)
{
    dq::MzPhotoInfo params;
    params.mode = 0;
    params.simplemode = 1;
    params.outsuffix = outsuffix;
    params.outpath = folder;
    params.cover = cover;
    params.module = module;
    return params;
}

MzPhotoFileInfo row(const QString &guid, int status, int module, qint64 starttime, const QString &name)
{
    MzPhotoFileInfo r;
    r.file_guid = guid;
    r.file_name = name.isEmpty() ? guid + QStringLiteral(".jpg") : name;
    r.full_path = QStringLiteral("/photos/") + r.file_name;
    r.file_suffix = QStringLiteral("jpg");
    r.status = status;
    r.module = module;
    r.starttime = starttime;
    return r;
}

dq::MzPhotoListModel::Options noDevices()
{
    dq::MzPhotoListModel::Options options;
    options.dispatcher.devices = [] { return QList<MzDeviceInfo>(); };
    return options;
}

} // namespace PhotoTest
