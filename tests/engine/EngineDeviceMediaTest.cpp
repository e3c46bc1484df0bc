/*
 * Builds each clip with ffmpeg in a temporary folder, copies it into the engine's work folder and
 * lets the engine compress the copy on simulated rk3588 devices. The untouched fixture then serves
 * as the baseline: ffprobe describes both files, and the test compares duration, picture size,
 * sound and container tags. The clips are data in the parameter list at the end, so a new format
 * needs only a new entry there.
 */
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSize>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "DeviceSim.h"
#include "EngineTestSupport.h"
#include "FileMd5.h"
#include "MzSqlOperate.h"

// Clips as cameras and phones write them, on the replacing road against an emulated device: each
// comes back whole, takes its source's place and keeps its tags.

namespace {

// One test case: the recipe for a clip and the number of simulated devices that serve it.
struct Media
{
    // Used for the fixture file, for its copy under w/ and for the test's name, so it must be
    // unique and match the output of the last ffmpeg run. Its suffix is also passed to the task.
    const char *name;
    // ffmpeg runs, each an argument list; %1 is the fixture folder.
    std::vector<QStringList> make;
    // Four devices cut a clip over 32 s into segments.
    int devices = 1;
};

// Failure is not reported: output that is not JSON parses to an empty object. An unreadable result
// therefore shows up in the checks below, for example as a missing audio stream.
QJsonObject probe(const QString &path)
{
    QProcess p;
    p.start(QStringLiteral("ffprobe"), {"-v", "error", "-show_streams", "-show_format", "-of", "json", path});
    p.waitForFinished(30000);
    return QJsonDocument::fromJson(p.readAllStandardOutput()).object();
}

// Runs ffmpeg once and fills error with its standard error text, so error must not be null. With
// -v error that text holds only real errors, which makes it fit for the assertion message.
bool run(const QStringList &arguments, QString *error)
{
    QProcess p;
    // Keeps ffmpeg from reading the test runner's input as key presses.
    p.setStandardInputFile(QProcess::nullDevice());
    p.start(QStringLiteral("ffmpeg"), QStringList{"-v", "error", "-y"} + arguments);
    const bool ok = p.waitForFinished(120000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    *error = QString::fromUtf8(p.readAllStandardError());
    return ok;
}

} // namespace

// WithParamInterface adds the parameter to the existing engine fixture, which supplies the work
// folder, the engine and the helpers used in the test body.
class EngineDeviceMediaTest : public EngineTest, public ::testing::WithParamInterface<Media>
{
};

TEST_P(EngineDeviceMediaTest, ADevicesWholeResultTakesTheSourcesPlace)
{
    const Media &media = GetParam();
    QTemporaryDir made;
    // Written for every clip, though only two.mkv reads it, and before the recipes run because
    // that one takes %1/s.srt as an input.
    QFile subtitles(made.filePath("s.srt"));
    ASSERT_TRUE(subtitles.open(QIODevice::WriteOnly));
    subtitles.write("1\n00:00:00,000 --> 00:00:01,500\nhello\n");
    // Closing flushes the buffered text, without which ffmpeg could find an empty file.
    subtitles.close();
    // The list is copied because the parameter is const and the placeholder is replaced in place.
    // Runs go in order, as a later one may read what an earlier one wrote, such as %1/t.mov or
    // %1/cover.png.
    for (QStringList arguments : media.make) {
        for (QString &a : arguments)
            a.replace(QLatin1String("%1"), made.path());
        QString error;
        ASSERT_TRUE(run(arguments, &error)) << arguments.join(' ').toStdString() << "\n" << error.toStdString();
    }
    const QString fixture = made.filePath(QString::fromLatin1(media.name));
    const QString path = work.filePath(QStringLiteral("w/") + media.name);
    // QFile::copy does not create folders, so w/ has to exist first.
    QDir().mkpath(QFileInfo(path).absolutePath());
    // The engine gets a copy because it replaces its source; the fixture must stay as it was for
    // the comparisons below.
    ASSERT_TRUE(QFile::copy(fixture, path));
    DeviceSim sim;
    QStringList families;
    // One family entry per device: androidlong.mp4 gets four, the other clips one.
    for (int i = 0; i < media.devices; ++i)
        families << "rk3588";
    ASSERT_TRUE(sim.start(families)) << sim.lastError().toStdString();
    const QList<MzDeviceInfo> devices = sim.connectedDevices();
    // The list is captured by value, so the callback does not depend on the local variable.
    startEngine([devices]() { return devices; });
    engine->appendTasks({startedTask("t", path, QFileInfo(path).suffix(), true)});
    ASSERT_TRUE(ended("t", 120000));
    const MzVideoCompressRecordInfo record = storedRecord("t");
    EXPECT_TRUE(seen->hasStatus("t", 8)) << record.taskFailReason.toStdString();
    // Together these two checks show a replacement: the output has the source's path, yet the
    // content there is no longer that of the fixture.
    EXPECT_EQ(record.outPath, path);
    EXPECT_NE(md5(path), md5(fixture));
    // Whole: as long, of the picture size as shown, with sound, and with the container's tags.
    const QJsonObject before = probe(fixture);
    const QJsonObject after = probe(path);
    // ffprobe prints the duration as a JSON string, so it is read as text and converted where it
    // is compared.
    const auto seconds = [](const QJsonObject &p) { return p.value("format").toObject().value("duration").toString(); };
    EXPECT_NEAR(seconds(after).toDouble(), seconds(before).toDouble(), 0.1);
    // Returns the first stream of the type, or an empty object if there is none. A cover picture
    // is also listed as a video stream, so attached pictures are skipped; otherwise the size check
    // on cover.mp4 could pick the still image.
    const auto stream = [](const QJsonObject &p, const QString &type) {
        for (const QJsonValue &s : p.value("streams").toArray()) {
            if (s.toObject().value("codec_type") == type && s.toObject().value("disposition")["attached_pic"] != 1)
                return s.toObject();
        }
        return QJsonObject();
    };
    const QJsonObject shown = stream(before, "video");
    // Phone clips store the picture lying down with a rotation beside it. The absolute value
    // covers a quarter turn either way, 90 and -90; a clip without side data reads as 0 and is not
    // turned.
    const bool turned = std::abs(shown.value("side_data_list")[0]["rotation"].toInt()) == 90;
    const QSize source(shown.value("width").toInt(), shown.value("height").toInt());
    const QJsonObject video = stream(after, "video");
    // The result's stored size must equal the size as shown: a 320x240 source with a quarter turn
    // has to come back as 240x320, while an unturned one stays 320x240.
    EXPECT_EQ(QSize(video.value("width").toInt(), video.value("height").toInt()),
              turned ? source.transposed() : source);
    EXPECT_FALSE(stream(after, "audio").isEmpty());
    const QJsonObject beforeTags = before.value("format").toObject().value("tags").toObject();
    const QJsonObject afterTags = after.value("format").toObject().value("tags").toObject();
    // Goes through the source's tags only, so tags added to the result are accepted and a source
    // without container tags checks nothing here. A lost tag reads as an empty string and fails
    // against any non-empty value.
    for (const QString &key : beforeTags.keys()) {
        // These four describe the muxer and the file brand, which are set anew when a container is
        // written, so they may differ.
        if (key != "encoder" && key != "major_brand" && key != "minor_version" && key != "compatible_brands") {
            EXPECT_EQ(afterTags.value(key).toString(), beforeTags.value(key).toString()) << key.toStdString();
        }
    }
}

// Picture and sound both last two seconds, so neither stream stretches the container's duration
// that the test compares.
static const QString kV = QStringLiteral("testsrc2=s=320x240:d=2:r=30");
static const QString kA = QStringLiteral("sine=d=2");
// Matches the 34 s picture of androidlong.mp4, which is long enough to be cut into segments.
static const QString kLongA = QStringLiteral("sine=d=34");

// The phone clips take two runs: the first encodes, the second copies the streams and adds
// rotation and tags, with use_metadata_tags letting the muxer write custom keys. The setpts
// expressions make the frame rate uneven: in android.mp4 frames 0 to 19 are 1/30 s apart and later
// ones 1/15 s, so frame 20 falls at 0.667 s and frame 35 at 1.667 s. The passthrough mode keeps
// those times. The clip cut.ts has its timestamps shifted by 3600 s, so its times do not begin
// near zero.
INSTANTIATE_TEST_SUITE_P(
    Devices, EngineDeviceMediaTest,
    ::testing::Values(
        Media{"iphone.mov",
              {{"-f",           "lavfi",
                "-i",           kV,
                "-f",           "lavfi",
                "-i",           kA,
                "-map",         "0:v",
                "-map",         "1:a",
                "-c:v",         "libx265",
                "-pix_fmt",     "yuv420p10le",
                "-x265-params", "log-level=error",
                "-tag:v",       "hvc1",
                "-c:a",         "aac",
                "-write_tmcd",  "1",
                "-timecode",    "01:00:00:00",
                "%1/t.mov"},
               {"-i", "%1/t.mov", "-map", "0", "-c", "copy", "-metadata:s:v:0", "rotate=90", "-metadata",
                "creation_time=2021-05-01T10:00:00.000000Z", "-metadata", "com.apple.quicktime.make=Apple", "-metadata",
                "com.apple.quicktime.model=iPhone 12", "-metadata",
                "com.apple.quicktime.location.ISO6709=+48.8577+002.2950+035.000/", "-movflags", "+use_metadata_tags",
                "%1/iphone.mov"}}},
        Media{"android.mp4",
              {{"-f",        "lavfi",
                "-i",        "testsrc2=s=320x240:d=2:r=30,setpts='if(lt(N,20),N/30/TB,(N-20)/15/TB+20/30/TB)'",
                "-f",        "lavfi",
                "-i",        kA,
                "-map",      "0:v",
                "-map",      "1:a",
                "-fps_mode", "passthrough",
                "-c:v",      "libx264",
                "-preset",   "ultrafast",
                "-pix_fmt",  "yuv420p",
                "-c:a",      "aac",
                "-t",        "2",
                "%1/t.mp4"},
               {"-i", "%1/t.mp4", "-map", "0", "-c", "copy", "-metadata:s:v:0", "rotate=270", "-metadata",
                "com.android.version=13", "-movflags", "+use_metadata_tags", "%1/android.mp4"}}},
        Media{"two.mkv", {{"-f",      "lavfi",     "-i",        kV,           "-f",        "lavfi",
                           "-i",      kA,          "-f",        "lavfi",      "-i",        "sine=d=2:f=880",
                           "-i",      "%1/s.srt",  "-map",      "0:v",        "-map",      "1:a",
                           "-map",    "2:a",       "-map",      "3:s",        "-c:v",      "libx264",
                           "-preset", "ultrafast", "-pix_fmt",  "yuv420p",    "-c:a",      "aac",
                           "-c:s",    "srt",       "-metadata", "title=Trip", "%1/two.mkv"}}},
        Media{"cover.mp4",
              {{"-f", "lavfi", "-i", "testsrc=s=160x120:d=1", "-frames:v", "1", "%1/cover.png"},
               {"-f",
                "lavfi",
                "-i",
                kV,
                "-f",
                "lavfi",
                "-i",
                kA,
                "-i",
                "%1/cover.png",
                "-map",
                "0:v",
                "-map",
                "1:a",
                "-map",
                "2:v",
                "-c:v:0",
                "libx264",
                "-preset",
                "ultrafast",
                "-pix_fmt",
                "yuv420p",
                "-c:v:1",
                "png",
                "-disposition:v:1",
                "attached_pic",
                "-c:a",
                "aac",
                "%1/cover.mp4"}}},
        Media{"camera.avi", {{"-f",           "lavfi",    "-i",   "testsrc2=s=640x480:d=2:r=30",
                              "-f",           "lavfi",    "-i",   kA,
                              "-map",         "0:v",      "-map", "1:a",
                              "-c:v",         "mjpeg",    "-q:v", "3",
                              "-pix_fmt",     "yuvj422p", "-c:a", "pcm_s16le",
                              "%1/camera.avi"}}},
        Media{"cut.ts", {{"-f",      "lavfi",     "-i",       kV,        "-f",   "lavfi", "-i",
                          kA,        "-map",      "0:v",      "-map",    "1:a",  "-c:v",  "libx264",
                          "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac",   "-output_ts_offset",
                          "3600",    "%1/cut.ts"}}},
        Media{"androidlong.mp4",
              {{"-f",        "lavfi",
                "-i",        "testsrc2=s=160x120:d=34:r=30,setpts='if(lt(N,400),N/30/TB,(N-400)/15/TB+400/30/TB)'",
                "-f",        "lavfi",
                "-i",        kLongA,
                "-map",      "0:v",
                "-map",      "1:a",
                "-fps_mode", "passthrough",
                "-c:v",      "libx264",
                "-preset",   "ultrafast",
                "-pix_fmt",  "yuv420p",
                "-g",        "30",
                "-c:a",      "aac",
                "-t",        "34",
                "%1/t.mp4"},
               {"-i", "%1/t.mp4", "-map", "0", "-c", "copy", "-metadata:s:v:0", "rotate=270", "-metadata",
                "com.android.version=13", "-movflags", "+use_metadata_tags", "%1/androidlong.mp4"}},
              4}),
    [](const ::testing::TestParamInfo<Media> &info) {
        // GoogleTest allows only letters, digits and underscores in these names, so two.mkv
        // becomes two_mkv. Names that differ only in a dot and an underscore would collide.
        return QString::fromLatin1(info.param.name).replace('.', '_').toStdString();
    });
