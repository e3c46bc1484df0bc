#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QThread>

#include <gtest/gtest.h>

#include <memory>

#include "CommandRunner.h"
#include "DeviceSim.h"
#include "MzDeviceStatusManager.h"
#include "NetworkAdapters.h"
#include "RecordedIpTool.h"
#include "TempWorkDir.h"
#include "WaitFor.h"

namespace {

// A poll every 5 ticks: 40 ms ticks make a poll about every 200 ms plus its queries.
MzDeviceStatusManager::Options fastOptions()
{
    MzDeviceStatusManager::Options options;
    options.tickMs = 40;
    options.rebootCleanupMs = 200;
    return options;
}

void settle(int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
}

QStringList argumentsAsText(const QSignalSpy &spy)
{
    QStringList texts;
    for (const QList<QVariant> &args : spy)
        texts << args.value(0).toString();
    return texts;
}

// An address on loopback where nothing listens.
QString silentAddress()
{
    return QStringLiteral("127.77.%1.%2")
        .arg(QRandomGenerator::global()->bounded(1, 250))
        .arg(QRandomGenerator::global()->bounded(1, 250));
}

class DeviceMonitorTest : public TempDirTest
{
protected:
    void TearDown() override
    {
        platform::CommandRunner::setHook({});
        platform::NetworkAdapters::setSysfsRoot(QString());
    }
};

} // namespace

TEST_F(DeviceMonitorTest, LostOnTheFourthFailedPollAndReportedApart)
{
    DeviceSim sim;
    ASSERT_TRUE(sim.start({"rk3588", "3531", "rk3588"})) << sim.lastError().toStdString();
    MzDeviceStatusManager monitor(fastOptions());
    QSignalSpy lost(&monitor, &MzDeviceStatusManager::sigDeviceConnectFail);
    QSignalSpy counts(&monitor, &MzDeviceStatusManager::sigDeviceDisconnectCount);
    monitor.updateDeviceInfos({sim.address(0), sim.address(1), sim.address(2)});

    ASSERT_TRUE(waitFor([&] {
        const auto infos = monitor.getDeviceInfos();
        return std::all_of(infos.begin(), infos.end(), [](const MzDeviceInfo &i) { return i.isConnect; });
    }));
    const auto infos = monitor.getDeviceInfos();
    EXPECT_EQ(infos[0].deviceType, 1);
    EXPECT_EQ(infos[1].deviceType, 0);
    EXPECT_TRUE(monitor.isConnect);
    ASSERT_TRUE(waitFor([&] { return !counts.isEmpty() && counts.last().value(0).toInt() == 3; }));
    lost.clear();

    // The first device goes away; the second follows a couple of polls later.
    ASSERT_TRUE(sim.set(0, "refuse", "all"));
    ASSERT_TRUE(waitFor([&] { return monitor.getDeviceInfos()[0].failCount >= 2; }));
    ASSERT_TRUE(sim.set(1, "refuse", "all"));

    ASSERT_TRUE(waitFor([&] { return argumentsAsText(lost).contains(sim.address(1)); }));
    const QStringList reported = argumentsAsText(lost);
    ASSERT_GE(reported.size(), 2);
    EXPECT_EQ(reported[0], sim.address(0));
    EXPECT_EQ(reported.count(sim.address(0)), 1) << "reported once per four failed polls";
    EXPECT_FALSE(reported.contains(QString())) << "one device still answers";
    EXPECT_FALSE(reported.contains(sim.address(2)));

    // The connected count followed them down; it comes back up when they answer again.
    ASSERT_TRUE(waitFor([&] { return counts.last().value(0).toInt() == 1 && counts.last().value(1).toInt() == 3; }));
    sim.clearFaults();
    ASSERT_TRUE(waitFor([&] { return counts.last().value(0).toInt() == 3; }));
}

TEST_F(DeviceMonitorTest, NoDevicesReportsAllLost)
{
    MzDeviceStatusManager monitor(fastOptions());
    QSignalSpy lost(&monitor, &MzDeviceStatusManager::sigDeviceConnectFail);
    QSignalSpy changed(&monitor, &MzDeviceStatusManager::sigDeviceStatusChanged);
    ASSERT_TRUE(lost.wait(5000));
    EXPECT_EQ(lost.first().value(0).toString(), QString());
    EXPECT_TRUE(changed.isEmpty());
}

TEST_F(DeviceMonitorTest, FaultCodesRaiseOneExceptionEach)
{
    DeviceSim sim;
    ASSERT_TRUE(sim.start({"rk3588", "3531"})) << sim.lastError().toStdString();
    MzDeviceStatusManager monitor(fastOptions());
    QSignalSpy exceptions(&monitor, &MzDeviceStatusManager::sigDeviceException);
    monitor.updateDeviceInfos({sim.address(0), sim.address(1)});
    ASSERT_TRUE(waitFor([&] { return monitor.getDeviceInfos()[0].errCode == 0; }));

    ASSERT_TRUE(sim.set(0, "state", "2"));
    ASSERT_TRUE(sim.set(1, "videoids", "vid-a,vid-b"));
    ASSERT_TRUE(sim.set(1, "state", "4"));
    ASSERT_TRUE(waitFor([&] { return exceptions.size() >= 2; }));
    // Several more polls pass while the codes stay: no further report.
    settle(1500);
    ASSERT_EQ(exceptions.size(), 2);

    QMap<int, QList<MzDeviceInfo>> byCode;
    for (const QList<QVariant> &args : exceptions)
        byCode[args.value(1).toInt()] = args.value(0).value<QList<MzDeviceInfo>>();
    ASSERT_EQ(byCode[2].size(), 1);
    EXPECT_EQ(byCode[2][0].ip, sim.address(0));
    ASSERT_EQ(byCode[4].size(), 1);
    EXPECT_EQ(byCode[4][0].ip, sim.address(1));
    EXPECT_EQ(byCode[4][0].videoIds, QStringList({"vid-a", "vid-b"}));
}

TEST_F(DeviceMonitorTest, RemovedAddressesAreReported)
{
    MzDeviceStatusManager monitor(fastOptions());
    const QString a = silentAddress(), b = "127.78.0.9";
    monitor.updateDeviceInfos({a, b});
    QSignalSpy removed(&monitor, &MzDeviceStatusManager::sigDeviceRemoved);
    monitor.updateDeviceInfos({a, b});
    EXPECT_TRUE(removed.isEmpty());
    monitor.updateDeviceInfos({b});
    ASSERT_EQ(removed.size(), 1);
    EXPECT_EQ(removed.first().value(0).toStringList(), QStringList{a});
    ASSERT_EQ(monitor.getDeviceInfos().size(), 1);
    EXPECT_EQ(monitor.getDeviceInfos()[0].deviceType, -1);
}

TEST_F(DeviceMonitorTest, RebootScheduleFollowsTheClock)
{
    QDateTime now(QDate(2026, 12, 31), QTime(2, 59, 30));
    MzDeviceStatusManager::Options options = fastOptions();
    options.now = [&] { return now; };
    MzDeviceStatusManager monitor(options);

    const struct {
        QTime at;
        int status;
        const char *time;
        bool armed;
        qint64 delayMs;
    } cases[] = {
        {QTime(2, 59, 30), 1, "03:00", true, 30000},
        {QTime(3, 0, 0), 1, "03:05", true, 300000},
        {QTime(3, 5, 0), 1, "03:10", true, 300000},
        {QTime(3, 10, 0), 0, "03:10", false, 0},
        {QTime(3, 10, 0), 1, "03:10", true, 86400000},
        {QTime(3, 10, 1), 1, "03:11", true, 59000},
        {QTime(3, 11, 1), 0, "03:11", false, 0},
        {QTime(3, 11, 1), 1, "03:11", true, 86399000},
        {QTime(3, 10, 0), 1, "24:00", false, 0},
        {QTime(3, 10, 0), 1, "", false, 0},
    };
    for (const auto &c : cases) {
        now = QDateTime(QDate(2026, 12, 31), c.at);
        monitor.setRegularReboot(c.status, c.time);
        EXPECT_EQ(monitor.isRebootArmed(), c.armed) << c.time << " at " << c.at.toString().toStdString();
        if (c.armed) {
            EXPECT_EQ(monitor.rebootDelayMs(), c.delayMs) << c.time;
        }
    }

    // The same values again leave the running timer alone.
    now = QDateTime(QDate(2026, 12, 31), QTime(2, 59, 30));
    monitor.setRegularReboot(1, "03:00");
    EXPECT_EQ(monitor.rebootDelayMs(), 30000);
    now = QDateTime(QDate(2026, 12, 31), QTime(2, 59, 40));
    monitor.setRegularReboot(1, "03:00");
    EXPECT_EQ(monitor.rebootDelayMs(), 30000);
}

TEST_F(DeviceMonitorTest, RebootReachesEachFamilyAndNamesRefusals)
{
    DeviceSim sim;
    ASSERT_TRUE(sim.start({"rk3588", "3531"})) << sim.lastError().toStdString();
    MzDeviceStatusManager monitor(fastOptions());
    const QString refusing = silentAddress();
    monitor.updateDeviceInfos({sim.address(0), sim.address(1), refusing});
    ASSERT_TRUE(waitFor([&] {
        const auto infos = monitor.getDeviceInfos();
        return infos[0].deviceType == 1 && infos[1].deviceType == 0;
    }));

    QStringList notices;
    monitor.setRebootNoticeHandler([&](const QString &message) { notices << message; });
    QSignalSpy answered(&monitor, &MzDeviceStatusManager::sigRebootAnswered);
    QSignalSpy cleanup(&monitor, &MzDeviceStatusManager::sigRebootCleanup);
    monitor.rebootAllDevices();
    monitor.rebootAllDevices(); // ignored while the first is under way
    EXPECT_EQ(notices, QStringList{"正在重启设备..."});

    ASSERT_TRUE(answered.wait(15000));
    EXPECT_EQ(answered.first().value(0).toStringList(), QStringList{refusing});
    EXPECT_TRUE(sim.waitUntilGone(0));
    EXPECT_TRUE(sim.waitUntilGone(1));
    EXPECT_TRUE(cleanup.wait(5000));
    // A device counts a reboot when it is back.
    EXPECT_TRUE(sim.waitUntilAnswering(0));
    EXPECT_TRUE(sim.waitUntilAnswering(1));
    EXPECT_EQ(sim.state(0).value("reboots").toInt(), 1);
    EXPECT_EQ(sim.state(1).value("reboots").toInt(), 1);
}

namespace {

struct AdapterCase
{
    QList<MzDeviceStatusManager::Adapter> adapters;
    QString listing; // sysfs-style "MAC  driver" lines
};

MzDeviceStatusManager::Adapter adapter(const QString &mac, const QString &name, const QStringList &ips)
{
    MzDeviceStatusManager::Adapter a;
    a.mac = mac;
    a.name = name;
    a.humanReadableName = name;
    for (const QString &ip : ips)
        a.ipv4 << QHostAddress(ip);
    return a;
}

void writeSysfs(const TempWorkDir &work, const QList<QPair<QString, QString>> &macDriver)
{
    // One PCI-style adapter per entry: its driver is the entry's name.
    const QString sys = work.filePath("sys");
    int i = 0;
    for (const auto &entry : macDriver) {
        const QString dev = sys + QString("/devices/usb/%1-1").arg(i);
        QDir().mkpath(dev + "/if");
        QFile product(dev + "/product");
        product.open(QIODevice::WriteOnly);
        product.write(entry.second.toUtf8());
        const QString ifDir = sys + QString("/class/net/if%1").arg(i);
        QDir().mkpath(ifDir);
        QFile address(ifDir + "/address");
        address.open(QIODevice::WriteOnly);
        address.write(entry.first.toLower().toUtf8());
        QFile::link(dev + "/if", ifDir + "/device");
        ++i;
    }
    platform::NetworkAdapters::setSysfsRoot(sys);
}

} // namespace

TEST_F(DeviceMonitorTest, AdapterSetUpGivesTheOneAsixAdapterTheDeviceNetwork)
{
    const QString device = silentAddress();
    const QString net = device.section('.', 0, 2);
    const struct {
        const char *label;
        QList<MzDeviceStatusManager::Adapter> adapters;
        QList<QPair<QString, QString>> drivers;
        bool expectSet;
    } cases[] = {
        {"one ASIX outside the network",
         {adapter("00:0E:C6:00:00:01", "usb0", {"10.9.9.9"}), adapter("3C:52:82:00:00:02", "eno1", {"10.1.1.1"})},
         {{"00:0E:C6:00:00:01", "ASIX AX88179 USB 3.0"}, {"3C:52:82:00:00:02", "Intel Ethernet"}},
         true},
        {"ASIX already in the network",
         {adapter("00:0E:C6:00:00:01", "usb0", {"10.9.9.9", net + ".33"})},
         {{"00:0E:C6:00:00:01", "ASIX AX88179"}},
         false},
        {"two ASIX adapters",
         {adapter("00:0E:C6:00:00:01", "usb0", {}), adapter("00:0E:C6:00:00:03", "usb1", {})},
         {{"00:0E:C6:00:00:01", "ASIX AX88179"}, {"00:0E:C6:00:00:03", "ASIX AX88772"}},
         false},
        {"asix in lower case",
         {adapter("00:0E:C6:00:00:01", "usb0", {})},
         {{"00:0E:C6:00:00:01", "asix AX88179"}},
         false},
    };
    for (const auto &c : cases) {
        TempWorkDir caseDir;
        writeSysfs(caseDir, c.drivers);
        RecordedIpTool ip;
        ip.addRoute({"10.1.1.254", "eno1", 100});
        for (const auto &a : c.adapters) {
            QStringList addresses;
            for (const QHostAddress &address : a.ipv4)
                addresses << address.toString() + "/24";
            ip.setAddresses(a.name, addresses);
        }
        MzDeviceStatusManager::Options options = fastOptions();
        options.defaultDeviceIp = device;
        options.listAdapters = [&] { return c.adapters; };
        MzDeviceStatusManager monitor(options);
        QSignalSpy lost(&monitor, &MzDeviceStatusManager::sigDeviceConnectFail);
        monitor.updateDeviceInfos({device});
        // Two polls of the unreachable device give the set-up two chances.
        ASSERT_TRUE(waitFor([&] { return monitor.getDeviceInfos()[0].failCount >= 2 || !lost.isEmpty(); }));
        const QList<QStringList> calls = ip.calls();
        if (c.expectSet) {
            // The device network's address goes in before the old one leaves, and the machine's
            // default route through eno1 stays the first.
            ASSERT_GE(calls.size(), 5) << c.label;
            EXPECT_EQ(calls[1], QStringList({"-4", "addr", "add", net + ".20/24", "dev", "usb0"})) << c.label;
            EXPECT_EQ(calls[2], QStringList({"-4", "addr", "del", "10.9.9.9/24", "dev", "usb0"})) << c.label;
            EXPECT_EQ(calls[4], QStringList({"-4", "route", "add", "default", "via", net + ".254", "dev", "usb0",
                                             "metric", "1024"}))
                << c.label;
            EXPECT_EQ(ip.addresses("usb0"), QStringList({net + ".20/24"})) << c.label;
            ASSERT_EQ(ip.routes().size(), 2) << c.label;
            EXPECT_EQ(ip.routes()[0].dev, "eno1") << c.label;
            EXPECT_TRUE(ip.emptied().isEmpty()) << c.label;
        } else {
            EXPECT_TRUE(calls.isEmpty()) << c.label;
        }
    }
}

TEST_F(DeviceMonitorTest, AdapterSetUpOnlyForTheLoneDefaultDevice)
{
    const QString device = silentAddress();
    TempWorkDir caseDir;
    writeSysfs(caseDir, {{"00:0E:C6:00:00:01", "ASIX AX88179"}});
    int calls = 0;
    platform::CommandRunner::setHook([&](const QString &, const QStringList &, int) {
        ++calls;
        return platform::CommandResult();
    });
    MzDeviceStatusManager::Options options = fastOptions();
    options.defaultDeviceIp = device;
    options.listAdapters = [] { return QList<MzDeviceStatusManager::Adapter>{adapter("00:0E:C6:00:00:01", "usb0", {})}; };
    MzDeviceStatusManager monitor(options);
    monitor.updateDeviceInfos({device, "127.79.0.1"});
    ASSERT_TRUE(waitFor([&] { return monitor.getDeviceInfos()[0].failCount >= 2; }));
    EXPECT_EQ(calls, 0);
}
