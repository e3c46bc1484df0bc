#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include "PhotoPictures.h"
#include "TempWorkDir.h"

namespace {

// Runs the probe in the test's folder, with one malloc arena so that its address space is what
// the decoders ask for.
QString probe(const QString &folder, const QStringList &args)
{
    QProcess process;
    process.setWorkingDirectory(folder);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("MALLOC_ARENA_MAX"), QStringLiteral("1"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(PHOTO_MEMORY_PROBE), args);
    if (!process.waitForFinished(120000))
        return QStringLiteral("timed out");
    return QString::fromLatin1(process.readAllStandardOutput()).trimmed();
}

} // namespace

// The thumbnail and the check of a downloaded picture under an address-space bound far below what a
// full-size copy of the picture takes: a header that lies about the size, and a whole 8000 x 8000
// photo (256 MB as a decoded picture).
TEST(PhotoMemoryTest, ThumbnailsAndResultChecksStayWithinABound)
{
    TempWorkDir work;
    const QByteArray tiny = PhotoTest::encode(PhotoTest::picture(QSize(64, 48)), "jpeg", 50);
    const QString bomb = work.filePath("bomb.jpg");
    const QString liar = work.filePath("liar.jpg");
    const QString photo = work.filePath("photo.jpg");
    ASSERT_TRUE(PhotoTest::writeBytes(bomb, PhotoTest::withJpegSize(tiny, 65500, 65500)));
    ASSERT_TRUE(PhotoTest::writeBytes(liar, PhotoTest::withJpegSize(tiny, 16000, 16000)));
    ASSERT_TRUE(PhotoTest::writeLargeJpeg(photo, QSize(8000, 8000)));
    const QString limit = QStringLiteral("160");

    EXPECT_EQ(probe(work.path(), {"thumb", bomb, limit}), QStringLiteral("0 0 0"));
    EXPECT_EQ(probe(work.path(), {"thumb", liar, limit}), QStringLiteral("16000 16000 1"));
    EXPECT_EQ(probe(work.path(), {"thumb", photo, limit}), QStringLiteral("8000 8000 1"));

    EXPECT_EQ(probe(work.path(), {"check", photo, "jpg", limit}), QStringLiteral("1"));
    EXPECT_EQ(probe(work.path(), {"check", bomb, "jpg", limit}), QStringLiteral("0"));
    EXPECT_EQ(probe(work.path(), {"check", liar, "jpg", limit}), QStringLiteral("0"));
}
