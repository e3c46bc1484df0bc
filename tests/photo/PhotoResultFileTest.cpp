/*
 * Encodes a small generated picture in memory as JPEG and PNG, then runs a table of download
 * bodies, good and bad, through MzPhotoResultFile::isPictureOfType, comparing each answer with the
 * expected one.
 */
#include <QBuffer>
#include <QImage>

#include <gtest/gtest.h>

#include "MzPhotoResultFile.h"
#include "PhotoPictures.h"

namespace {

QByteArray encoded(const char *format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    PhotoTest::picture(QSize(64, 48)).save(&buffer, format);
    return bytes;
}

// What a device's download may hand back, and whether it may become the user's photo.
TEST(PhotoResultFileTest, OnlyAWholePictureOfTheRequestedTypeIsKept)
{
    const QByteArray jpeg = encoded("jpeg");
    const QByteArray png = encoded("png");
    struct Case
    {
        const char *what;
        QByteArray bytes;
        const char *suffix;
        bool kept;
    };
    // The PNG asked as jpg is a complete picture, so decoding alone is no proof: the type must
    // match too. The half JPEG still has its valid start, so the first bytes alone prove nothing
    // either.
    const Case cases[] = {
        {"a JPEG asked as jpg", jpeg, "jpg", true},
        {"a JPEG asked as JPEG", jpeg, "JPEG", true},
        {"a PNG asked as png", png, "png", true},
        {"a PNG asked as jpg", png, "jpg", false},
        {"an error page", "<html><body>404 Not Found</body></html>", "jpg", false},
        {"a JSON envelope", R"({"code":404,"msg":"not found","data":""})", "png", false},
        {"an empty body", QByteArray(), "jpg", false},
        {"the first half of a JPEG", jpeg.left(jpeg.size() / 2), "jpg", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(MzPhotoResultFile::isPictureOfType(c.bytes, QString::fromLatin1(c.suffix)), c.kept) << c.what;
}

} // namespace
