/*
 * Makes the test clips by running two ffmpeg processes side by side, then writes the file that is
 * no video. The suite set-up calls it once and stops with ffmpeg's messages if a clip could not be
 * made.
 */
#include "VideoClips.h"

#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

#include <vector>

bool VideoClips::make(QString *error)
{
    const QString size = QStringLiteral("s=320x180:r=25");
    const std::vector<QStringList> jobs = {
        {"-f", "lavfi", "-i", QStringLiteral("testsrc2=%1:d=%2").arg(size).arg(kSourceMs / 1000.0), "-f", "lavfi", "-i",
         QStringLiteral("sine=d=%1").arg(kSourceMs / 1000.0), "-pix_fmt", "yuv420p", source()},
        {"-f", "lavfi", "-i", QStringLiteral("testsrc2=%1:d=%2").arg(size).arg(kResultMs / 1000.0), "-f", "lavfi", "-i",
         QStringLiteral("sine=d=%1").arg(kResultMs / 1000.0), "-crf", "40", "-pix_fmt", "yuv420p", result()},
    };
    std::vector<std::unique_ptr<QProcess>> runs;
    for (const QStringList &args : jobs) {
        runs.push_back(std::make_unique<QProcess>());
        // Without this, ffmpeg could wait for or swallow terminal input.
        runs.back()->setStandardInputFile(QProcess::nullDevice());
        runs.back()->start(QStringLiteral("ffmpeg"), QStringList{"-v", "error", "-y"} + args);
    }
    bool ok = true;
    for (auto &run : runs) {
        // A program that never started also fails here, since waiting for it returns false.
        if (!run->waitForFinished(60000) || run->exitCode() != 0) {
            ok = false;
            *error += run->arguments().join(' ') + "\n" + QString::fromUtf8(run->readAllStandardError());
        }
    }
    QFile garbageFile(garbage());
    if (!garbageFile.open(QIODevice::WriteOnly))
        return false;
    // A fixed formula, so the bytes are the same in each run: 13 first, then 151.
    for (int i = 0; i < 4096; ++i)
        garbageFile.putChar(static_cast<char>((i * 7919 + 13) % 251));
    return ok;
}

std::unique_ptr<VideoClips> VideoClipsTest::clips;

void VideoClipsTest::SetUpTestSuite()
{
    clips = std::make_unique<VideoClips>();
    QString error;
    ASSERT_TRUE(clips->make(&error)) << error.toStdString();
}
