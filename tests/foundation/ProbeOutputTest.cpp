/*
 * Feeds recorded ffprobe text to MzUtil::readVideoInfo and checks the record it fills, so no
 * ffprobe and no media file is needed. RecordedProbe hands over a callback that recognises each
 * probe by its arguments, notes its kind and path, and returns the text set for that kind. Tests
 * set these texts first, run the reader once per probe object, and then compare both the parsed
 * fields and which probes were asked for.
 */
#include <QMap>
#include <QStringList>

#include <gtest/gtest.h>

#include "MzUtil.h"

namespace {

// Stands in for ffprobe: answers each probe by its arguments with recorded output.
struct RecordedProbe
{
    // The duration and audio answers suit an ordinary MP4, so a test sets only what it is about;
    // stream and container stay empty until set.
    QString stream, duration = "format_name=mov,mp4,m4a,3gp,3g2,mj2\nduration=10.000000\n", audio = "codec_name=aac\n",
                    container;
    QStringList asked;
    QStringList paths;

    // The returned function keeps a pointer to this object, so the object must outlive it and must
    // not be moved in the meantime.
    MzUtil::ProbeRunner runner()
    {
        return [this](const QStringList &args) {
            // V:0, unlike v:0, leaves out attached pictures such as cover art, so this also pins
            // down that the reader asks for real video only. A probe that matches nothing is noted
            // as "?" and makes comparisons of asked fail.
            const QString kind = args.contains("V:0")                           ? "stream"
                                 : args.contains("format=duration,format_name") ? "duration"
                                 : args.contains("a:0")                         ? "audio"
                                 : args.contains("format=bit_rate")             ? "container"
                                                                                : "?";
            asked << kind;
            // The stream probe has its path at index 8 with more arguments behind it, while the
            // others have it last. A change to the stream probe's arguments has to be followed
            // here.
            paths << args.at(kind == "stream" ? 8 : args.size() - 1);
            return kind == "stream" ? stream : kind == "duration" ? duration : kind == "audio" ? audio : container;
        };
    }
};

// size carries its own line ends, or is empty to leave out both width and height.
QString streamOutput(const QString &size, const QString &bitRate)
{
    return "codec_name=h264\n" + size + "pix_fmt=yuv420p\navg_frame_rate=30/1\nbit_rate=" + bitRate + "\n";
}

} // namespace

TEST(ProbeOutput, LoadUnitsFromFrameSize)
{
    // One unit is 1920x1080 = 2073600 pixels and a started unit counts in full: 4096x2160 is 4.27
    // units and gives 5. The 65535 row has 4294836225 pixels, more than a 32-bit int holds, and
    // must still give 2072. Sizes that are N/A or missing read as 0 and give no units.
    const struct
    {
        const char *size;
        int width, height, units;
    } cases[] = {{"width=1920\nheight=1080\n", 1920, 1080, 1},
                 {"width=1920\nheight=1088\n", 1920, 1088, 2},
                 {"width=1280\nheight=720\n", 1280, 720, 1},
                 {"width=3840\nheight=2160\n", 3840, 2160, 4},
                 {"width=4096\nheight=2160\n", 4096, 2160, 5},
                 {"width=7680\nheight=4320\n", 7680, 4320, 16},
                 {"width=65535\nheight=65535\n", 65535, 65535, 2072},
                 {"width=N/A\nheight=N/A\n", 0, 0, 0},
                 {"", 0, 0, 0}};
    for (const auto &c : cases) {
        RecordedProbe probe;
        probe.stream = streamOutput(c.size, "4000000");
        MzVideoStreamInfo info;
        MzUtil::readVideoInfo("/v.mp4", info, probe.runner());
        EXPECT_EQ(info.frameWidth, c.width) << c.size;
        EXPECT_EQ(info.frameHeight, c.height) << c.size;
        EXPECT_EQ(info.transloadNum, c.units) << c.size;
    }
}

TEST(ProbeOutput, BitRateFallsBackToContainerOnlyWhenZero)
{
    // Rates are divided by 1024 and cut: 4000000 gives 3906 and the container's 8000000 gives
    // 7812. 3000000000 does not fit an int and reads as 0, so the container is asked. 500 also
    // ends as 0, but the fallback looks at the rate before the division, so the container is not
    // asked.
    const struct
    {
        const char *streamRate;
        bool asksContainer;
        int kbps;
    } cases[] = {{"4000000", false, 3906},
                 {"N/A", true, 7812},
                 {"3000000000", true, 7812},
                 {"500", false, 0},
                 {"garbage", true, 7812}};
    for (const auto &c : cases) {
        RecordedProbe probe;
        probe.stream = streamOutput("width=1920\nheight=1080\n", c.streamRate);
        probe.container = "bit_rate=8000000\n";
        MzVideoStreamInfo info;
        MzUtil::readVideoInfo("/v.mkv", info, probe.runner());
        EXPECT_EQ(probe.asked.contains("container"), c.asksContainer) << c.streamRate;
        EXPECT_EQ(info.videoBitRate, c.kbps) << c.streamRate;
    }
}

TEST(ProbeOutput, ReadsEveryField)
{
    RecordedProbe probe;
    // The carriage returns must not end up in the values. The codec name keeps its case, while the
    // pixel format is turned to lower case.
    probe.stream = "codec_name=H264\r\nwidth=1920\r\nheight=1080\r\npix_fmt=YUV420P\r\n"
                   "avg_frame_rate=30000/1001\r\nbit_rate=1024000\r\n";
    probe.duration = "format_name=matroska,webm\r\nduration=12.500000\r\n";
    probe.audio = "codec_name=aac\r\n";
    MzVideoStreamInfo info;
    MzUtil::readVideoInfo("/v.mp4", info, probe.runner());
    EXPECT_EQ(info.videoCodec, "H264");
    EXPECT_EQ(info.pix_fmt, "yuv420p");
    EXPECT_EQ(info.fps, 30000.0f / 1001.0f);
    EXPECT_EQ(info.videoBitRate, 1000);
    EXPECT_FLOAT_EQ(info.videoDur, 12.5f);
    EXPECT_EQ(info.audioCodec, "aac");
    EXPECT_EQ(info.frameWidth, 1920);
    // The stream gave a bit rate, so the container is not asked; the order of the other three
    // probes is fixed as well.
    EXPECT_EQ(probe.asked, QStringList({"stream", "duration", "audio"}));
}

TEST(ProbeOutput, MissingValuesReadAsNothing)
{
    RecordedProbe probe;
    // A rate of 0/0 must come out as 0 and not as the result of a division by zero.
    probe.stream = "codec_name=h264\nwidth=640\nheight=480\navg_frame_rate=0/0\nbit_rate=N/A\n";
    probe.duration = "format_name=mpegts\nduration=N/A\n";
    probe.audio = "";
    probe.container = "";
    MzVideoStreamInfo info;
    info.audioCodec = "stale";
    MzUtil::readVideoInfo("/v.mp4", info, probe.runner());
    EXPECT_EQ(info.fps, 0.0f);
    EXPECT_EQ(info.videoDur, 0.0f);
    EXPECT_EQ(info.videoBitRate, 0);
    EXPECT_TRUE(info.audioCodec.isEmpty());
    EXPECT_TRUE(info.pix_fmt.isEmpty());
    // The frame size was read, 640x480, so a size alone does not make a record count as probed.
    EXPECT_FALSE(info.isProbed());
}

// The path is one argument; a relative one that ffprobe could take for an option or a protocol
// is handed over as ./path.
TEST(ProbeOutput, PathIsOneArgument)
{
    const QStringList paths = {"/v/a b's \"q\" 中文.mp4", "-report.mp4", "http:x.mp4"};
    const QStringList expected = {paths.at(0), "./-report.mp4", "./http:x.mp4"};
    for (int i = 0; i < paths.size(); ++i) {
        RecordedProbe probe;
        probe.stream = streamOutput("width=8\nheight=8\n", "N/A");
        MzVideoStreamInfo info;
        MzUtil::readVideoInfo(paths.at(i), info, probe.runner());
        // A bit rate of N/A brings in the container probe, so all four probes run and each one's
        // path is checked.
        ASSERT_EQ(probe.paths.size(), 4);
        for (const QString &p : probe.paths)
            EXPECT_EQ(p, expected.at(i));
    }
}

// A picture under a video's name opens through an image demuxer: it has no duration, so nothing
// takes it for a video.
TEST(ProbeOutput, AnImageContainerHasNoDuration)
{
    const struct
    {
        const char *format;
        float seconds;
    } cases[] = {{"jpeg_pipe", 0.0f}, {"png_pipe", 0.0f}, {"image2", 0.0f}, {"mov,mp4,m4a,3gp,3g2,mj2", 0.04f}};
    for (const auto &c : cases) {
        RecordedProbe probe;
        probe.stream = streamOutput("width=640\nheight=480\n", "N/A");
        // Each format reports the same 0.04 s, so only the format name can make the difference;
        // the frame size is read in either case.
        probe.duration = QStringLiteral("format_name=%1\nduration=0.040000\n").arg(c.format);
        MzVideoStreamInfo info;
        MzUtil::readVideoInfo("/jpeg_named.mp4", info, probe.runner());
        EXPECT_FLOAT_EQ(info.videoDur, c.seconds) << c.format;
        EXPECT_EQ(info.frameWidth, 640) << c.format;
    }
}
