/*
 * Runs the folder page end to end: generated clips and pictures pass through the manager's worker,
 * the video engine and the photo model on two emulated devices, and the results are read back from
 * the row, the disk and the day's statistics. SetUp gives the devices to the engine and the model,
 * those two to the manager, and the manager to the page. The test prepares its files in a staging
 * folder, adds and starts an empty folder through the page's buttons, and only then copies the
 * files in and waits for the counters.
 */
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <memory>

#include "DeviceSim.h"
#include "FolderUiTestSupport.h"
#include "MzFileOrganizationManager.h"
#include "MzPhotoListModel.h"
#include "MzSqlOperate.h"
#include "MzVideoCompressManger.h"
#include "MzdirListItemWidget.h"
#include "MzdirListWidget.h"
#include "PhotoDevices.h"
#include "PhotoPictures.h"
#include "TempWorkDir.h"
#include "WaitFor.h"

namespace {

// Four minutes for both videos and both photos together, not for each file.
constexpr int kRoadTimeoutMs = 240000;

// Encodes a moving test pattern with a tone; a missing ffmpeg, a crash, a nonzero exit code or 120
// seconds without an end gives false. 3 Mbit/s is generous for 320x240, which matters because the
// test expects the result to be smaller than its source.
bool makeClip(const QString &path, double seconds)
{
    QProcess ffmpeg;
    // ffmpeg reads key commands from standard input; the null device keeps it off the input of the
    // test run.
    ffmpeg.setStandardInputFile(QProcess::nullDevice());
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {"-v", "error", "-y", "-f", "lavfi", "-i", QStringLiteral("testsrc2=s=320x240:r=25:d=%1").arg(seconds),
                  "-f", "lavfi", "-i", QStringLiteral("sine=d=%1").arg(seconds), "-c:v", "libx264", "-g", "25", "-b:v",
                  "3M", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest", path});
    return ffmpeg.waitForFinished(120000) && ffmpeg.exitStatus() == QProcess::NormalExit && ffmpeg.exitCode() == 0;
}

// The page on the whole automation: a manager with its worker on short cycles, the video engine and
// the photo model on emulated devices, the store in the test's folder.
class FolderPageRoadTest : public TempDirTest
{
protected:
    void SetUp() override
    {
        MzSqlOperate::instance()->createAutoOrgizationInfoTable();
        // A failure here leaves SetUp early, but TearDown still runs; resetting the pointers that
        // were never filled does nothing.
        ASSERT_TRUE(sim.start({"rk3588", "rk3588"})) << sim.lastError().toStdString();
        const QList<MzDeviceInfo> connected = sim.connectedDevices();
        devices.use(connected);
        MzVideoCompressManger::Timing timing;
        timing.cycleMs = 200;
        timing.releasePauseMs = 0;
        engine = std::make_unique<MzVideoCompressManger>(timing, [connected] { return connected; });
        dq::MzPhotoListModel::Options modelOptions;
        modelOptions.saveIntervalMs = 400;
        modelOptions.dispatcher.sleepMs = 100;
        modelOptions.dispatcher.loadIntervalMs = 0;
        modelOptions.dispatcher.devices = devices.source();
        model = std::make_unique<dq::MzPhotoListModel>(modelOptions, nullptr);
        model->SetDatabase(MzSqlOperate::instance());
        MzFileOrganizationManager::Options options;
        options.cycleMs = 500;
        options.settleMs = 300;
        options.engine = engine.get();
        manager = std::make_unique<MzFileOrganizationManager>(options);
        manager->setPhotoListModel(model.get());
        page = std::make_unique<MzdirListWidget>(manager.get());
        page->setDeviceCheck([] { return true; });
    }
    void TearDown() override
    {
        page.reset();
        manager.reset();
        // Pool jobs may still use the model and the engine, so they are waited for before those
        // two are destroyed.
        QThreadPool::globalInstance()->waitForDone();
        model.reset();
        engine.reset();
    }
    // Looks up the first row afresh at each call, so no pointer is kept across a rebuild of the
    // list; null while the list is empty.
    MzdirListItemWidget *row()
    {
        auto *list = page->findChild<QListWidget *>(QStringLiteral("listWidget_dir"));
        return list->count() ? qobject_cast<MzdirListItemWidget *>(list->itemWidget(list->item(0))) : nullptr;
    }

    // Declared from the devices up to the page, so that destruction in reverse order also ends
    // with the devices.
    DeviceSim sim;
    PhotoDevices devices;
    std::unique_ptr<MzVideoCompressManger> engine;
    std::unique_ptr<dq::MzPhotoListModel> model;
    std::unique_ptr<MzFileOrganizationManager> manager;
    std::unique_ptr<MzdirListWidget> page;
};

} // namespace

// Added and started on the page, then filled: every video and photo is compressed in place, once,
// and the row's counters and the day's statistics follow.
TEST_F(FolderPageRoadTest, FilesDroppedIntoAStartedFolderAreCompressedAndCounted)
{
    const QString folder = work.filePath(QStringLiteral("相机 导出/2024 春节"));
    ASSERT_TRUE(QDir().mkpath(folder));
    // The clips are encoded outside the watched folder, so the running worker does not meet them
    // while ffmpeg is still writing.
    const QString staging = work.filePath(QStringLiteral("staging"));
    ASSERT_TRUE(QDir().mkpath(staging));
    const QStringList videos = {QStringLiteral("年夜饭 全家.mp4"), QStringLiteral("烟花.mp4")};
    const QStringList photos = {QStringLiteral("合影 01.jpg"), QStringLiteral("灯笼.jpg")};
    for (const QString &name : videos)
        ASSERT_TRUE(makeClip(staging + QLatin1Char('/') + name, 2.0));
    for (int i = 0; i < photos.size(); ++i)
        ASSERT_TRUE(PhotoTest::writePicture(staging + QLatin1Char('/') + photos.at(i), "jpeg", QSize(800, 600), 95, i + 1));
    QMap<QString, qint64> sizes;
    for (const QString &name : videos + photos)
        sizes[name] = QFileInfo(staging + QLatin1Char('/') + name).size();

    // The stored folders are loaded a second after the page is built.
    ASSERT_TRUE(waitFor([&] { return page->isEnabled() && manager->getFileOrganizationList().isEmpty(); }, 2000));
    // The condition above can hold before the load as well, since the list is empty either way;
    // 1.2 seconds outlast the one-second delay.
    QTest::qWait(1200);
    {
        ModalAnswer answer(answerWith(true, false, folder));
        page->findChild<QPushButton *>(QStringLiteral("addDirBtn_0"))->click();
        ASSERT_TRUE(answer.messages.isEmpty()) << answer.messages.join(' ').toStdString();
    }
    ASSERT_NE(row(), nullptr);
    {
        ModalAnswer yes(answerWith(true));
        row()->findChild<QPushButton *>(QStringLiteral("btn_start_stop"))->click();
        ASSERT_EQ(yes.messages, QStringList{QStringLiteral("当前文件整理会覆盖原文件，是否继续?")});
    }
    ASSERT_EQ(manager->getFileOrganizationStatus(row()->getAutoOrgizationInfo().selfId), 1);

    for (const QString &name : videos + photos)
        ASSERT_TRUE(QFile::copy(staging + QLatin1Char('/') + name, folder + QLatin1Char('/') + name));

    const auto done = [&] {
        const MzAutoOrgizationInfo &info = row()->getAutoOrgizationInfo();
        // Failures count as done, so one success and one failure out of two videos end the wait,
        // and the success checks below report it without running into the time limit.
        return info.videoSucNum + info.videoFailNum == videos.size() && info.imgSucNum + info.imgFailNum == photos.size();
    };
    ASSERT_TRUE(waitFor(done, kRoadTimeoutMs)) << row()->findChild<QLabel *>("label_13")->text().toStdString();
    // A copy, because the waits below run the event loop and the row may change, while the
    // expected label is built from these figures.
    const MzAutoOrgizationInfo info = row()->getAutoOrgizationInfo();
    EXPECT_EQ(info.videoSucNum, videos.size());
    EXPECT_EQ(info.imgSucNum, photos.size());
    EXPECT_GT(info.videoSaveSpace, 0.0f);
    EXPECT_GT(info.imgSaveSpace, 0.0f);

    // Replaced in place, each once: the same names, smaller, and nothing else left in the folder.
    QStringList expected = videos + photos;
    expected.sort();
    EXPECT_EQ(QDir(folder).entryList(QDir::Files, QDir::Name), expected);
    for (const QString &name : videos + photos)
        EXPECT_LT(QFileInfo(folder + QLatin1Char('/') + name).size(), sizes.value(name)) << name.toStdString();

    // The next count shows nothing left to do; the day's statistics hold the results.
    const auto counted = [&] {
        // The 4 is two videos plus two photos. The saving is rounded to whole MB, so 0.3 + 0.1
        // would show as 0.
        return row()->findChild<QLabel *>("label_13")->text() ==
               QStringLiteral("已整理4个文件，累计节省%1MB空间,\n还有0个文件待整理")
                   .arg(QString::number(static_cast<double>(info.videoSaveSpace + info.imgSaveSpace), 'f', 0));
    };
    EXPECT_TRUE(waitFor(counted, 30000)) << row()->findChild<QLabel *>("label_13")->text().toStdString();
    // Any day's entry will do, but the videos and the photos must stand in the same one.
    const auto today = [&] {
        for (const MzAutoCompressDayStatistics &day : manager->getAutoCompressDayStatistics()) {
            if (day.videoSucNum == videos.size() && day.imgSucNum == photos.size())
                return true;
        }
        return false;
    };
    EXPECT_TRUE(waitFor(today, 30000));
    // Nothing is handed over a second time.
    QTest::qWait(2000);
    // The two seconds span about four worker cycles of 500 ms, in which a second hand-over would
    // show up as a task or a higher count.
    EXPECT_TRUE(engine->getTaskList(1).isEmpty());
    EXPECT_EQ(row()->getAutoOrgizationInfo().videoSucNum, videos.size());
}
