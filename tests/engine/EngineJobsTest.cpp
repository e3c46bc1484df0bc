#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <future>
#include <map>
#include <memory>
#include <numeric>
#include <sys/stat.h>

#include "AppPaths.h"
#include "DeviceSim.h"
#include "EngineClips.h"
#include "EngineTestSupport.h"
#include "FileMd5.h"
#include "MzNetworkManager.h"
#include "MzProcessManager.h"
#include "MzSqlOperate.h"
#include "MzUtil.h"
#include "MzVideoFileInfo.h"

namespace {

constexpr int kRoadTimeoutMs = 60000;

// Decodes every frame; true when ffmpeg reads the file to its end without an error.
bool plays(const QString &path)
{
    QProcess process;
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(QStringLiteral("ffmpeg"), {"-v", "error", "-i", path, "-f", "null", "-"});
    return process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0 &&
           process.readAllStandardError().trimmed().isEmpty();
}

// PSNR of the luma of five seconds of a from startA against five seconds of b from startB.
double psnr(const QString &a, double startA, const QString &b, double startB)
{
    QProcess process;
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(QStringLiteral("ffmpeg"),
                  {"-ss", QString::number(startA), "-t", "5", "-i", a, "-ss", QString::number(startB), "-t", "5", "-i",
                   b, "-lavfi", "[0:v][1:v]psnr", "-f", "null", "-"});
    process.waitForFinished(60000);
    const QRegularExpression average(QStringLiteral("PSNR y:([0-9.]+)"));
    const QRegularExpressionMatch match = average.match(QString::fromUtf8(process.readAllStandardError()));
    return match.hasMatch() ? match.captured(1).toDouble() : 0;
}

// MD5 of the decoded frame number n of a file's video.
QByteArray frameMd5(const QString &path, int n)
{
    QProcess process;
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(QStringLiteral("ffmpeg"),
                  {"-v", "error", "-i", path, "-vf", QStringLiteral("select=eq(n\\,%1)").arg(n), "-frames:v", "1", "-f",
                   "md5", "-"});
    process.waitForFinished(60000);
    return process.readAllStandardOutput().trimmed();
}

// Where a file's sound falls silent for more than 5 ms ("silence_start" times).
QStringList silences(const QString &path)
{
    QProcess process;
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(QStringLiteral("ffmpeg"), {"-nostats", "-i", path, "-map", "0:a:0", "-af",
                                             "silencedetect=noise=-60dB:duration=0.005", "-f", "null", "-"});
    process.waitForFinished(120000);
    QStringList starts;
    const QRegularExpression start(QStringLiteral("silence_start: (\\S+)"));
    auto it = start.globalMatch(QString::fromUtf8(process.readAllStandardError()));
    while (it.hasNext())
        starts << it.next().captured(1);
    return starts;
}

QStringList filesIn(const QString &dir)
{
    return QDir(dir).entryList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
}

// A short clip as phones make it: frames at uneven times with gaps (variable rate), a 90 kHz track
// clock, shown turned by a quarter when asked.
bool phoneClip(const QString &path, double seconds, const QString &size, bool turned)
{
    const QString made = turned ? path + QStringLiteral(".upright.mp4") : path;
    if (!EngineClips::make(made, seconds, size,
                           {"-vf", "setpts='(N/25+0.004*sin(N*1.7))/TB',select='not(eq(mod(n\\,7)\\,3))'", "-fps_mode",
                            "passthrough", "-video_track_timescale", "90000", "-b:v", "3M"}))
        return false;
    if (!turned)
        return true;
    QProcess process;
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(QStringLiteral("ffmpeg"),
                  {"-v", "error", "-y", "-i", made, "-c", "copy", "-metadata:s:v:0", "rotate=90", path});
    const bool ok = process.waitForFinished(60000) && process.exitCode() == 0;
    QFile::remove(made);
    return ok;
}

// Frame size of a file's first video stream as stored, "WxH".
QString frameSize(const QString &path)
{
    QProcess process;
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(QStringLiteral("ffprobe"), {"-v", "error", "-select_streams", "v:0", "-show_entries",
                                              "stream=width,height", "-of", "csv=s=x:p=0", path});
    process.waitForFinished(30000);
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

// The jobs against emulated devices with the real device clients, ffmpeg and the store.
class EngineJobsTest : public EngineTest
{
protected:
    static void SetUpTestSuite()
    {
        clips = std::make_unique<QTemporaryDir>();
        // Video at a high rate, so that the devices' results come out well below the source.
        const QStringList rich{"-b:v", "3M"};
        ASSERT_TRUE(EngineClips::make(clip("road.mp4"), 2.0, "320x240", rich));
        ASSERT_TRUE(EngineClips::make(clip("long.mp4"), 36.0, "160x120", {"-b:v", "1M"}));
    }
    static void TearDownTestSuite() { clips.reset(); }
    static QString clip(const QString &name) { return clips->filePath(name); }

    void startDevices(const QStringList &families, int cycleMs = 40)
    {
        ASSERT_TRUE(sim.start(families)) << sim.lastError().toStdString();
        const QList<MzDeviceInfo> devices = sim.connectedDevices();
        startEngine([devices]() { return devices; }, cycleMs);
    }

    // A copy of a clip in a folder of the test's own.
    QString source(const QString &clipName, const QString &relativePath)
    {
        const QString path = work.filePath(relativePath);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile::remove(path);
        EXPECT_TRUE(QFile::copy(clip(clipName), path));
        return path;
    }

    MzVideoCompressTaskInfo startTask(const QString &id, const QString &path, const QString &outputFormat,
                                      bool isAuto = false)
    {
        return startedTask(id, path, outputFormat, isAuto);
    }

    // The states reported for a task, repeats folded.
    std::vector<int> road(const QString &id) const
    {
        std::vector<int> states;
        for (const EngineSignals::Report &report : seen->statuses) {
            if (report.id == id && (states.empty() || states.back() != report.status))
                states.push_back(report.status);
        }
        return states;
    }

    // Files left in the engine's work folders (the release removes them a moment after the end).
    QStringList workFiles() const
    {
        QStringList found;
        for (const char *sub : {"convertMp4", "SliceFileIn", "SliceFileOut"}) {
            QDirIterator it(work.filePath(QStringLiteral("MzFileWorkDir/%1").arg(sub)), QDir::Files,
                            QDirIterator::Subdirectories);
            while (it.hasNext())
                found << it.next();
        }
        return found;
    }

    int deviceTasks(int device) const
    {
        const QJsonValue tasks = sim.state(device).value(QStringLiteral("videoTasks"));
        return tasks.isArray() ? tasks.toArray().size() : tasks.toObject().size();
    }

    // What a successful end leaves: the record done, the output file in place, its row stored.
    void expectFinished(const QString &id, const QString &sourcePath, const QString &finalPath)
    {
        const MzVideoCompressRecordInfo record = storedRecord(id);
        EXPECT_EQ(record.status, 1) << id.toStdString() << " " << record.taskFailReason.toStdString();
        EXPECT_GT(record.compressRatio, 1.0f) << id.toStdString();
        EXPECT_FALSE(record.end_time.isEmpty());
        EXPECT_EQ(record.outPath, finalPath);
        EXPECT_TRUE(plays(finalPath)) << finalPath.toStdString();
        EXPECT_NEAR(EngineClips::duration(finalPath), EngineClips::duration(sourcePath), 0.5) << id.toStdString();
        MzVideoFileInfo output;
        MzSqlOperate::instance()->getVideoFileInfoDetail(output, id + QStringLiteral("-out"));
        EXPECT_EQ(output.filePath, finalPath);
        EXPECT_EQ(output.fileName, QFileInfo(finalPath).fileName());
        EXPECT_GT(output.stream.frameWidth, 0);
    }

    DeviceSim sim;
    static std::unique_ptr<QTemporaryDir> clips;
};

std::unique_ptr<QTemporaryDir> EngineJobsTest::clips;

} // namespace

TEST_F(EngineJobsTest, AnMp4SourceRunsItsWholeRoadOnEitherFamily)
{
    for (const char *family : {"rk3588", "3531"}) {
        SCOPED_TRACE(family);
        startDevices({family});
        const QString path = source("road.mp4", QStringLiteral("%1/road.mp4").arg(family));
        MzVideoCompressTaskInfo task = startTask(family, path, "mp4");
        // A file that has taken the planned name meanwhile is never overwritten.
        QFile taken(task.outPath);
        ASSERT_TRUE(taken.open(QIODevice::WriteOnly));
        taken.write("the user's own file");
        taken.close();
        engine->appendTask(task);

        ASSERT_TRUE(ended(family));
        EXPECT_EQ(road(family), std::vector<int>({4, 5, 6, 7, 8}));
        const QString finalPath = storedRecord(family).outPath;
        EXPECT_NE(finalPath, task.outPath);
        EXPECT_TRUE(QRegularExpression(QStringLiteral("/road_DQ\\d{6}_Tovra\\.mp4$")).match(finalPath).hasMatch());
        expectFinished(family, path, finalPath);
        EXPECT_EQ(md5(task.outPath), QCryptographicHash::hash("the user's own file", QCryptographicHash::Md5).toHex());
        EXPECT_EQ(md5(path), md5(clip("road.mp4")));

        // The probe completed the source's row; the record has its times.
        MzVideoFileInfo row;
        MzSqlOperate::instance()->getVideoFileInfoDetail(row, task.fileId);
        EXPECT_EQ(row.stream.frameWidth, 320);
        EXPECT_GT(row.stream.videoBitRate, 0);
        EXPECT_FALSE(storedRecord(family).split_time.isEmpty());
        EXPECT_FALSE(storedRecord(family).first_upload_time.isEmpty());

        ASSERT_TRUE(waitUntil([&]() { return workFiles().isEmpty() && deviceTasks(0) == 0; }));
        EXPECT_EQ(filesIn(QFileInfo(path).absolutePath()).size(), 3);
        seen.reset();
        engine.reset();
        sim.stop();
    }
}

TEST_F(EngineJobsTest, EveryAcceptedContainerComesBackPlayable)
{
    const struct
    {
        const char *ext;
        QStringList codecs;
        const char *outputFormat;
        // The devices return H.265 in MP4. FLV and MPEG cannot take it by copy, and ASF only as a
        // stream of no known codec: those results stay MP4.
        const char *resultSuffix;
    } cases[] = {
        {"mkv", {}, "mkv", "mkv"},
        {"avi", {"-c:v", "mpeg4", "-c:a", "libmp3lame"}, "avi", "avi"},
        {"wmv", {"-c:v", "wmv2", "-c:a", "wmav2"}, "wmv", "mp4"},
        {"flv", {"-c:v", "flv", "-c:a", "libmp3lame", "-ar", "44100"}, "flv", "mp4"},
        {"mpeg", {"-c:v", "mpeg2video", "-c:a", "mp2"}, "mpeg", "mp4"},
        {"ts", {"-c:v", "mpeg2video", "-c:a", "mp2"}, "ts", "ts"},
        {"mov", {}, "mov", "mov"},
        {"avi", {"-c:v", "mpeg4", "-c:a", "libmp3lame"}, "mp4", "mp4"},
    };
    startDevices({"rk3588", "3531"});
    QList<MzVideoCompressTaskInfo> tasks;
    int n = 0;
    for (const auto &c : cases) {
        const QString id = QStringLiteral("%1-%2").arg(c.ext).arg(n++);
        const QString path = work.filePath(QStringLiteral("%1/clip.%2").arg(id, c.ext));
        QDir().mkpath(QFileInfo(path).absolutePath());
        ASSERT_TRUE(EngineClips::make(path, 2.0, "320x240", QStringList{"-b:v", "3M"} + c.codecs)) << id.toStdString();
        tasks.append(startTask(id, path, c.outputFormat));
    }
    engine->appendTasks(tasks);
    n = 0;
    for (const auto &c : cases) {
        const MzVideoCompressTaskInfo &task = tasks.at(n++);
        SCOPED_TRACE(task.selfTaskId.toStdString());
        ASSERT_TRUE(ended(task.selfTaskId, 120000));
        ASSERT_TRUE(seen->hasStatus(task.selfTaskId, MzVideoTaskStatusDone));
        const QFileInfo planned(task.outPath);
        const QString expected = planned.absolutePath() + "/" + planned.completeBaseName() + "." + c.resultSuffix;
        expectFinished(task.selfTaskId, task.filePath, expected);
        // Source and result, nothing else.
        EXPECT_EQ(filesIn(planned.absolutePath()),
                  QStringList({QFileInfo(task.filePath).fileName(), QFileInfo(expected).fileName()}));
    }
    ASSERT_TRUE(waitUntil([&]() { return workFiles().isEmpty(); })) << workFiles().join(' ').toStdString();
}

TEST_F(EngineJobsTest, AnOddFrameSizeIsPaddedByOnePixelForItsConversion)
{
    const struct
    {
        const char *name;
        const char *generated;
        QStringList codecs;
        int width, height;
    } cases[] = {
        {"clip.mpg",
         "720x406",
         {"-vf", "format=yuv422p,crop=720:405:0:0", "-pix_fmt", "yuv422p", "-c:v", "mpeg2video", "-b:v", "8M", "-c:a",
          "mp2"},
         720,
         405},
        {"clip.avi",
         "642x362",
         {"-vf", "format=yuvj444p,crop=641:361:0:0", "-pix_fmt", "yuvj444p", "-c:v", "mjpeg", "-c:a", "pcm_s16le"},
         641,
         361},
    };
    startDevices({"rk3588", "3531"});
    QList<MzVideoCompressTaskInfo> tasks;
    for (const auto &c : cases) {
        const QString path = work.filePath(QStringLiteral("odd/%1/%2").arg(tasks.size()).arg(c.name));
        QDir().mkpath(QFileInfo(path).absolutePath());
        ASSERT_TRUE(EngineClips::make(path, 3.0, c.generated, c.codecs)) << c.name;
        MzVideoStreamInfo stream;
        MzUtil::getVideoInfo(path, stream);
        ASSERT_EQ(stream.frameWidth, c.width) << c.name;
        ASSERT_EQ(stream.frameHeight, c.height) << c.name;
        tasks.append(startTask(QStringLiteral("odd%1").arg(tasks.size()), path, "mp4"));
    }
    engine->appendTasks(tasks);
    for (int n = 0; n < tasks.size(); ++n) {
        const MzVideoCompressTaskInfo &task = tasks.at(n);
        SCOPED_TRACE(cases[n].name);
        ASSERT_TRUE(ended(task.selfTaskId, 120000));
        ASSERT_TRUE(seen->hasStatus(task.selfTaskId, MzVideoTaskStatusDone))
            << storedRecord(task.selfTaskId).taskFailReason.toStdString();
        expectFinished(task.selfTaskId, task.filePath, task.outPath);
        MzVideoStreamInfo result;
        MzUtil::getVideoInfo(task.outPath, result);
        EXPECT_EQ(result.frameWidth, cases[n].width + cases[n].width % 2);
        EXPECT_EQ(result.frameHeight, cases[n].height + cases[n].height % 2);
    }
}

TEST_F(EngineJobsTest, ALongClipIsCutOverFourDevicesAndJoinedInOrder)
{
    startDevices({"rk3588", "3531", "rk3588", "3531"});
    const QString path = source("long.mp4", "cut/long.mp4");
    const MzVideoCompressTaskInfo task = startTask("cut", path, "mp4");
    engine->appendTask(task);
    QSet<QString> devicesUsed;
    int segments = 0;
    ASSERT_TRUE(waitUntil(
        [&]() {
            const MzVideoCompressTaskInfo now = taskInList("cut");
            segments = qMax(segments, static_cast<int>(now.subTasks.size()));
            for (const MzVideoCompressSubTaskInfo &sub : now.subTasks) {
                if (!sub.devIp.isEmpty())
                    devicesUsed.insert(sub.devIp);
            }
            return !inList("cut") && (seen->hasStatus("cut", 8) || seen->hasStatus("cut", 0));
        },
        kRoadTimeoutMs));
    ASSERT_TRUE(seen->hasStatus("cut", 8)) << storedRecord("cut").taskFailReason.toStdString();
    EXPECT_EQ(segments, 4); // 10 s each with four devices
    EXPECT_EQ(devicesUsed.size(), 4);
    const QString result = storedRecord("cut").outPath;
    EXPECT_EQ(result, task.outPath);
    expectFinished("cut", path, result);
    EXPECT_NEAR(EngineClips::duration(result), 36.0, 1.0);
    // Each ten seconds of the result resemble the same ten seconds of the source, not the next ones.
    for (int segment = 0; segment < 4; ++segment) {
        const double at = segment * 10 + 0.5;
        const double same = psnr(result, at, path, at);
        const double next = psnr(result, at, path, (segment + 1) % 4 * 10 + 0.5);
        EXPECT_GT(same, next + 3) << "segment " << segment << ": " << same << " against " << next;
    }
    ASSERT_TRUE(waitUntil([&]() { return workFiles().isEmpty(); })) << workFiles().join(' ').toStdString();
}

TEST_F(EngineJobsTest, SegmentsQueuedOnBusyDevicesSpreadEvenlyAndAreAllTaken)
{
    // One segment encodes at a time on each device and two more may wait: the twelve ten-second
    // segments fit only when spread three to a device, which the devices' load answers must show.
    // Cycles as long as the program's, so that each cycle's uploads are on the devices by the next.
    startDevices({"rk3588", "rk3588", "rk3588", "rk3588"}, 1000);
    for (int device = 0; device < 4; ++device) {
        ASSERT_TRUE(sim.set(device, "maxload", "1"));
        ASSERT_TRUE(sim.set(device, "queueload", "2"));
        ASSERT_TRUE(sim.set(device, "readrate", "2"));
    }
    ASSERT_TRUE(EngineClips::make(clip("queued.mp4"), 120.0));
    const QString path = source("queued.mp4", "queued/queued.mp4");
    engine->appendTask(startTask("queued", path, "mp4"));
    QMap<QString, int> placed;
    ASSERT_TRUE(waitUntil(
        [&]() {
            const MzVideoCompressTaskInfo now = taskInList("queued");
            QMap<QString, int> perDevice;
            for (const MzVideoCompressSubTaskInfo &sub : now.subTasks) {
                if (!sub.devIp.isEmpty())
                    ++perDevice[sub.devIp];
            }
            if (!now.subTasks.isEmpty() &&
                now.subTasks.size() == std::accumulate(perDevice.begin(), perDevice.end(), 0))
                placed = perDevice;
            return !placed.isEmpty() || !inList("queued");
        },
        kRoadTimeoutMs));
    ASSERT_EQ(std::accumulate(placed.begin(), placed.end(), 0), 12);
    ASSERT_EQ(placed.size(), 4);
    const auto [fewest, most] = std::minmax_element(placed.begin(), placed.end());
    QStringList counts;
    for (int n : placed)
        counts << QString::number(n);
    EXPECT_LE(*most - *fewest, 1) << "segments per device: " << counts.join('/').toStdString();
    ASSERT_TRUE(ended("queued", 2 * kRoadTimeoutMs));
    EXPECT_TRUE(seen->hasStatus("queued", MzVideoTaskStatusDone))
        << storedRecord("queued").taskFailReason.toStdString();
}

// Half the video, or other pictures than the source's (a device that mixed up its tasks): each of
// the whole length, size and sound otherwise.
TEST_F(EngineJobsTest, AResultHoldingHalfTheVideoOrOtherPicturesFailsAndReplacesNothing)
{
    startDevices({"rk3588", "3531", "rk3588", "3531"});
    ASSERT_TRUE(EngineClips::make(clip("eight.mp4"), 8.0, "320x240", {"-b:v", "3M"}));
    for (const QString fault : {"halfresult", "otherresult"}) {
        SCOPED_TRACE(fault.toStdString());
        ASSERT_TRUE(sim.clearFaults());
        for (int device = 0; device < 4; ++device)
            ASSERT_TRUE(sim.set(device, fault));
        // A whole task that would replace its source, and a cut one whose segments all come back wrong.
        const QString whole = source("eight.mp4", fault + "/whole/eight.mp4");
        const QString cut = source("long.mp4", fault + "/cut/long.mp4");
        const QByteArray wholeBytes = md5(whole);
        const QByteArray cutBytes = md5(cut);
        const QString wholeId = fault + "whole";
        const QString cutId = fault + "cut";
        const size_t finishedBefore = seen->autoFinish.size();
        engine->appendTasks({startTask(wholeId, whole, "mp4", true), startTask(cutId, cut, "mp4", true)});
        for (const QString &id : {wholeId, cutId}) {
            ASSERT_TRUE(ended(id)) << id.toStdString();
            EXPECT_TRUE(seen->hasStatus(id, 0, "Compress failed")) << id.toStdString();
            EXPECT_FALSE(seen->hasStatus(id, 8)) << id.toStdString();
            EXPECT_EQ(storedRecord(id).status, 0) << id.toStdString();
            EXPECT_EQ(storedRecord(id).taskFailReason, "Compress failed") << id.toStdString();
        }
        EXPECT_EQ(filesIn(work.filePath(fault + "/whole")), QStringList({"eight.mp4"}));
        EXPECT_EQ(filesIn(work.filePath(fault + "/cut")), QStringList({"long.mp4"}));
        EXPECT_EQ(md5(whole), wholeBytes);
        EXPECT_EQ(md5(cut), cutBytes);
        ASSERT_TRUE(waitUntil([&]() { return seen->autoFinish.size() == finishedBefore + 2; }));
        for (size_t i = finishedBefore; i < seen->autoFinish.size(); ++i)
            EXPECT_EQ(seen->autoFinish.at(i).status, 0) << seen->autoFinish.at(i).id.toStdString();
    }
}

// Half of a clip under two seconds is far more than a few frames: it fails like half of a long one,
// also where the clip runs at a variable rate.
TEST_F(EngineJobsTest, AHalfResultOfAShortClipFailsAndReplacesNothing)
{
    startDevices({"rk3588", "3531"});
    for (int device = 0; device < 2; ++device)
        ASSERT_TRUE(sim.set(device, "halfresult"));
    const QString steady = work.filePath("shorthalf/steady/clip.mp4");
    const QString phone = work.filePath("shorthalf/phone/clip.mp4");
    QDir().mkpath(QFileInfo(steady).absolutePath());
    QDir().mkpath(QFileInfo(phone).absolutePath());
    ASSERT_TRUE(EngineClips::make(steady, 1.52, "320x240", {"-b:v", "3M"}));
    ASSERT_TRUE(phoneClip(phone, 1.52, "320x240", false));
    const QByteArray steadyBytes = md5(steady);
    const QByteArray phoneBytes = md5(phone);
    engine->appendTasks({startTask("steady", steady, "mp4", true), startTask("phone", phone, "mp4", true)});
    for (const char *id : {"steady", "phone"}) {
        ASSERT_TRUE(ended(id)) << id;
        EXPECT_TRUE(seen->hasStatus(id, 0, "Compress failed")) << id;
        EXPECT_EQ(storedRecord(id).status, 0) << id;
    }
    EXPECT_EQ(md5(steady), steadyBytes);
    EXPECT_EQ(md5(phone), phoneBytes);
    EXPECT_EQ(filesIn(QFileInfo(steady).absolutePath()), QStringList({"clip.mp4"}));
    EXPECT_EQ(filesIn(QFileInfo(phone).absolutePath()), QStringList({"clip.mp4"}));
}

// A device's real re-encode of a short variable-rate phone clip (upright or turned) is whole.
TEST_F(EngineJobsTest, AReencodeOfAShortPhoneClipReplacesItsSource)
{
    startDevices({"rk3588", "3531"});
    const QString upright = work.filePath("phone/upright/clip.mp4");
    const QString turned = work.filePath("phone/turned/clip.mp4");
    QDir().mkpath(QFileInfo(upright).absolutePath());
    QDir().mkpath(QFileInfo(turned).absolutePath());
    ASSERT_TRUE(phoneClip(upright, 1.52, "320x240", false));
    ASSERT_TRUE(phoneClip(turned, 1.52, "320x240", true));
    const double seconds = EngineClips::duration(upright);
    engine->appendTasks({startTask("upright", upright, "mp4", true), startTask("turned", turned, "mp4", true)});
    for (const char *id : {"upright", "turned"}) {
        ASSERT_TRUE(ended(id)) << id;
        EXPECT_TRUE(seen->hasStatus(id, 8)) << id << " " << storedRecord(id).taskFailReason.toStdString();
        EXPECT_EQ(storedRecord(id).status, 1) << id;
    }
    EXPECT_EQ(filesIn(QFileInfo(upright).absolutePath()), QStringList({"clip.mp4"}));
    EXPECT_EQ(filesIn(QFileInfo(turned).absolutePath()), QStringList({"clip.mp4"}));
    EXPECT_TRUE(plays(upright));
    EXPECT_NEAR(EngineClips::duration(upright), seconds, 0.15);
    EXPECT_EQ(frameSize(upright), "320x240");
    EXPECT_EQ(frameSize(turned), "240x320");
}

// A result at another picture size than the source was sent with is refused on either family, as a
// half-length one is: the source stays byte for byte.
TEST_F(EngineJobsTest, AResultOfAnotherPictureSizeFailsAndReplacesNothing)
{
    for (const char *family : {"rk3588", "3531"}) {
        SCOPED_TRACE(family);
        startDevices({family});
        ASSERT_TRUE(sim.set(0, "tinyresult"));
        const QString path = source("road.mp4", QStringLiteral("tiny/%1/road.mp4").arg(family));
        const QByteArray bytes = md5(path);
        engine->appendTask(startTask(family, path, "mp4", true));
        ASSERT_TRUE(ended(family));
        EXPECT_TRUE(seen->hasStatus(family, 0, "Compress failed"));
        EXPECT_FALSE(seen->hasStatus(family, 8));
        EXPECT_EQ(storedRecord(family).taskFailReason, "Compress failed");
        EXPECT_EQ(md5(path), bytes);
        EXPECT_EQ(filesIn(QFileInfo(path).absolutePath()), QStringList({"road.mp4"}));
        seen.reset();
        engine.reset();
        sim.stop();
    }
}

// A camera picture renamed to .mp4 has a frame size but no duration, and a song's cover is a picture
// stream with a frame size: neither is a video, and each stays.
TEST_F(EngineJobsTest, APictureNamedLikeAVideoFailsAndStaysAsItIs)
{
    startDevices({"rk3588"});
    const std::map<QString, QStringList> files{
        {"picture",
         {"-f", "lavfi", "-i", "testsrc2=s=640x480", "-frames:v", "1", "-q:v", "2", "-f", "image2", "-c:v", "mjpeg"}},
        {"song",
         {"-f", "lavfi", "-i", "sine=d=2", "-f", "lavfi", "-i", "testsrc2=s=640x480:d=0.04", "-map", "0:a", "-map",
          "1:v", "-c:a", "aac", "-c:v", "mjpeg", "-disposition:v", "attached_pic"}},
    };
    for (const auto &file : files) {
        const QString id = file.first;
        SCOPED_TRACE(id.toStdString());
        const QString path = work.filePath(id + "/named.mp4");
        QDir().mkpath(QFileInfo(path).absolutePath());
        QProcess make;
        make.setStandardInputFile(QProcess::nullDevice());
        make.start(QStringLiteral("ffmpeg"), QStringList{"-v", "error", "-y"} + file.second + QStringList{path});
        ASSERT_TRUE(make.waitForFinished(60000) && make.exitCode() == 0);
        const QByteArray bytes = md5(path);
        engine->appendTask(startTask(id, path, "mp4", true));
        ASSERT_TRUE(ended(id));
        EXPECT_TRUE(seen->hasStatus(id, 0, "Failed to obtain the video information"));
        EXPECT_EQ(storedRecord(id).taskFailReason, "Failed to obtain the video information");
        EXPECT_EQ(md5(path), bytes);
        EXPECT_EQ(filesIn(QFileInfo(path).absolutePath()), QStringList({"named.mp4"}));
    }
    EXPECT_EQ(deviceTasks(0), 0);
}

// A result whose output folder cannot take it fails with that folder named, whole or joined.
TEST_F(EngineJobsTest, AnOutputFolderThatCannotBeWrittenIsNamedInTheReason)
{
    startDevices({"3531"});
    const QString path = source("road.mp4", "unwritable/road.mp4");
    const QString gone = work.filePath("unwritable/out");
    QFile notAFolder(gone);
    ASSERT_TRUE(notAFolder.open(QIODevice::WriteOnly));
    notAFolder.close();
    MzVideoCompressTaskInfo task = startTask("unwritable", path, "mp4");
    task.outPath = gone + QStringLiteral("/road_DQ123456_Tovra.mp4");
    MzSqlOperate::instance()->changeVideoCompressRecordOutputFile(task.selfTaskId, task.outPath);
    engine->appendTask(task);
    ASSERT_TRUE(ended("unwritable"));
    const QString reason = QStringLiteral("Download file failed: output folder cannot be written: %1").arg(gone);
    EXPECT_TRUE(seen->hasStatus("unwritable", 0, reason));
    EXPECT_EQ(storedRecord("unwritable").taskFailReason, reason);
    EXPECT_TRUE(seen->toasts.contains(QStringLiteral("[road.mp4]\n压缩失败，输出文件夹无法写入：%1").arg(gone)))
        << seen->toasts.join(' ').toStdString();
    EXPECT_EQ(MzUtil::translateErrorText(reason, 0), QStringLiteral("下载文件失败：输出文件夹无法写入：%1").arg(gone));
    EXPECT_EQ(md5(path), md5(clip("road.mp4")));

    // The join of a cut task into that folder.
    MzVideoCompressTaskInfo cut = startTask("unwritablecut", path, "mp4");
    cut.outPath = task.outPath;
    cut.status = MzVideoTaskStatusDownloading;
    cut.splitMode = MzVideoTaskSplitSegments;
    cut.subTasks = {makeSegment("unwritablecut", "000", path, MzVideoTaskStatusDownloading)};
    cut.subTasks[0].outPath = MzUtil::getSliceOutDir("unwritablecut") + "/000_compress.mp4";
    ASSERT_TRUE(QFile::copy(clip("road.mp4"), cut.subTasks[0].outPath));
    engine->appendTask(cut);
    engine->downTaskFinishWork(true, cut, "unwritablecut_000");
    ASSERT_TRUE(ended("unwritablecut", 10000));
    EXPECT_TRUE(seen->hasStatus("unwritablecut", 0,
                                QStringLiteral("Merge files failed: output folder cannot be written: %1").arg(gone)));
    EXPECT_EQ(filesIn(work.filePath("unwritable")), QStringList({"out", "road.mp4"}));
}

TEST_F(EngineJobsTest, AResultWithoutTheSourcesSoundFailsAndReplacesNothing)
{
    startDevices({"rk3588", "3531"});
    for (int device = 0; device < 2; ++device)
        ASSERT_TRUE(sim.set(device, "silentresult"));
    ASSERT_TRUE(EngineClips::make(clip("voice.mp4"), 8.0, "320x240", {"-b:v", "3M"}));
    const QString path = source("voice.mp4", "silent/voice.mp4");
    const QByteArray bytes = md5(path);
    engine->appendTask(startTask("silent", path, "mp4", true));
    ASSERT_TRUE(ended("silent"));
    EXPECT_TRUE(seen->hasStatus("silent", 0, "Compress failed"));
    EXPECT_FALSE(seen->hasStatus("silent", 8));
    EXPECT_EQ(storedRecord("silent").taskFailReason, "Compress failed");
    EXPECT_EQ(filesIn(work.filePath("silent")), QStringList({"voice.mp4"}));
    EXPECT_EQ(md5(path), bytes);
}

TEST_F(EngineJobsTest, AJoinedResultKeepsTheSourcesSoundWithoutGaps)
{
    startDevices({"rk3588", "3531", "rk3588"});
    ASSERT_TRUE(EngineClips::make(clip("sound.mp4"), 170.0, "64x48", {"-b:v", "400k"}));
    const QString path = source("sound.mp4", "sound/sound.mp4");
    const MzVideoCompressTaskInfo task = startTask("sound", path, "mp4");
    engine->appendTask(task);
    int segments = 0;
    ASSERT_TRUE(waitUntil(
        [&]() {
            segments = qMax(segments, static_cast<int>(taskInList("sound").subTasks.size()));
            return !inList("sound") && (seen->hasStatus("sound", 8) || seen->hasStatus("sound", 0));
        },
        2 * kRoadTimeoutMs));
    ASSERT_TRUE(seen->hasStatus("sound", 8)) << storedRecord("sound").taskFailReason.toStdString();
    EXPECT_EQ(segments, 6); // 30 s each with three devices
    // Every silence of the result is one the source has too (its very end, if anything).
    const QStringList before = silences(path);
    for (const QString &at : silences(task.outPath)) {
        const bool inSource = std::any_of(before.begin(), before.end(), [&at](const QString &b) {
            return std::fabs(b.toDouble() - at.toDouble()) < 0.05;
        });
        EXPECT_TRUE(inSource) << "silence at " << at.toStdString()
                              << " s; the source's: " << before.join(' ').toStdString();
    }
    EXPECT_NEAR(EngineClips::duration(task.outPath), EngineClips::duration(path), 0.1);
}

// Run by the test below in a process of its own, which it kills in the middle of the download.
TEST_F(EngineJobsTest, DISABLED_KilledRunDownloadsUntilKilled)
{
    const QString dir = qEnvironmentVariable("KORVANE_KILLED_RUN_DIR");
    if (dir.isEmpty())
        GTEST_SKIP() << "started by AKilledDownloadLeavesNothingBesideTheSourceAfterTheNextStart";
    QDir::setCurrent(dir);
    platform::setApplicationDirOverride(dir);
    MzDeviceInfo device;
    device.ip = qEnvironmentVariable("KORVANE_KILLED_RUN_DEVICE");
    device.isConnect = true;
    device.deviceType = 0;
    startEngine([device]() { return QList<MzDeviceInfo>{device}; });
    engine->appendTask(startTask("killed", qEnvironmentVariable("KORVANE_KILLED_RUN_SOURCE"), "mp4"));
    waitUntil([]() { return false; }, 120000);
}

TEST_F(EngineJobsTest, AKilledDownloadLeavesNothingBesideTheSourceAfterTheNextStart)
{
    ASSERT_TRUE(sim.start({"3531"})) << sim.lastError().toStdString();
    ASSERT_TRUE(sim.set(0, "download", "slow"));
    ASSERT_TRUE(EngineClips::make(clip("killed.mp4"), 20.0, "320x240", {"-b:v", "3M"}));
    const QString path = source("killed.mp4", "killed/killed.mp4");
    QProcess run;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("KORVANE_KILLED_RUN_DIR", work.path());
    environment.insert("KORVANE_KILLED_RUN_DEVICE", sim.address(0));
    environment.insert("KORVANE_KILLED_RUN_SOURCE", path);
    run.setProcessEnvironment(environment);
    run.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    run.start(
        QCoreApplication::applicationFilePath(),
        {"--gtest_filter=EngineJobsTest.DISABLED_KilledRunDownloadsUntilKilled", "--gtest_also_run_disabled_tests"});
    ASSERT_TRUE(run.waitForStarted());
    const bool downloading = waitUntil(
        [&]() {
            for (const QFileInfo &info : QDir(work.filePath("killed")).entryInfoList(QDir::Files)) {
                if (info.fileName().contains("_dqtmp") && info.size() > 0)
                    return true;
            }
            return false;
        },
        kRoadTimeoutMs);
    run.kill();
    run.waitForFinished();
    ASSERT_TRUE(downloading);
    ASSERT_EQ(filesIn(work.filePath("killed")).size(), 2);

    // The next start.
    MzVideoCompressManger::removeUnfinishedTemporaries();
    EXPECT_EQ(filesIn(work.filePath("killed")), QStringList({"killed.mp4"}));
}

TEST_F(EngineJobsTest, AResultLargerThanItsSourceFailsAndIsRemoved)
{
    startDevices({"3531"});
    ASSERT_TRUE(sim.set(0, "largerresult"));
    const QString path = source("road.mp4", "large/road.mp4");
    engine->appendTask(startTask("large", path, "mp4"));
    ASSERT_TRUE(ended("large"));
    EXPECT_TRUE(seen->hasStatus("large", 0, "Compression ratio too low,please try again"));
    EXPECT_FALSE(seen->hasStatus("large", 8));
    EXPECT_EQ(storedRecord("large").status, 0);
    EXPECT_EQ(storedRecord("large").taskFailReason, "Compression ratio too low,please try again");
    EXPECT_EQ(filesIn(work.filePath("large")), QStringList({"road.mp4"}));
    ASSERT_TRUE(waitUntil([&]() { return seen->toasts.contains("[road.mp4]\n压缩倍数过低，请调整参数重试"); }));
    ASSERT_TRUE(waitUntil([&]() { return workFiles().isEmpty() && deviceTasks(0) == 0; }));
}

TEST_F(EngineJobsTest, OneFailedSegmentDownloadFailsTheWholeTask)
{
    startDevices({"rk3588", "3531"});
    ASSERT_TRUE(sim.set(1, "download", "truncate"));
    const QString path = source("long.mp4", "segfail/long.mp4");
    engine->appendTask(startTask("segfail", path, "mp4"));
    QSet<QString> devicesUsed;
    ASSERT_TRUE(waitUntil(
        [&]() {
            for (const MzVideoCompressSubTaskInfo &sub : taskInList("segfail").subTasks) {
                if (!sub.devIp.isEmpty())
                    devicesUsed.insert(sub.devIp);
            }
            return !inList("segfail") && seen->hasStatus("segfail", 0);
        },
        kRoadTimeoutMs));
    ASSERT_TRUE(devicesUsed.contains(sim.address(1)));
    EXPECT_TRUE(seen->hasStatus("segfail", 0, "Download file failed"));
    EXPECT_FALSE(seen->hasStatus("segfail", 8));
    EXPECT_EQ(storedRecord("segfail").status, 0);
    EXPECT_EQ(storedRecord("segfail").taskFailReason, "Download file failed");
    EXPECT_TRUE(seen->toasts.contains("[long.mp4]\n压缩失败，下载压缩文件失败"));
    EXPECT_EQ(filesIn(work.filePath("segfail")), QStringList({"long.mp4"}));
    ASSERT_TRUE(waitUntil([&]() { return workFiles().isEmpty(); })) << workFiles().join(' ').toStdString();
}

TEST_F(EngineJobsTest, AFailedDownloadOfAWholeTaskLeavesNoResult)
{
    startDevices({"rk3588"});
    ASSERT_TRUE(sim.set(0, "download", "errorpage"));
    const QString path = source("road.mp4", "nodownload/road.mp4");
    engine->appendTask(startTask("nodownload", path, "mov"));
    ASSERT_TRUE(ended("nodownload"));
    EXPECT_TRUE(seen->hasStatus("nodownload", 0, "Download file failed"));
    EXPECT_EQ(storedRecord("nodownload").status, 0);
    EXPECT_EQ(storedRecord("nodownload").compressRatio, 0.0f);
    EXPECT_EQ(filesIn(work.filePath("nodownload")), QStringList({"road.mp4"}));
}

// A device that sends its result without end fills no disk: the download stops as soon as it
// passes what could be kept, on either family, and nothing of it stays.
TEST_F(EngineJobsTest, ADownloadWithoutEndStopsAtTheSourcesSizeAndLeavesNothing)
{
    for (const char *mode : {"endless", "huge"}) {
        SCOPED_TRACE(mode);
        startDevices({"rk3588", "3531"});
        ASSERT_TRUE(sim.set(0, "download", mode));
        ASSERT_TRUE(sim.set(1, "download", mode));
        const QString id = QStringLiteral("flood_%1").arg(mode);
        const QString path = source("road.mp4", id + QStringLiteral("/road.mp4"));
        engine->appendTask(startTask(id, path, "mp4"));
        ASSERT_TRUE(ended(id));
        EXPECT_TRUE(seen->hasStatus(id, 0, "Download file failed"));
        EXPECT_EQ(storedRecord(id).status, 0);
        EXPECT_EQ(filesIn(work.filePath(id)), QStringList({"road.mp4"}));
        const qint64 sent =
            qint64(sim.state(0).value("faultBytesSent").toDouble() + sim.state(1).value("faultBytesSent").toDouble());
        EXPECT_LT(sent, QFileInfo(path).size() + 24 * 1024 * 1024);
        ASSERT_TRUE(waitUntil([&]() { return workFiles().isEmpty(); })) << workFiles().join(' ').toStdString();
        seen.reset();
        engine.reset();
        sim.stop();
    }
}

TEST_F(EngineJobsTest, AJoinWithoutSegmentResultsFailsAsAMergeFailure)
{
    startEngine({}, 60000);
    const QString path = source("road.mp4", "nojoin/road.mp4");
    MzVideoCompressTaskInfo task = startTask("nojoin", path, "mp4");
    task.status = MzVideoTaskStatusDownloading;
    task.splitMode = MzVideoTaskSplitSegments;
    task.subTasks = {makeSegment("nojoin", "000", path, MzVideoTaskStatusDownloading)};
    task.subTasks[0].outPath = MzUtil::getSliceOutDir("nojoin") + "/000_compress.mp4"; // there, but empty
    engine->appendTask(task);
    engine->downTaskFinishWork(true, task, "nojoin_000");
    ASSERT_TRUE(ended("nojoin", 5000));
    EXPECT_TRUE(seen->hasStatus("nojoin", 0, "Merge files failed"));
    EXPECT_EQ(storedRecord("nojoin").status, 0);
    EXPECT_EQ(storedRecord("nojoin").taskFailReason, "Merge files failed");
    EXPECT_TRUE(seen->toasts.contains("[road.mp4]\n压缩失败，合并压缩文件失败"));
    EXPECT_EQ(filesIn(work.filePath("nojoin")), QStringList({"road.mp4"}));
}

TEST_F(EngineJobsTest, AnAutomaticTaskReplacesItsSourceOnlyWhenTheResultIsInPlace)
{
    startDevices({"rk3588", "3531"});
    // Same name; another container; another container whose name an unrelated file holds.
    const QString same = source("road.mp4", "auto/same/a.mp4");
    const QString other = work.filePath("auto/other/b.mkv");
    const QString blocked = work.filePath("auto/blocked/c.mkv");
    for (const QString &path : {other, blocked}) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        ASSERT_TRUE(EngineClips::make(path, 2.0, "320x240", {"-b:v", "3M"}));
    }
    const QByteArray blockedBytes = md5(blocked);
    const QString unrelated = work.filePath("auto/blocked/c.mp4");
    QFile file(unrelated);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("an unrelated file");
    file.close();
    const qint64 sameSize = QFileInfo(same).size();

    engine->appendTasks({startTask("same", same, "mp4", true), startTask("other", other, "mp4", true),
                         startTask("blocked", blocked, "mp4", true)});
    for (const char *id : {"same", "other", "blocked"}) {
        ASSERT_TRUE(ended(id)) << id;
        EXPECT_TRUE(seen->hasStatus(id, 8)) << id << " " << storedRecord(id).taskFailReason.toStdString();
    }

    EXPECT_EQ(filesIn(work.filePath("auto/same")), QStringList({"a.mp4"}));
    EXPECT_LT(QFileInfo(same).size(), sameSize);
    expectFinished("same", clip("road.mp4"), same);

    EXPECT_EQ(filesIn(work.filePath("auto/other")), QStringList({"b.mp4"}));
    expectFinished("other", clip("road.mp4"), work.filePath("auto/other/b.mp4"));

    // The replacement was refused: the source and the unrelated file stay, the result keeps its name.
    const QStringList left = filesIn(work.filePath("auto/blocked"));
    ASSERT_EQ(left.size(), 3) << left.join(' ').toStdString();
    EXPECT_EQ(md5(blocked), blockedBytes);
    EXPECT_EQ(md5(unrelated), QCryptographicHash::hash("an unrelated file", QCryptographicHash::Md5).toHex());
    const QString result = storedRecord("blocked").outPath;
    EXPECT_TRUE(QRegularExpression(QStringLiteral("/c_DQ\\d{6}_Tovra\\.mp4$")).match(result).hasMatch());
    expectFinished("blocked", blocked, result);

    ASSERT_TRUE(waitUntil([&]() { return seen->autoFinish.size() == 3; }));
    for (const EngineSignals::Report &report : seen->autoFinish)
        EXPECT_EQ(report.status, 1) << report.id.toStdString();
    EXPECT_TRUE(seen->toasts.isEmpty());
}

TEST_F(EngineJobsTest, ReplacingTakesOnlyACheckedVideoAndNeverLosesTheSource)
{
    const QString video = source("road.mp4", "r/video.mp4");
    const struct
    {
        const char *name;
        QByteArray content; // empty name content: the clip
        const char *sourceName;
        const char *blocker;
        bool placed;
        const char *placedName;
    } cases[] = {
        {"missing.mp4", "-", "s1.mp4", nullptr, false, ""},
        {"empty.mp4", "", "s2.mp4", nullptr, false, ""},
        {"text.mp4", "not a video at all", "s3.mp4", nullptr, false, ""},
        {"good1.mp4", "clip", "s4.mp4", nullptr, true, "s4.mp4"},
        {"good2.mp4", "clip", "s5.avi", nullptr, true, "s5.mp4"},
        {"good3.mp4", "clip", "s6.avi", "s6.mp4", false, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString dir = work.filePath(QStringLiteral("r/%1").arg(c.name));
        QDir().mkpath(dir);
        const QString sourcePath = dir + "/" + c.sourceName;
        QFile sourceFile(sourcePath);
        ASSERT_TRUE(sourceFile.open(QIODevice::WriteOnly));
        sourceFile.write("the original");
        sourceFile.close();
        const QString result = dir + "/" + c.name;
        if (c.content == "clip") {
            ASSERT_TRUE(QFile::copy(video, result));
        } else if (c.content != "-") {
            QFile f(result);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(c.content);
        }
        if (c.blocker) {
            QFile f(dir + "/" + c.blocker);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("unrelated");
        }
        QString placedPath;
        EXPECT_EQ(MzVideoCompressManger::replaceSourceFile(sourcePath, result, placedPath), c.placed);
        if (c.placed) {
            EXPECT_EQ(placedPath, dir + "/" + c.placedName);
            EXPECT_EQ(md5(placedPath), md5(video));
            EXPECT_EQ(filesIn(dir), QStringList({c.placedName}));
        } else {
            EXPECT_EQ(md5(sourcePath), QCryptographicHash::hash("the original", QCryptographicHash::Md5).toHex());
            if (c.blocker) {
                EXPECT_EQ(md5(dir + "/" + c.blocker),
                          QCryptographicHash::hash("unrelated", QCryptographicHash::Md5).toHex());
            }
        }
    }
}

TEST_F(EngineJobsTest, AnUploadThatEndsAfterItsTaskIsGoneLeavesNothingOnTheDevice)
{
    startDevices({"rk3588", "3531"});
    for (int device = 0; device < 2; ++device) {
        MzVideoCompressTaskInfo gone = makeTask(QStringLiteral("gone%1").arg(device), clip("road.mp4"), 5, 0);
        gone.devIp = sim.address(device);
        gone.devType = sim.deviceType(device);
        engine->uploadCompressWork(gone, QString(), QString(), QString(), -1);
        EXPECT_EQ(deviceTasks(device), 0) << device;
    }
    // A segment no longer among its task's segments: nothing recorded, the device task goes too.
    MzVideoCompressTaskInfo cut = makeTask("cutgone", clip("road.mp4"), 5, 1);
    cut.subTasks = {makeSegment("cutgone", "000", clip("road.mp4"), 5)};
    engine->appendTask(cut);
    engine->uploadCompressWork(cut, clip("road.mp4"), "cutgone_001", sim.address(0), sim.deviceType(0));
    EXPECT_EQ(deviceTasks(0), 0);
    EXPECT_TRUE(taskInList("cutgone").subTasks.at(0).deviceTaskId.isEmpty());
    ASSERT_TRUE(waitUntil([&]() { return seen->hasStatus("cutgone", 6); }));
    engine->deleteTasks({"cutgone"});
    settle(100);
    EXPECT_EQ(seen->countStatus("cutgone", 6), 1);
    EXPECT_TRUE(seen->statuses.size() == 1); // the tasks that were gone reported nothing
}

TEST_F(EngineJobsTest, ConversionAndCutProgress)
{
    startEngine({}, 60000);
    struct Seen
    {
        int percent, remain, state, stage;
    };
    std::vector<Seen> reports;
    QObject::connect(engine.get(), &MzVideoCompressManger::sig_vcTaskProgressChanged,
                     [&](QString, int percent, int remain, int state, int stage) {
                         reports.push_back({percent, remain, state, stage});
                     });
    MzVideoCompressTaskInfo task = makeTask("prog", "/x/prog.avi", 3, -1);
    task.stream.videoDur = 60;
    const struct
    {
        qlonglong msecs;
        float speed;
        int percent, remain;
    } conversions[] = {{30000, 2.0f, 50, 15}, {30000, 0.0f, 50, 30}, {61000, 2.0f, 99, 1}, {61000, 0.0f, 99, 1}};
    for (const auto &c : conversions) {
        reports.clear();
        engine->onConvertMp4Info(task, "prog", c.msecs, 0, c.speed);
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(reports[0].percent, c.percent) << c.msecs << " " << c.speed;
        EXPECT_EQ(reports[0].remain, c.remain) << c.msecs << " " << c.speed;
        EXPECT_EQ(reports[0].state, 3);
        EXPECT_EQ(reports[0].stage, 0);
    }
    reports.clear();
    engine->onConvertMp4Info(task, "another", 30000, 0, 1.0f);
    MzVideoCompressTaskInfo unknown = task;
    unknown.stream.videoDur = 0;
    engine->onConvertMp4Info(unknown, "prog", 30000, 0, 1.0f);
    engine->onSplitFileInfo(unknown, "prog", 30000, 0);
    EXPECT_TRUE(reports.empty());

    task.stream.videoDur = 90;
    engine->onSplitFileInfo(task, "prog", 45000, 0);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].percent, 50);
    EXPECT_EQ(reports[0].remain, -1);
    EXPECT_EQ(reports[0].state, 4);
    EXPECT_EQ(reports[0].stage, 1);
}

TEST(EngineEstimate, SizeAtTwentyMegabytesASecondPlusTheSharedDuration)
{
    const struct
    {
        float sizeMB, duration;
        int segments, devices, seconds;
    } cases[] = {
        {200, 100, 0, 1, 110}, // not cut: N = 1
        {0, 400, 20, 2, 20},   // N = 20 segments
        {0, 520, 40, 2, 20},   // N = 26 with two devices
        {0, 460, 60, 4, 10},   // N = 46 with four
        {0, 360, 60, 3, 10},   // N = 36 with three
        {30, 160, 60, 1, 11},  // N = 16 with one: 1.5 + 10, truncated
    };
    for (const auto &c : cases)
        EXPECT_EQ(MzVideoCompressManger::estimateTotalTime(c.sizeMB, c.duration, c.segments, c.devices), c.seconds)
            << c.segments << " segments on " << c.devices;
}

TEST_F(EngineJobsTest, SplitAndConversionJobsChooseTheFileToUpload)
{
    startEngine({}, 60000); // the jobs are run by hand
    ASSERT_TRUE(EngineClips::make(work.filePath("short.mov"), 2.0));
    ASSERT_TRUE(EngineClips::make(work.filePath("odd.mp4"), 31.5));

    // Too short to cut: an MOV source is remuxed into its MP4 copy, which is then uploaded.
    MzVideoCompressTaskInfo mov = makeTask("mov", work.filePath("short.mov"), 4, -2);
    engine->appendTask(mov);
    engine->splitWork(mov, 1);
    const QString copy = MzUtil::getConvertMp4Path(mov.fileId);
    EXPECT_EQ(taskInList("mov").splitMode, 0);
    EXPECT_EQ(taskInList("mov").uploadPath, copy);
    EXPECT_TRUE(plays(copy));
    EXPECT_EQ(taskInList("mov").estTotalTime, 3); // 0 MB / 20 + 3 s of stream
    ASSERT_TRUE(waitUntil([&]() { return seen->countStatus("mov", 4) == 2; }));
    EXPECT_EQ(seen->statuses.at(0).stage, 1);
    EXPECT_EQ(seen->statuses.at(1).stage, 2);

    // 30 s and 1.5 s: the short last segment cannot be joined to the only one before it, so the
    // whole file goes to one device and the segments are gone.
    MzVideoCompressTaskInfo odd = makeTask("odd", work.filePath("odd.mp4"), 4, -2);
    odd.stream.videoDur = 31.5f + 2; // above the threshold of 32 s
    engine->appendTask(odd);
    engine->splitWork(odd, 1);
    EXPECT_EQ(taskInList("odd").splitMode, 0);
    EXPECT_EQ(taskInList("odd").uploadPath, odd.filePath);
    EXPECT_TRUE(taskInList("odd").subTasks.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(work.filePath("MzFileWorkDir/SliceFileIn/SliceIn_odd")));
    EXPECT_FALSE(QFileInfo::exists(work.filePath("MzFileWorkDir/SliceFileOut/SliceOut_odd")));

    // A converted copy made before is used again without converting.
    MzVideoCompressTaskInfo again = makeTask("again", work.filePath("short.mov"), 3, -1);
    again.fileId = mov.fileId;
    engine->appendTask(again);
    const QDateTime before = QFileInfo(copy).lastModified();
    MzVideoCompressTaskInfo wmv = again;
    wmv.filePath = work.filePath("none.wmv"); // unreadable: a conversion is needed
    engine->convertMp4Work(wmv);
    EXPECT_EQ(taskInList("again").status, 4);
    EXPECT_EQ(taskInList("again").uploadPath, copy);
    EXPECT_EQ(QFileInfo(copy).lastModified(), before);
    ASSERT_TRUE(waitUntil([&]() { return seen->hasStatus("again", 4); }));
}

TEST_F(EngineJobsTest, TwoTasksOfOneSourceShareItsMp4CopyUntilTheLastHasEnded)
{
    startEngine({}, 60000); // the jobs are run by hand
    ASSERT_TRUE(EngineClips::make(work.filePath("twice.mov"), 2.0));
    const MzVideoCompressTaskInfo first = makeTask("first", work.filePath("twice.mov"), 4, -2);
    MzVideoCompressTaskInfo second = makeTask("second", work.filePath("twice.mov"), 4, -2);
    second.fileId = first.fileId; // the same file row started twice
    engine->appendTasks({first, second});
    engine->splitWork(first, 1);
    const QString copy = MzUtil::getConvertMp4Path(first.fileId);
    ASSERT_EQ(taskInList("first").uploadPath, copy);

    // The first task's upload file is neither removed nor written again under it.
    QFile open(copy);
    ASSERT_TRUE(open.open(QIODevice::ReadOnly));
    struct stat held;
    engine->splitWork(second, 1);
    ASSERT_EQ(::fstat(open.handle(), &held), 0);
    EXPECT_EQ(held.st_nlink, 1u);
    EXPECT_EQ(taskInList("second").uploadPath, copy);

    engine->deleteTasks({"first"});
    settle(300);
    EXPECT_TRUE(plays(copy));
    engine->deleteTasks({"second"});
    ASSERT_TRUE(waitUntil([&]() { return !QFileInfo::exists(copy); }));
}

TEST_F(EngineJobsTest, ReplacingFromAnotherFileSystemLeavesAFileOfTheTemporaryNameAlone)
{
    QTemporaryDir elsewhere(QStringLiteral("/dev/shm/korvane-XXXXXX"));
    struct stat here, there;
    if (!elsewhere.isValid() || ::stat(QFile::encodeName(work.path()).constData(), &here) != 0 ||
        ::stat(QFile::encodeName(elsewhere.path()).constData(), &there) != 0 || here.st_dev == there.st_dev)
        GTEST_SKIP() << "no second file system";
    const QString result = elsewhere.filePath("result.mp4");
    ASSERT_TRUE(QFile::copy(clip("road.mp4"), result));
    const QString dir = work.filePath("across");
    QDir().mkpath(dir);
    const QString sourcePath = dir + "/s.mp4";
    for (const QString &name : {QStringLiteral("s.mp4"), QStringLiteral("s_dqtmp.mp4")}) {
        QFile f(dir + "/" + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(name.toUtf8());
    }
    QString placed;
    ASSERT_TRUE(MzVideoCompressManger::replaceSourceFile(sourcePath, result, placed));
    EXPECT_EQ(placed, sourcePath);
    EXPECT_EQ(md5(sourcePath), md5(clip("road.mp4")));
    EXPECT_EQ(md5(dir + "/s_dqtmp.mp4"), QCryptographicHash::hash("s_dqtmp.mp4", QCryptographicHash::Md5).toHex());
    EXPECT_EQ(filesIn(dir), QStringList({"s.mp4", "s_dqtmp.mp4"}));
    EXPECT_FALSE(QFileInfo::exists(result));
}

TEST_F(EngineJobsTest, TheResultsTemporariesNeverTakeANameThatIsHeld)
{
    startDevices({"rk3588"});
    const QString path = source("road.mp4", "held/road.mp4");
    const MzVideoCompressTaskInfo task = startTask("held", path, "mov");
    // Where the download and the remux would go: a link to a file elsewhere, and a file.
    const QFileInfo planned(task.outPath);
    const QString base = planned.absolutePath() + "/" + planned.completeBaseName();
    const QString precious = work.filePath("precious.txt");
    QFile file(precious);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("precious");
    file.close();
    ASSERT_TRUE(QFile::link(precious, base + "_dqtmp.mp4"));
    QFile held(base + "_dqtmp.mov");
    ASSERT_TRUE(held.open(QIODevice::WriteOnly));
    held.write("held");
    held.close();

    engine->appendTask(task);
    ASSERT_TRUE(ended("held"));
    ASSERT_TRUE(seen->hasStatus("held", 8)) << storedRecord("held").taskFailReason.toStdString();
    expectFinished("held", path, task.outPath);
    EXPECT_EQ(md5(precious), QCryptographicHash::hash("precious", QCryptographicHash::Md5).toHex());
    EXPECT_TRUE(QFileInfo(base + "_dqtmp.mp4").isSymLink());
    EXPECT_EQ(md5(base + "_dqtmp.mov"), QCryptographicHash::hash("held", QCryptographicHash::Md5).toHex());
    EXPECT_EQ(filesIn(planned.absolutePath()).size(), 4) << filesIn(planned.absolutePath()).join(' ').toStdString();
}

TEST_F(EngineJobsTest, AResultComesUnderItsFinalNameOnlyOnceComplete)
{
    startDevices({"3531"});
    ASSERT_TRUE(sim.set(0, "download", "slow"));
    const QString path = source("road.mp4", "whole/road.mp4");
    const MzVideoCompressTaskInfo task = startTask("whole", path, "mp4");
    engine->appendTask(task);
    // A quit or a crash at any moment leaves either no file under the final name or the whole result.
    QList<qint64> seenSizes;
    ASSERT_TRUE(waitUntil(
        [&]() {
            if (QFileInfo::exists(task.outPath))
                seenSizes << QFileInfo(task.outPath).size();
            return !inList("whole") && (seen->hasStatus("whole", 8) || seen->hasStatus("whole", 0));
        },
        kRoadTimeoutMs));
    ASSERT_TRUE(seen->hasStatus("whole", 8)) << storedRecord("whole").taskFailReason.toStdString();
    expectFinished("whole", path, task.outPath);
    const qint64 finalSize = QFileInfo(task.outPath).size();
    for (qint64 size : seenSizes)
        ASSERT_EQ(size, finalSize);
    EXPECT_EQ(filesIn(work.filePath("whole")).size(), 2);
}

TEST_F(EngineJobsTest, AFileThatTakesThePlannedNameDuringTheDownloadIsLeftAlone)
{
    startDevices({"rk3588"});
    ASSERT_TRUE(sim.set(0, "download", "slow"));
    const QString path = source("road.mp4", "late/road.mp4");
    const MzVideoCompressTaskInfo task = startTask("late", path, "mov"); // remuxed after the download
    engine->appendTask(task);
    const QFileInfo planned(task.outPath);
    const QString downloading = planned.absolutePath() + "/" + planned.completeBaseName() + "_dqtmp.mp4";
    ASSERT_TRUE(waitUntil([&]() { return QFileInfo::exists(downloading); }, kRoadTimeoutMs));
    QFile taken(task.outPath);
    ASSERT_TRUE(taken.open(QIODevice::WriteOnly));
    taken.write("the user's own file");
    taken.close();

    ASSERT_TRUE(ended("late"));
    ASSERT_TRUE(seen->hasStatus("late", 8)) << storedRecord("late").taskFailReason.toStdString();
    EXPECT_EQ(md5(task.outPath), QCryptographicHash::hash("the user's own file", QCryptographicHash::Md5).toHex());
    const QString result = storedRecord("late").outPath;
    EXPECT_NE(result, task.outPath);
    EXPECT_TRUE(result.endsWith(".mov")) << result.toStdString();
    expectFinished("late", path, result);
    EXPECT_EQ(filesIn(work.filePath("late")).size(), 3);
}

TEST_F(EngineJobsTest, TwoCutJobsOfOneSourceAtOnceBothGetItsMp4Copy)
{
    startEngine({}, 60000); // the jobs are run by hand
    ASSERT_TRUE(EngineClips::make(work.filePath("both.mov"), 2.0));
    const MzVideoCompressTaskInfo first = makeTask("both1", work.filePath("both.mov"), 4, -2);
    MzVideoCompressTaskInfo second = makeTask("both2", work.filePath("both.mov"), 4, -2);
    second.fileId = first.fileId;
    engine->appendTasks({first, second});
    auto one = std::async(std::launch::async, [&]() { engine->splitWork(first, 1); });
    auto other = std::async(std::launch::async, [&]() { engine->splitWork(second, 1); });
    one.get();
    other.get();
    const QString copy = MzUtil::getConvertMp4Path(first.fileId);
    for (const char *id : {"both1", "both2"}) {
        EXPECT_EQ(taskInList(id).uploadPath, copy) << id;
        EXPECT_EQ(taskInList(id).status, MzVideoTaskStatusWaitDevice) << id;
    }
    EXPECT_TRUE(plays(copy));
    EXPECT_EQ(filesIn(QFileInfo(copy).absolutePath()), QStringList({QFileInfo(copy).fileName()}));
    ASSERT_TRUE(waitUntil([&]() { return seen->countStatus("both1", 4) == 2 && seen->countStatus("both2", 4) == 2; }));
    EXPECT_FALSE(seen->hasStatus("both1", 0));
    EXPECT_FALSE(seen->hasStatus("both2", 0));
}

TEST_F(EngineJobsTest, SegmentsFromAThousandOnAreCutAndJoinedInTheirOrder)
{
    startEngine({}, 60000); // the finishing job is run by hand
    // 1001 one-frame segments of a clip, named as the cut names them: 000.mp4 ... 1000.mp4.
    ASSERT_TRUE(EngineClips::make(clip("frames.mp4"), 40.04, "32x32", {"-g", "1"}));
    // The source at the segments' picture size, noisy and lossless so that it is larger than their join.
    ASSERT_TRUE(
        EngineClips::make(clip("framesource.mp4"), 40.04, "32x32", {"-qp", "0", "-vf", "noise=alls=60:allf=t"}));
    const QString sliceIn = MzUtil::getSliceInDir("order");
    QProcess cut;
    cut.setWorkingDirectory(sliceIn);
    cut.start("ffmpeg", {"-v", "error", "-i", clip("frames.mp4"), "-c", "copy", "-an", "-segment_time", "0.04",
                         "-reset_timestamps", "1", "-f", "segment", "%03d.mp4"});
    ASSERT_TRUE(cut.waitForFinished(120000) && cut.exitCode() == 0);
    const QStringList ordered = MzVideoCompressManger::segmentFilesInOrder(sliceIn);
    ASSERT_EQ(ordered.size(), 1001);
    for (int n : {0, 99, 100, 101, 999, 1000})
        EXPECT_EQ(QFileInfo(ordered.at(n)).completeBaseName(), QStringLiteral("%1").arg(n, 3, 10, QChar('0')));

    const QString path = source("framesource.mp4", "order/source.mp4");
    MzVideoCompressTaskInfo task = startTask("order", path, "mp4");
    task.status = MzVideoTaskStatusDownloading;
    task.splitMode = MzVideoTaskSplitSegments;
    task.uploadPath = clip("frames.mp4");
    const QString results = MzUtil::getSliceOutDir("order");
    for (const QString &segment : ordered) {
        const QString base = QFileInfo(segment).completeBaseName();
        MzVideoCompressSubTaskInfo sub = makeSegment("order", base, segment, MzVideoTaskStatusDone);
        sub.outPath = results + "/" + base + "_compress.mp4";
        ASSERT_TRUE(QFile::rename(segment, sub.outPath));
        task.subTasks.append(sub);
    }
    task.subTasks.last().status = MzVideoTaskStatusDownloading;
    engine->appendTask(task);
    engine->downTaskFinishWork(true, task, "order_1000");
    ASSERT_TRUE(ended("order", 120000));
    ASSERT_TRUE(seen->hasStatus("order", 8)) << storedRecord("order").taskFailReason.toStdString();
    // Frame n of the join is frame n of the clip: segment 1000 comes last, not after segment 100.
    ASSERT_NE(frameMd5(clip("frames.mp4"), 101), frameMd5(clip("frames.mp4"), 1000));
    for (int n : {100, 101, 500, 1000}) {
        const QByteArray expected = frameMd5(clip("frames.mp4"), n);
        ASSERT_FALSE(expected.isEmpty());
        EXPECT_EQ(frameMd5(task.outPath, n), expected) << "frame " << n;
    }
}

TEST_F(EngineJobsTest, OneSourcesMp4CopyNeverWaitsForAnothers)
{
    startEngine({}, 60000);                           // the jobs are run by hand
    BlockingSource stuck(work.filePath("stuck.mov")); // its remux waits on it
    ASSERT_TRUE(EngineClips::make(work.filePath("free.mov"), 2.0));
    const MzVideoCompressTaskInfo blocked = makeTask("stuck", stuck.path(), 4, -2);
    const MzVideoCompressTaskInfo other = makeTask("free", work.filePath("free.mov"), 4, -2);
    engine->appendTasks({blocked, other});
    auto first = std::async(std::launch::async, [&]() { engine->splitWork(blocked, 1); });
    ASSERT_TRUE(waitUntil([]() { return MzProcessManager::instance()->remuxPid("stuck") > 0; }));
    auto second = std::async(std::launch::async, [&]() { engine->splitWork(other, 1); });
    EXPECT_EQ(second.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_EQ(taskInList("free").uploadPath, MzUtil::getConvertMp4Path(other.fileId));
    EXPECT_TRUE(stuck.release([&]() { return first.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    second.wait();
}

TEST_F(EngineJobsTest, AJoinIntoAnotherContainerIsMadeAsideAndRemuxedIntoTheOutputName)
{
    startEngine({}, 60000); // the finishing job is run by hand
    // A source as long as the two segment results together, at a higher rate than theirs.
    ASSERT_TRUE(EngineClips::make(clip("joinmkv.mp4"), 4.0, "320x240", {"-b:v", "6M"}));
    const QString path = source("joinmkv.mp4", "joinmkv/long.mp4");
    MzVideoCompressTaskInfo task = startTask("joinmkv", path, "mkv");
    task.status = MzVideoTaskStatusDownloading;
    task.splitMode = MzVideoTaskSplitSegments;
    task.uploadPath = path;
    task.subTasks = {makeSegment("joinmkv", "000", path, MzVideoTaskStatusDone),
                     makeSegment("joinmkv", "001", path, MzVideoTaskStatusDownloading)};
    const QString results = MzUtil::getSliceOutDir("joinmkv");
    for (MzVideoCompressSubTaskInfo &sub : task.subTasks) {
        sub.outPath = results + "/" + sub.subSelfTaskId.section('_', 1) + "_compress.mp4";
        ASSERT_TRUE(QFile::copy(clip("road.mp4"), sub.outPath));
    }
    engine->appendTask(task);
    // The temporary's first name is held by a file of the user's.
    const QFileInfo planned(task.outPath);
    const QString held = planned.absolutePath() + "/" + planned.completeBaseName() + "_dqtmp.mp4";
    QFile file(held);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("held");
    file.close();

    engine->downTaskFinishWork(true, task, "joinmkv_001");
    ASSERT_TRUE(ended("joinmkv", 15000));
    ASSERT_TRUE(seen->hasStatus("joinmkv", 8)) << storedRecord("joinmkv").taskFailReason.toStdString();
    EXPECT_EQ(storedRecord("joinmkv").outPath, task.outPath);
    MzVideoStreamInfo joined;
    MzUtil::getVideoInfo(task.outPath, joined);
    EXPECT_EQ(joined.frameWidth, 320);
    EXPECT_NEAR(EngineClips::duration(task.outPath), 2 * EngineClips::duration(clip("road.mp4")), 0.5);
    EXPECT_EQ(md5(held), QCryptographicHash::hash("held", QCryptographicHash::Md5).toHex());
    EXPECT_EQ(filesIn(planned.absolutePath()),
              QStringList({"long.mp4", planned.fileName(), QFileInfo(held).fileName()}));
}
