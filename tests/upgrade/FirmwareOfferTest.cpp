/*
 * Checks how MzFirmwareOffer reads a device's version text, turns versions into comparable
 * numbers, picks each family's image from the manifest and decides whether to offer it. It works
 * on values built in the tests, with no server or device. Most checks are tables run in a loop,
 * where a failed EXPECT names its case and lets the remaining ones run.
 */
#include <gtest/gtest.h>

#include "MzFirmwareOffer.h"

namespace {

TEST(FirmwareVersionTest, ParsesEachFamilysVersionText)
{
    struct Case
    {
        QString text;
        int deviceType;
        QString version;
    };
    // For type 1 only the last bracket group is dropped, so "(a)(b)" keeps "(a)". For type 0 the
    // text between "Version:" and the first dash counts, including a leading space. A text in the
    // other family's form gives an empty version.
    const QList<Case> cases{
        {"Version: RK3588-1.0.8(abc)", 1, "1.0.8"},      {"Version: RK3588-1.0.8(a)(b)", 1, "1.0.8(a)"},
        {"Version: RK3588-1.0.8(abc)", 0, ""},           {"# Version:2.1.3-v200-noserver", 0, "2.1.3"},
        {"# Version: 2.1.3-v200-noserver", 0, " 2.1.3"}, {"# Version:2.1.3-v200-noserver", 1, ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(MzFirmwareOffer::parseFirmwareVersion(c.text, c.deviceType), c.version)
            << c.text.toStdString() << " " << c.deviceType;
}

TEST(FirmwareVersionTest, ComparesTheFirstThreeWholeNumbers)
{
    struct Case
    {
        QString text;
        QVersionNumber number;
    };
    // A part that is no whole number counts as 0: "V1.0.8" splits into V1, 0 and 8 and gives
    // 0.8.0. Empty parts are skipped, so "1..2" equals "1.2". A text without at least two parts
    // gives the null version, which QVersionNumber does not treat as equal to 0.0.0.
    const QList<Case> cases{
        {"1.2", QVersionNumber(1, 2, 0)},
        {"1.2.3.4", QVersionNumber(1, 2, 3)},
        {"1..2", QVersionNumber(1, 2, 0)},
        {"V1.0.8", QVersionNumber(0, 8, 0)},
        // A manifest version written as the devices show it reads as 0.0.0, newer than no device's.
        {"RK3588-1.0.9(20250301)", QVersionNumber(0, 0, 0)},
        {"", QVersionNumber()},
        {"abc", QVersionNumber()},
    };
    for (const Case &c : cases)
        EXPECT_EQ(MzFirmwareOffer::toVersionNumber(c.text), c.number) << c.text.toStdString();
    // Compared as texts, "1.0.10" would sort before "1.0.9".
    EXPECT_GT(MzFirmwareOffer::toVersionNumber("1.0.10"), MzFirmwareOffer::toVersionNumber("1.0.9"));
}

TEST(FirmwareOfferTest, OffersOnlyTheDevicesOwnFamilysNewerImageOverAVersionThatCouldBeRead)
{
    auto device = [](bool connected, int type, const QString &version) {
        MzDeviceInfo info;
        info.ip = QStringLiteral("127.0.0.2");
        info.isConnect = connected;
        info.deviceType = type;
        info.version = version;
        return info;
    };
    auto image = [](int type, const QString &version, const QString &url = QStringLiteral("http://h/update.img")) {
        MzFirmwareImage i;
        i.deviceType = type;
        i.version = version;
        i.url = url;
        return i;
    };
    struct Case
    {
        const char *name;
        MzDeviceInfo device;
        MzFirmwareImage image;
        int offer;
    };
    // Each refusal has one thing wrong. The family cases carry 9.0.0, far above the device's
    // version, so that nothing but the family can stop the offer; likewise the unconnected device
    // has a newer image of its own family. Type 2 is matched with an image of type 1, while -1
    // counts as unknown.
    const QList<Case> cases{
        {"newer, numbers not texts", device(true, 1, "1.0.9"), image(1, "1.0.10"), MzFirmwareOffer::Newer},
        {"any non-zero type is RK3588", device(true, 2, "1.0.8"), image(1, "1.0.9"), MzFirmwareOffer::Newer},
        {"3531 line", device(true, 0, "2.1.3"), image(0, "2.1.4"), MzFirmwareOffer::Newer},
        {"equal", device(true, 1, "1.0.9"), image(1, "1.0.9"), MzFirmwareOffer::Current},
        {"older", device(true, 0, "2.1.3"), image(0, "2.1.0"), MzFirmwareOffer::Current},
        {"RK3588 line to a 3531", device(true, 0, "1.0.8"), image(1, "9.0.0"), MzFirmwareOffer::NoImage},
        {"3531 line to an RK3588", device(true, 1, "1.0.8"), image(0, "9.0.0"), MzFirmwareOffer::NoImage},
        {"family unknown", device(true, -1, "1.0.8"), image(1, "9.0.0"), MzFirmwareOffer::UnknownFamily},
        {"version unreadable", device(true, 1, ""), image(1, "9.0.0"), MzFirmwareOffer::VersionUnreadable},
        {"no image address", device(true, 1, "1.0.8"), image(1, "1.0.9", ""), MzFirmwareOffer::NoImage},
        {"no image version", device(true, 1, "1.0.8"), image(1, ""), MzFirmwareOffer::NoImage},
        {"not connected", device(false, 1, "1.0.8"), image(1, "1.0.9"), MzFirmwareOffer::NotConnected},
    };
    for (const Case &c : cases)
        EXPECT_EQ(MzFirmwareOffer::offerFor(c.device, c.image), c.offer) << c.name;
    EXPECT_EQ(MzFirmwareOffer::offerText(MzFirmwareOffer::Newer, image(1, "1.0.9")), QStringLiteral("可升级至 1.0.9"));
}

TEST(FirmwareOfferTest, EachFamilyHasItsOwnLineOfTheManifest)
{
    OTAVersionInfo info;
    info.rk3588_version_v2 = QStringLiteral("1.2.0");
    info.rk3588_downloadUrl_v2 = QStringLiteral("http://h/compress/rk3588_device_1.2.0.img");
    info.rk3588_sha256_v2 = QStringLiteral("ab");
    info.device_version = QStringLiteral("3.1");
    // No file name: the address is the base with a slash.
    info.device_downloadUrl = QStringLiteral("http://h/compress/");
    // The list has a fixed order, RK3588 first and 3531 second, which the index checks below rely
    // on.
    const QList<MzFirmwareImage> images = MzFirmwareOffer::imagesFromManifest(info);
    ASSERT_EQ(images.size(), 2);
    EXPECT_EQ(images.at(0).deviceType, int(MzDeviceTypeRK3588));
    EXPECT_EQ(images.at(0).version, QStringLiteral("1.2.0"));
    EXPECT_EQ(images.at(0).url, info.rk3588_downloadUrl_v2);
    EXPECT_EQ(images.at(0).sha256, QStringLiteral("ab"));
    EXPECT_EQ(images.at(1).deviceType, int(MzDeviceType3531));
    EXPECT_EQ(images.at(1).version, QStringLiteral("3.1"));
    EXPECT_TRUE(images.at(1).url.isEmpty());
    // Version 3.1 is newer than the device's 1.0, so it is the empty address that turns the answer
    // into NoImage.
    MzDeviceInfo device;
    device.isConnect = true;
    device.deviceType = MzDeviceType3531;
    device.version = QStringLiteral("1.0");
    EXPECT_EQ(MzFirmwareOffer::offerFor(device, images.at(1)), int(MzFirmwareOffer::NoImage));
}

TEST(FirmwareOfferTest, ShowsTheVersionTextWithoutItsVersionWord)
{
    // The bracketed suffix stays in the shown text, unlike in parseFirmwareVersion(), which cuts
    // it off.
    EXPECT_EQ(MzFirmwareOffer::shownVersion("Version: RK3588-1.0.8(abc)"),
              QStringLiteral("固件版本： RK3588-1.0.8(abc)"));
}

} // namespace
