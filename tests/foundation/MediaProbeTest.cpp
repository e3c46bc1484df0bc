/*
 * Runs MzUtil's probing, checking and thumbnail calls against real media files, so it needs
 * working ffmpeg and ffprobe programs. The clips are made once in a shared temporary folder; the
 * tests read them from there and write their own files under work. Fitting clips, clips that need
 * other settings and files that are no video go through the same calls, and the tests compare
 * return values, output arguments and what is left on disk. The last tests put shell scripts in
 * place of the tools to force answers and hangs on demand.
 */
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <vector>

#include "MzUtil.h"
#include "TempWorkDir.h"
#include "ThreadPool.h"

namespace {

// EveryAcceptedContainer matches results to containers by their index here. An extension added to
// this list also needs an entry in that test's errorNo map, because QMap::value gives 0 for a
// missing key and 0 there means the file fits.
const QStringList kContainers = {"mp4", "mkv", "avi", "wmv", "flv", "mpeg", "mpg", "ts", "mov"};

// Tiny clips made once for the whole suite with the ffmpeg on PATH.
class MediaProbe : public TempDirTest
{
protected:
    // GoogleTest calls this once before the first test of the suite, when no fixture object exists
    // yet, so it is static and can use only static members.
    static void SetUpTestSuite()
    {
        clips = std::make_unique<QTemporaryDir>();
        // At 1.5 s these clips outlast the one-second seek of the thumbnail grab; short.mp4, at
        // 0.5 s, does not.
        const QStringList av = {"-f", "lavfi", "-i", "testsrc2=s=64x48:d=1.5:r=25", "-f", "lavfi", "-i", "sine=d=1.5"};
        std::vector<QStringList> jobs;
        for (const QString &ext : kContainers)
            jobs.push_back(av + QStringList{"-pix_fmt", "yuv420p", clip("clip." + ext)});
        jobs.push_back({"-f", "lavfi", "-i", "testsrc2=s=64x48:d=0.5:r=25", "-pix_fmt", "yuv420p", clip("short.mp4")});
        jobs.push_back({"-f", "lavfi", "-i", "testsrc2=s=64x48:d=1.5:r=25", "-pix_fmt", "yuv420p", "-timecode",
                        "01:00:00:00", clip("timecode.mov")});
        jobs.push_back({"-f", "lavfi", "-i", "sine=d=1", "-c:a", "aac", clip("audio.m4a")});
        // A song with its cover, as a video's name: the cover is a picture stream with a frame size.
        jobs.push_back({"-f", "lavfi", "-i", "sine=d=1", "-f", "lavfi", "-i", "testsrc2=s=64x48:d=0.04", "-map", "0:a",
                        "-map", "1:v", "-c:a", "aac", "-c:v", "png", "-disposition:v", "attached_pic",
                        clip("song.mp4")});

        std::vector<std::unique_ptr<QProcess>> runs;
        for (const QStringList &args : jobs) {
            runs.push_back(std::make_unique<QProcess>());
            // ffmpeg reads key commands from standard input while it works; the null device gives
            // it end of file at once.
            runs.back()->setStandardInputFile(QProcess::nullDevice());
            runs.back()->start("ffmpeg", QStringList{"-v", "error", "-y"} + args);
        }
        // The encodes have all been started by now and run side by side, so the waits overlap
        // instead of adding up.
        for (auto &run : runs) {
            run->waitForFinished(60000);
            // EXPECT rather than ASSERT: one failed encode is reported with its arguments and
            // error text, and the remaining processes are still waited for.
            EXPECT_EQ(run->exitCode(), 0) << run->arguments().join(' ').toStdString() << "\n"
                                          << run->readAllStandardError().toStdString();
        }

        QFile garbage(clip("garbage.mp4"));
        garbage.open(QIODevice::WriteOnly);
        // A fixed formula instead of random bytes makes the same file in each run; it begins with
        // 13 and 151.
        for (int i = 0; i < 4096; ++i)
            garbage.putChar(static_cast<char>((i * 7919 + 13) % 251));
        // The unnamed QFile is closed at the end of the statement and leaves a file of zero bytes.
        QFile(clip("empty.mp4")).open(QIODevice::WriteOnly);
    }

    // Destroying the QTemporaryDir deletes the folder with the clips, here rather than at program
    // exit.
    static void TearDownTestSuite() { clips.reset(); }

    static QString clip(const QString &name) { return clips->filePath(name); }

    // Hidden files are listed too, so a leftover temporary file with a leading dot would be
    // noticed. A folder that does not exist also gives an empty list.
    static QStringList filesIn(const QString &dir) { return QDir(dir).entryList(QDir::Files | QDir::Hidden); }

    static std::unique_ptr<QTemporaryDir> clips;
};

std::unique_ptr<QTemporaryDir> MediaProbe::clips;

} // namespace

// The containers are probed at once on the pool, as the engine's workers do.
TEST_F(MediaProbe, EveryAcceptedContainer)
{
    struct Result
    {
        MzVideoStreamInfo info;
        bool fit = false, clean = false;
        // The errorNo map below never expects -1, so a job that leaves this unset fails its
        // comparison.
        int errorNo = -1;
        QString cmd, reason;
    };
    std::vector<std::future<Result>> results;
    for (const QString &ext : kContainers) {
        // The path is worked out on the test thread and moved into the job, which may run after
        // this loop turn has ended.
        results.push_back(ThreadPool::instance()->enqueue([path = clip("clip." + ext)] {
            Result r;
            MzUtil::getVideoInfo(path, r.info);
            r.fit = MzUtil::parseFileStream(path, r.errorNo, r.cmd, 0, &r.reason);
            r.clean = MzUtil::checkVideoEroor(path);
            return r;
        }));
    }
    // Only 0 means that parseFileStream returns true, so mp4 and mov fit while the same streams in
    // the other containers do not.
    const QMap<QString, int> errorNo = {{"mp4", 0}, {"mov", 0},  {"mkv", 2}, {"avi", 3}, {"wmv", 3},
                                        {"flv", 3}, {"mpeg", 3}, {"mpg", 3}, {"ts", 3}};
    for (int i = 0; i < kContainers.size(); ++i) {
        const std::string ext = kContainers.at(i).toStdString();
        // get() blocks until that job is done. The futures were stored in container order, so
        // index i belongs to the same extension in both lists, whichever job ended first.
        const Result r = results[i].get();
        EXPECT_EQ(r.info.frameWidth, 64) << ext;
        EXPECT_EQ(r.info.frameHeight, 48) << ext;
        EXPECT_EQ(r.info.transloadNum, 1) << ext;
        EXPECT_FLOAT_EQ(r.info.fps, 25.0f) << ext;
        EXPECT_NEAR(r.info.videoDur, 1.5, 0.2) << ext;
        EXPECT_GT(r.info.videoBitRate, 0) << ext; // MKV, AVI, WMV, TS: from the container
        EXPECT_EQ(r.info.pix_fmt, "yuv420p") << ext;
        EXPECT_FALSE(r.info.videoCodec.isEmpty()) << ext;
        EXPECT_FALSE(r.info.audioCodec.isEmpty()) << ext;
        EXPECT_TRUE(r.info.isProbed()) << ext;
        EXPECT_EQ(r.fit, errorNo.value(kContainers.at(i)) == 0) << ext;
        EXPECT_EQ(r.errorNo, errorNo.value(kContainers.at(i))) << ext << " " << r.cmd.toStdString();
        // The reason stays empty even for containers that do not fit. BadInput gets the same
        // number 3 together with a reason, so the reason is what tells an unusable file from one
        // in the wrong container.
        EXPECT_TRUE(r.reason.isEmpty()) << ext;
        EXPECT_TRUE(r.clean) << ext;
    }
}

TEST_F(MediaProbe, TimecodeTrackIsDropped)
{
    int bits = -1;
    QString cmd;
    EXPECT_FALSE(MzUtil::parseFileStream(clip("timecode.mov"), bits, cmd, 0));
    EXPECT_EQ(bits, 8);
    // Both streams are copied, and -write_tmcd false keeps the muxer from writing the timecode
    // track again.
    EXPECT_EQ(cmd, "-c:v copy -c:a copy -crf 20 -write_tmcd false");
}

// Files that are no video to upload: a clear "not fit", empty probe values, no thumbnail.
TEST_F(MediaProbe, BadInput)
{
    // vanished.mp4 is never created, audio.m4a has no picture at all, and the only picture stream
    // in song.mp4 is its cover.
    const QStringList files = {clip("garbage.mp4"), clip("empty.mp4"), clip("vanished.mp4"), clip("audio.m4a"),
                               clip("song.mp4")};
    for (const QString &path : files) {
        const std::string name = QFileInfo(path).fileName().toStdString();
        MzVideoStreamInfo info;
        // A value left from an earlier probe must not survive a failed one, so 99 has to come back
        // as 0.
        info.frameWidth = 99;
        // The call returns true even though nothing was found; callers have to ask isProbed()
        // instead.
        EXPECT_TRUE(MzUtil::getVideoInfo(path, info)) << name;
        EXPECT_EQ(info.frameWidth, 0) << name;
        EXPECT_EQ(info.transloadNum, 0) << name;
        EXPECT_FALSE(info.isProbed()) << name;

        int bits = -1;
        // On a refusal the command is left as the caller passed it, while the number and the
        // reason are written.
        QString cmd = "untouched", reason;
        EXPECT_FALSE(MzUtil::parseFileStream(path, bits, cmd, 0, &reason)) << name;
        EXPECT_EQ(bits, 3) << name;
        EXPECT_EQ(cmd, "untouched") << name;
        EXPECT_FALSE(reason.isEmpty()) << name;

        const QString image = work.filePath("Screen/screen_bad.jpeg");
        EXPECT_FALSE(MzUtil::getVideoScreen(path, image)) << name;
        EXPECT_TRUE(filesIn(work.filePath("Screen")).isEmpty()) << name;
    }
    // Despite its name the function returns true for a sound file, as EveryAcceptedContainer
    // shows, and false for a damaged or missing one.
    EXPECT_FALSE(MzUtil::checkVideoEroor(clip("garbage.mp4")));
    EXPECT_FALSE(MzUtil::checkVideoEroor(clip("vanished.mp4")));
}

TEST_F(MediaProbe, AwkwardPaths)
{
    const QStringList names = {"with space.mp4", "quote\"d.mp4", "it's.mp4", "中文 视频.mp4", "-dash.mp4", "100%d.mp4"};
    QDir().mkdir(work.filePath("缩略 图"));
    for (const QString &name : names) {
        ASSERT_TRUE(QFile::copy(clip("clip.mp4"), work.filePath(name))) << name.toStdString();
        // Relative to the working directory, as a leading dash would be read as an option.
        const QString path = name.startsWith('-') ? name : work.filePath(name);
        MzVideoStreamInfo info;
        MzUtil::getVideoInfo(path, info);
        EXPECT_EQ(info.frameWidth, 64) << name.toStdString();
        int bits = -1;
        QString cmd;
        EXPECT_TRUE(MzUtil::parseFileStream(path, bits, cmd, 0)) << name.toStdString();
        // ffmpeg treats a percent sign in an image output name as a number pattern, so only the
        // image name has it replaced: 100%d.mp4 gives screen_100_d.mp4.jpeg. The input name keeps
        // its percent sign.
        const QString image = work.filePath("缩略 图/screen_" + QString(name).replace('%', '_') + ".jpeg");
        EXPECT_TRUE(MzUtil::getVideoScreen(path, image)) << name.toStdString();
        EXPECT_TRUE(QFileInfo(image).isFile()) << name.toStdString();
    }
}

TEST_F(MediaProbe, FrameGrab)
{
    const QString dir = work.filePath("Screen");
    const QString image = dir + "/screen_ab.jpeg";
    ASSERT_FALSE(QFileInfo::exists(dir));
    EXPECT_TRUE(MzUtil::getVideoScreen(clip("clip.mp4"), image));
    EXPECT_EQ(filesIn(dir), QStringList{"screen_ab.jpeg"}); // the temporary file is gone
    QString codec, width, height, pixFmt;
    float bitRate = 0, fps = 0;
    // ffprobe describes a JPEG as a one-stream file, so the video probe can read the thumbnail
    // back. The 64x48 source comes out as 200x120, a fixed size that does not keep the 4:3 shape.
    MzUtil::getVideoStreamInfo(image, codec, width, height, bitRate, fps, pixFmt);
    EXPECT_EQ(codec, "mjpeg");
    EXPECT_EQ(width, "200");
    EXPECT_EQ(height, "120");
}

TEST_F(MediaProbe, FrameGrabKeepsAnExistingThumbnail)
{
    const QString image = work.filePath("screen_old.jpeg");
    QFile old(image);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("earlier thumbnail");
    old.close();
    // An image that already has content counts as success and is not written again.
    EXPECT_TRUE(MzUtil::getVideoScreen(clip("clip.mkv"), image));
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    EXPECT_EQ(old.readAll(), "earlier thumbnail");
    EXPECT_EQ(filesIn(work.path()), QStringList{"screen_old.jpeg"});
}

// ffmpeg ends with 0 but writes no image for a clip shorter than the one-second seek.
TEST_F(MediaProbe, FrameGrabOfShortClipFailsAndLeavesNothing)
{
    const QString dir = work.filePath("Screen");
    EXPECT_FALSE(MzUtil::getVideoScreen(clip("short.mp4"), dir + "/screen_short.jpeg"));
    EXPECT_TRUE(filesIn(dir).isEmpty());

    // Opening this file works only because the failed grab above has already created the folder.
    QFile stale(dir + "/screen_stale.jpeg");
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.close();
    // An empty file at the target is not taken for a finished thumbnail, unlike the one with
    // content in the test before; it is gone after the failed grab.
    EXPECT_FALSE(MzUtil::getVideoScreen(clip("short.mp4"), stale.fileName()));
    EXPECT_TRUE(filesIn(dir).isEmpty());
}

// A program in ffmpeg/ beside the program wins over the one on PATH.
TEST_F(MediaProbe, ToolBesideTheProgramIsUsed)
{
    ASSERT_TRUE(QDir(work.path()).mkpath("ffmpeg"));
    // ASSERT_TRUE returns from the enclosing function, so the lambda must return void. The script
    // is closed before it is used, since Linux refuses to execute a file that is still open for
    // writing.
    const auto writeFakeProbe = [&](const QByteArray &body) {
        QFile fake(work.filePath("ffmpeg/ffprobe"));
        ASSERT_TRUE(fake.open(QIODevice::WriteOnly | QIODevice::Truncate));
        fake.write("#!/bin/sh\n" + body + "\n");
        fake.close();
        fake.setPermissions(fake.permissions() | QFileDevice::ExeOwner);
    };
    // The real clip is 64 wide, so a width of 320 can only come from the script.
    writeFakeProbe("printf 'codec_name=fake\\nwidth=320\\nheight=240\\n'");
    QString codec, width, height, pixFmt;
    float bitRate = 0, fps = 0;
    MzUtil::getVideoStreamInfo(clip("clip.mp4"), codec, width, height, bitRate, fps, pixFmt);
    EXPECT_EQ(codec, "fake");
    EXPECT_EQ(width, "320");

    // As ffprobe answers a file it cannot open.
    writeFakeProbe("printf '{\\n\\n}\\n'; echo 'No such file or directory' >&2; exit 1");
    int bits = -1;
    QString cmd, reason;
    // The same clip fits when the real tool answers, so this refusal comes from the tool's failure
    // alone.
    EXPECT_FALSE(MzUtil::parseFileStream(clip("clip.mp4"), bits, cmd, 0, &reason));
    EXPECT_EQ(bits, 3);
    EXPECT_TRUE(cmd.isEmpty());
    EXPECT_FALSE(reason.isEmpty());
}

// An ffmpeg that writes part of its image and then hangs is killed when the wait runs out.
TEST_F(MediaProbe, HungFrameGrabIsKilledAndLeavesNothing)
{
    ASSERT_TRUE(QDir(work.path()).mkpath("ffmpeg"));
    QFile fake(work.filePath("ffmpeg/ffmpeg"));
    ASSERT_TRUE(fake.open(QIODevice::WriteOnly));
    // The loop leaves the last argument, the output path, in last. With exec the sleep takes over
    // the shell's process, so killing that process leaves no child behind.
    fake.write("#!/bin/sh\nfor a; do last=$a; done\necho partial > \"$last\"\nexec sleep 600\n");
    fake.close();
    fake.setPermissions(fake.permissions() | QFileDevice::ExeOwner);
    EXPECT_FALSE(MzUtil::getVideoScreen(clip("clip.mp4"), work.filePath("Screen/screen_hung.jpeg")));
    EXPECT_TRUE(filesIn(work.filePath("Screen")).isEmpty());
}
