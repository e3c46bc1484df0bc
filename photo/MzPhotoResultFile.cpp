#include "MzPhotoResultFile.h"

#include <QFile>
#include <QFileInfo>

#include <cstdio>
#include <unistd.h>

#include "MzPhotoListModel.h"
#include "MzPictureCheck.h"
#include "MzUtil.h"

namespace {

bool occupied(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

} // namespace

QByteArray MzPhotoResultFile::imageFormat(const QString &suffix)
{
    const QString s = suffix.trimmed().toLower();
    if (s == QLatin1String("jpg") || s == QLatin1String("jpeg"))
        return "jpeg";
    if (s == QLatin1String("tif") || s == QLatin1String("tiff"))
        return "tiff";
    if (s == QLatin1String("bmp") || s == QLatin1String("bitmap"))
        return "bmp";
    if (s == QLatin1String("png") || s == QLatin1String("webp"))
        return s.toLatin1();
    return QByteArray();
}

bool MzPhotoResultFile::isPictureOfType(const QByteArray &bytes, const QString &suffix)
{
    // Decoded whole, row by row, with the decoder's warnings as errors: a picture cut short is none.
    return MzPictureCheck::checkWhole(bytes, imageFormat(suffix)).ok();
}

bool MzPhotoResultFile::sameType(const QString &a, const QString &b)
{
    const QByteArray fa = imageFormat(a);
    return fa.isEmpty() ? a.compare(b, Qt::CaseInsensitive) == 0 : fa == imageFormat(b);
}

QString MzPhotoResultFile::coverPath(const QString &sourcePath, const QString &outSuffix)
{
    const QFileInfo source(sourcePath);
    if (sameType(source.suffix(), outSuffix))
        return sourcePath;
    return MzUtil::appendSlash(source.path()) + source.completeBaseName() + QLatin1Char('.') + outSuffix;
}

bool MzPhotoResultFile::writeNew(const QByteArray &bytes, const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return false;
    const bool written = file.write(bytes) == bytes.size() && file.flush() && ::fsync(file.handle()) == 0;
    file.close();
    if (!written || file.error() != QFileDevice::NoError) {
        file.remove();
        return false;
    }
    return true;
}

MzPhotoResultFile::Outcome MzPhotoResultFile::save(const QByteArray &bytes, const QString &outPath,
                                                   const QString &sourcePath, bool cover, const QString &outSuffix)
{
    Outcome outcome;
    QString ours; // a file this call made that holds the bytes
    if (cover) {
        const QString target = coverPath(sourcePath, outSuffix);
        const QString temp = MzUtil::getFreeTempPath(target, QFileInfo(target).suffix());
        if (writeNew(bytes, temp)) {
            ours = temp;
            if (target == sourcePath) {
                // rename(2) swaps the source for the result in one step.
                if (std::rename(QFile::encodeName(temp).constData(), QFile::encodeName(sourcePath).constData()) == 0) {
                    outcome.saved = outcome.covered = true;
                    outcome.path = sourcePath;
                    return outcome;
                }
            } else if (!occupied(target) && QFile::rename(temp, target)) {
                ours = target;
                if (dq::MzPhotoListModel::RemoveFile(sourcePath, 3)) {
                    outcome.saved = outcome.covered = true;
                    outcome.path = target;
                    return outcome;
                }
            }
        }
    }
    if (ours.isEmpty()) {
        const QString temp = MzUtil::getFreeTempPath(outPath, QFileInfo(outPath).suffix());
        if (!writeNew(bytes, temp))
            return outcome;
        ours = temp;
    }
    if (!occupied(outPath) && QFile::rename(ours, outPath)) {
        outcome.saved = true;
        outcome.path = outPath;
    } else {
        dq::MzPhotoListModel::RemoveFile(ours, 3);
    }
    return outcome;
}
