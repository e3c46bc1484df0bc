/*
 * Sends real HTTP requests from NetworkModel to an emulated device and checks which events each
 * one causes, what the device received and how much it sent. A request is identified by the
 * connection id its sending returns; the recorder collects the model's signals under that id, and
 * the tests wait for the end before they look at the events. The emulated device and the photos
 * are shared by a suite, while model and recorder are new for each test, so changed time-outs do
 * not carry over. Faults are set on the device by name and cleared between tests. Tests that need
 * a finished result first upload a photo and poll until the device reports it compressed.
 */
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <memory>

#include "DeviceSim.h"
#include "ImgAsyncCompress.h"
#include "ImgGetSystemLoad.h"
#include "JsonFun.h"
#include "MzDeviceReply.h"
#include "MzLogger.h"
#include "MzPhotoRequestType.h"
#include "NetworkHttp.h"
#include "NetworkModel.h"
#include "PhotoTestSupport.h"
#include "RunFfmpeg.h"
#include "TempWorkDir.h"
#include "WaitFor.h"

using dq::JsonFun;
using dq::NetworkModel;

namespace {

using Params = QMap<QString, QString>;

// One emulated device for the suite; each test starts without faults.
class PictureRequestTest : public TempDirTest
{
public:
    // Runs once per suite, not once per test, since starting a device and making photos is slow.
    // The fault suite derived from this class is a suite of its own and goes through it again,
    // with a new device and a new directory.
    static void SetUpTestSuite()
    {
        s_sim = std::make_unique<DeviceSim>();
        s_sim->start({"rk3588"});
        s_files = std::make_unique<QTemporaryDir>();
        s_photo = makePhoto(s_files->path(), QStringLiteral("my photo.jpg"));
        // Noise, so that its lossless result stays large.
        s_largePhoto = s_files->filePath(QStringLiteral("noise.jpg"));
        runFfmpeg({"-f", "lavfi", "-i", "color=c=gray:s=480x270", "-vf", "noise=alls=100:allf=u", "-frames:v", "1",
                   "-q:v", "2", s_largePhoto});
    }
    // Resetting both pointers leaves them null, so the next suite that uses this fixture starts
    // from nothing.
    static void TearDownTestSuite()
    {
        s_sim.reset();
        s_files.reset();
    }

protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so the tests can use the
        // device without checking the pointer themselves.
        ASSERT_TRUE(s_sim && s_sim->isRunning()) << (s_sim ? s_sim->lastError().toStdString() : "");
        ASSERT_FALSE(s_photo.isEmpty());
        s_sim->clearFaults();
    }
    void TearDown() override
    {
        s_sim->clearFaults();
        // The log settings are global to the process. Without this, later tests would go on
        // logging to a file in the temporary directory of the test that set them.
        setLogConfig(LogConfig());
    }

    static QString ip() { return s_sim->address(0); }
    // The query is appended as it is, so it has to bring its own question mark. The last argument
    // of BuildUrl chooses plain http.
    static QString url(int kind, const QString &query = QString())
    {
        return NetworkModel::BuildUrl(kind, ip(), DeviceSim::PicturePort, true) + query;
    }
    static Params simpleParams(const QString &quality = QStringLiteral("45"))
    {
        return Params{{"imageFile", s_photo}, {"imageType", "jpg"}, {"quality", quality}};
    }

    // Sends a request of the kind as the photo engine does: the upload through Compress, the others by Send.
    QString send(int kind, const QString &taskId = QStringLiteral("none"))
    {
        if (kind == MzPhotoRequestAsyncCompress)
            return upload(simpleParams());
        // The load query belongs to no task, while progress and download name theirs in the query
        // string. The empty connection id handed to Send makes the model create one, and that
        // returned id is the key for the recorder, IsPending and Abort.
        const QString query = kind == MzPhotoRequestGetSystemLoad ? QString() : QStringLiteral("?taskId=") + taskId;
        return model.Send(kind, QByteArray(), url(kind, query), QString());
    }
    QString upload(const Params &params)
    {
        // GetRequest returns the general request type. The cast is unchecked and holds only as
        // long as this kind is served by ImgAsyncCompress.
        auto *request = static_cast<dq::ImgAsyncCompress *>(model.GetRequest(MzPhotoRequestAsyncCompress));
        return request->Compress(url(MzPhotoRequestAsyncCompress), params, QString());
    }

    // The envelope's data object of the one answer of that request.
    QJsonObject answerData(const QString &connection) const
    {
        // Two parses are needed, because "data" is not an object but a string that holds JSON text
        // itself. A request without a receive event gives an empty object, in which later lookups
        // find no value, so callers see a failure as an empty task id or status.
        for (const RequestRecorder::Event &e : recorder.of(connection))
            if (e.name == QLatin1String("receive"))
                return JsonFun::StringToObject(
                    JsonFun::GetString(JsonFun::StringToObject(QString::fromUtf8(e.data), true), "data"), true);
        return QJsonObject();
    }

    // Uploads the photo and polls until the device has compressed it; the device task id.
    QString compressedTask(const Params &params = simpleParams())
    {
        // An empty result stands for every way this can go wrong: an upload or poll that does not
        // end, an answer without a task id, or a device that never reports status 2. Callers
        // assert that the id is not empty.
        const QString up = upload(params);
        if (!recorder.waitFinished(up))
            return QString();
        const QString taskId = JsonFun::GetString(answerData(up), "taskId");
        QString status;
        // At most 100 polls with 100 ms between them, so about ten seconds plus the requests
        // themselves. An empty task id skips the loop altogether.
        for (int i = 0; i < 100 && status != QLatin1String("2") && !taskId.isEmpty(); ++i) {
            const QString poll = send(MzPhotoRequestAsyncCompressProgress, taskId);
            if (!recorder.waitFinished(poll))
                return QString();
            status = JsonFun::GetString(answerData(poll), "status");
            if (status != QLatin1String("2"))
                QTest::qWait(100);
        }
        return status == QLatin1String("2") ? taskId : QString();
    }

    QJsonArray uploadedParts() const
    {
        // The parts as the device parsed them, of its latest upload only: read them before sending
        // another. If there was no upload, each missing value turns into an empty one and the
        // array is empty.
        return s_sim->state(0).value("lastPictureUpload").toObject().value("parts").toArray();
    }

    static std::unique_ptr<DeviceSim> s_sim;
    static std::unique_ptr<QTemporaryDir> s_files;
    static QString s_photo;
    static QString s_largePhoto;

    // The order matters: the recorder is built with the model's address, so the model comes first,
    // and as members are destroyed in reverse the recorder is gone before the model is.
    NetworkModel model;
    RequestRecorder recorder{&model};
};

std::unique_ptr<DeviceSim> PictureRequestTest::s_sim;
std::unique_ptr<QTemporaryDir> PictureRequestTest::s_files;
QString PictureRequestTest::s_photo;
QString PictureRequestTest::s_largePhoto;

// Keeps the order of the parts, which is what the form test compares.
QStringList names(const QJsonArray &parts)
{
    QStringList out;
    for (const QJsonValue &part : parts)
        out.append(part.toObject().value("name").toString());
    return out;
}

// The first part of that name. A missing part and an empty value compare equal, so a test that
// cares about presence has to check the names as well.
QString valueOf(const QJsonArray &parts, const QString &name)
{
    for (const QJsonValue &part : parts)
        if (part.toObject().value("name").toString() == name)
            return part.toObject().value("value").toString();
    return QString();
}

} // namespace

TEST(PictureUrlTest, BuildUrlJoinsSchemeHostPortAndPath)
{
    EXPECT_EQ(NetworkModel::BuildUrl(0, "10.0.0.7", 8003, true), "http://10.0.0.7:8003/pictureCompress/getSystemLoad");
    EXPECT_EQ(NetworkModel::BuildUrl(1, "10.0.0.7", 8003, true),
              "http://10.0.0.7:8003/pictureCompress/imgAsyncCompress");
    EXPECT_EQ(NetworkModel::BuildUrl(2, "h", 1, true), "http://h:1/pictureCompress/imgAsyncCompressProgress");
    EXPECT_EQ(NetworkModel::BuildUrl(3, "h", 8003, false), "https://h:8003/pictureCompress/downloadImg");
    // An unknown kind gives an empty URL instead of one with host and port but no path, on both
    // sides of the valid range 0 to 3.
    EXPECT_EQ(NetworkModel::BuildUrl(4, "h", 8003, true), "");
    EXPECT_EQ(NetworkModel::BuildUrl(-1, "h", 8003, true), "");
    EXPECT_EQ(dq::ImgAsyncCompress::FormKey(0), "imageUrl");
    EXPECT_EQ(dq::ImgAsyncCompress::FormKey(5), "imageWH");
    EXPECT_EQ(dq::ImgAsyncCompress::FormKey(6), "");
}

TEST(PictureModelTest, KindsAreTypedAndAnUnknownKindSendsNothing)
{
    NetworkModel model;
    for (int kind = 0; kind <= 3; ++kind) {
        ASSERT_NE(model.GetRequest(kind), nullptr);
        EXPECT_EQ(model.GetRequest(kind)->Type(), kind);
        // Ten minutes, in milliseconds.
        EXPECT_EQ(model.GetRequest(kind)->Timeout(), 600000);
    }
    EXPECT_EQ(model.GetRequest(4), nullptr);
    EXPECT_EQ(model.Send(4, QByteArray(), "http://127.0.0.1:1/", QString()), "");
    // Aborting under a kind that does not exist must do nothing, just as sending under it starts
    // nothing and returns an empty id.
    model.Abort(4, "x");
    model.SetToken("t");
    EXPECT_EQ(model.GetRequest(2)->Token(), "t");
}

TEST_F(PictureRequestTest, TheLoadAnswerArrivesWholeUnderTheConnectionId)
{
    // An id given by the caller is used unchanged; without one the model makes a UUID in braces,
    // 32 hex digits, 4 hyphens and 2 braces, hence 38 characters. Both requests are of the same
    // kind and run at the same time, so this also shows that their events stay apart.
    const QString given = model.Send(MzPhotoRequestGetSystemLoad, QByteArray(), url(0), QStringLiteral("mine"));
    EXPECT_EQ(given, "mine");
    const QString made = send(MzPhotoRequestGetSystemLoad);
    EXPECT_EQ(made.size(), 38);
    EXPECT_TRUE(made.startsWith('{') && made.endsWith('}'));
    ASSERT_TRUE(recorder.waitFinished(given) && recorder.waitFinished(made));

    EXPECT_EQ(recorder.namesOf(given), (QStringList{"receive", "finish"}));
    const QJsonObject body = JsonFun::StringToObject(QString::fromUtf8(recorder.of(given).at(0).data), true);
    EXPECT_EQ(JsonFun::GetInt(body, "code"), 0);
    EXPECT_EQ(recorder.of(given).at(0).type, MzPhotoRequestGetSystemLoad);
    EXPECT_TRUE(answerData(given).value("waitTaskNum").isDouble());
    // Once finish has been reported the id is forgotten, so pending means that events are still to
    // come.
    EXPECT_FALSE(model.GetRequest(0)->IsPending(given));
}

TEST_F(PictureRequestTest, TheRoadOfOnePhotoUploadProgressAndImage)
{
    LogConfig config;
    // Set before the first request, so that the whole exchange is logged at the most detailed
    // level.
    config.level = LOG_ALL;
    config.path = work.filePath(QStringLiteral("photo.log")).toStdString();
    setLogConfig(config);

    const QString taskId = compressedTask();
    ASSERT_FALSE(taskId.isEmpty());
    const QString download = send(MzPhotoRequestAsyncDownload, taskId);
    ASSERT_TRUE(recorder.waitFinished(download));
    ASSERT_EQ(recorder.namesOf(download), (QStringList{"receive", "finish"}));
    const QByteArray image = recorder.of(download).at(0).data;
    // The two bytes every JPEG starts with.
    EXPECT_TRUE(image.startsWith("\xFF\xD8")) << image.left(16).toHex().toStdString();

    // An image is no JSON: the log names the request but not the bytes.
    QFile log(work.filePath(QStringLiteral("photo.log")));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    // Filtering by the connection id leaves out the upload and the polls, whose JSON answers are
    // logged under other ids. What remains must end right after the id and a space, where the text
    // of an answer would follow.
    const QStringList lines = QString::fromUtf8(log.readAll()).split('\n').filter("OnFinish " + download);
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines.at(0).endsWith("OnFinish " + download + ' ')) << lines.at(0).toStdString();
}

TEST_F(PictureRequestTest, AnEmptyBodyIsAnAnswerAndAMissingTaskIsHttp404)
{
    const QString taskId = compressedTask();
    ASSERT_FALSE(taskId.isEmpty());
    s_sim->set(0, "picturedownload", "empty");
    const QString empty = send(MzPhotoRequestAsyncDownload, taskId);
    ASSERT_TRUE(recorder.waitFinished(empty));
    // An empty body counts as an answer here; judging whether it is a usable image is left to
    // whoever receives it.
    ASSERT_EQ(recorder.namesOf(empty), (QStringList{"receive", "finish"}));
    EXPECT_TRUE(recorder.of(empty).at(0).data.isEmpty());

    const QString missing = send(MzPhotoRequestAsyncDownload, QStringLiteral("nosuchtask"));
    ASSERT_TRUE(recorder.waitFinished(missing));
    ASSERT_EQ(recorder.namesOf(missing), (QStringList{"failed", "finish"}));
    // For an HTTP error the data of the failed event is the status code as text.
    EXPECT_EQ(recorder.of(missing).at(0).data, "404");
    EXPECT_EQ(recorder.of(missing).at(0).type, MzPhotoRequestAsyncDownload);
}

// One row of the fault table: the request kind, the fault with its value for the device, and the
// events expected in their order.
struct FaultCase
{
    int kind;
    const char *fault;
    const char *value;
    QStringList names;
    QByteArray data; // of the first event
};

// Adds only the parameter; device, photos, model and recorder come from the base fixture.
class PictureFaultTest : public PictureRequestTest, public ::testing::WithParamInterface<FaultCase>
{
};

// Every kind of request meets the same faults the same way; a stall is one time-out and no failure.
TEST_P(PictureFaultTest, EachOutcomeIsReportedOnce)
{
    const FaultCase c = GetParam();
    ASSERT_TRUE(s_sim->set(0, c.fault, c.value));
    // Short enough for the hanging cases to end quickly. It is set on the test's own model, so the
    // ten-minute default is back in the next test.
    for (int kind = 0; kind <= 3; ++kind)
        model.GetRequest(kind)->SetTimeout(400);
    const QString connection = send(c.kind);
    ASSERT_TRUE(recorder.waitFinished(connection, 20000));
    QTest::qWait(200); // nothing more may follow
    EXPECT_EQ(recorder.namesOf(connection), c.names);
    ASSERT_FALSE(recorder.of(connection).isEmpty());
    EXPECT_EQ(recorder.of(connection).at(0).type, c.kind);
    // Tests for null, not for empty: a row with QByteArray() leaves the content unchecked, while a
    // row with "" would demand an empty body.
    if (!c.data.isNull()) {
        EXPECT_EQ(recorder.of(connection).at(0).data, c.data);
    }
    EXPECT_FALSE(model.GetRequest(c.kind)->IsPending(connection));
}

// One outcome and then finish. Comparing whole lists also catches a second outcome, such as a
// failure reported after a time-out.
const QStringList failed{"failed", "finish"};
const QStringList timedOut{"timeout", "finish"};
const QStringList received{"receive", "finish"};

// A refused connection has no HTTP status and reports "0". A hanging upload has its own message,
// the other kinds share one. Broken JSON still counts as received, because this layer delivers the
// bytes and does not parse them; the rows leave the content open.
INSTANTIATE_TEST_SUITE_P(
    Kinds, PictureFaultTest,
    ::testing::Values(FaultCase{0, "refuse", "8003", failed, "0"}, FaultCase{1, "refuse", "8003", failed, "0"},
                      FaultCase{2, "refuse", "8003", failed, "0"}, FaultCase{3, "refuse", "8003", failed, "0"},
                      FaultCase{0, "http500", "8003", failed, "500"}, FaultCase{1, "http500", "8003", failed, "500"},
                      FaultCase{2, "http500", "8003", failed, "500"}, FaultCase{3, "http500", "8003", failed, "500"},
                      FaultCase{0, "hang", "8003", timedOut, "Request timeout"},
                      FaultCase{1, "hang", "8003", timedOut, "Upload timeout"},
                      FaultCase{2, "hang", "8003", timedOut, "Request timeout"},
                      FaultCase{3, "hang", "8003", timedOut, "Request timeout"},
                      FaultCase{0, "badjson", "8003", received, QByteArray()},
                      FaultCase{2, "badjson", "8003", received, QByteArray()}));

TEST_F(PictureRequestTest, ADownloadThatStallsHalfwayTimesOutAsADownload)
{
    const QString taskId = compressedTask();
    ASSERT_FALSE(taskId.isEmpty());
    // Set after the task is finished, and the short time-out after that, so neither can disturb
    // the upload and the polls that lead here.
    s_sim->set(0, "picturedownload", "stall");
    model.GetRequest(MzPhotoRequestAsyncDownload)->SetTimeout(400);
    const QString connection = send(MzPhotoRequestAsyncDownload, taskId);
    ASSERT_TRUE(recorder.waitFinished(connection));
    QTest::qWait(200);
    EXPECT_EQ(recorder.namesOf(connection), timedOut);
    // The message tells a download that had begun from one that was never answered: the latter
    // reports "Request timeout" in the fault table.
    EXPECT_EQ(recorder.of(connection).at(0).data, "Download timeout");
}

TEST_F(PictureRequestTest, AnAnswerThatKeepsMovingNeverTimesOut)
{
    // The noise photo is made in the suite's set-up; its existence is checked here, where the test
    // depends on it.
    ASSERT_TRUE(QFile::exists(s_largePhoto));
    // A lossless result of some hundred KiB, served 64 KiB every 200 ms: far longer than the time-out.
    const QString taskId = compressedTask(Params{{"imageFile", s_largePhoto}, {"imageType", "png"}, {"quality", "70"}});
    ASSERT_FALSE(taskId.isEmpty());
    s_sim->set(0, "picturedownload", "slow");
    // The time-out measures silence, not the whole transfer. With a portion every 200 ms it is
    // renewed well before 500 ms pass. A result of 400 KiB goes out in seven portions and takes
    // about 1.2 seconds, more than twice the limit, and must still arrive.
    model.GetRequest(MzPhotoRequestAsyncDownload)->SetTimeout(500);
    QList<QPair<qlonglong, qlonglong>> progress;
    QObject::connect(&model, &NetworkModel::ProgressSignal, &model,
                     [&](int type, QString, qlonglong done, qlonglong total) {
                         if (type == MzPhotoRequestAsyncDownload)
                             progress.append({done, total});
                     });
    QElapsedTimer clock;
    clock.start();
    const QString connection = send(MzPhotoRequestAsyncDownload, taskId);
    ASSERT_TRUE(recorder.waitFinished(connection));
    EXPECT_EQ(recorder.namesOf(connection), received);
    const qlonglong size = recorder.of(connection).at(0).data.size();
    ASSERT_GE(progress.size(), 3);
    // The last report has to be complete, with done and total both equal to the size of the body
    // delivered.
    EXPECT_EQ(progress.last(), qMakePair(size, size));
    EXPECT_LT(progress.first().first, size); // it climbed in steps
    EXPECT_GT(clock.elapsed(), 1000) << "the answer came too fast to show anything";
    EXPECT_TRUE(recorder.of(connection).at(0).data.startsWith("\x89PNG"));
}

// Every request asks for the body as it is: a compressed answer could unpack to far more than its
// bound, and only an uncompressed one is read no further than that.
TEST_F(PictureRequestTest, EveryRequestAsksForTheBodyUncompressed)
{
    for (int kind = 0; kind <= 3; ++kind) {
        const QString connection = send(kind);
        // Only the end of the request matters here, not its outcome: progress and download ask for
        // the task "none", and the device has noted the header either way.
        ASSERT_TRUE(recorder.waitFinished(connection)) << kind;
        EXPECT_EQ(s_sim->state(0).value("lastAcceptEncoding").toString(), "identity") << kind;
    }
    // The blocking query is called without a model, so its header is checked separately.
    EXPECT_FALSE(dq::ImgGetSystemLoad::SyncRequest(url(0)).isEmpty());
    EXPECT_EQ(s_sim->state(0).value("lastAcceptEncoding").toString(), "identity");
}

// A JSON answer is a few hundred bytes: one without end, or one announcing more, is refused as a
// failure once past 1 MiB, whatever its kind, and read no further than that and what the sockets
// hold (uncompressed, so the device's count is what went on the wire).
TEST_F(PictureRequestTest, AJsonAnswerWithoutEndIsRefusedAtItsBound)
{
    // What the device may have sent at most: the bound, plus what the sockets hold after the
    // client stops reading. A double, because the device reports its counter as a JSON number.
    const double most = MzDeviceReply::MaxJsonBytes + DeviceSim::bytesInFlight();
    ASSERT_TRUE(s_sim->set(0, "endless", "8003"));
    for (int kind = 0; kind <= 2; ++kind) {
        // The counter may already include earlier rounds, so only the difference belongs to this
        // request.
        const double before = s_sim->state(0).value("faultBytesSent").toDouble();
        const QString connection = send(kind);
        ASSERT_TRUE(recorder.waitFinished(connection, 20000)) << kind;
        EXPECT_EQ(recorder.namesOf(connection), failed) << kind;
        EXPECT_EQ(recorder.of(connection).at(0).data, dq::NetworkHttp::ReplyTooLarge) << kind;
        EXPECT_EQ(s_sim->state(0).value("lastAcceptEncoding").toString(), "identity") << kind;
        EXPECT_LT(s_sim->state(0).value("faultBytesSent").toDouble() - before, most) << kind;
    }
    const double before = s_sim->state(0).value("faultBytesSent").toDouble();
    QElapsedTimer clock;
    clock.start();
    EXPECT_TRUE(dq::ImgGetSystemLoad::SyncRequest(url(0)).isEmpty());
    // Ended by the bound: an endless answer that was merely waited out would take longer.
    EXPECT_LT(clock.elapsed(), 2500);
    EXPECT_EQ(s_sim->state(0).value("lastAcceptEncoding").toString(), "identity");
    EXPECT_LT(s_sim->state(0).value("faultBytesSent").toDouble() - before, most);
}

// A thread too busy to take an answer as it comes still stops its reading at the bound: Qt's network
// thread reads no further ahead of the taking than the reply's buffer.
TEST_F(PictureRequestTest, AnAnswerWithoutEndStopsAtItsBoundWhileItsTakerIsBusy)
{
    const QString taskId = compressedTask();
    ASSERT_FALSE(taskId.isEmpty());
    // A plain sleep blocks this thread without running its event loop, so no signal is handled
    // meanwhile. A wait by QTest would go on taking the answer and defeat the test.
    const auto busy = [] { QThread::msleep(500); };
    const qint64 image = QFileInfo(s_photo).size();
    for (int kind : {MzPhotoRequestGetSystemLoad, MzPhotoRequestAsyncCompressProgress, MzPhotoRequestAsyncDownload}) {
        const bool download = kind == MzPhotoRequestAsyncDownload;
        ASSERT_TRUE(s_sim->set(0, download ? "picturedownload" : "endless", download ? "endless" : "8003"));
        const double before = s_sim->state(0).value("faultBytesSent").toDouble();
        const QString connection = send(kind, taskId);
        // The limit belongs to one connection, so it can only be set once the id is known. It is
        // in place before the event loop runs again and any part of the answer is handled here.
        if (download)
            model.GetRequest(kind)->LimitReply(connection, image);
        busy();
        ASSERT_TRUE(recorder.waitFinished(connection, 20000)) << kind;
        EXPECT_EQ(recorder.of(connection).at(0).data, dq::NetworkHttp::ReplyTooLarge) << kind;
        EXPECT_LT(s_sim->state(0).value("faultBytesSent").toDouble() - before,
                  double((download ? image : MzDeviceReply::MaxJsonBytes) + DeviceSim::bytesInFlight()))
            << kind;
        // The rounds use two different faults, so each has to be gone before the next is set.
        s_sim->clearFaults();
    }
    ASSERT_TRUE(s_sim->set(0, "endless", "8003"));
    const double before = s_sim->state(0).value("faultBytesSent").toDouble();
    bool looked = false;
    // The query calls this function while it waits and goes on as long as it returns true. The
    // flag makes it sleep only the first time; otherwise every call would add half a second.
    EXPECT_TRUE(dq::ImgGetSystemLoad::SyncRequest(url(0), 3000, [&] {
                    if (!looked)
                        busy();
                    looked = true;
                    return true;
                }).isEmpty());
    EXPECT_LT(s_sim->state(0).value("faultBytesSent").toDouble() - before,
              double(MzDeviceReply::MaxJsonBytes + DeviceSim::bytesInFlight()));
}

// The inactivity watchdog never ends an answer that trickles: the JSON kinds end with the deadline
// of their whole exchange, all at once; an image download keeps its own limits.
TEST_F(PictureRequestTest, ATricklingJsonAnswerEndsAtTheDeadlineOfItsExchange)
{
    ASSERT_TRUE(s_sim->set(0, "trickle", "8003"));
    // Makes sure the inactivity time-out is still ten minutes, so that the time-outs seen below
    // can only come from the deadline of the exchange.
    ASSERT_EQ(model.GetRequest(MzPhotoRequestAsyncCompressProgress)->Timeout(), 600000);
    QElapsedTimer clock;
    clock.start();
    QStringList connections;
    // All four are sent before the first wait, so their deadlines run side by side and the whole
    // test lasts about one deadline, not three.
    for (int kind = 0; kind <= 3; ++kind)
        connections << send(kind);
    for (int kind = 0; kind <= 2; ++kind) {
        ASSERT_TRUE(recorder.waitFinished(connections.at(kind), 20000)) << kind;
        EXPECT_EQ(recorder.namesOf(connections.at(kind)), timedOut) << kind;
    }
    EXPECT_GE(clock.elapsed(), dq::NetworkHttp::JsonExchangeMs * 9 / 10); // a coarse timer
    EXPECT_LT(clock.elapsed(), dq::NetworkHttp::JsonExchangeMs + 2000);
    EXPECT_TRUE(model.GetRequest(MzPhotoRequestAsyncDownload)->IsPending(connections.at(3)));
    // The download has no such deadline and would trickle on, so it is ended by hand.
    model.Abort(MzPhotoRequestAsyncDownload, connections.at(3));
}

// Qt counts an upload as sent once it is in the socket buffers: on a slow link the last megabyte
// is still on its way when the answer's time starts, and must not end the upload.
TEST_F(PictureRequestTest, ASlowUploadLargerThanTheSocketBuffersIsAnswered)
{
    const QString big = s_files->filePath(QStringLiteral("big noise.jpg"));
    ASSERT_TRUE(runFfmpeg({"-f", "lavfi", "-i", "color=c=gray:s=1920x1080", "-vf", "noise=alls=100:allf=u", "-frames:v",
                           "1", "-q:v", "2", big}));
    ASSERT_GT(QFileInfo(big).size(), 1024 * 1024);
    ASSERT_TRUE(s_sim->set(0, "slowupload", "512"));
    // The answer's own time, shortened: the tail still in the buffers takes about two seconds here.
    model.GetRequest(MzPhotoRequestAsyncCompress)->SetExchangeLimit(500);
    const QString connection = upload(Params{{"imageFile", big}, {"imageType", "jpg"}, {"quality", "45"}});
    ASSERT_TRUE(recorder.waitFinished(connection, 60000));
    EXPECT_EQ(recorder.namesOf(connection), received);
    EXPECT_FALSE(JsonFun::GetString(answerData(connection), "taskId").isEmpty());
}

// A device that trickles its answer to an upload still ends it: the answer's time, with what the
// body's size may still have had on the way, then no longer.
TEST_F(PictureRequestTest, ATrickledAnswerToAnUploadEndsAtItsDeadline)
{
    ASSERT_TRUE(s_sim->set(0, "trickle", "8003"));
    const int exchangeMs = 1000;
    model.GetRequest(MzPhotoRequestAsyncCompress)->SetExchangeLimit(exchangeMs);
    // The answer's own time plus the time the whole body would need at the assumed lowest rate. At
    // 100,000 bytes a second, for example, a photo of 250,000 bytes would add 2500 ms to the 1000
    // and give 3500. Multiplying before dividing keeps the milliseconds.
    const qint64 deadline =
        exchangeMs + QFileInfo(s_largePhoto).size() * 1000 / dq::NetworkHttp::InFlightBytesPerSecond;
    // Makes the lower bound below meaningful: nine tenths of more than 2000 ms is above 1800,
    // which a deadline of 1000 ms without the allowance for the body could not reach.
    ASSERT_GT(deadline, 2 * exchangeMs);
    QElapsedTimer clock;
    clock.start();
    const QString connection = upload(Params{{"imageFile", s_largePhoto}, {"imageType", "jpg"}, {"quality", "45"}});
    ASSERT_TRUE(recorder.waitFinished(connection, 30000));
    EXPECT_EQ(recorder.namesOf(connection), timedOut);
    EXPECT_GE(clock.elapsed(), deadline * 9 / 10); // a coarse timer
    EXPECT_LT(clock.elapsed(), deadline + 2000);
}

// An image is never larger than what could be kept: a download stops as soon as it passes its
// bound, or at once when it announces more.
TEST_F(PictureRequestTest, ADownloadStopsAtItsBound)
{
    const QString taskId = compressedTask();
    ASSERT_FALSE(taskId.isEmpty());
    // The first mode has to be stopped while it is being read, the second already by the length it
    // announces. Both must end in the same failure, with no part of the image delivered.
    for (const char *mode : {"endless", "oversized"}) {
        s_sim->set(0, "picturedownload", mode);
        const double before = s_sim->state(0).value("faultBytesSent").toDouble();
        const QString connection = send(MzPhotoRequestAsyncDownload, taskId);
        model.GetRequest(MzPhotoRequestAsyncDownload)->LimitReply(connection, QFileInfo(s_photo).size());
        ASSERT_TRUE(recorder.waitFinished(connection, 20000)) << mode;
        EXPECT_EQ(recorder.namesOf(connection), failed) << mode;
        EXPECT_EQ(recorder.of(connection).at(0).data, dq::NetworkHttp::ReplyTooLarge) << mode;
        EXPECT_LT(s_sim->state(0).value("faultBytesSent").toDouble() - before,
                  double(QFileInfo(s_photo).size() + DeviceSim::bytesInFlight()))
            << mode;
    }
}

TEST_F(PictureRequestTest, RemovingARequestReportsItFailedBeforeItReturns)
{
    s_sim->set(0, "hang", "8003");
    const QString connection = send(MzPhotoRequestAsyncCompressProgress);
    // Gives the request time to get under way, so that it is a running one that is aborted.
    QTest::qWait(200);
    ASSERT_TRUE(model.GetRequest(2)->IsPending(connection));
    model.Abort(MzPhotoRequestAsyncCompressProgress, connection);
    // There is no wait between the abort and this check, so both events must have been emitted
    // before Abort returned. A caller may rely on hearing nothing more of that id afterwards.
    EXPECT_EQ(recorder.namesOf(connection), failed);
    EXPECT_EQ(recorder.of(connection).at(0).data, "0");
    // A second abort and an unknown id add no events; the final check still finds a single failed
    // and finish.
    model.Abort(MzPhotoRequestAsyncCompressProgress, connection);
    model.Abort(MzPhotoRequestAsyncCompressProgress, QStringLiteral("not pending"));
    QTest::qWait(100);
    EXPECT_EQ(recorder.namesOf(connection), failed);
}

TEST_F(PictureRequestTest, TheFormCarriesTheGivenFieldsInTheirOrder)
{
    struct Case
    {
        Params params;
        QStringList names;
    };
    // Fields with an empty value are left out altogether. The order is that of FormKey and not of
    // the map, which sorts by name and would put imageFile before imageUrl and quality last.
    const QList<Case> cases{
        {simpleParams("45"), {"imageFile", "imageType", "quality"}},
        {simpleParams(""), {"imageFile", "imageType"}},
        {Params{{"imageUrl", ""},
                {"imageFile", s_photo},
                {"imageType", "png"},
                {"quality", "60"},
                {"imageRatio", "0.5"},
                {"imageWH", ""}},
         {"imageFile", "imageType", "quality", "imageRatio"}},
        {Params{{"imageWH", "64*48"},
                {"imageRatio", "0.5"},
                {"quality", "60"},
                {"imageType", "webp"},
                {"imageFile", s_photo},
                {"imageUrl", "http://example/a"}},
         {"imageUrl", "imageFile", "imageType", "quality", "imageRatio", "imageWH"}},
    };
    for (const Case &c : cases) {
        const QString connection = upload(c.params);
        ASSERT_TRUE(recorder.waitFinished(connection));
        const QJsonArray parts = uploadedParts();
        EXPECT_EQ(names(parts), c.names);
        for (const QString &name : c.names) {
            if (name == QLatin1String("imageFile")) {
                // The file part is recognised by its filename, which is the full source path; the
                // other parts are compared by value.
                EXPECT_EQ(parts.at(c.names.indexOf(name)).toObject().value("filename").toString(), s_photo);
            } else {
                EXPECT_EQ(valueOf(parts, name), c.params.value(name)) << name.toStdString();
            }
        }
        EXPECT_EQ(recorder.namesOf(connection), received);
        EXPECT_FALSE(JsonFun::GetString(answerData(connection), "taskId").isEmpty());
    }
}

// The file name stands in quotes in the part's header, so a bare quote would end it early. It is
// sent as %22, and the parts after it must still be read correctly.
TEST_F(PictureRequestTest, AQuoteInTheSourcePathCannotBreakTheFileHeader)
{
    const QString odd = s_files->filePath(QStringLiteral("a\"b.jpg"));
    // QFile::copy does not overwrite an existing file.
    QFile::remove(odd);
    ASSERT_TRUE(QFile::copy(s_photo, odd));
    Params params = simpleParams();
    params.insert("imageFile", odd);
    const QString connection = upload(params);
    ASSERT_TRUE(recorder.waitFinished(connection));
    const QJsonArray parts = uploadedParts();
    EXPECT_EQ(names(parts), (QStringList{"imageFile", "imageType", "quality"}));
    EXPECT_EQ(parts.at(0).toObject().value("filename").toString(), s_files->filePath(QStringLiteral("a%22b.jpg")));
    EXPECT_EQ(valueOf(parts, "quality"), "45");
}

// Every failure gives the same empty body, so a caller of the blocking query cannot tell a refused
// connection from an HTTP error or a time-out.
TEST_F(PictureRequestTest, TheBlockingLoadQueryGivesTheBodyOrNothing)
{
    const QByteArray body = dq::ImgGetSystemLoad::SyncRequest(url(0));
    EXPECT_EQ(JsonFun::GetInt(JsonFun::StringToObject(QString::fromUtf8(body), true), "code"), 0);
    // The payload is JSON text inside a string, which is why answerData parses twice.
    EXPECT_TRUE(JsonFun::StringToObject(QString::fromUtf8(body), true).value("data").isString());

    QElapsedTimer clock;
    s_sim->set(0, "refuse", "8003");
    clock.start();
    EXPECT_TRUE(dq::ImgGetSystemLoad::SyncRequest(url(0)).isEmpty());
    EXPECT_LT(clock.elapsed(), 2500); // refused at once, not after the time-out

    // Cleared before each new fault, or the refused connection would hide the ones that follow.
    s_sim->clearFaults();
    s_sim->set(0, "http500", "8003");
    EXPECT_TRUE(dq::ImgGetSystemLoad::SyncRequest(url(0)).isEmpty());

    s_sim->clearFaults();
    s_sim->set(0, "hang", "8003");
    clock.restart();
    EXPECT_TRUE(dq::ImgGetSystemLoad::SyncRequest(url(0), 300).isEmpty());
    EXPECT_GE(clock.elapsed(), 300);

    // A query that is told to stop ends long before its time-out.
    clock.restart();
    // The function returns false once 200 ms have passed. The bound of ten seconds is generous for
    // slow machines but still half of the time-out of 20 seconds, so only the stop can explain
    // passing.
    EXPECT_TRUE(dq::ImgGetSystemLoad::SyncRequest(url(0), 20000, [&] { return clock.elapsed() < 200; }).isEmpty());
    EXPECT_LT(clock.elapsed(), 10000);
}
