/*
 * Checks the runner behind the ffmpeg work: reading its progress output, converting, cutting,
 * merging, remuxing and killing its children. The parsing tests need only strings, while the
 * fixture's tests mostly run real ffmpeg jobs on two short clips made once for the suite, writing
 * into each test's own work folder. The runner is one shared instance, so settings and child
 * entries would carry over from test to test unless they are reset. Its jobs block the caller, so
 * tests that interrupt one start it on a second thread and wait for its process id first.
 */
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <sys/stat.h>

#include "EngineClips.h"
#include "MzProcessManager.h"
#include "MzUtil.h"
#include "ProcessKill.h"
#include "TempWorkDir.h"

namespace {

class ProcessManagerTest : public TempDirTest
{
protected:
    static void SetUpTestSuite()
    {
        // The folder has to exist before the clips are made, because clip() builds their paths
        // from it. All tests share these files, so none may alter or remove them.
        clips = std::make_unique<QTemporaryDir>();
        ASSERT_TRUE(EngineClips::make(clip("three.mp4"), 3.0));
        ASSERT_TRUE(EngineClips::make(clip("mpeg4.avi"), 1.0, "64x48", {"-c:v", "mpeg4", "-c:a", "mp3"}));
    }
    // Dropping the QTemporaryDir deletes the clips along with their folder.
    static void TearDownTestSuite() { clips.reset(); }
    static QString clip(const QString &name) { return clips->filePath(name); }

    // The runner outlives the test, so the interval of 0 set by the progress test would otherwise
    // stay in force for later ones.
    void TearDown() override { MzProcessManager::instance()->setReportIntervalMs(2000); }

    // A named pipe that nobody writes: ffmpeg blocks opening it until it is killed.
    QString blockingInput()
    {
        const QString path = work.filePath("never.fifo");
        // EXPECT rather than ASSERT, since a fatal assertion cannot be used in a function that
        // returns a value.
        EXPECT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        return path;
    }

    // Waits until a conversion under the id has a running child.
    static bool waitForConversion(const QString &id)
    {
        QElapsedTimer clock;
        clock.start();
        // An id of 0 means that no child is recorded. The conversion runs on another thread, so
        // plain sleeping is enough; after 20 s the wait gives up and returns false.
        while (MzProcessManager::instance()->convertPid(id) <= 0) {
            if (clock.elapsed() > 20000)
                return false;
            QThread::msleep(10);
        }
        return true;
    }

    MzProcessManager *runner = MzProcessManager::instance();
    static std::unique_ptr<QTemporaryDir> clips;
};

std::unique_ptr<QTemporaryDir> ProcessManagerTest::clips;

// Replaces existing content and creates no folders. A failed open ends only this helper.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

MzVideoStreamInfo probe(const QString &path)
{
    MzVideoStreamInfo info;
    MzUtil::getVideoInfo(path, info);
    return info;
}

} // namespace

TEST(ProcessManagerTime, ParsesFfmpegTimes)
{
    // "00:01:02.50" is 62 s plus 50 hundredths, so 62000 + 500 = 62500. Anything malformed gives
    // -1, because 0 is a valid time. Leading spaces are accepted, a missing fraction is not.
    const struct
    {
        const char *text;
        qint64 msecs;
    } cases[] = {
        {"00:00:00.00", 0},
        {"00:01:02.50", 62500},
        {"01:00:00.00", 3600000},
        {"  00:00:01.25", 1250},
        {"00:01:02", -1},
        {"00-01-02.50", -1},
        {"", -1},
        {"ab:cd:ef.gh", -1},
        {"10:59:59.99", 39599990},
    };
    for (const auto &c : cases)
        EXPECT_EQ(MzProcessManager::parseTimeToMsecs(QString::fromLatin1(c.text)), c.msecs) << c.text;
}

TEST(ProcessManagerTime, TheNewestWholeStatisticsLineOfAReadIsTheProgress)
{
    // ffmpeg ends its running statistics lines with a carriage return, so one read can hold
    // several. Time, frame and speed must come from the same line: in the third case frame 21 has
    // no time, so 800 ms, frame 20 and 1.5 are kept together. A speed may have an exponent,
    // 3.08e+03 giving 3080. In the fourth case the time reads 0 but the speed is N/A, which counts
    // as no progress, hence -1.
    const struct
    {
        const char *output;
        qint64 msecs;
        qint64 frameNo;
        float speed;
    } cases[] = {
        // A 3 s stream copy: its first and last statistics lines reach one read.
        {"frame=    0 fps=0.0 q=-1.0 size=N/A time=00:00:00.00 bitrate=N/A speed=N/A    \r"
         "[segment @ 0x5568] Opening '001.mp4' for writing\n"
         "frame=   75 fps=0.0 q=-1.0 Lsize=N/A time=00:00:03.01 bitrate=N/A speed=3.08e+03x    \n"
         "video:13kB audio:26kB subtitle:0kB other streams:0kB global headers:0kB muxing overhead: unknown\n",
         3010, 75, 3080.0f},
        {"frame=   10 fps=9.0 q=28.0 size=1kB time=00:00:00.40 bitrate=20kbits/s speed=0.36x    \r"
         "frame=   20 fps=9.5 q=28.0 size=2kB time=00:00:00.80 bitrate=20kbits/s speed=0.38x    \r",
         800, 20, 0.38f},
        // A newest line without a time yet leaves the one before it as the progress.
        {"frame=   20 fps=9.5 q=28.0 size=2kB time=00:00:00.80 bitrate=20kbits/s speed=1.5x    \r"
         "frame=   21 fps=9.5 q=28.0 size=2kB time=N/A bitrate=N/A speed=N/A    \r",
         800, 20, 1.5f},
        {"frame=    0 fps=0.0 q=0.0 size=0kB time=00:00:00.00 bitrate=N/A speed=N/A    \r", -1, 0, 0.0f},
        {"Stream mapping:\n  Stream #0:0 -> #0:0 (copy)\n", -1, 0, 0.0f},
    };
    for (const auto &c : cases) {
        const MzProcessManager::ProgressLine progress = MzProcessManager::latestProgress(QString::fromLatin1(c.output));
        EXPECT_EQ(progress.msecs, c.msecs) << c.output;
        EXPECT_EQ(progress.frameNo, c.frameNo) << c.output;
        EXPECT_FLOAT_EQ(progress.speed, c.speed) << c.output;
    }
}

TEST(ProcessManagerConcat, QuotesApostrophesAsTheConcatFormatWants)
{
    EXPECT_EQ(MzProcessManager::concatListLine("/v/a.mp4"), "file '/v/a.mp4'\n");
    // Inside single quotes an apostrophe cannot be escaped, so the quote is closed, an escaped
    // apostrophe is written and the quote is opened again: it's becomes it'\''s. The folder and
    // the file name each contain one here.
    EXPECT_EQ(MzProcessManager::concatListLine("/v/it's/a'b.mp4"), "file '/v/it'\\''s/a'\\''b.mp4'\n");
}

TEST_F(ProcessManagerTest, ConvertsWithDefaultOrGivenCodecArguments)
{
    // An empty key selects the default codecs, which turn the MPEG-4 source into H.264; a given
    // key replaces them.
    const struct
    {
        const char *key;
        const char *codec;
    } cases[] = {{"", "h264"}, {"-c:v mpeg4 -c:a aac", "mpeg4"}};
    for (const auto &c : cases) {
        const QString out = work.filePath(QStringLiteral("convert_%1.mp4").arg(c.codec));
        // A leftover at the target must be overwritten. If it stayed, the probe below would not
        // find the expected codec.
        writeFile(out, "stale");
        ASSERT_TRUE(runner->convertToMp4WithKeyCmdStr(clip("mpeg4.avi"), out, "conv", QString::fromLatin1(c.key)));
        EXPECT_EQ(probe(out).videoCodec, QString::fromLatin1(c.codec));
        EXPECT_FALSE(QFileInfo::exists(work.filePath("tmp"))); // the temporary folder goes with its job
        EXPECT_EQ(runner->convertPid("conv"), 0);
    }
}

TEST_F(ProcessManagerTest, FailedConversionLeavesNeitherOutputNorTemporary)
{
    const QString out = work.filePath("bad.mp4");
    // A failed conversion must also remove what stood at the target before it, so the old file
    // cannot pass for a result.
    writeFile(out, "stale");
    EXPECT_FALSE(runner->convertToMp4WithKeyCmdStr(work.filePath("missing.avi"), out, "bad", QString()));
    EXPECT_FALSE(QFile::exists(out));
    EXPECT_FALSE(QFileInfo::exists(work.filePath("tmp")));
}

TEST_F(ProcessManagerTest, TheTemporaryFolderStaysWhileItHoldsAFileOfAnotherRun)
{
    QDir().mkpath(work.filePath("tmp"));
    // The temporary folder is shared between conversions, so a job may remove it only when it is
    // empty; deleting it with its contents would destroy the work of another.
    writeFile(work.filePath("tmp/other.mp4"), "another conversion's");
    ASSERT_TRUE(runner->convertToMp4WithKeyCmdStr(clip("mpeg4.avi"), work.filePath("mine.mp4"), "mine", QString()));
    EXPECT_TRUE(QFile::exists(work.filePath("tmp/other.mp4")));
}

TEST_F(ProcessManagerTest, StoppingAConversionEndsItAsAFailure)
{
    EXPECT_TRUE(runner->stopConvertToMp4("nobody")); // nothing recorded: nothing to kill

    const QString out = work.filePath("killed.mp4");
    const QString input = blockingInput();
    // The call returns only when its child has ended, and the pipe keeps the child waiting, so it
    // needs a thread of its own.
    auto conversion = std::async(std::launch::async, [this, input, out]() {
        return runner->convertToMp4WithKeyCmdStr(input, out, "killme", QString());
    });
    // Without this wait the stop could come before the child exists, find nothing to kill and
    // still return true, while the conversion went on to block on the pipe.
    ASSERT_TRUE(waitForConversion("killme"));
    EXPECT_TRUE(runner->stopConvertToMp4("killme"));
    // The time limit turns a kill that did not work into a test failure here, before get() could
    // wait without end.
    ASSERT_EQ(conversion.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_FALSE(conversion.get());
    EXPECT_EQ(runner->convertPid("killme"), 0);
    EXPECT_FALSE(QFile::exists(out));
}

TEST_F(ProcessManagerTest, CleanResidualProcessKillsRunningChildren)
{
    const QString input = blockingInput();
    const QString out = work.filePath("quit.mp4");
    auto conversion = std::async(std::launch::async, [this, input, out]() {
        return runner->convertToMp4WithKeyCmdStr(input, out, "atquit", QString());
    });
    ASSERT_TRUE(waitForConversion("atquit"));
    // Takes no id: it must reach every running child, here the conversion blocked on the pipe.
    EXPECT_TRUE(runner->cleanResidualProcess());
    ASSERT_EQ(conversion.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_FALSE(conversion.get());
    EXPECT_TRUE(runner->cleanResidualProcess()); // empty registries: nothing to kill
}

TEST_F(ProcessManagerTest, ReportsConversionAndCutProgress)
{
    // The clip is converted quickly, so with the usual interval of 2000 ms the job could end
    // without a single report. 0 lets them all through.
    runner->setReportIntervalMs(0);
    // The job runs on this thread and the spy records directly, so the reports are there when the
    // call returns, without an event loop.
    QSignalSpy converting(runner, &MzProcessManager::sig_convertMp4Info);
    ASSERT_TRUE(runner->convertToMp4WithKeyCmdStr(clip("three.mp4"), work.filePath("p.mp4"), "prog", QString()));
    ASSERT_GE(converting.count(), 1);
    const QList<QVariant> report = converting.last();
    EXPECT_EQ(report.at(0).toString(), "prog");
    EXPECT_GT(report.at(1).toLongLong(), 0);
    // The clip lasts 3000 ms; the extra 100 leaves room for an end time slightly past it.
    EXPECT_LE(report.at(1).toLongLong(), 3100);
    EXPECT_GT(report.at(2).toLongLong(), 0);

    QSignalSpy cutting(runner, &MzProcessManager::sig_splitFileInfo);
    ASSERT_TRUE(runner->splitFile(clip("three.mp4"), work.filePath("cut"), 1, "cutprog"));
    ASSERT_GE(cutting.count(), 1);
    EXPECT_EQ(cutting.last().at(0).toString(), "cutprog");
    EXPECT_GT(cutting.last().at(1).toLongLong(), 0);
}

TEST_F(ProcessManagerTest, SplitsIntoNumberedSegmentsAndMergesThemInOrder)
{
    // The space and the apostrophe take the quoting of the concat list through a real merge.
    const QString dir = work.filePath("it's segments");
    ASSERT_TRUE(QDir().mkpath(dir));
    // Must be gone after the cut, otherwise the count of three parts below would be four.
    writeFile(dir + "/old.txt", "old");

    // Segments of 1 s from a 3 s clip give three files, numbered from 000.
    ASSERT_TRUE(runner->splitFile(clip("three.mp4"), dir, 1, "split"));
    const QStringList parts = MzUtil::getDirFiles(dir);
    ASSERT_EQ(parts.size(), 3);
    EXPECT_EQ(QFileInfo(parts.at(0)).fileName(), "000.mp4");
    EXPECT_EQ(QFileInfo(parts.at(2)).fileName(), "002.mp4");

    const QString joined = dir + "/joined.mp4";
    // The parts were listed before this output existed, so the joined file is not among its own
    // inputs although it lies in the same folder.
    ASSERT_TRUE(runner->mergeFile(joined, parts, "merge"));
    EXPECT_NEAR(EngineClips::duration(joined), 3.0, 0.2);
    EXPECT_EQ(EngineClips::firstFrameMd5(joined), EngineClips::firstFrameMd5(parts.at(0)));

    const QString reversed = dir + "/reversed.mp4";
    // The reversed list shows that the merge follows the order it is given instead of sorting by
    // name: the result has to start with the first frame of 002.
    ASSERT_TRUE(runner->mergeFile(reversed, {parts.at(2), parts.at(1), parts.at(0)}, "merge"));
    EXPECT_EQ(EngineClips::firstFrameMd5(reversed), EngineClips::firstFrameMd5(parts.at(2)));
    // The list file is named after the job's id, and neither merge may leave it behind.
    EXPECT_FALSE(QFile::exists(work.filePath("merge_list.txt")));
}

TEST_F(ProcessManagerTest, FailedCutRemovesItsFolder)
{
    const QString dir = work.filePath("cutfail");
    // The cut cannot succeed without its input, and its output folder must not remain as if
    // segments had been made.
    EXPECT_FALSE(runner->splitFile(work.filePath("missing.mp4"), dir, 1, "cutfail"));
    EXPECT_FALSE(QFileInfo::exists(dir));
}

TEST_F(ProcessManagerTest, MergeFailsWithoutParts)
{
    EXPECT_FALSE(runner->mergeFile(work.filePath("none.mp4"), {}, "empty"));
    // The name follows from the id "empty"; a merge refused for lack of parts must leave no list
    // file either.
    EXPECT_FALSE(QFile::exists(work.filePath("empty_list.txt")));
}

TEST_F(ProcessManagerTest, MergeThatLeavesNoOutputFails)
{
    // An ffmpeg that ends with 0 and writes nothing.
    ASSERT_TRUE(QDir().mkpath(work.filePath("ffmpeg")));
    // The runner is expected to pick up this script from the ffmpeg folder under the work folder.
    // It makes an exit code of 0 insufficient: the merge must also find its output.
    writeFile(work.filePath("ffmpeg/ffmpeg"), "#!/bin/sh\nexit 0\n");
    // writeFile does not make the script executable, and it could not be started without this.
    QFile::setPermissions(work.filePath("ffmpeg/ffmpeg"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    EXPECT_FALSE(runner->mergeFile(work.filePath("ghost.mp4"), {clip("three.mp4")}, "ghost"));
}

TEST_F(ProcessManagerTest, RemuxesIntoTheTargetContainer)
{
    const QString source = work.filePath("src.mp4");
    // A copy is used because remuxing works beside its source, and the shared clip has to stay as
    // it is for other tests.
    ASSERT_TRUE(QFile::copy(clip("three.mp4"), source));
    const QString target = work.filePath("src.mkv");
    ASSERT_TRUE(runner->convertFormat(source, target, "remux", false));
    EXPECT_TRUE(QFile::exists(source));
    // The intermediate file, named after the target with _dqtmp added, must be gone once the remux
    // is done.
    EXPECT_FALSE(QFile::exists(work.filePath("src_dqtmp.mkv")));
    EXPECT_NEAR(EngineClips::duration(target), 3.0, 0.2);

    const QString mov = work.filePath("src.mov");
    // The last argument decides about the source: false kept the mp4 above, true removes the mkv
    // once the mov is made.
    ASSERT_TRUE(runner->convertFormat(target, mov, "remux", true));
    EXPECT_FALSE(QFile::exists(target));
    EXPECT_TRUE(QFile::exists(mov));

    const qint64 size = QFileInfo(mov).size();
    // Source and target are the same file, and removal of the source is requested. The call must
    // refuse and leave the file in place with its size unchanged.
    EXPECT_FALSE(runner->convertFormat(mov, mov, "remux", true));
    EXPECT_EQ(QFileInfo(mov).size(), size);
}

TEST_F(ProcessManagerTest, FailedRemuxLeavesNoOutput)
{
    const QString source = work.filePath("text.mp4");
    writeFile(source, "not a video");
    // Removal of the source is requested, but it may only follow a success, so the text file has
    // to survive.
    EXPECT_FALSE(runner->convertFormat(source, work.filePath("text.mkv"), "remuxbad", true));
    EXPECT_TRUE(QFile::exists(source));
    EXPECT_FALSE(QFile::exists(work.filePath("text.mkv")));
    EXPECT_FALSE(QFile::exists(work.filePath("text_dqtmp.mkv")));
}

TEST(ProcessKill, KillsAndWaitsButNeverSignalsIdZero)
{
    // To POSIX kill, 0 means the caller's own process group and -1 every process it may signal, so
    // passing these on could end the test run itself. They count as nothing to kill and return
    // true.
    EXPECT_TRUE(platform::killProcess(0, 1000));
    EXPECT_TRUE(platform::killProcess(-1, 1000));

    QProcess sleeper;
    // Sleeps far longer than the 5000 ms allowed below, so it can end in time only by being
    // killed.
    sleeper.start("sleep", {"30"});
    ASSERT_TRUE(sleeper.waitForStarted());
    EXPECT_TRUE(platform::killProcess(sleeper.processId(), 5000));
    ASSERT_TRUE(sleeper.waitForFinished(5000));
    // QProcess reports death by a signal as CrashExit, which tells the kill from a normal end.
    EXPECT_EQ(sleeper.exitStatus(), QProcess::CrashExit);
}
