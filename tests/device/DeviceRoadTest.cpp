#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <future>
#include <memory>

#include "DeviceSim.h"
#include "WaitFor.h"
#include "LocalEncoding.h"
#include "MzLogger.h"
#include "MzNetworkManager.h"
#include "TempWorkDir.h"
#include "RunFfmpeg.h"

namespace {

bool isMp4(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) && f.read(8).mid(4) == "ftyp";
}

// One emulator for the suite: devices 0 (RK3588) and 1 (3531) for the roads and faults, 2 and 3
// of the same families for reboots and firmware.
class DeviceRoadTest : public TempDirTest
{
public:
    static void SetUpTestSuite()
    {
        s_sim = std::make_unique<DeviceSim>();
        if (s_sim->start({"rk3588", "3531", "rk3588", "3531"})) {
            s_sim->set(2, QStringLiteral("rebootdowntime"), QStringLiteral("300"));
            s_sim->set(3, QStringLiteral("rebootdowntime"), QStringLiteral("300"));
        }
        s_clips = std::make_unique<QTemporaryDir>();
        s_clip = s_clips->filePath(QStringLiteral("clip.mp4"));
        s_bigClip = s_clips->filePath(QStringLiteral("big clip.mp4"));
        runFfmpeg({"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:d=1", "-f", "lavfi", "-i",
                   "sine=frequency=440:duration=1", "-pix_fmt", "yuv420p", "-c:v", "libx264", "-c:a", "aac",
                   "-shortest", s_clip});
        // About 1 MB, to keep a slowed upload under way for a while.
        runFfmpeg({"-f", "lavfi", "-i", "testsrc2=size=640x360:rate=25:d=2", "-pix_fmt", "yuv420p", "-c:v", "libx264",
                   "-b:v", "4M", s_bigClip});
    }
    static void TearDownTestSuite()
    {
        s_sim.reset();
        s_clips.reset();
    }

protected:
    void SetUp() override
    {
        ASSERT_TRUE(s_sim && s_sim->isRunning()) << (s_sim ? s_sim->lastError().toStdString() : "");
        ASSERT_TRUE(QFile::exists(s_clip) && QFile::exists(s_bigClip));
        s_sim->clearFaults();
    }
    void TearDown() override
    {
        setLogConfig(LogConfig());
        s_sim->clearFaults();
    }

    static QString ip(int device) { return s_sim->address(device); }
    static int flag(int device) { return s_sim->deviceType(device); }

    // Uploads with the key and waits until the device has finished; the device task id and result size.
    bool compress(int device, const QString &key, QString &taskId, qint64 &size,
                  const MzVideoCompressParamInfo &param = MzVideoCompressParamInfo(),
                  const QString &pixFormat = QStringLiteral("yuv420p"))
    {
        if (!net->uploadCompress(ip(device), key, s_clip, param, taskId, pixFormat, flag(device)))
            return false;
        int progress = 0;
        return waitFor([&] {
            QString message;
            int code = -1;
            return net->getTaskStatus(ip(device), taskId, message, progress, size, code, flag(device)) && progress > 99;
        });
    }

    void logToFile()
    {
        LogConfig config;
        config.level = LOG_ALL;
        config.path = platform::localPath(work.filePath(QStringLiteral("device.log"))).toStdString();
        setLogConfig(config);
    }
    int logLines(const QString &part) const
    {
        QFile f(work.filePath(QStringLiteral("device.log")));
        if (!f.open(QIODevice::ReadOnly))
            return 0;
        return QString::fromUtf8(f.readAll()).split('\n').filter(part).size();
    }

    static std::unique_ptr<DeviceSim> s_sim;
    static std::unique_ptr<QTemporaryDir> s_clips;
    static QString s_clip;
    static QString s_bigClip;
    MzNetworkManager *net = MzNetworkManager::instance();
};

std::unique_ptr<DeviceSim> DeviceRoadTest::s_sim;
std::unique_ptr<QTemporaryDir> DeviceRoadTest::s_clips;
QString DeviceRoadTest::s_clip;
QString DeviceRoadTest::s_bigClip;

} // namespace

TEST_F(DeviceRoadTest, UploadPollDownloadDeleteForBothFamilies)
{
    for (const int device : {0, 1}) {
        SCOPED_TRACE(s_sim->family(device).toStdString());
        int type = -1, code = -1;
        QStringList ids;
        ASSERT_TRUE(net->getServerStatus(ip(device), 10048, type, code, ids));
        EXPECT_EQ(type, flag(device));
        EXPECT_EQ(code, 0);

        int cur = -1, max = -1, space = -1;
        ASSERT_TRUE(net->getDeviceLoadInfo(ip(device), cur, max, space, type));
        EXPECT_EQ(cur, 0);
        EXPECT_EQ(max, 8);
        EXPECT_GT(space, 0);

        QString version;
        ASSERT_TRUE(net->getDeviceVersion(ip(device), version, type));
        EXPECT_TRUE(version.contains(QStringLiteral("1.0.8"))) << version.toStdString();
        EXPECT_EQ(version.contains(QStringLiteral("RK3588")), type == 1);

        QString taskId;
        ASSERT_TRUE(net->uploadCompress(ip(device), QStringLiteral("T1"), s_clip, MzVideoCompressParamInfo(), taskId,
                                        QStringLiteral("yuv420p"), type));
        ASSERT_FALSE(taskId.isEmpty());

        int progress = 0, last = 0;
        qint64 size = 0;
        ASSERT_TRUE(waitFor([&] {
            QString message;
            int deviceCode = -1;
            EXPECT_TRUE(net->getTaskStatus(ip(device), taskId, message, progress, size, deviceCode, type));
            EXPECT_GE(progress, last);
            last = progress;
            return progress > 99;
        }));
        ASSERT_GT(size, 0);

        const QString save = work.filePath(QStringLiteral("result %1.mp4").arg(device));
        ASSERT_TRUE(net->downloadFile(ip(device), taskId, save, size, QStringLiteral("T1"), type));
        EXPECT_EQ(QFile(save).size(), size);
        EXPECT_TRUE(isMp4(save));

        EXPECT_TRUE(net->deleteFile(ip(device), taskId, true, true, false, type));
        EXPECT_TRUE(s_sim->state(device).value("videoTasks").toArray().isEmpty());
        // Gone from the device: a download now fails and leaves nothing.
        EXPECT_FALSE(net->downloadFile(ip(device), taskId, save, size, QStringLiteral("T1"), type));
        EXPECT_FALSE(QFile::exists(save));
    }
}

TEST_F(DeviceRoadTest, UploadsTheDevicesAcceptWithEveryRateControl)
{
    struct Case
    {
        const char *rateControl;
        const char *pixFormat;
    };
    for (const int device : {0, 1}) {
        for (const Case &c : {Case{"CBR", " yuvj420p "}, Case{"VBR", "yuv420p"}, Case{"CQP", "yuvj420p"}}) {
            SCOPED_TRACE(s_sim->family(device).toStdString() + " " + c.rateControl);
            MzVideoCompressParamInfo param;
            param.bitRateControlType = QString::fromLatin1(c.rateControl);
            param.outBitRate = 800;
            param.QP_min = 20;
            param.QP_max = 20;
            param.videotype = 0;
            QString taskId;
            qint64 size = 0;
            ASSERT_TRUE(compress(device, QStringLiteral("P"), taskId, size, param, QString::fromLatin1(c.pixFormat)));
            EXPECT_TRUE(net->deleteFile(ip(device), taskId, true, true, false, flag(device)));
        }
    }
}

TEST_F(DeviceRoadTest, DeviceRefusalsReachTheCaller)
{
    for (const int device : {0, 1}) {
        SCOPED_TRACE(s_sim->family(device).toStdString());
        ASSERT_TRUE(s_sim->set(device, QStringLiteral("uploaderror"), QStringLiteral("reached max load")));
        QString result;
        EXPECT_FALSE(net->uploadCompress(ip(device), QStringLiteral("R"), s_clip, MzVideoCompressParamInfo(), result,
                                         QString(), flag(device)));
        EXPECT_EQ(result, QStringLiteral("reached max load"));
        s_sim->clearFaults(device);

        QString taskId;
        qint64 size = 0;
        ASSERT_TRUE(net->uploadCompress(ip(device), QStringLiteral("R"), s_clip, MzVideoCompressParamInfo(), taskId,
                                        QString(), flag(device)));
        ASSERT_TRUE(s_sim->set(device, QStringLiteral("progress510")));
        QString message;
        int progress = -1, code = -1;
        EXPECT_FALSE(net->getTaskStatus(ip(device), taskId, message, progress, size, code, flag(device)));
        EXPECT_EQ(code, 510);
        EXPECT_EQ(progress, -1);
        s_sim->clearFaults(device);
        EXPECT_TRUE(net->deleteFile(ip(device), taskId, true, true, false, flag(device)));
    }
}

TEST_F(DeviceRoadTest, StatusCodesOfTheStateQuery)
{
    struct Case
    {
        const char *state;
        const char *videoIds;
        bool ok;
        int code;
        QStringList ids;
    };
    for (const int device : {0, 1}) {
        for (const Case &c :
             {Case{"2", "", false, 2, {}}, Case{"4", "v1,v2", false, 4, {"v1", "v2"}}, Case{"0", "", true, 0, {}}}) {
            SCOPED_TRACE(s_sim->family(device).toStdString() + " state " + c.state);
            s_sim->clearFaults(device);
            ASSERT_TRUE(s_sim->set(device, QStringLiteral("state"), QString::fromLatin1(c.state)));
            if (*c.videoIds) {
                ASSERT_TRUE(s_sim->set(device, QStringLiteral("videoids"), QString::fromLatin1(c.videoIds)));
            }
            int type = 7, code = -1;
            QStringList ids{QStringLiteral("stale")};
            EXPECT_EQ(net->getServerStatus(ip(device), 10048, type, code, ids), c.ok);
            EXPECT_EQ(code, c.code);
            EXPECT_EQ(ids, c.ids);
            EXPECT_EQ(type, c.ok ? flag(device) : -1);
        }
    }
}

TEST_F(DeviceRoadTest, TransportFaultsFailEveryRequest)
{
    for (const int device : {0, 1}) {
        for (const char *fault : {"http500", "badjson", "refuse"}) {
            SCOPED_TRACE(s_sim->family(device).toStdString() + " " + fault);
            s_sim->clearFaults(device);
            ASSERT_TRUE(s_sim->set(device, QString::fromLatin1(fault), QStringLiteral("all")));
            int type = -1, code = -5, n = -5;
            QStringList ids;
            QString text = QStringLiteral("untouched");
            qint64 size = -5;
            EXPECT_FALSE(net->getServerStatus(ip(device), 10048, type, code, ids));
            EXPECT_EQ(code, -5);
            EXPECT_FALSE(net->uploadCompress(ip(device), QStringLiteral("F"), s_clip, MzVideoCompressParamInfo(), text,
                                             QString(), flag(device)));
            EXPECT_FALSE(net->getTaskStatus(ip(device), QStringLiteral("x"), text, n, size, n, flag(device)));
            EXPECT_FALSE(net->getDeviceLoadInfo(ip(device), n, n, n, flag(device)));
            EXPECT_FALSE(net->getDeviceVersion(ip(device), text, flag(device)));
            EXPECT_FALSE(net->deleteFile(ip(device), QStringLiteral("x"), true, true, false, flag(device)));
            EXPECT_EQ(text, QStringLiteral("untouched"));
            EXPECT_EQ(n, -5);
            EXPECT_EQ(size, -5);
        }
    }
}

TEST_F(DeviceRoadTest, FailedDownloadsLeaveNoFile)
{
    for (const int device : {0, 1}) {
        QString taskId;
        qint64 size = 0;
        ASSERT_TRUE(compress(device, QStringLiteral("D"), taskId, size));
        const QString save = work.filePath(QStringLiteral("out.mp4"));
        for (const char *mode : {"fail", "truncate", "errorpage"}) {
            SCOPED_TRACE(s_sim->family(device).toStdString() + " " + mode);
            ASSERT_TRUE(s_sim->set(device, QStringLiteral("download"), QString::fromLatin1(mode)));
            EXPECT_FALSE(net->downloadFile(ip(device), taskId, save, size, QStringLiteral("D"), flag(device)));
            EXPECT_FALSE(QFile::exists(save));
            // Without the expected size the status and the connection still decide.
            EXPECT_FALSE(net->downloadFile(ip(device), taskId, save, 0, QStringLiteral("D"), flag(device)));
            EXPECT_FALSE(QFile::exists(save));
        }
        s_sim->clearFaults(device);
        // A size other than the device's own figure is no whole result either.
        EXPECT_FALSE(net->downloadFile(ip(device), taskId, save, size + 1, QStringLiteral("D"), flag(device)));
        EXPECT_FALSE(QFile::exists(save));
        EXPECT_TRUE(net->downloadFile(ip(device), taskId, save, size, QStringLiteral("D"), flag(device)));
        EXPECT_TRUE(net->deleteFile(ip(device), taskId, true, true, false, flag(device)));
    }
}

TEST_F(DeviceRoadTest, CancelByPrefixStopsTheTasksUploadsOnly)
{
    logToFile();
    for (const int device : {0, 1})
        ASSERT_TRUE(s_sim->set(device, QStringLiteral("slowupload"), QStringLiteral("128")));

    struct Upload
    {
        QString key;
        int device;
        QString result;
        std::future<bool> done;
    };
    std::vector<Upload> uploads;
    for (const auto &[key, device] : std::vector<std::pair<QString, int>>{{QStringLiteral("T"), 0},
                                                                          {QStringLiteral("T_000"), 1},
                                                                          {QStringLiteral("T_001"), 0},
                                                                          {QStringLiteral("U_000"), 1}})
        uploads.push_back(Upload{key, device, QString(), {}});
    for (Upload &u : uploads) {
        u.done = std::async(std::launch::async, [this, &u] {
            return net->uploadCompress(ip(u.device), u.key, s_bigClip, MzVideoCompressParamInfo(), u.result, QString(),
                                       flag(u.device));
        });
    }
    // Every key is in its client's abort map once its start line is written.
    ASSERT_TRUE(waitFor([&] { return logLines(QStringLiteral("uploadCompress start")) == 4; }));
    net->cancelUpload(QStringLiteral("T"));
    s_sim->clearFaults();

    for (Upload &u : uploads) {
        const bool ok = u.done.get();
        EXPECT_EQ(ok, u.key.startsWith(QLatin1Char('U'))) << u.key.toStdString();
        EXPECT_EQ(u.result.isEmpty(), !ok) << u.key.toStdString();
    }
    EXPECT_EQ(logLines(QStringLiteral("uploadCompress end 42,")), 3);
    const Upload &other = uploads.back();
    EXPECT_TRUE(net->deleteFile(ip(other.device), other.result, true, true, false, flag(other.device)));

    // The keys left with their uploads: the same key uploads afresh.
    QString again;
    EXPECT_TRUE(
        net->uploadCompress(ip(0), QStringLiteral("T"), s_clip, MzVideoCompressParamInfo(), again, QString(), flag(0)));
    EXPECT_TRUE(net->deleteFile(ip(0), again, true, true, false, flag(0)));
}

TEST_F(DeviceRoadTest, FirmwareRebootAndNetworkSettings)
{
    const QString image = work.filePath(QStringLiteral("update.img"));
    QFile f(image);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    const QByteArray bytes(200000, 'f');
    f.write(bytes);
    f.close();
    for (const int device : {2, 3}) {
        SCOPED_TRACE(s_sim->family(device).toStdString());
        ASSERT_TRUE(net->upgradeFirmware(ip(device), image, flag(device)));
        const QJsonObject stored = s_sim->state(device).value("firmware").toObject();
        EXPECT_EQ(stored.value("name").toString(), QStringLiteral("update.img"));
        EXPECT_EQ(stored.value("md5").toString(),
                  QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex()));

        ASSERT_TRUE(net->reboot(ip(device), flag(device)));
        EXPECT_TRUE(s_sim->waitUntilGone(device));
        ASSERT_TRUE(s_sim->waitUntilAnswering(device));
        QString version;
        ASSERT_TRUE(waitFor([&] { return net->getDeviceVersion(ip(device), version, flag(device)); }));
        EXPECT_TRUE(version.contains(QStringLiteral("1.0.9"))) << version.toStdString();

        EXPECT_TRUE(net->modifyNetwork(ip(device), QStringLiteral("192.168.1.20"), QStringLiteral("255.255.255.0"),
                                       QStringLiteral("192.168.1.1"), flag(device)));
        EXPECT_FALSE(s_sim->state(device).value("network").toObject().isEmpty());
    }
    // Every reboot the daily schedule orders is the RK3588 request, whatever the family.
    EXPECT_TRUE(net->reboot(ip(2), 1));
    EXPECT_TRUE(s_sim->waitUntilGone(2));
    EXPECT_TRUE(s_sim->waitUntilAnswering(2));
}
