#include "MzPhotoResultCheck.h"

#include "MzPhotoMetadata.h"
#include "MzPhotoResultFile.h"
#include "MzPictureCheck.h"

MzPhotoResultCheck MzPhotoResultCheck::of(const dq::MzPhotoInfo &photo, const QByteArray &result)
{
    MzPhotoResultCheck check;
    const MzPictureCheck::Result picture =
        MzPictureCheck::checkWhole(result, MzPhotoResultFile::imageFormat(photo.outsuffix));
    if (!picture.ok()) {
        check.reason = QStringLiteral("result: %1").arg(picture.reason);
        return check;
    }
    // The source as it is now: decoded whole only when the result is to replace it.
    const bool cover = photo.cover == 1;
    const MzPictureCheck::Result source =
        cover ? MzPictureCheck::checkWhole(photo.full_path) : MzPictureCheck::probe(photo.full_path);
    // Simple parameters ask for the source's own size; the custom ones may ask for another. The
    // source's size is the one its upload read: one rewritten since fails no result (nor is covered).
    const QSize sourceSize = photo.sourcePictureSize.isValid() ? photo.sourcePictureSize : source.size;
    const bool custom = photo.mode == 1;
    if (sourceSize.isValid() &&
        !MzPictureCheck::isSizeAsked(sourceSize, picture.size, custom ? photo.imageRatio : QString(),
                                     custom ? photo.imageWH : QString())) {
        check.reason = QStringLiteral("result: %1x%2 for a source of %3x%4")
                           .arg(picture.size.width())
                           .arg(picture.size.height())
                           .arg(sourceSize.width())
                           .arg(sourceSize.height());
        return check;
    }
    // A device that mixed up its tasks hands back a whole picture of another: never in place of the
    // user's photo. A source rewritten since its upload, or not whole, says nothing of the result.
    if (cover && source.ok() && photo.sourceStamp.matches(photo.full_path) &&
        !MzPhotoMetadata::showsSourcePicture(photo.full_path, result)) {
        check.reason = QStringLiteral("result: another picture than the source");
        return check;
    }
    check.whole = true;
    // What the file holds besides its picture would go with it: such a source is not covered.
    check.sourceWhole = cover && source.ok() && source.beyond.isEmpty();
    if (cover && !source.ok())
        check.reason = QStringLiteral("source: %1").arg(source.reason);
    else if (cover && !source.beyond.isEmpty())
        check.reason = QStringLiteral("source: holds more than its picture, %1").arg(source.beyond);
    return check;
}
