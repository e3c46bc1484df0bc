/*
 * Runs MzNetworkManager and MzDeviceStatusManager against scripted devices whose replies do not
 * end, declare gigabytes or trickle in, and checks that the calls give up within limits on bytes
 * and time. The JSON requests are kept as a table of callables, so that three tests put the same
 * calls through different replies. A test installs a reply on its device, makes the call, then
 * reads the result and the device's counters. The device belongs to one test, while the network
 * manager is an instance the tests share.
 */
#include <QElapsedTimer>
#include <QFile>

#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <vector>

#include "MzDeviceStatusManager.h"
#include "MzNetworkManager.h"
#include "ScriptedDevice.h"
#include "TempWorkDir.h"
#include "WaitFor.h"

namespace {

constexpr int k3531 = 0;
constexpr int kRK3588 = 1;

// What a device may have sent before the client hung up: the bound, plus what the sockets of a
// loopback connection hold. A client without a bound takes the whole gigabyte.
constexpr long long kMostSentBeyondTheBound = 24LL * 1024 * 1024;

// One device request as the engine and the monitor make it; true when it counted as answered.
struct JsonCase
{
    const char *name;
    const char *method;
    const char *path;
    int deadlineMs; // of the whole exchange
    std::function<bool(MzNetworkManager *, const QString &)> call;
};

// Both families share getTaskStatus() and differ only in the flag, so one builder serves two rows
// of the table. The flag is captured by value because the lambda outlives this call. The outputs
// are dropped: the table asks only whether the reply counted as answered.
std::function<bool(MzNetworkManager *, const QString &)> progressOf(int flag)
{
    return [flag](MzNetworkManager *net, const QString &ip) {
        QString message;
        int progress = 0, code = -1;
        qint64 size = 0;
        return net->getTaskStatus(ip, QStringLiteral("t"), message, progress, size, code, flag);
    };
}

// Builds the table anew in a fixed order, which the trickling test relies on when it matches
// results to names. Load queries have the shortest deadline, 3000 ms, against 5000 ms for the
// status and 6000 ms for progress and reboot.
std::vector<JsonCase> jsonCases()
{
    return {
        {"status", "GET", "/State", 5000,
         [](MzNetworkManager *net, const QString &ip) {
             int type = -1, code = -1;
             QStringList ids;
             return net->getServerStatus(ip, 10048, type, code, ids);
         }},
        {"3531 progress", "GET", "/TaskStatus", 6000, progressOf(k3531)},
        {"3588 progress", "POST", "/fileCompress/progress", 6000, progressOf(kRK3588)},
        {"3531 load", "GET", "/loadinfo", 3000,
         [](MzNetworkManager *net, const QString &ip) {
             int cur = 0, max = 0, space = 0;
             return net->getDeviceLoadInfo(ip, cur, max, space, k3531);
         }},
        {"3588 load", "GET", "/fileCompress/loadinfo", 3000,
         [](MzNetworkManager *net, const QString &ip) {
             int cur = 0, max = 0, space = 0;
             return net->getDeviceLoadInfo(ip, cur, max, space, kRK3588);
         }},
        {"3588 reboot", "GET", "/fileCompress/reboot", 6000,
         [](MzNetworkManager *net, const QString &ip) { return net->reboot(ip, kRK3588); }},
    };
}

class HostileDeviceTest : public TempDirTest
{
protected:
    // A fatal failure here keeps the test body from running, so no case is judged against a device
    // that has no port.
    void SetUp() override { ASSERT_TRUE(device.isListening()); }

    ScriptedDevice device;
    // Must stay below device: members are initialised in the order they are declared, and
    // address() needs the constructed device.
    const QString ip = device.address();
    MzNetworkManager *net = MzNetworkManager::instance();
};

} // namespace

TEST_F(HostileDeviceTest, AJsonReplyWithoutEndIsRefusedAtItsBound)
{
    for (const JsonCase &c : jsonCases()) {
        ScriptedDevice::Reply endless;
        endless.body = R"({"errCode":0,"code":0,"deviceType":1,"pad":")";
        endless.endless = true;
        device.setReply(c.method, c.path, endless);
        // One device serves the whole loop, so only the growth of its counter belongs to this
        // case.
        const long long before = device.sentBytes();
        QElapsedTimer clock;
        clock.start();
        EXPECT_FALSE(c.call(net, ip)) << c.name;
        EXPECT_LT(device.sentBytes() - before, kMostSentBeyondTheBound) << c.name;
        // For progress and reboot this is less than their 6000 ms deadline, so the end has to come
        // from the size bound and not from the time-out.
        EXPECT_LT(clock.elapsed(), 5000) << c.name;
        // A refused reply must not lead to a second request.
        EXPECT_EQ(device.count(c.method, c.path), 1) << c.name;
    }
}

TEST_F(HostileDeviceTest, AReplyAnnouncingMoreThanAJsonReplyIsRefused)
{
    for (const JsonCase &c : jsonCases()) {
        ScriptedDevice::Reply announced;
        announced.body = R"({"errCode":0,"code":0,"deviceType":1,"pad":")";
        announced.endless = true;
        // The cast comes first because 4 << 30 does not fit a 32-bit int; as size_t it is
        // 4294967296 bytes. Here the length is known from the header, before much of the body has
        // arrived.
        announced.declaredLength = size_t(4) << 30;
        device.setReply(c.method, c.path, announced);
        const long long before = device.sentBytes();
        EXPECT_FALSE(c.call(net, ip)) << c.name;
        EXPECT_LT(device.sentBytes() - before, kMostSentBeyondTheBound) << c.name;
    }
}

// A byte every second never trips a read time-out: the whole exchange has its own end, and all of
// them run side by side, so that one slow reply never waits for another.
TEST_F(HostileDeviceTest, ATricklingJsonReplyEndsAtTheDeadlineOfTheWholeExchange)
{
    std::vector<std::future<std::pair<bool, qint64>>> calls;
    for (const JsonCase &c : jsonCases()) {
        ScriptedDevice::Reply trickle;
        trickle.body = " ";
        trickle.trickleMs = 1000;
        device.setReply(c.method, c.path, trickle);
        // The case is copied because the vector the loop walks is gone before the calls end. The
        // async policy forces a thread: a deferred call would make wait_for() below report
        // deferred instead of ready. Using this is sound since a future from std::async waits for
        // its call when destroyed, even if an ASSERT leaves the test early.
        calls.push_back(std::async(std::launch::async, [this, c] {
            QElapsedTimer clock;
            clock.start();
            const bool answered = c.call(net, ip);
            return std::make_pair(answered, clock.elapsed());
        }));
    }
    const std::vector<JsonCase> cases = jsonCases();
    for (size_t i = 0; i < calls.size(); ++i) {
        ASSERT_EQ(calls[i].wait_for(std::chrono::seconds(20)), std::future_status::ready) << cases[i].name;
        const auto outcome = calls[i].get();
        EXPECT_FALSE(outcome.first) << cases[i].name;
        // The call must neither give up early nor overrun: the status query, at 5000 ms, has to
        // end from 4900 ms up to just under 6500 ms.
        EXPECT_GE(outcome.second, cases[i].deadlineMs - 100) << cases[i].name;
        EXPECT_LT(outcome.second, cases[i].deadlineMs + 1500) << cases[i].name;
    }
}

TEST_F(HostileDeviceTest, ADownloadWithoutEndStopsAtWhatCouldBeKeptAndLeavesNothing)
{
    struct Case
    {
        const char *name;
        int flag;
        const char *path;
        size_t declaredLength;
        // Passed as the size the result should have; 0 means that the size is not known.
        qint64 announced;
        qint64 sourceSize;
    };
    const qint64 source = 3 * 1024 * 1024;
    for (const Case &c : {
             Case{"3531, no size announced", k3531, "/FileDownload", 0, 0, source},
             Case{"3588, no size announced", kRK3588, "/fileCompress/download", 0, 0, source},
             Case{"3531, a size announced", k3531, "/FileDownload", 0, 1000, source},
             Case{"3588, 4 GiB declared", kRK3588, "/fileCompress/download", size_t(4) << 30, 1000, source},
             Case{"3531, 4 GiB declared, no size announced", k3531, "/FileDownload", size_t(4) << 30, 0, source},
         }) {
        ScriptedDevice::Reply endless;
        endless.contentType = "video/mp4";
        endless.endless = true;
        endless.declaredLength = c.declaredLength;
        device.setReply("GET", c.path, endless);
        const QString save = work.filePath(QStringLiteral("result_dqtmp.mp4"));
        const long long before = device.sentBytes();
        EXPECT_FALSE(
            net->downloadFile(ip, QStringLiteral("t"), save, c.announced, QStringLiteral("K"), c.flag, c.sourceSize))
            << c.name;
        EXPECT_FALSE(QFile::exists(save)) << c.name;
        // With a source of 3 MiB the device may have sent just under 27 MiB, even where 4 GiB was
        // declared.
        EXPECT_LT(device.sentBytes() - before, c.sourceSize + kMostSentBeyondTheBound) << c.name;
    }

    // A result of exactly what could be kept still comes.
    device.setReply("GET", "/FileDownload", std::string(4096, 'r'));
    const QString save = work.filePath(QStringLiteral("whole.mp4"));
    EXPECT_TRUE(net->downloadFile(ip, QStringLiteral("t"), save, 0, QStringLiteral("K"), k3531, 4096));
    EXPECT_EQ(QFile(save).size(), 4096);
    // The limit is inclusive: 4096 bytes pass a source size of 4096 and fail one of 4095. The path
    // is the one just written, so the refused download must also leave no trace of the earlier
    // file.
    EXPECT_FALSE(net->downloadFile(ip, QStringLiteral("t"), save, 0, QStringLiteral("K"), k3531, 4095));
    EXPECT_FALSE(QFile::exists(save));
}

// One device that trickles its status must not stop the status of the others.
TEST_F(HostileDeviceTest, ASoundDeviceGoesOnBeingAskedBesideATricklingOne)
{
    MzDeviceStatusManager::Options options;
    // A short tick keeps the pause between polls small beside the status deadline. If two rounds
    // take 5000 ms each, the third query comes after about 10 s, inside the 12 s allowed below.
    options.tickMs = 20;
    MzDeviceStatusManager monitor(options);
    // Gone before the monitor, so that its last poll ends at once.
    ScriptedDevice slow;
    ASSERT_TRUE(slow.isListening());
    ScriptedDevice::Reply trickle;
    trickle.body = "{";
    trickle.trickleMs = 1000;
    slow.setReply("GET", "/State", trickle);
    device.setReply("GET", "/State", R"({"errCode":0,"deviceType":1})");

    monitor.updateDeviceInfos({slow.address(), ip});
    // The refresh and two polls: each poll ends at the trickling device's deadline.
    ASSERT_TRUE(waitFor([&] { return device.count("GET", "/State") >= 3; }, 12000))
        << device.count("GET", "/State") << " status queries";
    const QList<MzDeviceInfo> infos = monitor.getDeviceInfos();
    ASSERT_EQ(infos.size(), 2);
    // The infos come in the order the addresses were given, the trickling device first.
    EXPECT_FALSE(infos[0].isConnect);
    EXPECT_TRUE(infos[1].isConnect);
    EXPECT_EQ(infos[1].deviceType, 1);
    // One connected device out of two is enough for the monitor's own flag.
    EXPECT_TRUE(monitor.isConnect);
}
