/*
 * Takes two clips through the whole video page: ffmpeg makes a short and a long source, the page
 * receives them as a drop, a click on its start button hands them to the engine, and the engine
 * works on four emulated devices. The test then polls the row kinds and the engine's task list
 * until both rows have ended, and checks the stored records and the output files. The engine has
 * to exist before the page and outlive it, because the page is built on a raw pointer to it.
 */
#include <QDir>
#include <QFileInfo>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <memory>

#include "DeviceSim.h"
#include "FileDragWidget.h"
#include "MzSqlOperate.h"
#include "MzUtil.h"
#include "MzVideoCompressItemWidget.h"
#include "MzVideoCompressManger.h"
#include "MzVideoCompressWidget.h"
#include "TempWorkDir.h"
#include "WaitFor.h"

namespace {

// Three minutes is the limit for both clips together to end, passed to waitFor.
constexpr int kRoadTimeoutMs = 180000;

// A test pattern with a tone and a key frame every second, at a rate well above what the devices
// make of it.
bool makeClip(const QString &path, double seconds, const QString &size, const QString &bitRate)
{
    QProcess ffmpeg;
    // ffmpeg reads standard input for interactive commands; the null device keeps it from taking
    // the test runner's input or stopping on it.
    ffmpeg.setStandardInputFile(QProcess::nullDevice());
    // The two lavfi inputs are picture and sound. For 2.0 seconds at 320x240 the first reads
    // testsrc2=s=320x240:r=25:d=2. At 25 frames a second, -g 25 is what puts a key frame at least
    // once a second.
    ffmpeg.start(QStringLiteral("ffmpeg"), {"-v",
                                            "error",
                                            "-y",
                                            "-f",
                                            "lavfi",
                                            "-i",
                                            QStringLiteral("testsrc2=s=%1:r=25:d=%2").arg(size).arg(seconds),
                                            "-f",
                                            "lavfi",
                                            "-i",
                                            QStringLiteral("sine=d=%1").arg(seconds),
                                            "-c:v",
                                            "libx264",
                                            "-g",
                                            "25",
                                            "-b:v",
                                            bitRate,
                                            "-pix_fmt",
                                            "yuv420p",
                                            "-c:a",
                                            "aac",
                                            "-shortest",
                                            path});
    // waitForFinished returns false if ffmpeg could not be started or needs more than two minutes,
    // so the exit status and code are looked at after a finished run.
    return ffmpeg.waitForFinished(120000) && ffmpeg.exitStatus() == QProcess::NormalExit && ffmpeg.exitCode() == 0;
}

// The page on an engine that places its tasks on four emulated devices, with the real device
// clients, ffmpeg and the store: what the operator sees from the drop to the finished rows.
class VideoPageRoadTest : public TempDirTest
{
protected:
    void SetUp() override
    {
        MzSqlOperate tables; // the store's tables in this test's folder
        // A fatal failure in SetUp skips the test body but TearDown still runs, possibly with no
        // engine or page; resetting an empty unique_ptr does nothing.
        ASSERT_TRUE(makeClip(work.filePath(QStringLiteral("short clip.mp4")), 2.0, "320x240", "3M"));
        ASSERT_TRUE(makeClip(work.filePath(QStringLiteral("long clip.mp4")), 36.0, "160x120", "1M"));
        ASSERT_TRUE(sim.start({"rk3588", "rk3588", "rk3588", "rk3588"})) << sim.lastError().toStdString();

        // Taken once the simulator is up and copied into the callback, so the engine gets the same
        // list at every query.
        const QList<MzDeviceInfo> devices = sim.connectedDevices();
        MzVideoCompressManger::Timing timing;
        timing.cycleMs = 200;
        timing.releasePauseMs = 0;
        engine = std::make_unique<MzVideoCompressManger>(timing, [devices] { return devices; });
        page = std::make_unique<MzVideoCompressWidget>(engine.get());
        page->taskStarter().setDeviceCheck([] { return true; });
    }

    void TearDown() override
    {
        // The page points at the engine and goes first; jobs left in the global pool are then
        // waited for before the engine goes. The simulator is a member and so outlives all three
        // steps.
        page.reset();
        QThreadPool::globalInstance()->waitForDone();
        engine.reset();
    }

    QListWidget *list() { return page->findChild<QListWidget *>(QStringLiteral("listWidget_video")); }

    int rowsOfKind(int kind)
    {
        int rows = 0;
        for (int row = 0; row < list()->count(); ++row)
            rows += list()->item(row)->data(MzVideoCompressWidget::KindRole).toInt() == kind ? 1 : 0;
        return rows;
    }

    QPushButton *startButton()
    {
        // A row widget can hold a button of the same object name, so findChild alone might return
        // a row's button. The page's own button is the one whose parent is not a row; the result
        // is null if there is none.
        for (QPushButton *button : page->findChildren<QPushButton *>(QStringLiteral("btn_batchCompress"))) {
            if (!qobject_cast<MzVideoCompressItemWidget *>(button->parentWidget()))
                return button;
        }
        return nullptr;
    }

    DeviceSim sim;
    std::unique_ptr<MzVideoCompressManger> engine;
    std::unique_ptr<MzVideoCompressWidget> page;
};

TEST_F(VideoPageRoadTest, DroppedClipsStartedTogetherBothFinishWithPlayableResults)
{
    QSignalSpy messages(page.get(), &MzVideoCompressWidget::sig_textMsg);
    const QString shortClip = work.filePath(QStringLiteral("short clip.mp4"));
    const QString longClip = work.filePath(QStringLiteral("long clip.mp4"));
    emit page->findChild<FileDragWidget *>(QStringLiteral("widget_8"))->sigAddDropFiles({shortClip, longClip});
    ASSERT_EQ(rowsOfKind(MzVideoCompressWidget::WaitingKind), 2);

    startButton()->click();
    // The text after << is evaluated just when the assertion fails, so first() is not called on an
    // empty spy.
    ASSERT_TRUE(messages.isEmpty()) << messages.first().first().toString().toStdString();
    ASSERT_EQ(engine->getTaskList(0).size(), 2);

    // Holds the highest number of parts seen while polling, since the long clip's task need not
    // still be listed with its parts when the wait ends.
    int segments = 0;
    const bool ended = waitFor(
        [&] {
            for (const MzVideoCompressTaskInfo &task : engine->getTaskList(0)) {
                if (task.filePath == longClip)
                    segments = std::max(segments, static_cast<int>(task.subTasks.size()));
            }
            // Failed rows count as ended too, so a failure stops the wait at once and the next
            // expectations report it, instead of the timeout.
            return rowsOfKind(MzVideoCompressWidget::DoneKind) + rowsOfKind(MzVideoCompressWidget::FailedKind) == 2;
        },
        kRoadTimeoutMs);
    ASSERT_TRUE(ended);
    EXPECT_EQ(rowsOfKind(MzVideoCompressWidget::DoneKind), 2);
    EXPECT_GT(segments, 1) << "the long clip was not cut";

    QList<MzVideoCompressRecordInfo> records;
    ASSERT_TRUE(MzSqlOperate::instance()->getVideoCompressRecordItems(records, 0, -1));
    ASSERT_EQ(records.size(), 2);
    for (const MzVideoCompressRecordInfo &record : records) {
        EXPECT_EQ(record.status, 1) << record.taskFailReason.toStdString();
        const QFileInfo output(record.outPath);
        ASSERT_TRUE(output.exists()) << record.outPath.toStdString();
        EXPECT_EQ(output.path(), work.path());
        EXPECT_TRUE(output.fileName().contains(QLatin1String("_DQ")));
        EXPECT_GT(output.size(), 0);
        EXPECT_LT(output.size(), QFileInfo(record.inPath).size());
        // Reading the stream back shows that the output is a real video and not just a non-empty
        // file. The bound of one second holds for both clips, of 2 and 36 seconds.
        MzVideoStreamInfo stream;
        MzUtil::getVideoInfo(record.outPath, stream);
        EXPECT_GT(stream.frameWidth, 0) << record.outPath.toStdString();
        EXPECT_GT(stream.videoDur, 1.0f) << record.outPath.toStdString();
    }
}

} // namespace
