#include <QFile>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "LocalEncoding.h"
#include "Mz3588NetworkManager.h"
#include "MzLogger.h"
#include "MzNetworkManager.h"
#include "ScriptedDevice.h"
#include "TempWorkDir.h"

namespace {

class SignalAndLogTest : public TempDirTest
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(device.isListening());
        LogConfig config;
        config.level = LOG_ALL;
        config.path = platform::localPath(work.filePath(QStringLiteral("device.log"))).toStdString();
        setLogConfig(config);
    }
    void TearDown() override { setLogConfig(LogConfig()); }

    QStringList logLines() const
    {
        QFile f(work.filePath(QStringLiteral("device.log")));
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
    }
    int countLines(const QString &part) const { return logLines().filter(part).size(); }

    ScriptedDevice device;
    const QString ip = device.address();
    MzNetworkManager *net = MzNetworkManager::instance();
};

} // namespace

TEST_F(SignalAndLogTest, ProgressIsReportedOnTheGuiThreadWhileADownloadRuns)
{
    ScriptedDevice::Reply slow;
    slow.body = std::string(100000, 'd');
    slow.contentType = "application/octet-stream";
    slow.chunkDelayMs = 250;
    device.setReply("GET", "/fileCompress/download", slow);

    struct Report
    {
        QString key;
        int percent;
        bool onGuiThread;
    };
    QList<Report> reports;
    bool calledBack = false;
    QObject receiver;
    QObject::connect(net, &MzNetworkManager::sig_downloadProgress, &receiver, [&](QString key, int percent) {
        reports.append({key, percent, QThread::currentThread() == qApp->thread()});
        // A receiver may call back into the client: the tick no longer holds the map's mutex here.
        if (!calledBack) {
            calledBack = true;
            Mz3588NetworkManager::instance()->reportDownloadProgress();
        }
    });

    const QString save = work.filePath(QStringLiteral("slow.mp4"));
    std::future<bool> download = std::async(std::launch::async, [&] {
        return net->downloadFile(ip, QStringLiteral("u1"), save, 100000, QStringLiteral("T_000"), 1);
    });
    while (download.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready)
        QTest::qWait(50);
    EXPECT_TRUE(download.get());
    EXPECT_EQ(QFile(save).size(), 100000);

    ASSERT_FALSE(reports.isEmpty());
    int last = 0;
    for (const Report &r : reports) {
        EXPECT_EQ(r.key, QStringLiteral("T_000"));
        EXPECT_TRUE(r.onGuiThread);
        EXPECT_GE(r.percent, last);
        EXPECT_LE(r.percent, 100);
        last = r.percent;
    }
    // The entry left with the download, so nothing more is reported for it.
    const int seen = reports.size();
    Mz3588NetworkManager::instance()->reportDownloadProgress();
    EXPECT_EQ(reports.size(), seen);
}

TEST_F(SignalAndLogTest, MessagesFromAWorkerThreadArriveQueuedOnTheGuiThread)
{
    QList<bool> onGuiThread;
    QObject receiver;
    QObject::connect(net, &MzNetworkManager::sig_msgText, &receiver,
                     [&](QString) { onGuiThread.append(QThread::currentThread() == qApp->thread()); });
    std::thread worker([&] { net->deleteFile(QString(), QStringLiteral("T"), true, true, false, 0); });
    worker.join();
    EXPECT_TRUE(onGuiThread.isEmpty()); // queued: nothing runs before the GUI thread's event loop
    QTRY_COMPARE_WITH_TIMEOUT(onGuiThread.size(), 1, 5000);
    EXPECT_TRUE(onGuiThread[0]);
}

TEST_F(SignalAndLogTest, StatusQueryLogLines)
{
    int type = 0, code = -1;
    QStringList ids;
    device.setReply("GET", "/State", R"({"errCode":4,"deviceType":1,"videoId":["v1"]})");
    net->getServerStatus(ip, 10048, type, code, ids);
    EXPECT_EQ(countLines(QStringLiteral("[ERROR]")), 1);
    EXPECT_EQ(countLines(QStringLiteral("[MzNetworkManager] [%1] getServerStatus 200, OK, "
                                        "{\"errCode\":4,\"deviceType\":1,\"videoId\":[\"v1\"]}, 4")
                             .arg(ip)),
              1);

    device.setReply("GET", "/State", "not json");
    net->getServerStatus(ip, 10048, type, code, ids);
    device.setReply("GET", "/State", "{}");
    net->getServerStatus(ip, 10048, type, code, ids);
    EXPECT_EQ(countLines(QStringLiteral("getServerStatus")), 1);

    // An error page goes into the log as one line of at most its first kilobyte, at every poll.
    const std::string page = "<h1>busy</h1>\n[MzVideoCompress][DEBUG][forged]\n" + std::string(41 * 1024, 'e');
    device.setReply("GET", "/State", page, 503);
    net->getServerStatus(ip, 10048, type, code, ids);
    const QStringList pageLines = logLines().filter(QStringLiteral("getServerStatus 503"));
    ASSERT_EQ(pageLines.size(), 1);
    EXPECT_LT(pageLines.first().size(), 1400);
    EXPECT_TRUE(pageLines.first().contains(QStringLiteral("<h1>busy</h1>\\n[MzVideoCompress][DEBUG][forged]\\neee")));
    EXPECT_EQ(countLines(QStringLiteral("[forged]")), 1);

    code = 7;
    ClosedDevice closed;
    net->getServerStatus(closed.address(), 10048, type, code, ids);
    EXPECT_EQ(countLines(QStringLiteral("[MzNetworkManager] [%1] getServerStatus res nil 7").arg(closed.address())), 1);
}

// What a device sends is logged, but can never make a line of its own.
TEST_F(SignalAndLogTest, ADevicesTextsAreLoggedOnTheirOwnLine)
{
    const QString forged = QStringLiteral("t1\n[MzVideoCompress][DEBUG][2024-01-01 00:00:00][1][1]forged");
    device.setReply("POST", "/fileCompress/delete", R"({"code":0,"message":"a\nb"})");
    device.setReply("DELETE", "/file", "{\"code\":\"200\"}\r\n[MzVideoCompress][ERROR]reply");
    net->deleteFile(ip, forged, true, true, false, 1);
    net->deleteFile(ip, forged, true, true, false, 0);
    for (const char *client : {"Mz3588NetworkManager", "Mz3531NetworkManager"}) {
        const QStringList lines = logLines().filter(QStringLiteral("[%1] [%2] deleteFile end").arg(client, ip));
        ASSERT_EQ(lines.size(), 1) << client;
        EXPECT_TRUE(lines.first().contains(QStringLiteral("t1\\n[MzVideoCompress][DEBUG]"))) << client;
    }
    EXPECT_EQ(countLines(QStringLiteral("forged")), 2);
    EXPECT_EQ(countLines(QStringLiteral("[ERROR]reply")), 1);
    for (const QString &line : logLines())
        EXPECT_TRUE(line.startsWith(QStringLiteral("[MzVideoCompress]["))) << line.toStdString();
}

TEST_F(SignalAndLogTest, RebootIsLoggedAlsoWhenRefused)
{
    device.setReply("GET", "/fileCompress/reboot", R"({"code":1})");
    EXPECT_FALSE(net->reboot(ip, 1));
    device.setReply("PUT", "/system/reboot", R"({"code":200})");
    EXPECT_TRUE(net->reboot(ip, 0));
    EXPECT_EQ(countLines(QStringLiteral("[DEBUG]")), 2);
    EXPECT_EQ(countLines(QStringLiteral("[MzNetworkManager] reboot ip ") + ip), 2);
}
