/*
 * Builds pictures in memory or with ffmpeg, damages, relabels or extends some of them, and
 * compares what MzPictureCheck says with what is known about each one. The tests are tables: a
 * case holds the bytes and the expected outcome, and a loop runs it through checkWhole on the
 * bytes, and in some tests through probe and thumbnail on a file written to the temporary
 * directory. Expected sizes come from the source image or the forged header, so a wrong answer
 * cannot confirm itself. The size rule is tested apart, on plain numbers without a picture.
 */
#include <QImage>
#include <QImageReader>

#include <gtest/gtest.h>

#include "MzPhotoResultFile.h"
#include "MzPictureCheck.h"
#include "PhotoPictures.h"
#include "RunFfmpeg.h"
#include "TempWorkDir.h"

using PhotoTest::encode;

namespace {

struct Encoded
{
    // Only a pointer is kept, so it has to be a string literal or something else that outlives the
    // list.
    const char *what;
    QByteArray bytes;
    // Used twice: handed to checkWhole as the type asked for, and compared with the format it
    // reports. The spelling must therefore match exactly, "jpeg" and not "jpg".
    QByteArray format;
};

// Every encoding the photo road reads with a decoder of its own.
QList<Encoded> encodings(const QImage &image)
{
    QImage gray = image.convertToFormat(QImage::Format_Grayscale8);
    QImage indexed = image.convertToFormat(QImage::Format_Indexed8);
    QImage alpha = image.convertToFormat(QImage::Format_ARGB32);
    // Makes sure that at least one pixel is not opaque, so the alpha channel of this sample
    // carries a value that matters.
    alpha.setPixel(0, 0, qRgba(10, 20, 30, 40));
    return {
        {"baseline JPEG", encode(image, "jpeg"), "jpeg"},
        {"progressive JPEG", encode(image, "jpeg", 90, true), "jpeg"},
        {"grey JPEG", encode(gray, "jpeg"), "jpeg"},
        {"PNG", encode(image, "png"), "png"},
        {"PNG with alpha", encode(alpha, "png"), "png"},
        {"grey PNG", encode(gray, "png"), "png"},
        {"interlaced PNG", PhotoTest::interlacedPng(image), "png"},
        {"lossy WebP", encode(image, "webp", 80), "webp"},
        {"lossless WebP", encode(image, "webp", 100), "webp"},
        {"TIFF", encode(image, "tiff"), "tiff"},
        {"tiled TIFF", PhotoTest::tiledTiff(image), "tiff"},
        {"24-bit BMP", encode(image, "bmp"), "bmp"},
        {"8-bit BMP", encode(indexed, "bmp"), "bmp"},
    };
}

// The largest difference in a single channel, not a sum, and alpha is left out. Colours (10, 20,
// 30) and (14, 18, 60) differ by 4, 2 and 30, which gives 30.
int channelDistance(QRgb a, QRgb b)
{
    return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
}

class PictureCheckTest : public TempDirTest
{
protected:
    QString write(const QString &name, const QByteArray &bytes)
    {
        const QString path = work.filePath(name);
        // EXPECT and not ASSERT, because a fatal assertion can only stand in a function that
        // returns void. The path is returned even if the write failed. Callers in a loop reuse one
        // name, so a path stands for the bytes written last.
        EXPECT_TRUE(PhotoTest::writeBytes(path, bytes)) << name.toStdString();
        return path;
    }
};

} // namespace

// A whole picture of each type is whole, of its size, and its thumbnail shows what Qt shows.
TEST_F(PictureCheckTest, EveryTypeDecodesWholeAndItsThumbnailMatchesQt)
{
    // Neither side is a multiple of 8 (333 = 41 * 8 + 5, 251 = 31 * 8 + 3), so block-based
    // encodings have partly filled blocks at the right and bottom edges, and the reported size
    // must still be the picture's own.
    const QImage image = PhotoTest::smooth(QSize(333, 251));
    for (const Encoded &e : encodings(image)) {
        SCOPED_TRACE(e.what);
        ASSERT_FALSE(e.bytes.isEmpty());
        const MzPictureCheck::Result whole = MzPictureCheck::checkWhole(e.bytes, e.format);
        EXPECT_TRUE(whole.ok()) << whole.reason.toStdString();
        EXPECT_EQ(whole.format, e.format);
        EXPECT_EQ(whole.size, image.size());

        const QString path = write(QStringLiteral("picture"), e.bytes);
        EXPECT_EQ(MzPictureCheck::probe(path).size, image.size());
        MzPictureCheck::Result read;
        const QImage thumb = MzPictureCheck::thumbnail(path, QSize(40, 30), &read);
        // Fatal, because the loop below reads both images with the same coordinates and needs them
        // to be equally large.
        ASSERT_EQ(thumb.size(), QSize(40, 30)) << read.reason.toStdString();
        EXPECT_EQ(read.size, image.size());
        QImageReader reader(path);
        // The reference is scaled without smoothing, so each of its pixels is one sampled from the
        // full picture.
        const QImage expected = reader.read().scaled(40, 30, Qt::IgnoreAspectRatio, Qt::FastTransformation);
        int worst = 0;
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 40; ++x)
                worst = std::max(worst, channelDistance(thumb.pixel(x, y), expected.pixel(x, y)));
        // The bound holds for the worst of the 1200 pixels, not for an average, so a single
        // misplaced row or swapped channel is enough to fail. The 24 steps leave room for
        // differences in rounding and sampling.
        EXPECT_LE(worst, 24);
    }
}

// What a device's encoder hands back (ffmpeg's encoders, as the emulator uses them) is whole.
TEST_F(PictureCheckTest, TheEncodersOutputsAreWhole)
{
    // Both sides are odd, so a codec that works on even blocks internally must still declare 321 x
    // 241 for the size check to pass.
    const QString source = write(QStringLiteral("source.png"), encode(PhotoTest::picture(QSize(321, 241)), "png"));
    struct Case
    {
        const char *name;
        // Placed between the input and the output arguments, where ffmpeg reads options as
        // belonging to the output file.
        QStringList codec;
        QByteArray format;
    };
    const Case cases[] = {
        {"out.jpg", {"-c:v", "mjpeg", "-q:v", "10"}, "jpeg"},
        {"out.png", {"-c:v", "png"}, "png"},
        {"out.webp", {"-c:v", "libwebp", "-quality", "45"}, "webp"},
        {"out.bmp", {"-c:v", "bmp"}, "bmp"},
        {"out.tiff", {"-c:v", "tiff"}, "tiff"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString out = work.filePath(QString::fromLatin1(c.name));
        // One frame is taken, and "-update 1" makes ffmpeg write it to the very name given instead
        // of treating the name as the pattern of a numbered sequence.
        ASSERT_TRUE(
            runFfmpeg(QStringList{"-i", source, "-frames:v", "1"} + c.codec + QStringList{"-update", "1", out}));
        const MzPictureCheck::Result r = MzPictureCheck::checkWhole(PhotoTest::readAll(out), c.format);
        EXPECT_TRUE(r.ok()) << r.reason.toStdString();
        EXPECT_EQ(r.size, QSize(321, 241));
    }
}

// A picture cut short with a length that matches what is there is no whole picture, whatever its
// type; Qt's readers return a picture for several of these.
TEST_F(PictureCheckTest, APictureCutShortIsNeverWhole)
{
    const QImage image = PhotoTest::picture(QSize(640, 480));
    for (const Encoded &e : encodings(image)) {
        // Both cuts keep the leading bytes that show the type, which is why the verdict expected
        // is Broken and not NotPicture. The length is rounded down: 1001 bytes at 0.9 leave 900.
        for (const double part : {0.5, 0.9}) {
            SCOPED_TRACE(std::string(e.what) + " at " + std::to_string(part));
            const QByteArray cut = e.bytes.left(int(e.bytes.size() * part));
            const MzPictureCheck::Result r = MzPictureCheck::checkWhole(cut, e.format);
            EXPECT_EQ(r.verdict, MzPictureCheck::Broken) << r.reason.toStdString();
            // The check of result files has to agree with the verdict, or a truncated result could
            // still be taken as finished.
            EXPECT_FALSE(MzPhotoResultFile::isPictureOfType(cut, QString::fromLatin1(e.format)));
        }
    }
}

// An empty asked type demands nothing. A picture of another type than the one asked is Broken,
// while bytes that are no accepted picture are NotPicture even when a type was asked, as the error
// page shows.
TEST_F(PictureCheckTest, ContentDecidesTheType)
{
    const QImage image = PhotoTest::picture(QSize(64, 48));
    struct Case
    {
        const char *what;
        QByteArray bytes;
        QByteArray asked;
        MzPictureCheck::Verdict verdict;
    };
    // The video's bytes contain NULs, so their length is given: 4 + 8 + 4 + 16 = 32. Without it
    // the array would end before its first byte and repeat the "nothing" case. The literal is
    // split after \x20 because the f of "ftyp" is a hex digit and would become part of the escape.
    const Case cases[] = {
        {"a PNG asked as JPEG", encode(image, "png"), "jpeg", MzPictureCheck::Broken},
        {"a video",
         QByteArray("\x00\x00\x00\x20"
                    "ftypisom\x00\x00\x02\x00isomiso2avc1mp41",
                    32),
         "", MzPictureCheck::NotPicture},
        {"a GIF", encode(image, "gif"), "", MzPictureCheck::NotPicture},
        {"an error page", "<html><body>404</body></html>", "jpeg", MzPictureCheck::NotPicture},
        {"nothing", QByteArray(), "", MzPictureCheck::NotPicture},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(MzPictureCheck::checkWhole(c.bytes, c.asked).verdict, c.verdict) << c.what;
        const QString path = write(QStringLiteral("named.jpg"), c.bytes);
        // The probe is given no asked type, so it cannot see the mismatch in the PNG case. Only
        // the cases that are no picture at all have the same verdict on both roads, whatever the
        // file's extension says.
        if (c.verdict == MzPictureCheck::NotPicture) {
            EXPECT_EQ(MzPictureCheck::probe(path).verdict, MzPictureCheck::NotPicture) << c.what;
        }
    }
}

// A header that lies about the size is read before anything is decoded: beyond the bound the
// picture is refused, within it the thumbnail decodes at a fraction of the declared size.
TEST_F(PictureCheckTest, ALyingHeaderIsReadBeforeDecoding)
{
    const QByteArray tiny = encode(PhotoTest::picture(QSize(64, 48)), "jpeg", 50);
    struct Case
    {
        const char *what;
        QByteArray bytes;
        QSize declared;
        bool refused;
    };
    // Two limits are at work. 23000 x 23000 is 529 million pixels and refused, 16000 x 16000 is
    // 256 million and accepted. 100000 x 10 is only one million pixels but refused as well, so a
    // long side is enough on its own.
    const Case cases[] = {
        {"JPEG 65500 x 65500", PhotoTest::withJpegSize(tiny, 65500, 65500), QSize(65500, 65500), true},
        {"JPEG 23000 x 23000", PhotoTest::withJpegSize(tiny, 23000, 23000), QSize(23000, 23000), true},
        {"PNG 23000 x 23000", PhotoTest::pngDeclaring(23000, 23000), QSize(23000, 23000), true},
        {"PNG 100000 x 10", PhotoTest::pngDeclaring(100000, 10), QSize(100000, 10), true},
        {"JPEG 16000 x 16000", PhotoTest::withJpegSize(tiny, 16000, 16000), QSize(16000, 16000), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Keeps the cases honest: with so few bytes the large dimensions can only come from the
        // header.
        ASSERT_LT(c.bytes.size(), 2048);
        const QString path = write(QStringLiteral("liar"), c.bytes);
        const MzPictureCheck::Result header = MzPictureCheck::probe(path);
        EXPECT_EQ(header.size, c.declared);
        // The probe speaks for the header alone. For the 16000 x 16000 case it says Whole, while
        // checkWhole calls the same bytes Broken because the picture data is missing.
        EXPECT_EQ(header.verdict, c.refused ? MzPictureCheck::TooLarge : MzPictureCheck::Whole);

        const MzPictureCheck::Result whole = MzPictureCheck::checkWhole(c.bytes);
        EXPECT_EQ(whole.verdict, c.refused ? MzPictureCheck::TooLarge : MzPictureCheck::Broken);
        // Expected to be empty for the broken picture too, not only for the refused ones.
        EXPECT_TRUE(whole.decodedSize.isEmpty());

        // A thumbnail is no proof of a whole picture: the 16000 x 16000 case yields one although
        // checkWhole has just called it Broken.
        MzPictureCheck::Result read;
        const QImage thumb = MzPictureCheck::thumbnail(path, QSize(200, 120), &read);
        EXPECT_EQ(thumb.isNull(), c.refused);
        if (!c.refused) {
            // Decoded at an eighth of the declared size while it was read.
            EXPECT_EQ(read.decodedSize, QSize(2000, 2000));
            // Exactly the size asked, even though the declared picture is square.
            EXPECT_EQ(thumb.size(), QSize(200, 120));
        }
    }
}

// The rules the table fixes: explicit sides win over a ratio, a ratio wins over the source size,
// and an empty text asks for nothing. With nothing asked, the source size counts in either
// orientation, so 960 x 1280 passes for 1280 x 960.
TEST(PictureSizeTest, AResultIsOfTheSizeAsked)
{
    struct Case
    {
        QSize source;
        QSize result;
        const char *ratio;
        const char *wh;
        bool asked;
    };
    // A ratio may be a fraction or a percentage: "0.5" and "50" both halve, and "2" means two
    // percent, where 1280 gives 25.6 and 960 gives 19.2, hence 26 x 19. Half of 1281 x 961 is
    // 640.5 x 480.5, and rounding either way is accepted. "200" does not enlarge: the source size
    // is what counts as asked.
    const Case cases[] = {
        {{1280, 960}, {1280, 960}, "", "", true},
        {{1280, 960}, {960, 1280}, "", "", true},
        {{1280, 960}, {16, 16}, "", "", false},
        {{1280, 960}, {1280, 959}, "", "", false},
        {{1280, 960}, {640, 480}, "0.5", "", true},
        {{1281, 961}, {640, 480}, "50", "", true},
        {{1281, 961}, {641, 481}, "0.5", "", true},
        {{1280, 960}, {1280, 960}, "0.5", "", false},
        {{1280, 960}, {800, 600}, "0.5", "800*600", true},
        {{1280, 960}, {800, 601}, "", "800x600", false},
        {{1280, 960}, {1280, 960}, "200", "", true},
        {{1280, 960}, {26, 19}, "2", "", true},
        {{1280, 960}, {0, 0}, "", "", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(
            MzPictureCheck::isSizeAsked(c.source, c.result, QString::fromLatin1(c.ratio), QString::fromLatin1(c.wh)),
            c.asked)
            << c.source.width() << "x" << c.source.height() << " -> " << c.result.width() << "x" << c.result.height()
            << " " << c.ratio << " " << c.wh;
}

// Pages, frames and data after the picture's end are more than the one picture a check decodes:
// noted beside a whole verdict, so that a result still counts and only a cover holds back. Padding
// and thumbnails of the picture are not more.
TEST_F(PictureCheckTest, WhatAFileHoldsBesidesItsPictureIsNoted)
{
    const QImage image = PhotoTest::picture(QSize(96, 64));
    const QByteArray jpeg = encode(image, "jpeg");
    const QByteArray png = encode(image, "png");
    const QByteArray preview = encode(image.scaled(48, 32), "jpeg");
    const QString animated = work.filePath("animated.png");
    // 0.3 seconds at 10 frames a second make three frames, so the file has more than the one
    // picture that is decoded.
    ASSERT_TRUE(runFfmpeg({"-f", "lavfi", "-i", "testsrc2=s=96x64:d=0.3:r=10", "-f", "apng", animated}));
    struct Case
    {
        const char *what;
        QByteArray bytes;
        bool more;
    };
    // Zero and 0xFF bytes after a JPEG are padding, but the 70000 zeros before "ftypmp42" must not
    // hide it. For an indexed picture the entry's type number decides: the same preview passes
    // under 0x010001 and 0x010002 and counts as more under 0x020002. The leading "xx" moves the
    // preview away from where its entry begins, so it is no longer covered by the index.
    const Case cases[] = {
        {"jpeg", jpeg, false},
        {"jpeg padded", jpeg + QByteArray(300, '\0') + QByteArray(3, '\xff'), false},
        {"jpeg with a second picture", jpeg + encode(image.scaled(48, 32), "jpeg"), true},
        {"jpeg with a video after it", jpeg + QByteArray(70000, '\0') + "ftypmp42", true},
        {"jpeg with a camera's preview in its index", PhotoTest::withMpfPicture(jpeg, preview, 0x010002), false},
        {"jpeg with a camera's preview and padding",
         PhotoTest::withMpfPicture(jpeg, preview, 0x010001) + QByteArray(64, '\0'), false},
        {"jpeg with a second view in its index", PhotoTest::withMpfPicture(jpeg, preview, 0x020002), true},
        {"jpeg with a preview and more", PhotoTest::withMpfPicture(jpeg, preview, 0x010002) + "ftypmp42", true},
        {"jpeg whose index misplaces its preview", PhotoTest::withMpfPicture(jpeg, "xx" + preview, 0x010002), true},
        {"png", png, false},
        {"png with bytes after its end", png + "trailer", true},
        {"png with a text chunk", PhotoTest::withPngChunk(png, "tEXt", QByteArray("Comment\0hello", 13)), false},
        {"animated png", PhotoTest::readAll(animated), true},
        {"tiff", PhotoTest::multiPageTiff(image.size(), 1), false},
        {"tiff with a thumbnail", PhotoTest::multiPageTiff(image.size(), 2, true), false},
        {"tiff of three pages", PhotoTest::multiPageTiff(image.size(), 3), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const MzPictureCheck::Result r = MzPictureCheck::checkWhole(c.bytes);
        EXPECT_TRUE(r.ok()) << r.reason.toStdString();
        // The note is text meant for people, so only its presence is compared, and its wording may
        // change freely.
        EXPECT_EQ(!r.beyond.isEmpty(), c.more) << r.beyond.toStdString();
    }
}
