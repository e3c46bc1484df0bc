#pragma once

#include <QString>
#include <QTemporaryDir>

#include <memory>

#include "TempWorkDir.h"

// Clips for the player tests, made with the ffmpeg on PATH: a source with sound, a shorter and
// coarser "result" of it that keeps its sound as a device's does, and a file that is no video.
class VideoClips
{
public:
    // Makes the clips; false with ffmpeg's messages in error when that fails.
    bool make(QString *error);

    QString source() const { return m_dir.filePath(QStringLiteral("source clip.mp4")); }
    QString result() const { return m_dir.filePath(QStringLiteral("source clip_DQ123456_Tovra.mp4")); }
    QString garbage() const { return m_dir.filePath(QStringLiteral("broken.mp4")); }

    static constexpr int kSourceMs = 4000;
    static constexpr int kResultMs = 3000;

private:
    QTemporaryDir m_dir;
};

// Fixture base: the clips, made once per suite, and a temporary program folder for each test.
class VideoClipsTest : public TempDirTest
{
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite() { clips.reset(); }

    static std::unique_ptr<VideoClips> clips;
};
