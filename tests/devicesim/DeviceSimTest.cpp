/*
 * Drives an emulator of two families of compression devices over real HTTP and checks replies,
 * stored files and media output for normal flows, injected faults and reboots. A fixture makes a
 * clip and a picture with ffmpeg, starts the emulator and shares all of it between the tests of a
 * suite. A typical test sets a switch, sends requests through libcurl, cpp-httplib or Qt, then
 * compares the reply with the emulator's own state or with ffprobe's view of the saved file.
 * Because devices outlive a single test, tasks have to be finished or removed, and TearDown puts
 * the common settings back, or the load and free space checks of later tests go wrong.
 */
#include <QDir>
#include <QEventLoop>
#include <QHttpMultiPart>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>

#include <curl/curl.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include <memory>

#include "CurlClient.h"
#include "DeviceSim.h"
#include "RunFfmpeg.h"
#include "VideoDeviceClient.h"
#include "WaitFor.h"

namespace {

// The first video stream as ffprobe sees it; empty when the file is no valid media.
QJsonObject probeVideo(const QString &path)
{
    QProcess p;
    p.start(QStringLiteral("ffprobe"), {"-v", "error", "-select_streams", "v:0", "-show_entries",
                                        "stream=codec_name,width,height,pix_fmt,has_b_frames", "-of", "json", path});
    // A missing ffprobe, a run over 30 seconds and a non-zero exit all end in the same empty
    // object, so an empty result alone does not tell which of them happened.
    if (!p.waitForFinished(30000) || p.exitCode() != 0)
        return {};
    // Each step of the chain yields an empty value when its input lacks the key, so media without
    // a video stream also ends as an empty object instead of needing its own check.
    return QJsonDocument::fromJson(p.readAllStandardOutput()).object().value("streams").toArray().first().toObject();
}

// The function is void because ASSERT_TRUE needs that. A failed assertion leaves only this helper,
// and the calling test runs on with the failure recorded.
void writeRandomFile(const QString &path, qint64 size)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    QByteArray block(64 * 1024, '\0');
    // Whole 64 KiB blocks are written until less than one is left, then qMin cuts the last. For 3
    // MiB + 123 bytes that is 48 full blocks and one write of 123 bytes, after which left is
    // negative and the loop ends.
    for (qint64 left = size; left > 0; left -= block.size()) {
        // Four bytes are filled at a time, which stays inside the buffer only while the block size
        // is a multiple of four.
        for (int i = 0; i < block.size(); i += 4)
            *reinterpret_cast<quint32 *>(block.data() + i) = QRandomGenerator::global()->generate();
        file.write(block.constData(), qMin<qint64>(left, block.size()));
    }
}

// Counts files at any depth and leaves directories out. A folder that does not exist counts as 0,
// so a zero means "no files" and not "the folder is there and empty".
int filesUnder(const QString &folder)
{
    int n = 0;
    QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        ++n;
    }
    return n;
}

// One emulator for the suite: devices 0 and 1 for the flows and faults, 2 and 3 for reboots.
class DeviceSimTest : public ::testing::Test
{
public:
    // The values are indexes into the list of models given to start(), so the order there and here
    // must agree. The enum is public because the reboot tests are instantiated with it outside the
    // class.
    enum Device
    {
        Rk = 0,
        Hi = 1,
        RkSpare = 2,
        HiSpare = 3
    };

protected:
    // Runs once for each test suite, and the parameterized fixtures derived from this class are
    // suites of their own. Each therefore gets a new temporary directory and a newly started
    // emulator, with no tasks or reboot counts from the suite before.
    static void SetUpTestSuite()
    {
        s_media = std::make_unique<QTemporaryDir>();
        s_clip = s_media->filePath("clip.mp4");
        s_picture = s_media->filePath("picture.png");
        // Two seconds of 320x240 video at 25 frames a second with a tone as sound. The tests lean
        // on these figures: the width is compared after compression, the length decides how long a
        // paced task runs, and the high quality keeps the source larger than its compressed
        // result.
        ASSERT_TRUE(runFfmpeg({"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:d=2", "-f", "lavfi", "-i",
                               "sine=frequency=440:d=2", "-pix_fmt", "yuv420p", "-c:v", "mpeg4", "-q:v", "2", "-c:a",
                               "aac", "-shortest", s_clip}));
        ASSERT_TRUE(runFfmpeg({"-f", "lavfi", "-i", "testsrc2=size=640x480", "-frames:v", "1", s_picture}));
        s_sim = std::make_unique<DeviceSim>();
        // The order of the models fixes which index belongs to which family: 0 and 2 are rk3588, 1
        // and 3 are 3531.
        ASSERT_TRUE(s_sim->start({"rk3588", "3531", "rk3588", "3531"})) << qPrintable(s_sim->lastError());
    }

    static void TearDownTestSuite()
    {
        // The emulator is destroyed before the directory that holds the clip and the downloads.
        // Resetting both here also leaves nothing for the destruction of statics after main.
        s_sim.reset();
        s_media.reset();
    }

    // The null check comes first because a failed ffmpeg call ends the suite's setup before the
    // emulator is created. Each test then fails here instead of using a null pointer.
    void SetUp() override { ASSERT_TRUE(s_sim && s_sim->isRunning()); }

    void TearDown() override
    {
        if (!s_sim)
            return;
        // Ends the injected faults on all devices at once. The capacity settings below are written
        // back one by one, with the values the tests take as the normal state.
        ASSERT_TRUE(s_sim->clearFaults());
        for (int d : {Rk, Hi}) {
            // The flow test expects this 8 as the maximum load of an idle device.
            s_sim->set(d, "maxload", "8");
            s_sim->set(d, "disk", "51200");
            s_sim->set(d, "readrate", "0");
        }
        // The families differ in their normal queue: with 0 the 3531 refuses an upload as soon as
        // its running slots are taken, while the rk3588 lets up to 16 wait.
        s_sim->set(Rk, "queueload", "16");
        s_sim->set(Hi, "queueload", "0");
    }

    static QString file(const QString &name) { return s_media->filePath(name); }
    static VideoDeviceClient client(int device) { return VideoDeviceClient(*s_sim, device); }
    // The path is appended as it stands, query included. Nothing is percent-encoded here, so a
    // caller whose task id holds characters such as & must encode it first.
    static QString picturesUrl(int device, const QString &path)
    {
        return s_sim->url(device, DeviceSim::PicturePort) + QStringLiteral("/pictureCompress/") + path;
    }

    // Static because googletest makes a new fixture object for each test, while the emulator and
    // the media have to last for the whole suite.
    static std::unique_ptr<DeviceSim> s_sim;
    static std::unique_ptr<QTemporaryDir> s_media;
    static QString s_clip;
    static QString s_picture;
};

std::unique_ptr<DeviceSim> DeviceSimTest::s_sim;
std::unique_ptr<QTemporaryDir> DeviceSimTest::s_media;
QString DeviceSimTest::s_clip;
QString DeviceSimTest::s_picture;

// The picture service's envelope: "data" carries its keys as JSON text.
QJsonObject envelopeData(const HttpReply &reply)
{
    // The reply is parsed twice: once as the envelope, then the text under "data" as a document of
    // its own. If "data" is missing or no string, the result is an empty object, and a lookup such
    // as toInt(-1) then shows -1.
    return QJsonDocument::fromJson(reply.json().value("data").toString().toUtf8()).object();
}

// One run of the flow: the device index, the encoder settings to ask for, and the codec and pixel
// format names that ffprobe must report for the result.
struct FlowCase
{
    int device;
    VideoParams params;
    const char *codec;
    const char *pixFmt;
};

class VideoFlowTest : public DeviceSimTest, public ::testing::WithParamInterface<FlowCase>
{
};

TEST_P(VideoFlowTest, StatusLoadUploadProgressDownloadDelete)
{
    const FlowCase c = GetParam();
    const VideoDeviceClient device = client(c.device);

    const HttpReply status = device.status();
    ASSERT_EQ(status.status, 200);
    EXPECT_EQ(status.json().value("errCode").toInt(-1), 0);
    EXPECT_EQ(status.json().value("deviceType").toInt(-1), s_sim->deviceType(c.device));

    const VideoDeviceClient::Load idle = device.load();
    ASSERT_TRUE(idle.ok);
    // Holds only if the earlier cases on this device have left no task behind, which is why the
    // flow ends with a remove.
    EXPECT_EQ(idle.current, 0);
    EXPECT_EQ(idle.maximum, 8);
    EXPECT_GT(idle.freeMB, 0);

    const VideoDeviceClient::Upload upload = device.upload(s_clip, c.params);
    ASSERT_TRUE(upload.ok) << upload.reply.body.constData();
    // The id is checked apart from ok because every later step, from progress to delete, is
    // addressed with it.
    ASSERT_FALSE(upload.taskId.isEmpty());

    VideoDeviceClient::Progress done;
    ASSERT_TRUE(device.waitDone(upload.taskId, &done)) << done.reply.body.constData();
    EXPECT_EQ(done.percent, 100);
    ASSERT_GT(done.resultSize, 0);

    const QString result = file(QStringLiteral("result_%1.mp4").arg(c.device));
    const HttpReply download = device.download(upload.taskId, result);
    ASSERT_TRUE(download.completed());
    EXPECT_EQ(download.status, 200);
    // The size announced by the progress reply and the bytes on disk must agree, so a cut or
    // padded download shows here before the probe looks at the content.
    EXPECT_EQ(QFileInfo(result).size(), done.resultSize);
    EXPECT_LT(QFileInfo(result).size(), QFileInfo(s_clip).size());
    const QJsonObject video = probeVideo(result);
    EXPECT_EQ(video.value("codec_name").toString(), QLatin1String(c.codec));
    EXPECT_EQ(video.value("pix_fmt").toString(), QLatin1String(c.pixFmt));
    EXPECT_EQ(video.value("width").toInt(), 320);
    // B-frames are checked only when the case turns them off; without that request the encoder may
    // use them or not.
    if (c.params.disableBFrames) {
        EXPECT_EQ(video.value("has_b_frames").toInt(-1), 0);
    }

    // Each device keeps its files under the work directory in a folder named after its address.
    // After one task that makes two files, the uploaded source and the result.
    const QString folder = s_sim->workDir() + QLatin1Char('/') + s_sim->address(c.device);
    EXPECT_EQ(filesUnder(folder + "/upload") + filesUnder(folder + "/result"), 2);
    EXPECT_TRUE(device.remove(upload.taskId));
    // One delete has to clear both folders, and the id must then be unknown to the progress
    // request.
    EXPECT_EQ(filesUnder(folder + "/upload") + filesUnder(folder + "/result"), 0);
    EXPECT_FALSE(device.progress(upload.taskId).ok);
}

// Builds the settings for one upload. A value that the chosen rate control has no use for may be
// 0, as qp is in the CBR case. The fixed gop of 25 equals one second of the 25 fps clip.
VideoParams params(bool hevc, const char *rateControl, int qp, int kbps, bool noB = false, bool fullRange = false)
{
    VideoParams p;
    p.hevc = hevc;
    p.rateControl = QLatin1String(rateControl);
    p.qp = qp;
    p.bitRateKbps = kbps;
    p.gop = 25;
    p.disableBFrames = noB;
    p.fullRange = fullRange;
    return p;
}

// The values are built when the tests are registered, before any emulator runs, so a case carries
// a device index and not a client. The case with fullRange set is the one that expects yuvj420p.
INSTANTIATE_TEST_SUITE_P(BothFamilies, VideoFlowTest,
                         ::testing::Values(FlowCase{0, params(true, "CQP", 30, 500), "hevc", "yuv420p"},
                                           FlowCase{0, params(false, "CBR", 0, 300, false, true), "h264", "yuvj420p"},
                                           FlowCase{1, params(false, "VBR", 30, 400, true), "h264", "yuv420p"},
                                           FlowCase{1, params(true, "CQP", 35, 500, true), "hevc", "yuv420p"}));

TEST_F(DeviceSimTest, LoadCountsQueuedAndRunningTasksAndTheQueueHasALimit)
{
    // Read at the clip's own pace, so that the first task is still running while the others arrive.
    for (int d : {Rk, Hi}) {
        // At this rate the 2 second clip keeps a task busy for about 2 seconds. With one running
        // slot, the uploads and load checks up to the waits have to fit into that time.
        ASSERT_TRUE(s_sim->set(d, "readrate", "1"));
        ASSERT_TRUE(s_sim->set(d, "maxload", "1"));
    }
    ASSERT_TRUE(s_sim->set(Rk, "queueload", "1"));

    const VideoDeviceClient hi = client(Hi);
    const VideoDeviceClient::Upload first = hi.upload(s_clip, params(false, "CQP", 35, 500));
    ASSERT_TRUE(first.ok);
    EXPECT_EQ(hi.load().current, 1);
    // One slot is taken and the 3531's queue length is 0, so the second upload has no place.
    const VideoDeviceClient::Upload refused = hi.upload(s_clip, params(false, "CQP", 35, 500));
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.message, QLatin1String("reached max load"));
    // This family sends the code as JSON text, the other one as a number (3, checked below).
    // toString() gives an empty string for a number, so the type is checked along with the value.
    EXPECT_EQ(refused.reply.json().value("code").toString(), QLatin1String("500"));
    // An upload that waits behind the running one counts in the load as soon as it is taken.
    ASSERT_TRUE(s_sim->set(Hi, "queueload", "1"));
    const VideoDeviceClient::Upload waiting = hi.upload(s_clip, params(false, "CQP", 35, 500));
    ASSERT_TRUE(waiting.ok);
    // The load is one running task plus one waiting. The waiting one must still report 0 percent,
    // which shows that it has not been started.
    EXPECT_EQ(hi.load().current, 2);
    EXPECT_EQ(hi.progress(waiting.taskId).percent, 0);

    const VideoDeviceClient rk = client(Rk);
    const VideoDeviceClient::Upload running = rk.upload(s_clip, params(false, "CQP", 35, 500));
    const VideoDeviceClient::Upload queued = rk.upload(s_clip, params(false, "CQP", 35, 500));
    // One running slot and a queue of one hold two uploads, so the third is the first to be
    // refused.
    const VideoDeviceClient::Upload full = rk.upload(s_clip, params(false, "CQP", 35, 500));
    ASSERT_TRUE(running.ok);
    ASSERT_TRUE(queued.ok);
    EXPECT_FALSE(full.ok);
    EXPECT_EQ(full.message, QLatin1String("reached max load"));
    EXPECT_EQ(full.reply.json().value("code").toInt(), 3);
    EXPECT_EQ(rk.load().current, 2);
    EXPECT_EQ(rk.progress(queued.taskId).percent, 0);

    // The first rk3588 task needs no wait of its own: with a single slot, the queued one can
    // finish only after it. Both loads must be back at 0 before the tasks are removed.
    VideoDeviceClient::Progress last;
    EXPECT_TRUE(hi.waitDone(first.taskId, &last));
    EXPECT_TRUE(hi.waitDone(waiting.taskId, &last));
    EXPECT_TRUE(rk.waitDone(queued.taskId, &last));
    EXPECT_EQ(hi.load().current, 0);
    EXPECT_EQ(rk.load().current, 0);
    hi.remove(first.taskId);
    hi.remove(waiting.taskId);
    rk.remove(running.taskId);
    rk.remove(queued.taskId);
}

TEST_F(DeviceSimTest, FreeSpaceCountsTheStoredFiles)
{
    const VideoDeviceClient rk = client(Rk);
    // The next check expects the full 3 MB to be free, so it also needs a device on which earlier
    // tests have left no stored files.
    ASSERT_TRUE(s_sim->set(Rk, "disk", "3"));
    EXPECT_EQ(rk.load().freeMB, 3);
    // The 430 KB clip and its result take the device below 3 MB until they are deleted.
    const VideoDeviceClient::Upload upload = rk.upload(s_clip, params(false, "CQP", 20, 500));
    VideoDeviceClient::Progress done;
    ASSERT_TRUE(rk.waitDone(upload.taskId, &done));
    // Free space comes in whole megabytes. Clip and result together must stay small enough for the
    // figure to drop by just one step, from 3 to 2.
    EXPECT_EQ(rk.load().freeMB, 2);
    EXPECT_TRUE(rk.remove(upload.taskId));
    EXPECT_EQ(rk.load().freeMB, 3);
}

// The what text picks the branch that prepares the bad upload, and expected is the message the
// device must return. A text that matches no branch would send a normal upload.
struct RejectCase
{
    int device;
    const char *what;
    const char *expected;
};

class UploadRejectTest : public DeviceSimTest, public ::testing::WithParamInterface<RejectCase>
{
};

TEST_P(UploadRejectTest, GivesTheDeviceText)
{
    const RejectCase c = GetParam();
    const VideoDeviceClient device = client(c.device);
    const QString what = QLatin1String(c.what);
    QString source = s_clip;
    QString md5;
    QString query;
    if (what == QLatin1String("not a video")) {
        // Random bytes form no media container, so the upload arrives whole and is refused only
        // when the device looks at its content.
        source = file("noise.bin");
        writeRandomFile(source, 100 * 1024);
    } else if (what == QLatin1String("bad md5")) {
        // Well-formed, but not the hash of the clip, so the comparison fails and not the parsing.
        // Only the 3531 has this case.
        md5 = QStringLiteral("0123456789abcdef0123456789abcdef");
    } else if (what == QLatin1String("bad codec")) {
        // Replaces the whole query with one in the family's own field names. All fields are there
        // and only the codec number is bad: for the rk3588 it differs from the query of the slow
        // upload test just in vcodec, 3 instead of 2.
        query = device.isRk3588() ? "rcMode=2&vcodec=3&bitRate=500&iFrameQP=32&pFrameQP=32&isSplit=0&pixFormat=0&gop=0"
                                  : "bitrate=500&vcodectype=2&acodectype=3&encodetype=2&gopsize=0&maxquality=32&"
                                    "minquality=32&fps=1000&md5=&disablebframe=0";
    } else if (what == QLatin1String("missing field")) {
        query = device.isRk3588() ? "rcMode=2&vcodec=2" : "bitrate=500";
    } else if (what == QLatin1String("disk full")) {
        // No room at all, so even the small clip cannot be stored. TearDown gives the device its
        // normal size back.
        ASSERT_TRUE(s_sim->set(c.device, "disk", "0"));
    } else if (what == QLatin1String("fault text")) {
        // The value of this switch is the message itself; the device must hand it back word for
        // word, as the table expects.
        ASSERT_TRUE(s_sim->set(c.device, "uploaderror", "encoder init error"));
    }
    const VideoDeviceClient::Upload upload = device.upload(source, params(true, "CQP", 32, 500), md5, query);
    // A refusal is still a complete HTTP exchange. Checking that first keeps a broken connection
    // from passing as a refused upload.
    ASSERT_TRUE(upload.reply.completed());
    EXPECT_FALSE(upload.ok);
    EXPECT_EQ(upload.message, QLatin1String(c.expected));
    // A refused upload must leave no task entry, or it would go on counting in the load.
    EXPECT_TRUE(s_sim->state(c.device).value("videoTasks").toArray().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(BothFamilies, UploadRejectTest,
                         ::testing::Values(RejectCase{0, "not a video", "parse input file error"},
                                           RejectCase{1, "not a video", "parse input file error"},
                                           RejectCase{1, "bad md5", "file md5 error"},
                                           RejectCase{0, "bad codec", "request parameter error"},
                                           RejectCase{1, "bad codec", "request parameter error"},
                                           RejectCase{0, "missing field", "request parameter error"},
                                           RejectCase{1, "missing field", "request parameter error"},
                                           RejectCase{0, "disk full", "upload file error"},
                                           RejectCase{1, "disk full", "upload file error"},
                                           RejectCase{0, "fault text", "encoder init error"},
                                           RejectCase{1, "fault text", "encoder init error"}));

TEST_F(DeviceSimTest, LargeBodiesArriveWholeThroughExpectContinueAndMultipart)
{
    const QString noise = file("noise3m.bin");
    // The extra 123 bytes make the length no multiple of a usual buffer size, so a lost last piece
    // would change the hash.
    writeRandomFile(noise, 3 * 1024 * 1024 + 123);
    const QString md5 = VideoDeviceClient::md5Of(noise);

    // The 3531 checks the MD5 of the raw body: only a whole body passes it and fails later, at the probe.
    const VideoDeviceClient::Upload raw = client(Hi).upload(noise, VideoParams(), QString(), QString(), true);
    EXPECT_EQ(raw.message, QLatin1String("parse input file error"));

    const HttpReply firmware = client(Rk).uploadFirmware(noise);
    EXPECT_EQ(firmware.json().value("code").toInt(-1), 0);
    // The device reports the hash of what it stored, so equality with the file's own hash proves
    // that the multipart body was unpacked without a byte lost or added.
    const QJsonObject stored = s_sim->state(Rk).value("firmware").toObject();
    EXPECT_EQ(stored.value("md5").toString(), md5);
    EXPECT_EQ(stored.value("name").toString(), QLatin1String("noise3m.bin"));
}

// The key is the fault switch and scope its value, either a path or a number. Both forms must hit
// the status request on the video port and leave the picture service alone.
struct RequestFaultCase
{
    int device;
    const char *key;
    const char *scope;
};

class RequestFaultTest : public DeviceSimTest, public ::testing::WithParamInterface<RequestFaultCase>
{
};

TEST_P(RequestFaultTest, ShowsItsEffectOnlyWhereScoped)
{
    const RequestFaultCase c = GetParam();
    const QString key = QLatin1String(c.key);
    ASSERT_TRUE(s_sim->set(c.device, key, QLatin1String(c.scope)));
    const QString state = s_sim->url(c.device, DeviceSim::VideoPort) + "/State";
    // The short limit of 1500 ms is what ends the hang case; the default would make it wait 10
    // seconds.
    const HttpReply hit = CurlClient::get(state, 1500);
    if (key == QLatin1String("refuse")) {
        EXPECT_EQ(hit.curlCode, CURLE_COULDNT_CONNECT);
    } else if (key == QLatin1String("hang")) {
        EXPECT_EQ(hit.curlCode, CURLE_OPERATION_TIMEDOUT);
    } else if (key == QLatin1String("http500")) {
        EXPECT_EQ(hit.status, 500);
    } else {
        // This branch serves badjson: a normal status and a body that is there but does not parse
        // as an object, so a client that looks at the status alone would miss the fault.
        EXPECT_EQ(hit.status, 200);
        EXPECT_FALSE(hit.isJsonObject());
        EXPECT_FALSE(hit.body.isEmpty());
    }
    // The picture service is outside the scope and answers as usual.
    const HttpReply other = CurlClient::get(picturesUrl(c.device, "getSystemLoad"), 1500);
    EXPECT_EQ(other.status, 200);
    EXPECT_TRUE(other.isJsonObject());

    ASSERT_TRUE(s_sim->clearFaults(c.device));
    // No retry is made, so the device must answer normally as soon as the clear returns. For
    // refuse that means the port accepts connections again.
    EXPECT_EQ(CurlClient::get(state, 3000).json().value("errCode").toInt(-1), 0);
}

INSTANTIATE_TEST_SUITE_P(
    AllRequestFaults, RequestFaultTest,
    ::testing::Values(RequestFaultCase{0, "refuse", "10048"}, RequestFaultCase{1, "refuse", "10048"},
                      RequestFaultCase{0, "hang", "/State"}, RequestFaultCase{1, "hang", "10048"},
                      RequestFaultCase{0, "http500", "/State"}, RequestFaultCase{1, "http500", "10048"},
                      RequestFaultCase{0, "badjson", "/State"}, RequestFaultCase{1, "badjson", "/State"}));

TEST_F(DeviceSimTest, StateCodesTwoAndFourWithVideoIds)
{
    ASSERT_TRUE(s_sim->set(Rk, "state", "2"));
    const QJsonObject two = client(Rk).status().json();
    EXPECT_EQ(two.value("errCode").toInt(), 2);
    EXPECT_FALSE(two.contains("videoId"));

    ASSERT_TRUE(s_sim->set(Hi, "state", "4"));
    // The comma-separated text must come back as a JSON array of two strings in the same order.
    ASSERT_TRUE(s_sim->set(Hi, "videoids", "task-a,task-b"));
    const QJsonObject four = client(Hi).status().json();
    EXPECT_EQ(four.value("errCode").toInt(), 4);
    EXPECT_EQ(four.value("videoId").toArray(), QJsonArray({"task-a", "task-b"}));
}

TEST_F(DeviceSimTest, StateFourNamesTheRunningTasksByDefault)
{
    // At half speed the 2 second clip takes about 4 seconds, so the task is still running when the
    // status is read. A finished task would not be named.
    ASSERT_TRUE(s_sim->set(Hi, "readrate", "0.5"));
    const VideoDeviceClient hi = client(Hi);
    const VideoDeviceClient::Upload upload = hi.upload(s_clip, params(false, "CQP", 35, 500));
    ASSERT_TRUE(upload.ok);
    ASSERT_TRUE(s_sim->set(Hi, "state", "4"));
    EXPECT_EQ(hi.status().json().value("videoId").toArray(), QJsonArray({upload.taskId}));
    hi.remove(upload.taskId);
}

TEST_F(DeviceSimTest, ProgressCode510OnBothFamilies)
{
    for (int d : {Rk, Hi}) {
        const VideoDeviceClient device = client(d);
        const VideoDeviceClient::Upload upload = device.upload(s_clip, params(false, "CQP", 35, 500));
        ASSERT_TRUE(upload.ok);
        // Set after the upload was accepted, so that a valid id is known and the code can come
        // only from the switch.
        ASSERT_TRUE(s_sim->set(d, "progress510"));
        const VideoDeviceClient::Progress progress = device.progress(upload.taskId);
        EXPECT_FALSE(progress.ok);
        EXPECT_EQ(progress.code, 510);
        // The error sits in the body while HTTP says 200, so progress must be judged by its code
        // and not by the HTTP status.
        EXPECT_EQ(progress.reply.status, 200);
        device.remove(upload.taskId);
    }
}

TEST_F(DeviceSimTest, DownloadFaults)
{
    for (int d : {Rk, Hi}) {
        const VideoDeviceClient device = client(d);
        const VideoDeviceClient::Upload upload = device.upload(s_clip, params(false, "CQP", 35, 500));
        VideoDeviceClient::Progress done;
        ASSERT_TRUE(device.waitDone(upload.taskId, &done));
        const QString saved = file("download.mp4");

        // libcurl reports a partial file when the connection ends before the declared length has
        // arrived. Here not one byte of the body came.
        ASSERT_TRUE(s_sim->set(d, "download", "fail"));
        HttpReply reply = device.download(upload.taskId, saved);
        EXPECT_EQ(reply.curlCode, CURLE_PARTIAL_FILE);
        EXPECT_EQ(QFileInfo(saved).size(), 0);

        ASSERT_TRUE(s_sim->set(d, "download", "truncate"));
        reply = device.download(upload.taskId, saved);
        EXPECT_EQ(reply.curlCode, CURLE_PARTIAL_FILE);
        // Integer division, so an odd size is rounded down: a result of 100001 bytes must leave
        // 50000 on disk.
        EXPECT_EQ(QFileInfo(saved).size(), done.resultSize / 2);

        ASSERT_TRUE(s_sim->set(d, "download", "errorpage"));
        reply = device.download(upload.taskId, saved);
        // For libcurl an HTTP error page is a finished transfer. The 404 page therefore lands in
        // the saved file, and only the status or a probe shows that it is no video.
        EXPECT_TRUE(reply.completed());
        EXPECT_EQ(reply.status, 404);
        EXPECT_TRUE(probeVideo(saved).isEmpty());

        ASSERT_TRUE(s_sim->set(d, "download", "off"));
        reply = device.download(upload.taskId, saved);
        // The same task is downloaded a fourth time and must be whole, which shows that the faults
        // changed the replies and not the stored result.
        EXPECT_EQ(QFileInfo(saved).size(), done.resultSize);
        device.remove(upload.taskId);
    }
}

// Replies without end and replies that trickle, as a hostile device sends them; what went out is
// counted in the device's state.
TEST_F(DeviceSimTest, RepliesWithoutEndAndTricklingReplies)
{
    // Reads at most `most` bytes of a GET and hangs up; the bytes read and the status.
    const auto readSome = [&](int device, const std::string &path, size_t most, std::string *contentLength = nullptr) {
        httplib::Client cli(s_sim->address(device).toStdString(), DeviceSim::VideoPort);
        // The second argument is in microseconds, so the limit is in effect three seconds.
        cli.set_connection_timeout(3, 3);
        size_t got = 0;
        int status = 0;
        cli.Get(
            path,
            [&](const httplib::Response &response) {
                // Status and length are taken here, as the headers arrive, because a Get that is
                // cancelled later returns no response to read them from.
                status = response.status;
                if (contentLength)
                    *contentLength = response.get_header_value("Content-Length");
                return true;
            },
            [&](const char *, size_t length) {
                got += length;
                // Returning false makes cpp-httplib hang up. Data comes in pieces, so the count
                // may pass the limit by part of a piece; callers that read bulk data compare with
                // "at least".
                return got < most;
            });
        return std::make_pair(got, status);
    };
    // The counter runs on across faults, so only the difference from this reading belongs to the
    // reply below.
    const double sentBefore = s_sim->state(Rk).value("faultBytesSent").toDouble();
    ASSERT_TRUE(s_sim->set(Rk, "endless", "/State"));
    const auto endless = readSome(Rk, "/State", 8 * 1024 * 1024);
    EXPECT_EQ(endless.second, 200);
    EXPECT_GE(endless.first, size_t(8 * 1024 * 1024));
    // A piece the client read as it hung up may be one whose write the emulator then saw fail.
    EXPECT_GE(s_sim->state(Rk).value("faultBytesSent").toDouble() - sentBefore, 8.0 * 1024 * 1024 - 64 * 1024);

    ASSERT_TRUE(s_sim->set(Rk, "endless", "off"));
    ASSERT_TRUE(s_sim->set(Rk, "trickle", "/State"));
    ASSERT_TRUE(s_sim->set(Rk, "trickleinterval", "100"));
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(readSome(Rk, "/State", 5).first, 5u);
    // The reply trickles one byte at a time, 100 ms apart. Five bytes have four gaps between them,
    // hence at least 400 ms even if the first byte comes at once.
    EXPECT_GE(clock.elapsed(), 400);
    ASSERT_TRUE(s_sim->set(Rk, "trickle", "off"));
    ASSERT_TRUE(s_sim->set(Rk, "trickleinterval", "1000"));

    // A video result without end announces no size; a huge one declares 4 GiB.
    for (int d : {Rk, Hi}) {
        const VideoDeviceClient device = client(d);
        const VideoDeviceClient::Upload upload = device.upload(s_clip, params(false, "CQP", 35, 500));
        VideoDeviceClient::Progress done;
        ASSERT_TRUE(device.waitDone(upload.taskId, &done));
        // The families use different paths and parameter names for the same download.
        const std::string path = d == Rk ? "/fileCompress/download?uuid=" + upload.taskId.toStdString()
                                         : "/FileDownload?taskId=" + upload.taskId.toStdString();
        ASSERT_TRUE(s_sim->set(d, "download", "endless"));
        EXPECT_EQ(device.progress(upload.taskId).resultSize, 0);
        // Asks for 4 MiB more than the real result holds, so reaching the limit proves that the
        // body runs on past the result's end.
        EXPECT_GE(readSome(d, path, size_t(done.resultSize) + 4 * 1024 * 1024).first,
                  size_t(done.resultSize) + 4 * 1024 * 1024);
        ASSERT_TRUE(s_sim->set(d, "download", "huge"));
        // Here progress still tells the true size and only the download's Content-Length is wrong,
        // so the two sources of the size contradict each other.
        EXPECT_EQ(device.progress(upload.taskId).resultSize, done.resultSize);
        std::string length;
        readSome(d, path, 1024, &length);
        // 4LL << 30 is 4294967296. The LL matters: a 32-bit int cannot hold the value.
        EXPECT_EQ(length, std::to_string(4LL << 30));
        ASSERT_TRUE(s_sim->set(d, "download", "off"));
        device.remove(upload.taskId);
    }
}

// A reply is compressed only for a client that accepts it, as an HTTP server does; the device notes
// what the last request asked for. A reply without end is counted as it goes out: for a client that
// takes the body as it is, what it read and what the device counts differ by no more than the bytes
// on their way.
TEST_F(DeviceSimTest, RepliesAreCompressedOnlyWhenAskedAndCountedAsTheyGoOut)
{
    // The header a client sends and the Content-Encoding it must then see.
    struct Case
    {
        const char *accept;
        const char *coding;
    };
    const Case cases[] = {{"identity", ""}, {"gzip, deflate", "gzip"}, {"", ""}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.accept);
        httplib::Client pictures(s_sim->address(Rk).toStdString(), DeviceSim::PicturePort);
        httplib::Headers headers;
        // The header is left out when a case names none, which is a different request from one
        // that sends it without a value.
        if (*c.accept)
            headers.emplace("Accept-Encoding", c.accept);
        // A start value that no server sends. It tells a response handler that never ran from a
        // reply without the header, which reads as an empty string.
        std::string coding = "none seen";
        const httplib::Result load = pictures.Get(
            "/pictureCompress/getSystemLoad", headers,
            [&](const httplib::Response &response) {
                coding = response.get_header_value("Content-Encoding");
                return true;
            },
            [](const char *, size_t) { return true; });
        ASSERT_TRUE(load);
        EXPECT_EQ(coding, c.coding);
        EXPECT_EQ(s_sim->state(Rk).value("lastAcceptEncoding").toString(), c.accept);
    }

    ASSERT_TRUE(s_sim->set(Rk, "endless", "8003"));
    const double before = s_sim->state(Rk).value("faultBytesSent").toDouble();
    httplib::Client pictures(s_sim->address(Rk).toStdString(), DeviceSim::PicturePort);
    const size_t most = 8 * 1024 * 1024;
    size_t got = 0;
    std::string coding = "none seen";
    // Asking for the body uncoded is what makes the comparison possible: with compression, the
    // bytes the client counts would not be the bytes that went over the wire.
    pictures.Get(
        "/pictureCompress/getSystemLoad", httplib::Headers{{"Accept-Encoding", "identity"}},
        [&](const httplib::Response &response) {
            coding = response.get_header_value("Content-Encoding");
            return true;
        },
        [&](const char *, size_t length) {
            got += length;
            return got < most;
        });
    EXPECT_EQ(coding, "");
    ASSERT_GE(got, most);
    const double sent = s_sim->state(Rk).value("faultBytesSent").toDouble() - before;
    // A piece the client read as it hung up may be one whose write the emulator then saw fail.
    EXPECT_GE(sent, double(got) - 64 * 1024);
    // The upper bound fails if the device counts data before it is written. With 8 MiB read, the
    // count may be larger only by what can sit in buffers between the two sides.
    EXPECT_LE(sent, double(got) + double(DeviceSim::bytesInFlight()));
}

TEST_F(DeviceSimTest, ResultLargerThanSourceStillProbes)
{
    ASSERT_TRUE(s_sim->set(Hi, "largerresult"));
    const VideoDeviceClient hi = client(Hi);
    const VideoDeviceClient::Upload upload = hi.upload(s_clip, params(true, "CQP", 35, 500));
    VideoDeviceClient::Progress done;
    ASSERT_TRUE(hi.waitDone(upload.taskId, &done));
    const QString saved = file("larger.mp4");
    ASSERT_TRUE(hi.download(upload.taskId, saved).completed());
    // The result must be larger than its source and, by the probe below, still valid, so only a
    // comparison of sizes can tell this case from a normal one.
    EXPECT_GT(QFileInfo(saved).size(), QFileInfo(s_clip).size());
    EXPECT_EQ(probeVideo(saved).value("codec_name").toString(), QLatin1String("hevc"));
    hi.remove(upload.taskId);
}

TEST_F(DeviceSimTest, SlowUploadOutlastsAShortTimeOut)
{
    const QString noise = file("noise1m.bin");
    writeRandomFile(noise, 1024 * 1024);
    const QString url = s_sim->url(Rk, DeviceSim::VideoPort) +
                        "/fileCompress/start?rcMode=2&vcodec=2&bitRate=500&iFrameQP=32&pFrameQP=32&isSplit=0&"
                        "pixFormat=0&gop=0";
    // The baseline: unthrottled, the request ends within 3 seconds. Only the transfer counts,
    // since completed() says nothing about whether the device liked the noise.
    EXPECT_TRUE(CurlClient::postForm(url, "file", noise, "noise1m.bin", {}, 3000).completed());
    ASSERT_TRUE(s_sim->set(Rk, "slowupload", "64"));
    // Same file, query and limit as before, so the time-out can come only from the slowed upload.
    EXPECT_EQ(CurlClient::postForm(url, "file", noise, "noise1m.bin", {}, 3000).curlCode, CURLE_OPERATION_TIMEDOUT);
}

// wh is the size to ask for, written as "320*240", and may be left empty. The expected width is
// then the picture's own 640.
struct PictureCase
{
    int device;
    const char *type;
    const char *quality;
    const char *wh;
    const char *codec;
    int width;
};

class PictureFlowTest : public DeviceSimTest, public ::testing::WithParamInterface<PictureCase>
{
};

TEST_P(PictureFlowTest, LoadUploadProgressDownload)
{
    const PictureCase c = GetParam();
    const HttpReply load = CurlClient::get(picturesUrl(c.device, "getSystemLoad"));
    EXPECT_EQ(load.json().value("code").toInt(-1), 0);
    // Needs a picture queue that earlier cases have emptied, since each of them waits for its task
    // to finish.
    EXPECT_EQ(envelopeData(load).value("waitTaskNum").toInt(-1), 0);

    CurlClient::Fields fields{{"imageType", c.type}, {"quality", c.quality}};
    if (*c.wh)
        fields << qMakePair(QStringLiteral("imageWH"), QString::fromLatin1(c.wh));
    const HttpReply upload =
        CurlClient::postForm(picturesUrl(c.device, "imgAsyncCompress"), "imageFile", s_picture, s_picture, fields);
    ASSERT_EQ(upload.json().value("code").toInt(-1), 0) << upload.body.constData();
    const QJsonValue taskId = envelopeData(upload).value("taskId");
    ASSERT_TRUE(taskId.isString());

    QString status;
    ASSERT_TRUE(waitFor([&] {
        const HttpReply progress =
            CurlClient::get(picturesUrl(c.device, "imgAsyncCompressProgress?taskId=" + taskId.toString()));
        const QJsonValue s = envelopeData(progress).value("status");
        // Checks the type in every poll. A number would turn into an empty string below and end
        // the wait with a misleading status.
        EXPECT_TRUE(s.isString());
        status = s.toString();
        // Any status but "1" ends the wait, so a failed task is seen at once by the check for "2"
        // instead of after 15 seconds.
        return status != QLatin1String("1");
    }, 15000));
    ASSERT_EQ(status, QLatin1String("2"));

    const QString saved = file(QStringLiteral("picture_out.") + c.type);
    const HttpReply download =
        CurlClient::download(picturesUrl(c.device, "downloadImg?taskId=" + taskId.toString()), saved);
    EXPECT_EQ(download.status, 200);
    EXPECT_GT(QFileInfo(saved).size(), 0);
    EXPECT_LT(QFileInfo(saved).size(), QFileInfo(s_picture).size());
    const QJsonObject image = probeVideo(saved);
    EXPECT_EQ(image.value("codec_name").toString(), QLatin1String(c.codec));
    EXPECT_EQ(image.value("width").toInt(), c.width);
}

INSTANTIATE_TEST_SUITE_P(BothFamilies, PictureFlowTest,
                         ::testing::Values(PictureCase{0, "jpg", "45", "", "mjpeg", 640},
                                           PictureCase{1, "webp", "70", "", "webp", 640},
                                           PictureCase{1, "jpg", "30", "320*240", "mjpeg", 320}));

// Every output type a request may name, in any case, and a device that keeps nothing of what it handed back.
TEST_F(DeviceSimTest, PictureTypesOfEveryNameAndNothingKeptOnceDownloaded)
{
    struct TypeCase
    {
        const char *type;
        const char *codec;
    };
    const TypeCase cases[] = {{"jpg", "mjpeg"}, {"JPEG", "mjpeg"}, {"PNG", "png"},    {"webp", "webp"},
                              {"BMP", "bmp"},   {"BITMAP", "bmp"}, {"bitmap", "bmp"}, {"TIFF", "tiff"}};
    const auto tasks = [] { return s_sim->state(Hi).value("pictureTasks").toArray().size(); };
    // JSON numbers are doubles, hence the cast. A missing key gives -1, which the check on
    // usedBefore catches before it can serve as a baseline.
    const auto used = [] { return qint64(s_sim->state(Hi).value("usedBytes").toDouble(-1)); };
    // Pictures of earlier tests may still be converting, and a result written later would shift
    // the byte count that is compared at the end.
    ASSERT_TRUE(waitFor([] { return s_sim->state(Hi).value("waitTaskNum").toInt(-1) == 0; }, 15000));
    // A baseline and not zero, because other tests may leave pictures on the device that were
    // never downloaded.
    const int tasksBefore = tasks();
    const qint64 usedBefore = used();
    ASSERT_GE(usedBefore, 0);

    QStringList ids;
    for (const TypeCase &c : cases) {
        const HttpReply upload = CurlClient::postForm(picturesUrl(Hi, "imgAsyncCompress"), "imageFile", s_picture,
                                                      s_picture, {{"imageType", c.type}, {"quality", "45"}});
        ASSERT_EQ(upload.json().value("code").toInt(-1), 0) << c.type << " " << upload.body.constData();
        // The ids stay in step with cases, as the assertion above stops the test at the first
        // refused upload. The download loop relies on that when it uses one index for both.
        ids << envelopeData(upload).value("taskId").toString();
    }
    // Polls for "2" alone, so a failed conversion shows as a time-out of 15 seconds.
    for (const QString &id : qAsConst(ids))
        ASSERT_TRUE(waitFor(
            [&] {
                return envelopeData(CurlClient::get(picturesUrl(Hi, "imgAsyncCompressProgress?taskId=" + id)))
                           .value("status")
                           .toString() == QLatin1String("2");
            },
            15000));
    // Proves that the count grows with stored pictures; without this, equality at the end could
    // come from a counter that never moves.
    EXPECT_GT(used(), usedBefore);

    for (int i = 0; i < ids.size(); ++i) {
        // The saved names carry no extension, so the type has to show in the content.
        const QString saved = file(QStringLiteral("typed_%1").arg(i));
        const HttpReply download = CurlClient::download(picturesUrl(Hi, "downloadImg?taskId=" + ids.at(i)), saved);
        ASSERT_EQ(download.status, 200) << cases[i].type;
        EXPECT_EQ(probeVideo(saved).value("codec_name").toString(), QLatin1String(cases[i].codec)) << cases[i].type;
    }
    // Handed back: the task, its source and its result are gone.
    EXPECT_TRUE(waitFor([&] { return used() == usedBefore; }, 5000)) << used() << " " << usedBefore;
    EXPECT_EQ(tasks(), tasksBefore);
    // The two requests report an unknown task differently: the download by its HTTP status, the
    // progress by a code in the JSON body.
    EXPECT_EQ(CurlClient::get(picturesUrl(Hi, "downloadImg?taskId=" + ids.first())).status, 404);
    EXPECT_EQ(CurlClient::get(picturesUrl(Hi, "imgAsyncCompressProgress?taskId=" + ids.first())).json().value("code"),
              404);
}

TEST_F(DeviceSimTest, PictureServiceFaults)
{
    // Each call makes a new task, so a fault that spoils one task cannot disturb the next step.
    const auto uploadPicture = [&] {
        return CurlClient::postForm(picturesUrl(Rk, "imgAsyncCompress"), "imageFile", s_picture, s_picture,
                                    {{"imageType", "jpg"}, {"quality", "45"}});
    };
    const auto progress = [&](const QString &id) {
        return CurlClient::get(picturesUrl(Rk, "imgAsyncCompressProgress?taskId=" + id));
    };

    ASSERT_TRUE(s_sim->set(Rk, "pictureload", "-1"));
    EXPECT_EQ(envelopeData(CurlClient::get(picturesUrl(Rk, "getSystemLoad"))).value("waitTaskNum").toInt(), -1);

    ASSERT_TRUE(s_sim->set(Rk, "picturecode", "502"));
    EXPECT_EQ(uploadPicture().json().value("code").toInt(), 502);
    ASSERT_TRUE(s_sim->set(Rk, "picturecode", "0"));

    // This task is kept for the download faults further down, so it must be created while the
    // picture code is back at 0.
    const QString id = envelopeData(uploadPicture()).value("taskId").toString();
    ASSERT_FALSE(id.isEmpty());
    ASSERT_TRUE(s_sim->set(Rk, "pictureprogresscode", "509"));
    EXPECT_EQ(progress(id).json().value("code").toInt(), 509);
    ASSERT_TRUE(s_sim->set(Rk, "pictureprogresscode", "0"));

    // The list is played one entry per progress request and its last entry repeats: four requests
    // on "1,1,3" see 1, 1, 3, 3.
    ASSERT_TRUE(s_sim->set(Rk, "picturestatus", "1,1,3"));
    const QString scripted = envelopeData(uploadPicture()).value("taskId").toString();
    QStringList seen;
    for (int i = 0; i < 4; ++i)
        seen << envelopeData(progress(scripted)).value("status").toString();
    EXPECT_EQ(seen, QStringList({"1", "1", "3", "3"}));
    ASSERT_TRUE(s_sim->set(Rk, "picturestatus", ""));

    ASSERT_TRUE(s_sim->set(Rk, "picturenumericid"));
    const QJsonValue numeric = envelopeData(uploadPicture()).value("taskId");
    ASSERT_TRUE(numeric.isDouble());
    // The cast to a whole number keeps all digits. Formatting the double directly would use six
    // significant digits and write 1234567 as 1.23457e+06, an id the device does not know.
    EXPECT_EQ(progress(QString::number(qint64(numeric.toDouble()))).json().value("code").toInt(-1), 0);

    const QString saved = file("picture_fault.jpg");
    ASSERT_TRUE(s_sim->set(Rk, "picturedownload", "empty"));
    HttpReply download = CurlClient::download(picturesUrl(Rk, "downloadImg?taskId=" + id), saved);
    EXPECT_EQ(download.status, 200);
    // A normal status with an empty body: only the file's size gives the fault away.
    EXPECT_EQ(QFileInfo(saved).size(), 0);
    ASSERT_TRUE(s_sim->set(Rk, "picturedownload", "oversized"));
    download = CurlClient::download(picturesUrl(Rk, "downloadImg?taskId=" + id), saved);
    EXPECT_EQ(download.status, 200);
    EXPECT_GT(QFileInfo(saved).size(), QFileInfo(s_picture).size());
    // Half the image as a complete reply keeps the task; the whole image then is twice as long.
    ASSERT_TRUE(s_sim->set(Rk, "picturenumericid", "off"));
    const QString halved = envelopeData(uploadPicture()).value("taskId").toString();
    ASSERT_FALSE(halved.isEmpty());
    ASSERT_TRUE(s_sim->set(Rk, "picturedownload", "half"));
    download = CurlClient::download(picturesUrl(Rk, "downloadImg?taskId=" + halved), saved);
    EXPECT_EQ(download.status, 200);
    // Must be read before the next download, which writes to the same file.
    const qint64 half = QFileInfo(saved).size();
    ASSERT_TRUE(s_sim->set(Rk, "picturedownload", "off"));
    ASSERT_EQ(CurlClient::download(picturesUrl(Rk, "downloadImg?taskId=" + halved), saved).status, 200);
    EXPECT_EQ(half, QFileInfo(saved).size() / 2);

    // Uses a task of its own, since the last one has just been downloaded whole.
    const QString flooded = envelopeData(uploadPicture()).value("taskId").toString();
    ASSERT_FALSE(flooded.isEmpty());
    ASSERT_TRUE(s_sim->set(Rk, "picturedownload", "endless"));
    const double before = s_sim->state(Rk).value("faultBytesSent").toDouble();
    httplib::Client pictures(s_sim->address(Rk).toStdString(), DeviceSim::PicturePort);
    size_t got = 0;
    pictures.Get("/pictureCompress/downloadImg?taskId=" + flooded.toStdString(), [&](const char *, size_t length) {
        got += length;
        return got < size_t(4 * 1024 * 1024);
    });
    EXPECT_GE(got, size_t(4 * 1024 * 1024));
    EXPECT_GE(s_sim->state(Rk).value("faultBytesSent").toDouble() - before, 4.0 * 1024 * 1024 - 64 * 1024);

    // An id suffix makes ids that only an encoded query carries whole.
    ASSERT_TRUE(s_sim->set(Rk, "picturedownload", "off"));
    ASSERT_TRUE(s_sim->set(Rk, "pictureidsuffix", "&x=1"));
    const QString suffixed = envelopeData(uploadPicture()).value("taskId").toString();
    ASSERT_TRUE(suffixed.endsWith("&x=1"));
    // Encoding turns "&x=1" into "%26x%3D1", so the server reads it as part of the task id.
    EXPECT_EQ(progress(QString::fromLatin1(QUrl::toPercentEncoding(suffixed))).json().value("code").toInt(-1), 0);
    // Unencoded, the & ends the value: the server sees the id without its suffix plus a parameter
    // x, and finds no such task.
    EXPECT_EQ(progress(suffixed).json().value("code").toInt(), 404);
    ASSERT_TRUE(s_sim->set(Rk, "pictureidsuffix", "off"));

    EXPECT_EQ(CurlClient::get(picturesUrl(Rk, "downloadImg?taskId=unknown")).status, 404);
    const HttpReply badType = CurlClient::postForm(picturesUrl(Rk, "imgAsyncCompress"), "imageFile", s_picture,
                                                   s_picture, {{"imageType", "gif"}});
    EXPECT_EQ(badType.json().value("code").toInt(), 400);
}

TEST_F(DeviceSimTest, AbortedUploadLeavesNothingBehind)
{
    const QString noise = file("noise2m.bin");
    writeRandomFile(noise, 2 * 1024 * 1024);
    // Slows the reception so that the upload is still under way when the client breaks it off.
    ASSERT_TRUE(s_sim->set(Hi, "slowupload", "512"));
    const QString url = s_sim->url(Hi, DeviceSim::VideoPort) +
                        "/upload/compress?bitrate=500&vcodectype=1&acodectype=3&encodetype=2&gopsize=0&maxquality=32&"
                        "minquality=32&fps=1000&md5=" +
                        VideoDeviceClient::md5Of(noise) + "&disablebframe=0";
    // The transfer is stopped after 512 KiB of 2 MiB, and libcurl names its own callback as the
    // cause, not the network or the 30 second limit.
    EXPECT_EQ(CurlClient::postFile(url, noise, false, 30000, 512 * 1024).curlCode, CURLE_ABORTED_BY_CALLBACK);
    const QString uploads = s_sim->workDir() + QLatin1Char('/') + s_sim->address(Hi) + "/upload";
    // The device learns of the broken connection some time after the client has returned, so the
    // clean-up is polled for.
    EXPECT_TRUE(waitFor([&] { return filesUnder(uploads) == 0; }, 15000));
    EXPECT_TRUE(s_sim->state(Hi).value("videoTasks").toArray().isEmpty());
}

// The short requests as cpp-httplib's client sends them: JSON with its own content type, an empty PUT.
TEST_F(DeviceSimTest, AnswersCppHttplibClientRequests)
{
    const VideoDeviceClient rk = client(Rk);
    const VideoDeviceClient::Upload upload = rk.upload(s_clip, params(false, "CQP", 35, 500));
    ASSERT_TRUE(upload.ok);
    httplib::Client video(s_sim->address(Rk).toStdString(), DeviceSim::VideoPort);
    video.set_connection_timeout(3, 3);
    const httplib::Result state = video.Get("/State");
    ASSERT_TRUE(state);
    EXPECT_EQ(state->status, 200);
    const QByteArray body = QJsonDocument(QJsonObject{{"uuid", upload.taskId}}).toJson(QJsonDocument::Indented);
    const httplib::Result progress =
        video.Post("/fileCompress/progress", httplib::Headers{{"Content-Type", "application/json"}}, body.toStdString(),
                   "application/json");
    ASSERT_TRUE(progress);
    EXPECT_EQ(QJsonDocument::fromJson(QByteArray::fromStdString(progress->body)).object().value("code").toInt(-1), 0);
    rk.remove(upload.taskId);

    // A spare device is rebooted, so the tests that use devices 0 and 1 are not held up by the
    // down time.
    ASSERT_TRUE(s_sim->set(HiSpare, "rebootdowntime", "200"));
    httplib::Client system(s_sim->address(HiSpare).toStdString(), DeviceSim::SystemPort);
    const httplib::Result reboot = system.Put("/system/reboot");
    ASSERT_TRUE(reboot);
    EXPECT_EQ(QJsonDocument::fromJson(QByteArray::fromStdString(reboot->body)).object().value("code").toInt(), 200);
    // Waiting for the device to vanish has to come first. Straight after the request it may still
    // answer, and the second wait would then succeed before the reboot began.
    EXPECT_TRUE(s_sim->waitUntilGone(HiSpare));
    EXPECT_TRUE(s_sim->waitUntilAnswering(HiSpare));
}

// The photo engine posts with QHttpMultiPart: quoted boundary, the full source path as file name.
TEST_F(DeviceSimTest, TakesQtMultipartPictureUploads)
{
    QNetworkAccessManager manager;
    auto *multipart = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    QHttpPart image;
    image.setHeader(QNetworkRequest::ContentDispositionHeader,
                    QStringLiteral("form-data; name=\"imageFile\"; filename=\"%1\"").arg(s_picture));
    // setBodyDevice() does not take the file over, and the file must stay open until the upload is
    // done. As a child of the multipart object it lives just as long.
    auto *source = new QFile(s_picture, multipart);
    ASSERT_TRUE(source->open(QIODevice::ReadOnly));
    image.setBodyDevice(source);
    multipart->append(image);
    for (const auto &field : {qMakePair(QStringLiteral("imageType"), QByteArray("jpg")),
                              qMakePair(QStringLiteral("quality"), QByteArray("45"))}) {
        QHttpPart text;
        text.setHeader(QNetworkRequest::ContentDispositionHeader,
                       QStringLiteral("form-data; name=\"%1\"").arg(field.first));
        text.setBody(field.second);
        multipart->append(text);
    }
    QNetworkReply *reply = manager.post(QNetworkRequest(QUrl(picturesUrl(Hi, "imgAsyncCompress"))), multipart);
    // Completes the ownership chain: reply, multipart, file. Deleting the reply frees all three,
    // and none goes while the request may still read from it.
    multipart->setParent(reply);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // The request makes progress only while an event loop runs. The signal is connected before, so
    // the end of the request cannot be missed.
    loop.exec();
    HttpReply answer;
    // Only the body is filled in. curlCode keeps its -1, so completed() is false for this answer
    // and just its JSON is of use.
    answer.body = reply->readAll();
    reply->deleteLater();
    EXPECT_EQ(answer.json().value("code").toInt(-1), 0) << answer.body.constData();
    EXPECT_TRUE(envelopeData(answer).value("taskId").isString());
}

class RebootTest : public DeviceSimTest, public ::testing::WithParamInterface<int>
{
};

TEST_P(RebootTest, GoesAwayAndComesBackWithTheNextVersion)
{
    const int d = GetParam();
    const VideoDeviceClient device = client(d);
    ASSERT_TRUE(s_sim->set(d, "rebootdowntime", "1000"));
    const QString before = device.versionText();
    // The exact text holds only for a device that has not rebooted with a new image yet, which the
    // suite's own emulator and one case per device ensure.
    EXPECT_EQ(before, device.isRk3588() ? QLatin1String("Version: RK3588-1.0.8(20240301)")
                                        : QLatin1String("# Version:1.0.8-v200-noserver"));

    // A firmware image makes the next boot report the next version.
    const QString image = file("update.img");
    writeRandomFile(image, 256 * 1024);
    const HttpReply firmware = device.uploadFirmware(image);
    // Success has a different code in each family, 0 for the rk3588 and 200 for the 3531. The -1
    // stands for a reply without a code and matches neither.
    EXPECT_EQ(firmware.json().value("code").toInt(-1), device.isRk3588() ? 0 : 200);

    const HttpReply reboot = device.reboot();
    ASSERT_EQ(reboot.status, 200);
    EXPECT_TRUE(device.isRk3588() ? reboot.json().value("code").toInt(-1) == 0
                                  : reboot.json().value("success").toBool());
    EXPECT_TRUE(s_sim->waitUntilGone(d));
    // The down time of 1000 ms leaves room to see the closed port between the two waits; a much
    // shorter one could be over before this request.
    EXPECT_EQ(device.status().curlCode, CURLE_COULDNT_CONNECT);
    ASSERT_TRUE(s_sim->waitUntilAnswering(d));
    // The image raises the last part of the version by one, from 1.0.8 to 1.0.9, and leaves the
    // rest of the text as it was.
    EXPECT_EQ(device.versionText(), device.isRk3588() ? QLatin1String("Version: RK3588-1.0.9(20240301)")
                                                      : QLatin1String("# Version:1.0.9-v200-noserver"));

    // A version set by hand wins over the image's.
    ASSERT_TRUE(s_sim->set(d, "nextversion", "2.1.3"));
    // This reboot goes through the emulator's control and not through the device's own HTTP
    // request, and must have the same effect.
    ASSERT_TRUE(s_sim->reboot(d));
    EXPECT_TRUE(s_sim->waitUntilGone(d));
    ASSERT_TRUE(s_sim->waitUntilAnswering(d));
    EXPECT_TRUE(device.versionText().contains(QLatin1String("2.1.3")));
    // One reboot by HTTP and one by control make two. Another reboot of the spare devices in this
    // suite would break the count.
    EXPECT_EQ(s_sim->state(d).value("reboots").toInt(), 2);
}

INSTANTIATE_TEST_SUITE_P(BothFamilies, RebootTest,
                         ::testing::Values(int(DeviceSimTest::RkSpare), int(DeviceSimTest::HiSpare)));

TEST_F(DeviceSimTest, RebootDropsTheDevicesTasks)
{
    const VideoDeviceClient device = client(HiSpare);
    ASSERT_TRUE(s_sim->set(HiSpare, "rebootdowntime", "200"));
    const VideoDeviceClient::Upload upload = device.upload(s_clip, params(false, "CQP", 35, 500));
    ASSERT_TRUE(upload.ok);
    ASSERT_TRUE(s_sim->reboot(HiSpare));
    EXPECT_TRUE(s_sim->waitUntilGone(HiSpare));
    ASSERT_TRUE(s_sim->waitUntilAnswering(HiSpare));
    // The id was valid before the reboot, so the 404 shows that the restarted device has forgotten
    // the task, whether it was finished or not.
    EXPECT_EQ(device.progress(upload.taskId).code, 404);
}

TEST_F(DeviceSimTest, ControlRefusesUnknownSwitchesAndBadValues)
{
    // Three ways to be refused: an unknown name, text where a number belongs, and a word outside
    // the switch's choices.
    EXPECT_FALSE(s_sim->set(Rk, "nosuchswitch", "1"));
    EXPECT_FALSE(s_sim->set(Rk, "maxload", "many"));
    EXPECT_FALSE(s_sim->set(Rk, "download", "sometimes"));
    // A refused call must change nothing. The check also needs the device free of faults at the
    // start, which the TearDown of the test before sees to.
    EXPECT_TRUE(s_sim->state(Rk).value("faults").toObject().isEmpty());
}

// A plain TEST without the fixture, as it needs two emulators of its own whose start and stop do
// not touch the shared one.
TEST(DeviceSimFixture, TwoEmulatorsRunSideBySide)
{
    DeviceSim a;
    DeviceSim b;
    ASSERT_TRUE(a.start({"3531"})) << qPrintable(a.lastError());
    ASSERT_TRUE(b.start({"3531"})) << qPrintable(b.lastError());
    // Both use the same ports, so different addresses are what keeps them apart.
    EXPECT_NE(a.address(0), b.address(0));
    ASSERT_TRUE(a.set(0, "state", "2"));
    // The fault was set on the first emulator only, so the second must still report 0.
    EXPECT_EQ(CurlClient::get(b.url(0, DeviceSim::VideoPort) + "/State").json().value("errCode").toInt(-1), 0);
    a.stop();
    EXPECT_FALSE(a.isRunning());
    // Stopping one must not take the other down; the second has one second to show that it still
    // answers.
    EXPECT_TRUE(b.waitUntilAnswering(0, 1000));
}

} // namespace
