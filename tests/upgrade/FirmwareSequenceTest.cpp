/*
 * Runs whole firmware upgrades against a local update server and emulated devices: download,
 * check, upload, reboot and the version reported afterwards. run() drives one sequence to its end
 * on the event loop and gathers its reports in logs, by device address. The tests then compare
 * those reports with the emulator's own account of what it stored and how often it rebooted.
 * startDevices() has to come before devices(), and faults are switched on in the emulator or the
 * server before the run they are meant for.
 */
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonObject>
#include <QThread>
#include <QThreadPool>
#include <QUrl>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include "DeviceSim.h"
#include "OTAUpdater.h"
#include "UpdateServer.h"
#include "MzFirmwareOffer.h"
#include "MzFirmwareUpgradeSequence.h"
#include "TempWorkDir.h"
#include "UpgradeTestSupport.h"
#include "WaitFor.h"

namespace {

using Sequence = MzFirmwareUpgradeSequence;

// What a device went through, as the sequence reported it on the receiving (main) thread.
struct DeviceLog
{
    // Repeats of the same step in a row are folded into one entry.
    QList<int> steps;
    QList<int> uploadPercents;
    // The last text that was not empty.
    QString versionText;
    // -1 stands for a device that has had no report, as logs.value() gives for an unknown address.
    int last() const { return steps.isEmpty() ? -1 : steps.last(); }
};

class FirmwareSequenceTest : public TempDirTest
{
protected:
    // A fatal failure here makes gtest skip the test body, so no test runs without a server.
    void SetUp() override { ASSERT_TRUE(server.start()) << server.lastError().toStdString(); }
    // The key is set through a static function and not on an object of the test, so it is cleared
    // for the next one.
    void TearDown() override { OTAUpdater::setSigningKey(QString()); }

    void startDevices(const QStringList &families)
    {
        // Short reboots; the emulator comes back with the next version once it holds an image.
        ASSERT_TRUE(sim.start(families, 1)) << sim.lastError().toStdString();
        // An ASSERT that fails in this helper ends the helper alone; the calling test goes on.
        for (int i = 0; i < sim.count(); ++i)
            ASSERT_TRUE(sim.set(i, "rebootdowntime", "300"));
    }

    // An image on the update server with the digest the manifest would give for it.
    MzFirmwareImage imageFor(int deviceType, qint64 size = 150000)
    {
        const QString name = deviceType == MzDeviceType3531 ? QStringLiteral("3531_device_1.0.9.img")
                                                            : QStringLiteral("rk3588_device_1.0.9.img");
        MzFirmwareImage image;
        image.deviceType = deviceType;
        image.version = QStringLiteral("1.0.9");
        image.url = server.baseUrl() + QLatin1Char('/') + name;
        image.sha256 = server.writePackage(name, size);
        // Read back from the disk so that the MD5 is that of the file actually served. Each call
        // overwrites servedMd5, so a test with two images has to save the first value.
        QFile served(QDir(server.root()).filePath(name));
        EXPECT_TRUE(served.open(QIODevice::ReadOnly));
        servedMd5 = QString::fromLatin1(QCryptographicHash::hash(served.readAll(), QCryptographicHash::Md5).toHex());
        return image;
    }

    static Sequence::Waits quickWaits()
    {
        // The delay of 400 is longer than the 300 the emulator is given as its reboot down time,
        // and 31 attempts 200 ms apart leave about 6 s more for a slow return.
        Sequence::Waits waits;
        waits.progressStepMs = 20;
        waits.rebootDelayMs = 10;
        waits.returnDelayMs = 400;
        waits.statusIntervalMs = 200;
        waits.statusAttempts = 31;
        return waits;
    }

    // Runs a sequence for the devices to its end.
    void run(const MzFirmwareImage &image, const QList<MzDeviceInfo> &devices,
             const Sequence::Waits &waits = quickWaits())
    {
        Sequence sequence(image, devices);
        sequence.setWaits(waits);
        // Signals emitted on another thread are queued to the receiver's thread, so the lambdas
        // run inside waitFor() below and logs needs no lock. Declared after the sequence, the
        // receiver is destroyed first and takes its connections with it.
        QObject receiver;
        QObject::connect(&sequence, &Sequence::sig_deviceStep, &receiver,
                         [this](QString ip, int step, int percent, QString versionText) {
                             DeviceLog &log = logs[ip];
                             // The step's start shows 0 %; the shown progress follows it.
                             if (step == Sequence::StepUploading && log.last() == Sequence::StepUploading)
                                 log.uploadPercents.append(percent);
                             // Uploading reports of 0, 0 and 3 leave one entry in steps and the
                             // percents 0 and 3. A step that came back after another one would be
                             // listed again, which the exact comparisons in the tests would show.
                             if (log.steps.isEmpty() || log.steps.last() != step)
                                 log.steps.append(step);
                             if (!versionText.isEmpty())
                                 log.versionText = versionText;
                         });
        QObject::connect(&sequence, &Sequence::sig_downloadProgress, &receiver, [this](float f) { lastShare = f; });
        bool finished = false;
        QObject::connect(&sequence, &Sequence::sig_finished, &receiver, [&finished] { finished = true; });
        sequence.start();
        ASSERT_TRUE(waitFor([&] { return finished; }, 120000));
        // The condition never holds, so this just runs the event loop for 50 ms more and lets a
        // report that comes after sig_finished still reach logs.
        waitFor([] { return false; }, 50);
    }

    // Indexes follow the order of the families given to startDevices(), as sim.address() and
    // sim.state() do, and must be below that count.
    QList<MzDeviceInfo> devices(std::initializer_list<int> indexes) const
    {
        const QList<MzDeviceInfo> all = sim.connectedDevices();
        QList<MzDeviceInfo> chosen;
        for (int i : indexes)
            chosen.append(all.at(i));
        return chosen;
    }

    // Empty while the device holds no image, since a missing value converts to an empty object.
    QJsonObject storedFirmware(int device) const { return sim.state(device).value("firmware").toObject(); }
    int reboots(int device) const { return sim.state(device).value("reboots").toInt(); }
    static QStringList downloadFolderImages()
    {
        QStringList names;
        QDirIterator it(OTAUpdater::downloadDir(), {QStringLiteral("*.img")}, QDir::Files,
                        QDirIterator::Subdirectories);
        // Paths relative to the download folder keep apart images that share a file name in
        // different subfolders.
        while (it.hasNext())
            names.append(QDir(OTAUpdater::downloadDir()).relativeFilePath(it.next()));
        return names;
    }

    UpdateServer server;
    DeviceSim sim;
    // Grows over several runs; a test that repeats a device clears it in between.
    QMap<QString, DeviceLog> logs;
    QString servedMd5;
    float lastShare = 0;
};

TEST_F(FirmwareSequenceTest, UpgradesEveryDeviceOfEachFamilyAndConfirmsTheNewVersion)
{
    startDevices({"rk3588", "rk3588", "3531"});
    run(imageFor(MzDeviceTypeRK3588), devices({0, 1}));
    // Saved now because the next imageFor() replaces servedMd5.
    const QString rk3588Md5 = servedMd5;
    EXPECT_FLOAT_EQ(lastShare, 1.0f);
    // writePackage() fills both files with the same byte pattern, so it is the other size that
    // gives the two images different MD5s.
    run(imageFor(MzDeviceType3531, 90000), devices({2}));
    // Each family's image is kept apart under the name the device expects.
    EXPECT_EQ(downloadFolderImages(), (QStringList{"3531/update.img", "update.img"}));

    const QList<int> road{Sequence::StepDownloading, Sequence::StepUploading, Sequence::StepRebooting,
                          Sequence::StepUpgraded};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(sim.family(i).toStdString());
        const DeviceLog log = logs.value(sim.address(i));
        // The whole list is compared, so an extra, missing or repeated step fails as well as a
        // wrong end.
        EXPECT_EQ(log.steps, road);
        EXPECT_TRUE(log.versionText.contains(QStringLiteral("1.0.9"))) << log.versionText.toStdString();
        EXPECT_EQ(MzFirmwareOffer::parseFirmwareVersion(log.versionText, sim.deviceType(i)), QStringLiteral("1.0.9"));
        // The device receives the file under its local name.
        EXPECT_EQ(storedFirmware(i).value("name").toString(), QStringLiteral("update.img"));
        EXPECT_EQ(storedFirmware(i).value("md5").toString(), i < 2 ? rk3588Md5 : servedMd5);
        EXPECT_EQ(reboots(i), 1);
    }
}

TEST_F(FirmwareSequenceTest, ShownUploadProgressClimbsInStepsOfThreeAndStopsAt96)
{
    startDevices({"rk3588"});
    // About two seconds on the wire against steps of 10 ms: the shown progress runs out first.
    ASSERT_TRUE(sim.set(0, "slowupload", "100"));
    Sequence::Waits waits = quickWaits();
    // 33 values at 10 ms each take about a third of a second, well within the slowed upload.
    waits.progressStepMs = 10;
    run(imageFor(MzDeviceTypeRK3588, 200000), devices({0}), waits);

    const DeviceLog log = logs.value(sim.address(0));
    EXPECT_EQ(log.last(), int(Sequence::StepUpgraded));
    QList<int> expected;
    // Gives 0, 3, 6 and so on up to 96. A 99, or a jump to 100 under the uploading step, would
    // make the lists differ.
    for (int v = 0; v <= 96; v += 3)
        expected.append(v);
    EXPECT_EQ(log.uploadPercents, expected);
}

TEST_F(FirmwareSequenceTest, RunsToItsEndWhileQtsGlobalPoolIsBusy)
{
    startDevices({"rk3588", "3531"});
    // A small machine's global pool, taken up by other work: the sequence waits on none of it.
    QThreadPool *global = QThreadPool::globalInstance();
    const int threads = global->maxThreadCount();
    // The blocker below takes the single thread, so a task the sequence put into this pool would
    // wait for release, and run() would hit its time limit.
    global->setMaxThreadCount(1);
    std::atomic<bool> release{false};
    global->start([&release] {
        while (!release)
            QThread::msleep(10);
    });
    run(imageFor(MzDeviceTypeRK3588), devices({0}));
    run(imageFor(MzDeviceType3531), devices({1}));
    // The order matters: the blocker holds a reference to the local release, so it has to end
    // before the test returns, and the pool gets its old size back once it is idle. A failed
    // ASSERT inside run() still leads here.
    release = true;
    global->waitForDone();
    global->setMaxThreadCount(threads);
    EXPECT_EQ(logs.value(sim.address(0)).last(), int(Sequence::StepUpgraded));
    EXPECT_EQ(logs.value(sim.address(1)).last(), int(Sequence::StepUpgraded));
}

TEST_F(FirmwareSequenceTest, EachFailureEndsWithItsOwnStepAndGoesNoFurther)
{
    struct Case
    {
        const char *name;
        QString family;
        QString key;
        QString value;
        int end;
        bool stored;
        int reboots;
    };
    // stored and reboots tell how far the device got. A failed upload leaves neither, a refused
    // reboot leaves the image but 0 reboots, and a device that returns with 1.0.8 instead of 1.0.9
    // has both.
    const QList<Case> cases{
        {"upload refused", "rk3588", "firmwareerror", "upload file error", Sequence::StepUploadFailed, false, 0},
        {"upload refused", "3531", "firmwareerror", "upload file error", Sequence::StepUploadFailed, false, 0},
        {"upload answered 500", "rk3588", "http500", "/fileCompress/updateSM", Sequence::StepUploadFailed, false, 0},
        {"reboot refused", "rk3588", "http500", "/fileCompress/reboot", Sequence::StepRebootFailed, true, 0},
        {"reboot refused", "3531", "http500", "/system/reboot", Sequence::StepRebootFailed, true, 0},
        {"back with the old version", "rk3588", "nextversion", "1.0.8", Sequence::StepOldVersion, true, 1},
        {"back with the old version", "3531", "nextversion", "1.0.8", Sequence::StepOldVersion, true, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + c.family.toStdString());
        // Without this, last() could still show the end of an earlier case if the address is used
        // again.
        logs.clear();
        startDevices({c.family});
        ASSERT_TRUE(sim.set(0, c.key, c.value));
        const int type = sim.deviceType(0);
        run(imageFor(type), devices({0}));
        const DeviceLog log = logs.value(sim.address(0));
        EXPECT_EQ(log.last(), c.end);
        EXPECT_EQ(log.steps.count(Sequence::StepUpgraded), 0);
        EXPECT_EQ(!storedFirmware(0).isEmpty(), c.stored);
        EXPECT_EQ(reboots(0), c.reboots);
        sim.stop();
    }
}

TEST_F(FirmwareSequenceTest, ADeviceThatNeverComesBackIsReportedAfterTheLastStatusQuery)
{
    startDevices({"rk3588"});
    // Far longer than the four queries 100 ms apart set below, so the device stays away until the
    // attempts run out.
    ASSERT_TRUE(sim.set(0, "rebootdowntime", "600000"));
    Sequence::Waits waits = quickWaits();
    waits.statusAttempts = 4;
    waits.statusIntervalMs = 100;
    run(imageFor(MzDeviceTypeRK3588), devices({0}), waits);
    EXPECT_EQ(logs.value(sim.address(0)).last(), int(Sequence::StepNotBack));
    EXPECT_EQ(Sequence::stepText(Sequence::StepNotBack), QStringLiteral("设备更新成功但重启失败，请手动重启设备"));
}

TEST_F(FirmwareSequenceTest, AnImageThatIsNotWholeOrNotTheOneTheManifestVouchesForIsNeverSent)
{
    startDevices({"rk3588"});
    struct Case
    {
        const char *name;
        QString digest;
        QString package;
    };
    const QList<Case> cases{
        {"wrong digest", QString(64, QLatin1Char('0')), "ok"},
        {"no digest", QString(), "ok"},
        {"cut off", "", "cut"},
        {"not found", "", "404"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        logs.clear();
        ASSERT_TRUE(server.set("package", c.package));
        MzFirmwareImage image = imageFor(MzDeviceTypeRK3588);
        // The digest column counts for the "ok" cases alone. The others keep the right digest from
        // imageFor(), so the broken transfer is their single fault. imageFor() writes to the
        // folder directly and is not touched by the switch.
        if (c.package == QLatin1String("ok"))
            image.sha256 = c.digest;
        run(image, devices({0}));
        // No uploading step may appear: the failure comes before the device is contacted with an
        // image.
        EXPECT_EQ(logs.value(sim.address(0)).steps,
                  (QList<int>{Sequence::StepDownloading, Sequence::StepDownloadFailed}));
        EXPECT_TRUE(storedFirmware(0).isEmpty());
        // Nothing of the refused download stays behind.
        EXPECT_EQ(downloadFolderImages(), QStringList());
    }
    EXPECT_EQ(Sequence::stepText(Sequence::StepDownloadFailed), QStringLiteral("下载固件升级包失败"));
}

// With a signing key set, an image goes to a device only with a good signature beside it on the
// server, as an installer does.
TEST_F(FirmwareSequenceTest, WithASigningKeyOnlyASignedImageIsSent)
{
    startDevices({"rk3588"});
    const QString key = work.filePath("key.pem");
    ASSERT_TRUE(useNewSigningKey(key));
    const MzFirmwareImage image = imageFor(MzDeviceTypeRK3588);
    // The digest is right but no signature lies beside the image, and that alone has to end the
    // download as failed.
    run(image, devices({0}));
    EXPECT_EQ(logs.value(sim.address(0)).last(), int(Sequence::StepDownloadFailed));
    EXPECT_TRUE(storedFirmware(0).isEmpty());

    logs.clear();
    // The signature has to sit beside the served file under the same name plus ".sig", so the name
    // is taken from the image's address.
    const QString served = QDir(server.root()).filePath(QUrl(image.url).fileName());
    ASSERT_TRUE(signFile(key, served, served + ".sig"));
    run(image, devices({0}));
    EXPECT_EQ(logs.value(sim.address(0)).last(), int(Sequence::StepUpgraded));
    EXPECT_EQ(storedFirmware(0).value("md5").toString(), servedMd5);
}

TEST_F(FirmwareSequenceTest, AnImageGoesOnlyToDevicesOfItsOwnFamily)
{
    startDevices({"rk3588", "3531"});
    // An RK3588 image handed a 3531 device (and one whose family is unknown) is never uploaded.
    MzDeviceInfo unknown = devices({0}).first();
    // Still the first emulated device with its real address, so its reports and stored firmware
    // are found under index 0.
    unknown.deviceType = MzDeviceTypeUnknown;
    run(imageFor(MzDeviceTypeRK3588), {devices({1}).first()});
    // The mismatch is reported as a failed upload; the empty firmware entry shows that the image
    // did not arrive.
    EXPECT_EQ(logs.value(sim.address(1)).last(), int(Sequence::StepUploadFailed));
    EXPECT_TRUE(storedFirmware(1).isEmpty());
    run(imageFor(MzDeviceTypeRK3588), {unknown});
    EXPECT_EQ(logs.value(sim.address(0)).last(), int(Sequence::StepUploadFailed));
    EXPECT_TRUE(storedFirmware(0).isEmpty());
    EXPECT_EQ(reboots(0) + reboots(1), 0);
}

TEST_F(FirmwareSequenceTest, DestroyingARunningSequenceCutsItsWaitsShortAndReportsNothingMore)
{
    startDevices({"rk3588"});
    Sequence::Waits waits = quickWaits();
    // Ten minutes, so that the sequence is certainly still waiting when it is destroyed below.
    waits.returnDelayMs = 600000;
    auto sequence = std::make_unique<Sequence>(imageFor(MzDeviceTypeRK3588), devices({0}));
    sequence->setWaits(waits);
    QList<int> steps;
    QObject receiver;
    QObject::connect(sequence.get(), &Sequence::sig_deviceStep, &receiver,
                     [&steps](QString, int step, int, QString) { steps.append(step); });
    sequence->start();
    ASSERT_TRUE(waitFor([&] { return steps.contains(Sequence::StepRebooting); }));
    QElapsedTimer clock;
    clock.start();
    // The destructor has to break off the ten-minute wait; sitting it out would go far past the 10
    // s allowed.
    sequence.reset();
    EXPECT_LT(clock.elapsed(), 10000);
    // Gives a late report the chance to arrive; steps and receiver outlive the sequence, so it
    // would be appended and change the last step.
    waitFor([] { return false; }, 100);
    EXPECT_EQ(steps.last(), int(Sequence::StepRebooting));
}

} // namespace
