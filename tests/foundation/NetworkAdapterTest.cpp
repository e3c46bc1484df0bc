#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <gtest/gtest.h>

#include "CommandRunner.h"
#include "MzUtil.h"
#include "NetworkAdapters.h"
#include "RecordedIpTool.h"
#include "TempWorkDir.h"

namespace {

// The missing parent folders are made first, so callers can write straight to a deep path. A
// failed ASSERT_TRUE ends only this helper; the calling test is marked as failed but carries on.
void writeFile(const QString &path, const QByteArray &text)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
}

class NetworkAdapterTest : public TempDirTest
{
protected:
    void SetUp() override
    {
        // A USB adapter with manufacturer and product, a PCI adapter with only a driver, loopback.
        const QString sys = work.filePath("sys");
        // The device link leads to the interface folder 2-1:1.0, while manufacturer and product
        // lie one level up in 2-1, as in the real sysfs. A lookup that does not climb from the
        // link's target finds no name.
        const QString usbIf = sys + "/devices/pci0000:00/usb2/2-1/2-1:1.0";
        QDir().mkpath(usbIf);
        writeFile(sys + "/devices/pci0000:00/usb2/2-1/manufacturer", "ASIX\n");
        writeFile(sys + "/devices/pci0000:00/usb2/2-1/product", "AX88179  USB 3.0 to Gigabit Ethernet\n");
        writeFile(sys + "/class/net/enx000ec6aabbcc/address", "00:0e:c6:aa:bb:cc\n");
        QFile::link(usbIf, sys + "/class/net/enx000ec6aabbcc/device");

        const QString pciDev = sys + "/devices/pci0000:00/0000:00:1f.6";
        QDir().mkpath(pciDev);
        QDir().mkpath(sys + "/bus/pci/drivers/e1000e");
        // The driver's name is nowhere in a file: it is the last part of the link's target, here
        // e1000e. QFile::link takes the target first and the new link second.
        QFile::link(sys + "/bus/pci/drivers/e1000e", pciDev + "/driver");
        writeFile(sys + "/class/net/eno1/address", "3c:52:82:01:02:03\n");
        QFile::link(pciDev, sys + "/class/net/eno1/device");

        // Loopback has an address but no device link.
        writeFile(sys + "/class/net/lo/address", "00:00:00:00:00:00\n");
        platform::NetworkAdapters::setSysfsRoot(sys);
    }
    void TearDown() override
    {
        // Without this, later tests in the same process would look into a deleted folder or still
        // get the hook's answers.
        platform::NetworkAdapters::setSysfsRoot(QString());
        platform::CommandRunner::setHook({});
    }
};

} // namespace

TEST_F(NetworkAdapterTest, DriverNamesFromSysfs)
{
    const QMap<QString, QString> names =
        MzUtil::getNetworkInterfaceDriverName(QStringList{"00:0E:C6:AA:BB:CC", "3C:52:82:01:02:03", "AA:AA:AA:AA:AA:AA"});
    // The address no adapter has is left out of the map instead of getting an empty name.
    ASSERT_EQ(names.size(), 2);
    // Manufacturer and product are joined, with line ends dropped and the double space after
    // AX88179 reduced to one.
    EXPECT_EQ(names.value("00:0E:C6:AA:BB:CC"), "ASIX AX88179 USB 3.0 to Gigabit Ethernet");
    EXPECT_TRUE(names.value("00:0E:C6:AA:BB:CC").startsWith("ASIX"));
    EXPECT_EQ(names.value("3C:52:82:01:02:03"), "e1000e");
    EXPECT_EQ(MzUtil::getNetworkInterfaceDriverName(QString("3C:52:82:01:02:03")), "e1000e");
    // sysfs holds the addresses in lower case, yet only the upper-case form is found, so callers
    // must pass it that way.
    EXPECT_EQ(MzUtil::getNetworkInterfaceDriverName(QString("3c:52:82:01:02:03")), "");
}

TEST(NetworkAdapterParse, ListingLines)
{
    // The heading and the line without an address must be skipped, and the last address comes
    // twice on purpose: the later line wins.
    const QString output = "MacAddress         Name\r\n"
                           "00:0E:C6:AA:BB:CC  ASIX   AX88179  USB 3.0\r\n"
                           "WAN Miniport (IP)\r\n"
                           "3C:52:82:01:02:03  Intel(R) Ethernet\r\n"
                           "3C:52:82:01:02:03  Intel(R) Ethernet Again\r\n";
    const QMap<QString, QString> names =
        MzUtil::parseDriverNameLines(output, {"00:0E:C6:AA:BB:CC", "3C:52:82:01:02:03", "00:0e:c6:aa:bb:cc"});
    EXPECT_EQ(names.value("00:0E:C6:AA:BB:CC"), "ASIX AX88179 USB 3.0");
    EXPECT_EQ(names.value("3C:52:82:01:02:03"), "Intel(R) Ethernet Again");
    // Matching is case-sensitive here too, so the lower-case request finds nothing in the
    // upper-case listing.
    EXPECT_FALSE(names.contains("00:0e:c6:aa:bb:cc"));
}

TEST_F(NetworkAdapterTest, StaticAddressGoesAsSeparateArguments)
{
    RecordedIpTool ip;
    ip.setAddresses("USB Ethernet 2", {"169.254.7.7/16"});
    EXPECT_TRUE(MzUtil::setNetworkInterfaceIpAddress("USB Ethernet 2", "192.168.1.20", "255.255.255.0", "192.168.1.254"));
    const QList<QStringList> expected = {
        {"-j", "-4", "addr", "show", "dev", "USB Ethernet 2"},
        {"-4", "addr", "add", "192.168.1.20/24", "dev", "USB Ethernet 2"},
        {"-4", "addr", "del", "169.254.7.7/16", "dev", "USB Ethernet 2"},
        {"-j", "-4", "route", "show", "default"},
        {"-4", "route", "add", "default", "via", "192.168.1.254", "dev", "USB Ethernet 2", "metric", "1024"},
    };
    EXPECT_EQ(ip.calls(), expected);
    EXPECT_EQ(ip.addresses("USB Ethernet 2"), QStringList({"192.168.1.20/24"}));
    for (const int timeout : ip.timeouts())
        EXPECT_LE(timeout, 3000);

    // Bad input has to be refused before the first command runs, so the count of calls must not
    // move. The rows cover an octet over 255, text after an address, a mask with a gap in its
    // bits, a gateway that is no address, and names that are empty, start with a dash or hold a
    // quote.
    const int before = ip.calls().size();
    const struct {
        const char *name, *ip, *mask, *gw;
    } refused[] = {{"eth0", "192.168.1.256", "255.255.255.0", "192.168.1.254"},
                   {"eth0", "192.168.1.2\" & del", "255.255.255.0", "192.168.1.254"},
                   {"eth0", "192.168.1.2", "255.0.255.0", "192.168.1.254"},
                   {"eth0", "192.168.1.2", "255.255.255.0", "gw"},
                   {"-eth0", "192.168.1.2", "255.255.255.0", "192.168.1.254"},
                   {"eth0\"; reboot", "192.168.1.2", "255.255.255.0", "192.168.1.254"},
                   {"", "192.168.1.2", "255.255.255.0", "192.168.1.254"}};
    for (const auto &r : refused)
        EXPECT_FALSE(MzUtil::setNetworkInterfaceIpAddress(r.name, r.ip, r.mask, r.gw)) << r.name << " " << r.ip;
    EXPECT_EQ(ip.calls().size(), before);
}

// The machine's own default route stays first; the adapter's gateway only ever goes in behind it.
TEST_F(NetworkAdapterTest, GatewayNeverDisplacesTheDefaultRoute)
{
    RecordedIpTool ip;
    // Linux prefers the default route with the lowest metric, so eno1 at 0 leads and wlan0 at 1500
    // is the last one.
    ip.addRoute({"10.0.0.1", "eno1", 0});
    ip.addRoute({"10.8.0.1", "wlan0", 1500});
    ip.setAddresses("usb0", {"10.9.9.9/24"});
    EXPECT_TRUE(MzUtil::setNetworkInterfaceIpAddress("usb0", "192.168.1.20", "255.255.255.0", "192.168.1.254"));
    const QList<RecordedIpTool::Route> routes = ip.routes();
    ASSERT_EQ(routes.size(), 3);
    EXPECT_EQ(routes[0].gateway, "10.0.0.1");
    EXPECT_EQ(routes[1].gateway, "10.8.0.1");
    EXPECT_EQ(routes[2].gateway, "192.168.1.254");
    EXPECT_EQ(routes[2].dev, "usb0");
    // One more than the highest metric present: 1500 + 1.
    EXPECT_EQ(routes[2].metric, 1501);

    // Set again: the address and the route are there already, nothing is added twice.
    EXPECT_TRUE(MzUtil::setNetworkInterfaceIpAddress("usb0", "192.168.1.20", "255.255.255.0", "192.168.1.254"));
    EXPECT_EQ(ip.routes().size(), 3);
    EXPECT_EQ(ip.addresses("usb0"), QStringList({"192.168.1.20/24"}));
    // Either word would remove settings in bulk, including routes or addresses that belong to
    // something else.
    for (const QStringList &call : ip.calls())
        EXPECT_FALSE(call.contains("replace") || call.contains("flush")) << call.join(' ').toStdString();
}

TEST_F(NetworkAdapterTest, FailingStepLeavesTheOldAddressesAndIsFalse)
{
    const struct {
        const char *failing;
        QStringList left; // the adapter's addresses afterwards
    } cases[] = {
        {"-j -4 addr show", {"10.9.9.9/24", "10.7.7.7/24"}},
        {"-4 addr add", {"10.9.9.9/24", "10.7.7.7/24"}},
        {"-4 addr del 10.7.7.7", {"10.7.7.7/24", "10.0.0.20/24"}},
        {"-4 route add", {"10.0.0.20/24"}},
    };
    for (const auto &c : cases) {
        RecordedIpTool ip;
        ip.setAddresses("usb0", {"10.9.9.9/24", "10.7.7.7/24"});
        ip.failOn(c.failing);
        EXPECT_FALSE(MzUtil::setNetworkInterfaceIpAddress("usb0", "10.0.0.20", "255.255.255.0", "10.0.0.254"))
            << c.failing;
        // The lists are compared in order, so the new address has to stand behind the old ones.
        EXPECT_EQ(ip.addresses("usb0"), c.left) << c.failing;
        EXPECT_TRUE(ip.emptied().isEmpty()) << c.failing;
    }
}

// However many steps there are, together they keep to the one limit.
TEST_F(NetworkAdapterTest, AllStepsShareOneTimeLimit)
{
    RecordedIpTool ip;
    ip.setAddresses("usb0", {"10.9.9.9/24", "10.7.7.7/24", "10.6.6.6/24"});
    // Reading, adding, three deletions and two route steps would take 7 x 150 = 1050 ms, more than
    // the 500 ms allowed, so the call has to give up partway.
    ip.setStepCostMs(150);
    QElapsedTimer timer;
    timer.start();
    QString error;
    EXPECT_FALSE(platform::NetworkAdapters::setStaticAddress("usb0", "10.0.0.20", 24, "10.0.0.254", 500, &error));
    EXPECT_LT(timer.elapsed(), 500 + 1000);
    EXPECT_FALSE(error.isEmpty());
    const QList<int> timeouts = ip.timeouts();
    ASSERT_GE(timeouts.size(), 2);
    EXPECT_LE(timeouts[0], 500);
    // Each step may be given only what the earlier ones left over: at most 350 ms for the second,
    // 200 for the third and 50 for the fourth.
    for (int i = 1; i < timeouts.size(); ++i)
        EXPECT_LE(timeouts[i], 500 - 150 * i) << i;
    EXPECT_TRUE(ip.emptied().isEmpty());
}

TEST_F(NetworkAdapterTest, FailingToolIsFalse)
{
    // The hook answers in place of a real program: it started and ended normally, but with exit
    // code 2, so the exit code alone must make the call fail.
    platform::CommandRunner::setHook([](const QString &, const QStringList &, int) {
        platform::CommandResult r;
        r.started = r.finished = true;
        r.exitCode = 2;
        return r;
    });
    EXPECT_FALSE(MzUtil::setNetworkInterfaceIpAddress("eth0", "10.0.0.2", "255.255.255.0", "10.0.0.254"));
}

TEST(CommandRunner, ToolThatOverrunsIsEndedWithinTheLimit)
{
    QElapsedTimer timer;
    timer.start();
    const platform::CommandResult r = platform::CommandRunner::run("sleep", {"10"}, 300);
    // started and finished are separate answers: a tool stopped at the limit has started but not
    // finished, and one that does not exist has not even started.
    EXPECT_TRUE(r.started);
    EXPECT_FALSE(r.finished);
    EXPECT_FALSE(r.succeeded());
    // The bound is loose for slow machines but well below the 10 s of the sleep, so it still shows
    // that the tool was not waited for.
    EXPECT_LT(timer.elapsed(), 5000);
    EXPECT_FALSE(platform::CommandRunner::run("korvane-no-such-tool", {}, 300).started);
    EXPECT_TRUE(platform::CommandRunner::run("true", {}, 3000).succeeded());
}

TEST(Ipv4, Validation)
{
    for (const char *ok : {"0.0.0.0", "192.168.1.254", "255.255.255.255", "10.0.0.1"})
        EXPECT_TRUE(MzUtil::isIpv4Address(ok)) << ok;
    // Short forms such as 1.2.3, which some system parsers accept, are refused, as are leading
    // zeros and spaces around the address.
    for (const char *bad : {"", "1", "1.2.3", "1.2.3.4.5", "256.1.1.1", "01.2.3.4", " 1.2.3.4", "1.2.3.4 ", "a.b.c.d"})
        EXPECT_FALSE(MzUtil::isIpv4Address(bad)) << bad;
}

TEST(NetworkInterfaces, ListingSkipsLoopback)
{
    // This lists the real interfaces of the machine; where none qualifies the loop does not run
    // and the test passes.
    for (const QNetworkInterface &nic : MzUtil::getNetworkInterfaces()) {
        EXPECT_FALSE(nic.flags().testFlag(QNetworkInterface::IsLoopBack));
        EXPECT_TRUE(nic.flags().testFlag(QNetworkInterface::IsUp));
        EXPECT_FALSE(nic.hardwareAddress().simplified().isEmpty());
    }
}
