/*
 * Tests one row of the compression list through its public setters, reading the result back from
 * its labels, stacked pages and signals. A row given a complete record works at once, while one
 * given just a path starts background jobs that probe the file and draw a thumbnail. Tests about
 * those jobs wait for their signals, or drain the thread pool and handle the events before they
 * check that nothing happened.
 */
#include <QFileInfo>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QThreadPool>

#include <gtest/gtest.h>

#include "MzGlobal.h"
#include "MzSqlOperate.h"
#include "MzUtil.h"
#include "MzVideoCompressItemWidget.h"
#include "VideoClips.h"
#include "WaitFor.h"

namespace {

class VideoItemWidgetTest : public VideoClipsTest
{
protected:
    // The probe writes its findings to this table, so it has to exist before a row is given a
    // file.
    void SetUp() override { MzSqlOperate::instance()->createVideoFileInfoTable(); }
    void TearDown() override
    {
        // The row goes first, then the pool is drained, so that no job started by this test is
        // still running in the next one.
        row.reset();
        QThreadPool::globalInstance()->waitForDone();
    }

    template <typename T = QWidget> T *child(const char *name) { return row->findChild<T *>(name); }
    QString text(const char *name) { return child<QLabel>(name)->text(); }
    bool hidden(const char *name) { return child(name)->isHidden(); }
    int statusPage() { return child<QStackedWidget>("stackedWidget")->currentIndex(); }
    int actionPage() { return child<QStackedWidget>("stackedWidget_2")->currentIndex(); }

    // A record with everything set, so that the row starts no background job.
    static MzVideoFileInfo knownFile(const QString &path)
    {
        MzVideoFileInfo info;
        info.fileId = MzUtil::createUuid();
        info.filePath = path;
        info.fileName = QFileInfo(path).fileName();
        info.fileSize = 100.0f;
        info.fileFormat = QStringLiteral("mp4");
        info.stream.frameWidth = 1920;
        info.stream.frameHeight = 1080;
        info.stream.fps = 29.97f;
        info.stream.videoDur = 3725.9f;
        return info;
    }

    // Built before SetUp runs, so creating a row must not depend on the table.
    std::unique_ptr<MzVideoCompressItemWidget> row = std::make_unique<MzVideoCompressItemWidget>();
};

} // namespace

TEST_F(VideoItemWidgetTest, StartsWithoutStatus)
{
    EXPECT_EQ(row->objectName(), QStringLiteral("MzVideoCompressItemWidgetClass"));
    // -2 stands for a row that was given no status yet, which differs from -1, the status of a
    // file waiting to be compressed.
    EXPECT_EQ(row->getTaskStatus(), -2);
    EXPECT_EQ(statusPage(), 0);
    EXPECT_EQ(actionPage(), 1);
    EXPECT_TRUE(hidden("btn_del"));
    EXPECT_TRUE(hidden("widget_13"));
    EXPECT_TRUE(hidden("progressBar"));
    EXPECT_EQ(child<QProgressBar>("progressBar")->value(), 0);
    EXPECT_EQ(row->maximumHeight(), 110);
}

TEST_F(VideoItemWidgetTest, StatusChoosesPagesTextsAndProgressRow)
{
    struct Case
    {
        int status;
        int split;
        int statusPage;
        int actionPage;
        QString text;
        bool progressShown;
    };
    // Status 4 is the one whose text depends on the split value: 1 shows that the video is being
    // analysed, 2 that the task is being prepared. The progress row appears for 3, 5, 6 and 7. An
    // empty text marks the cases that show another page, where the status label is not checked.
    const std::vector<Case> cases = {
        {-1, 0, 0, 0, "", false},      {0, 2, 2, 2, "", false},      {1, 0, 1, 1, "准备中", false},
        {2, 0, 1, 1, "准备中", false}, {3, 0, 1, 1, "转码中", true}, {4, 1, 1, 1, "视频解析中", false},
        {4, 2, 1, 1, "准备中", false}, {5, 2, 1, 1, "压缩中", true}, {6, 2, 1, 1, "压缩中", true},
        {7, 2, 1, 1, "压缩中", true},  {8, 2, 3, 3, "", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "status " << c.status << " split " << c.split);
        // A fresh row for each case, so that neither a leftover text nor the skipping of a
        // repeated status can hide a wrong result.
        row = std::make_unique<MzVideoCompressItemWidget>();
        row->setTaskStatus(c.status, c.split);
        EXPECT_EQ(statusPage(), c.statusPage);
        EXPECT_EQ(actionPage(), c.actionPage);
        if (c.statusPage == 1) {
            EXPECT_EQ(text("label_task_status"), c.text);
        }
        EXPECT_EQ(hidden("widget_13"), !c.progressShown);
        if (c.status == -1) {
            EXPECT_EQ(text("label_uncompress"), QStringLiteral("待压缩"));
        }
    }

    row = std::make_unique<MzVideoCompressItemWidget>();
    // An unknown status leaves the row on the pages it started with.
    row->setTaskStatus(42, 0);
    EXPECT_EQ(statusPage(), 0);
    EXPECT_EQ(actionPage(), 1);
}

TEST_F(VideoItemWidgetTest, RepeatedStatusIsSkippedButWaitingForADeviceFollowsTheStage)
{
    row->setTaskStatus(5, 2);
    // A marker text: if the repeated status were applied again, it would be overwritten.
    child<QLabel>("label_task_status")->setText(QStringLiteral("x"));
    row->setTaskStatus(5, 2);
    EXPECT_EQ(text("label_task_status"), QStringLiteral("x"));
    // Resetting makes the row forget its status, so the same one counts as new and sets the text
    // again.
    row->resetTaskInfo();
    row->setTaskStatus(5, 2);
    EXPECT_EQ(text("label_task_status"), QStringLiteral("压缩中"));

    // Status 4 must not be skipped as a repeat, because the split value can change while the
    // status stays the same, and the text has to follow it.
    row->setTaskStatus(4, 0);
    EXPECT_EQ(text("label_task_status"), QStringLiteral("准备中"));
    row->setTaskStatus(4, 1);
    EXPECT_EQ(text("label_task_status"), QStringLiteral("视频解析中"));
    // In the analysing stage the percentage is shown within the status text itself.
    row->setTaskProgress(37, -1, 4, 1);
    EXPECT_EQ(text("label_task_status"), QStringLiteral("视频解析中(37%)"));
}

TEST_F(VideoItemWidgetTest, RemainingAndCostTextsAtTheirBoundaries)
{
    // Up to 120 seconds the text counts seconds, above that whole minutes with the rest cut off:
    // 121 and 179 both give 2 minutes, 180 gives 3.
    const std::vector<std::pair<int, QString>> remain = {
        {0, "剩余0秒"}, {120, "剩余120秒"}, {121, "剩余2分钟"}, {179, "剩余2分钟"}, {180, "剩余3分钟"}};
    for (const auto &[seconds, shown] : remain) {
        row->setTaskProgress(55, seconds, 6, 2);
        EXPECT_EQ(text("label_rest_time"), shown);
        EXPECT_EQ(text("label_pro"), QStringLiteral("55%"));
        EXPECT_EQ(child<QProgressBar>("progressBar")->value(), 55);
    }
    // Up to 60 seconds the cost is shown in seconds alone, above that as minutes and seconds: 125
    // becomes 2 minutes 5 seconds. A cost of zero still sets the text but hides the block around
    // it.
    const std::vector<std::pair<int, QString>> cost = {
        {0, "耗时0秒"}, {60, "耗时60秒"}, {61, "耗时1分1秒"}, {125, "耗时2分5秒"}};
    for (const auto &[seconds, shown] : cost) {
        row->setCompressResult(2.0f, seconds, QString());
        EXPECT_EQ(text("label_time"), shown);
        EXPECT_EQ(hidden("widget_16"), seconds == 0);
    }
}

TEST_F(VideoItemWidgetTest, ResultShowsRatioSizeAndMissingOutput)
{
    row->setVideoFileInfo(knownFile(clips->source()));
    row->setTaskStatus(8, 2);
    // The compressed size is worked out from the source size and the ratio, 100 MB / 4.0 = 25.0
    // MB, so the file record has to be set before the result.
    row->setCompressResult(4.0f, 90, clips->result());
    EXPECT_EQ(text("label_ratio"), QStringLiteral("4.0倍"));
    EXPECT_EQ(text("label_cm_size"), QStringLiteral("25.0MB"));
    EXPECT_FALSE(hidden("label_cm_size"));
    EXPECT_FALSE(hidden("label_8"));
    EXPECT_TRUE(hidden("label_3"));

    // Going through another status first keeps the second 8 from being skipped as a repeat.
    row->setTaskStatus(0, 2);
    row->setTaskStatus(8, 2);
    // A ratio of zero gives no size to show, and the path points to no file, so the size gives way
    // to the notice that the output is missing.
    row->setCompressResult(0.0f, 0, clips->result() + QStringLiteral(".gone"));
    EXPECT_TRUE(hidden("label_cm_size"));
    EXPECT_TRUE(hidden("label_8"));
    EXPECT_FALSE(hidden("label_2"));
    EXPECT_EQ(text("label_3"), QStringLiteral("压缩文件不存在"));
}

TEST_F(VideoItemWidgetTest, FailureTextsFollowTheLanguage)
{
    MzGlobal *global = MzGlobal::instance();
    // The language belongs to an object shared by the whole program, so the old value is kept and
    // put back at the end for the tests that follow.
    const int language = global->language;
    global->language = 1;
    // An empty reason is replaced by a standard text in the current language; a reason that was
    // given, as further down, is shown unchanged.
    row->setFailReason(QString());
    EXPECT_EQ(child("btn_tip")->toolTip(), QStringLiteral("Task interrupted"));
    global->language = 0;
    row->setFailReason(QString());
    EXPECT_EQ(child("btn_tip")->toolTip(), QStringLiteral("任务中断"));
    row->setFailReason(QStringLiteral("some device message"));
    EXPECT_EQ(child("btn_tip")->toolTip(), QStringLiteral("some device message"));
    global->language = language;
}

TEST_F(VideoItemWidgetTest, ShowsAKnownRecordWithoutBackgroundJobs)
{
    MzVideoFileInfo info = knownFile(work.filePath(QStringLiteral("missing.mp4")));
    // Sixty wide characters do not fit the label, so the name is cut with an ellipsis (U+2026)
    // while the tooltip keeps it whole.
    info.fileName = QString(60, QChar(0x89c6)) + QStringLiteral(".mp4");
    QSignalSpy probed(row.get(), &MzVideoCompressItemWidget::sig_updateVideoFileInfo);
    QSignalSpy gone(row.get(), &MzVideoCompressItemWidget::sig_gotoFile);
    row->setVideoFileInfo(info);
    // The frame rate is rounded, 29.97 to 30, but the duration is cut: 3725.9 seconds are 1 hour,
    // 2 minutes and 5.9 seconds, shown as 01:02:05.
    EXPECT_EQ(text("label_fps"), QStringLiteral("1920*1080@30fps"));
    EXPECT_EQ(text("label_filedur"), QStringLiteral("01:02:05"));
    EXPECT_EQ(text("label_org_size"), QStringLiteral("100.0MB"));
    EXPECT_EQ(text("label_format"), QStringLiteral("mp4"));
    EXPECT_TRUE(text("label_name").contains(QChar(0x2026)));
    EXPECT_EQ(child("label_name")->toolTip(), info.fileName);
    // The file does not exist, so the row offers the notice in place of the play button.
    EXPECT_TRUE(hidden("btn_play"));
    EXPECT_FALSE(hidden("label_novideotips"));
    child<QPushButton>("btn_dir")->click();
    ASSERT_EQ(gone.count(), 1);
    EXPECT_EQ(gone.at(0).at(0).toString(), info.filePath);
    // Both steps are needed before the zero count means anything: first let any job finish, then
    // deliver what it may have queued for the row.
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
    EXPECT_EQ(probed.count(), 0);
    EXPECT_TRUE(child("widget_pic")->styleSheet().contains(QStringLiteral("defaultPic.png")));
}

// A source known only by its path: ffprobe fills the row and the stored file row, ffmpeg the
// thumbnail.
TEST_F(VideoItemWidgetTest, ProbesAndThumbnailsARealClip)
{
    MzVideoFileInfo info;
    info.fileId = MzUtil::createUuid();
    info.filePath = clips->source();
    QSignalSpy probed(row.get(), &MzVideoCompressItemWidget::sig_updateVideoFileInfo);
    row->setVideoFileInfo(info);
    // The name comes from the path and is there at once, before the probe has answered.
    EXPECT_EQ(text("label_name"), QStringLiteral("source clip.mp4"));
    ASSERT_TRUE(waitFor([&] { return probed.count() == 1; }));
    const auto result = probed.at(0).at(0).value<MzVideoFileInfo>();
    EXPECT_EQ(result.stream.frameWidth, 320);
    EXPECT_EQ(result.stream.frameHeight, 180);
    EXPECT_EQ(text("label_fps"), QStringLiteral("320*180@25fps"));
    EXPECT_EQ(text("label_filedur"), QStringLiteral("00:00:04"));
    EXPECT_FALSE(hidden("btn_play"));
    EXPECT_TRUE(hidden("label_novideotips"));

    const QString screen = MzUtil::getScreenPath(info.fileId);
    // The thumbnail is a job of its own and may finish after the probe, so it gets a separate
    // wait.
    ASSERT_TRUE(waitFor([&] { return child("widget_pic")->styleSheet().contains(screen); }));
    EXPECT_TRUE(QFileInfo(screen).size() > 0);

    MzVideoFileInfo stored;
    // Read back through the store, to show that the probe's findings were saved and not just
    // displayed.
    ASSERT_TRUE(MzSqlOperate::instance()->getVideoFileInfoDetail(stored, info.fileId));
    EXPECT_EQ(stored.filePath, info.filePath);
    EXPECT_EQ(stored.stream.frameWidth, 320);
    // A container's duration may differ slightly from the requested four seconds, hence the
    // tolerance.
    EXPECT_NEAR(stored.stream.videoDur, 4.0, 0.1);
    EXPECT_EQ(stored.fileFormat, QStringLiteral("mp4"));
}

TEST_F(VideoItemWidgetTest, ButtonsSendTheirSignals)
{
    MzVideoFileInfo info = knownFile(clips->source());
    // A complete record keeps background jobs out of this test, and the output path set below is
    // what the compare and folder buttons send.
    row->setVideoFileInfo(info);
    row->setSelfTaskId(QStringLiteral("task-1"));
    row->setCompressResult(2.0f, 10, clips->result());
    QSignalSpy start(row.get(), &MzVideoCompressItemWidget::sig_startCompress);
    QSignalSpy retry(row.get(), &MzVideoCompressItemWidget::sig_retryTask);
    QSignalSpy play(row.get(), &MzVideoCompressItemWidget::sig_playVideoFile);
    QSignalSpy go(row.get(), &MzVideoCompressItemWidget::sig_gotoFile);
    child<QPushButton>("btn_set")->click();
    child<QPushButton>("btn_start_cmp")->click();
    child<QPushButton>("btn_retry")->click();
    child<QPushButton>("btn_retry_2")->click();
    child<QPushButton>("btn_compare_play")->click();
    child<QPushButton>("btn_play")->click();
    child<QPushButton>("btn_dir_2")->click();
    ASSERT_EQ(start.count(), 2);
    // Both buttons send the same signal; the second argument tells them apart, false from btn_set
    // and true from btn_start_cmp.
    EXPECT_FALSE(start.at(0).at(1).toBool());
    EXPECT_TRUE(start.at(1).at(1).toBool());
    ASSERT_EQ(retry.count(), 2);
    EXPECT_EQ(retry.at(0).at(1).toString(), QStringLiteral("task-1"));
    // The two retry buttons also share a signal, with true from btn_retry and false from
    // btn_retry_2.
    EXPECT_TRUE(retry.at(0).at(2).toBool());
    EXPECT_FALSE(retry.at(1).at(2).toBool());
    ASSERT_EQ(play.count(), 2);
    // The last argument is the kind of playback: 2 with both paths for a comparison, 0 with an
    // empty second path for the source alone.
    EXPECT_EQ(play.at(0), QVariantList({clips->source(), clips->result(), 2}));
    EXPECT_EQ(play.at(1), QVariantList({clips->source(), QString(), 0}));
    ASSERT_EQ(go.count(), 1);
    EXPECT_EQ(go.at(0), QVariantList({clips->result(), false}));
}

// The page reuses a row for another file at each reload: a probe or thumbnail still running for the
// row's previous file must not bring that file back into the row.
TEST_F(VideoItemWidgetTest, ReusedRowDropsTheJobsOfItsPreviousFile)
{
    MzVideoFileInfo probedFirst;
    probedFirst.fileId = MzUtil::createUuid();
    probedFirst.filePath = clips->source();
    QSignalSpy probed(row.get(), &MzVideoCompressItemWidget::sig_updateVideoFileInfo);
    // Starts a probe for the first file, which may still be running when the row is handed the
    // next one.
    row->setVideoFileInfo(probedFirst);

    const MzVideoFileInfo next = knownFile(clips->result());
    row->resetTaskInfo();
    row->setVideoFileInfo(next);
    // Lets the old jobs run to their end, then handles events several times, since handling one
    // may queue another. Without this the checks could pass just because the old results had not
    // arrived yet.
    QThreadPool::globalInstance()->waitForDone();
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();

    EXPECT_EQ(probed.count(), 0);
    // The identifier, the path and the shown values must all be those of the second file, and the
    // old thumbnail must not appear in the picture.
    EXPECT_EQ(row->getVideoFileInfo().fileId, next.fileId);
    EXPECT_EQ(row->getVideoFileInfo().filePath, next.filePath);
    EXPECT_EQ(text("label_fps"), QStringLiteral("1920*1080@30fps"));
    EXPECT_FALSE(child("widget_pic")->styleSheet().contains(MzUtil::getScreenPath(probedFirst.fileId)));
}
