/*
 * Checks the video page against a real store and an engine that is kept idle, so that the rows
 * depend on nothing but what each test puts there. A test usually fills the engine's task list and
 * the store, builds the page, adds waiting files or emits an engine signal, lets the event loop
 * run and then reads the widgets by object name. The waiting files live in the page, the running
 * tasks in the engine and the records in the store; the list merges the three. Page, thread pool
 * and engine are taken down in that order.
 */
#include <QDateTime>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>
#include <QComboBox>

#include "FileDragWidget.h"
#include <QThread>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include "FakeAVPlayer.h"
#include "MzSqlOperate.h"
#include "MzVideoCompressItemWidget.h"
#include "MzVideoCompressManger.h"
#include "MzVideoCompressWidget.h"
#include "PageWidget.h"
#include "SameScreenPlay.h"
#include "ShellLauncher.h"
#include "VideoClips.h"
#include "WaitFor.h"

namespace {

// The page on an engine of its own whose scheduler never gets to a second cycle, so the tasks
// stay in the states the test gives them.
class VideoPageTest : public VideoClipsTest
{
protected:
    void SetUp() override
    {
        MzSqlOperate *store = MzSqlOperate::instance();
        store->createVideoFileInfoTable();
        store->createVideoCompressRecordTable();
        store->createAutoOrgizationInfoTable();
        MzVideoCompressManger::Timing timing;
        // An hour between cycles: after the first one the scheduler does not touch the tasks while
        // a test runs.
        timing.cycleMs = 3600 * 1000;
        // The scheduler's first cycle runs at once, on the empty list; the tasks come after it.
        auto cycleStarted = std::make_shared<std::atomic<bool>>(false);
        // The flag is shared by value with the callback, so it stays valid for as long as the
        // engine keeps the callback, even after SetUp has returned. The empty list leaves the
        // engine without devices.
        engine = std::make_unique<MzVideoCompressManger>(timing, [cycleStarted] {
            *cycleStarted = true;
            return QList<MzDeviceInfo>();
        });
        ASSERT_TRUE(waitFor([&] { return cycleStarted->load(); }, 10000));
        // The flag is set when the engine asks for devices, which is in the middle of the cycle;
        // the pause gives the rest of that cycle time to end before a test appends tasks.
        QThread::msleep(50);
    }
    void TearDown() override
    {
        // The page uses the engine through a raw pointer and the rows start pool jobs, so the
        // engine goes last.
        page.reset();
        QThreadPool::globalInstance()->waitForDone();
        engine.reset();
    }

    // Not part of SetUp, so that a test can fill the store and the engine first and have the
    // page's first load show them.
    void makePage()
    {
        page = std::make_unique<MzVideoCompressWidget>(engine.get());
        page->resize(1265, 880);
    }
    // Finds a widget by its object name and type; findChild gives null when either does not match.
    template <typename T = QWidget> T *child(const char *name) { return page->findChild<T *>(name); }
    QListWidget *list() { return child<QListWidget>("listWidget_video"); }
    PageWidget *bar() { return child<PageWidget>("pageWdg_video"); }
    MzVideoCompressItemWidget *rowWidget(int row)
    {
        return qobject_cast<MzVideoCompressItemWidget *>(list()->itemWidget(list()->item(row)));
    }
    // Role 258 of every row, or the file path for waiting files.
    QStringList rows()
    {
        QStringList ids;
        for (int i = 0; i < list()->count(); ++i) {
            const QListWidgetItem *item = list()->item(i);
            const QString task = item->data(MzVideoCompressWidget::TaskIdRole).toString();
            // Waiting files have no task id, so an empty role tells the two sorts of row apart.
            ids << (task.isEmpty() ? rowWidget(i)->getVideoFileInfo().filePath : task);
        }
        return ids;
    }
    // Lets queued signals and timers of the page run.
    void settle(int ms = 50) { QTest::qWait(ms); }

    static MzVideoFileInfo waiting(const QString &path)
    {
        MzVideoFileInfo info;
        // The id follows from the path: /w/a.mp4 gets file-/w/a.mp4, the form in which tests pass
        // it to removeWaitingFiles.
        info.fileId = QStringLiteral("file-") + path;
        info.filePath = path;
        info.fileName = path.section('/', -1);
        info.fileSize = 10.0f;
        info.fileFormat = QStringLiteral("mp4");
        info.stream.frameWidth = 64;
        info.stream.frameHeight = 48;
        info.stream.videoDur = 2.0f;
        return info;
    }
    // A task as the engine lists it. The progress follows from the status, so status 6 shows as
    // 60% and a test can tell from the number which task a row displays. The path matches that of
    // a record made for the same id under /videos.
    static MzVideoCompressTaskInfo task(const QString &id, int status, int splitMode = 0)
    {
        MzVideoCompressTaskInfo t;
        t.selfTaskId = id;
        t.fileId = QStringLiteral("file-") + id;
        t.filePath = QStringLiteral("/videos/%1.mp4").arg(id);
        t.status = status;
        t.progress = 10 * status;
        t.remainTime = 60;
        t.splitMode = splitMode;
        return t;
    }
    // A manual record started minutesAgo minutes ago.
    static MzVideoCompressRecordInfo record(const QString &id, const QString &inPath, int minutesAgo, int status = 0)
    {
        MzVideoCompressRecordInfo r;
        r.selfId = id;
        r.inPath = inPath;
        r.inFileId = QStringLiteral("file-") + id;
        r.fileName = inPath.section('/', -1);
        r.outPath = inPath + QStringLiteral(".out.mp4");
        r.status = status;
        // Records are listed newest first, so a larger minutesAgo puts a record further down. The
        // text has a resolution of one second, so records that need a fixed order should differ by
        // a minute.
        r.start_time = QDateTime::currentDateTime().addSecs(-60 * minutesAgo).toString("yyyy-MM-dd hh:mm:ss");
        return r;
    }
    // Stores the records as the engine leaves them: inserted unfinished, then ended.
    static void store(const QList<MzVideoCompressRecordInfo> &records)
    {
        MzSqlOperate *sql = MzSqlOperate::instance();
        // A fatal assertion in a helper returns from the helper alone; the test that called it
        // goes on and is still marked as failed.
        ASSERT_TRUE(sql->batchAddVideoCompressRecordItems(records));
        for (const MzVideoCompressRecordInfo &r : records) {
            // A record with status 0, no end time and no failure text is still unfinished and
            // stays as inserted. The two later updates are made just for the values a test has
            // set.
            if (r.status != 0 || !r.end_time.isEmpty() || !r.taskFailReason.isEmpty()) {
                ASSERT_TRUE(sql->changeVideoCompressRecordStatus(r.selfId, r.status, r.end_time, r.compressRatio,
                                                                 r.taskFailReason));
            }
            if (!r.first_upload_time.isEmpty()) {
                ASSERT_TRUE(sql->changeVideoCompressRecordFirstUploadTime(r.selfId, r.first_upload_time));
            }
            if (r.split_time_dur > 0) {
                ASSERT_TRUE(sql->changeVideoCompressRecordSplitTimeDur(r.selfId, r.split_time_dur));
            }
        }
    }
    void search(const QString &text)
    {
        auto *edit = child<QLineEdit>("lineEdit_search");
        edit->setText(text);
        // setText does not emit editingFinished, and the page searches on that signal, so it is
        // emitted by hand.
        emit edit->editingFinished();
        settle();
    }

    std::unique_ptr<MzVideoCompressManger> engine;
    std::unique_ptr<MzVideoCompressWidget> page;
};

} // namespace

// Page 1 of the stacked widget is the empty view and page 0 the list. The first waiting file
// switches the view and brings up the bar and the count label.
TEST_F(VideoPageTest, EmptyPageUntilAFileIsAdded)
{
    makePage();
    EXPECT_EQ(child<QStackedWidget>("stackedWidget")->currentIndex(), 1);
    EXPECT_TRUE(bar()->isHidden());
    EXPECT_TRUE(child("label_choose_num")->isHidden());
    EXPECT_EQ(child<QLabel>("label_outmode")->text(), QStringLiteral("均衡模式"));
    page->addWaitingFiles({waiting("/videos/a.mp4")});
    EXPECT_EQ(child<QStackedWidget>("stackedWidget")->currentIndex(), 0);
    EXPECT_FALSE(bar()->isHidden());
    EXPECT_EQ(list()->count(), 1);
    EXPECT_EQ(child<QLabel>("label_choose_num")->text(), QStringLiteral("1个视频文件待压缩"));
}

// Waiting files, then the running tasks (device stages, converting, the rest) in the engine's
// order within each group, then the records newest first; a running task's record shows once.
TEST_F(VideoPageTest, ListsWaitingFilesTasksInTheirGroupsThenRecords)
{
    // Appended out of display order on purpose. The statuses 6 and 8 come first as upload and
    // done, then 3 as convert, then 1, 0 and 4 as new, failed and cut, each group in the order of
    // this call.
    engine->appendTasks({task("new", 1), task("upload", 6), task("convert", 3), task("done", 8), task("failed", 0),
                         task("cut", 4, -2)});
    // Six records share their ids with the tasks and must not add rows. With the two older ones
    // and two waiting files that makes ten rows, which just fill one page.
    QList<MzVideoCompressRecordInfo> records;
    for (const char *id : {"new", "upload", "convert", "done", "failed", "cut"})
        records << record(id, QStringLiteral("/videos/%1.mp4").arg(id), 1);
    records << record("older", "/videos/older.mp4", 30, 1) << record("newer", "/videos/newer.mp4", 20, 0);
    store(records);
    makePage();
    page->addWaitingFiles({waiting("/w/first.mp4"), waiting("/w/second.mp4")});

    EXPECT_EQ(rows(),
              QStringList({"/w/first.mp4", "/w/second.mp4", "upload", "done", "convert", "new", "failed", "cut"}) +
                  QStringList({"newer", "older"}));
    EXPECT_EQ(bar()->getMaxPage(), 1);
    // Kind 1 is a waiting file, 2 a running task, 3 a failed and 4 a finished one. Tasks and
    // records are judged alike: the task done with status 8 and the record older with status 1
    // both give 4, the task failed and the record newer, both with status 0, give 3.
    const std::vector<int> kinds = {1, 1, 2, 4, 2, 2, 3, 2, 3, 4};
    for (int i = 0; i < list()->count(); ++i)
        EXPECT_EQ(list()->item(i)->data(MzVideoCompressWidget::KindRole).toInt(), kinds.at(i)) << i;
    // The task cut has status 4 and split mode -2, which makes the row show the parsing text; its
    // 40% is ten times the status.
    EXPECT_EQ(rowWidget(7)->findChild<QLabel *>("label_task_status")->text(), QStringLiteral("视频解析中(40%)"));
    EXPECT_EQ(rowWidget(2)->findChild<QLabel *>("label_pro")->text(), QStringLiteral("60%"));
    EXPECT_EQ(list()->item(2)->data(MzVideoCompressWidget::FileIdRole).toString(), QStringLiteral("file-upload"));
}

TEST_F(VideoPageTest, RecordCostIsUploadToEndPlusCutting)
{
    MzVideoCompressRecordInfo done = record("done", "/videos/done.mp4", 5, 1);
    done.first_upload_time = "2026-01-01 10:00:00";
    done.end_time = "2026-01-01 10:02:05";
    // From 10:00:00 to 10:02:05 is 125 seconds, and cutting adds 10.9. The label shows 2 minutes
    // 15 seconds, that is 135, so the fraction is dropped and not rounded up to 136.
    done.split_time_dur = 10.9f;
    done.compressRatio = 2.5f;
    // Status 3 with the same times selects another page of the row's stacked widget, index 3, and
    // hides widget_16.
    MzVideoCompressRecordInfo odd = record("odd", "/videos/odd.mp4", 6, 3);
    odd.first_upload_time = done.first_upload_time;
    odd.end_time = done.end_time;
    store({done, odd});
    makePage();
    ASSERT_EQ(rows(), QStringList({"done", "odd"}));
    EXPECT_EQ(rowWidget(0)->findChild<QLabel *>("label_time")->text(), QStringLiteral("耗时2分15秒"));
    EXPECT_EQ(rowWidget(0)->findChild<QLabel *>("label_ratio")->text(), QStringLiteral("2.5倍"));
    EXPECT_EQ(rowWidget(1)->findChild<QStackedWidget *>("stackedWidget")->currentIndex(), 3);
    EXPECT_TRUE(rowWidget(1)->findChild<QWidget *>("widget_16")->isHidden());
}

// The count and the rows use one comparison, so wildcard characters and letters outside ASCII
// give exactly the rows the bar counts.
TEST_F(VideoPageTest, SearchCountsWhatItShows)
{
    QList<MzVideoCompressRecordInfo> records;
    // Fifteen plain records, three special ones and two waiting files are 20 rows, two pages of
    // ten. The plain ones start at ten minutes, so the special ones lie ahead of them.
    for (int i = 0; i < 15; ++i)
        records << record(QStringLiteral("plain%1").arg(i), QStringLiteral("/videos/clip%1.mp4").arg(i), 10 + i);
    records << record("under", "/videos/A_B.mp4", 1) << record("percent", "/videos/a%b.mp4", 2)
            << record("umlaut", "/videos/Über.mp4", 3);
    store(records);
    makePage();
    page->addWaitingFiles({waiting("/w/x_y.mp4"), waiting("/w/xy.mp4")});
    EXPECT_EQ(bar()->getMaxPage(), 2);

    struct Case
    {
        QString text;
        QStringList rows;
    };
    // An underscore or a percent sign matches itself and nothing else. ASCII letters match in
    // either case, so a_b finds A_B.mp4 and CLIP1 finds clip1 and clip10 to clip14, while a
    // lower-case ü does not find Ü. Waiting files are searched as well, as the first case shows.
    const std::vector<Case> cases = {
        {"_", {"/w/x_y.mp4", "under"}},
        {"a_b", {"under"}},
        {"%", {"percent"}},
        {"über", {}},
        {"Über", {"umlaut"}},
        {"CLIP1", {"plain1", "plain10", "plain11", "plain12", "plain13", "plain14"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        search(c.text);
        EXPECT_EQ(rows(), c.rows);
        // A search without a hit hides the bar but stays on the list view, index 0; the empty view
        // is not used for it.
        EXPECT_EQ(bar()->isHidden(), c.rows.isEmpty());
        if (!c.rows.isEmpty()) {
            EXPECT_EQ(bar()->findChild<QLabel *>("totallabel")->text(), QStringLiteral("共 %1 条").arg(c.rows.size()));
            EXPECT_EQ(bar()->getMaxPage(), 1);
        }
        EXPECT_EQ(child<QStackedWidget>("stackedWidget")->currentIndex(), 0);
    }

    // Typing alone does not search, so the six rows of the last case remain. Clearing the field
    // reloads without editingFinished and brings back the full first page.
    child<QLineEdit>("lineEdit_search")->setText("typed, not finished");
    EXPECT_EQ(list()->count(), 6);
    child<QLineEdit>("lineEdit_search")->clear();
    settle();
    EXPECT_EQ(list()->count(), 10);
    EXPECT_EQ(bar()->getMaxPage(), 2);
}

TEST_F(VideoPageTest, PageSizeAndClampingFollowTheBar)
{
    QList<MzVideoCompressRecordInfo> records;
    // The ids are padded to two digits, r00 to r24, and each record is a minute older than the one
    // before, so the ids ascend down the list. Page 3 of 25 records at ten a page holds r20 to
    // r24.
    for (int i = 0; i < 25; ++i)
        records << record(QStringLiteral("r%1").arg(i, 2, 10, QChar('0')), QStringLiteral("/videos/%1.mp4").arg(i), i);
    store(records);
    makePage();
    bar()->setCurrentPage(3, true);
    settle();
    EXPECT_EQ(rows(), QStringList({"r20", "r21", "r22", "r23", "r24"}));

    // 20 a page keeps three pages' worth in two; the page hears of it and shows page 1 with 20 rows.
    bar()->findChild<QComboBox *>("pageSizeComboBox")->setCurrentIndex(1);
    settle();
    EXPECT_EQ(list()->count(), 20);
    bar()->setCurrentPage(2, true);
    settle();
    EXPECT_EQ(list()->count(), 5);

    QStringList gone;
    // Deleting r10 to r24 leaves ten records, and page 2 no longer exists at 20 a page. The reload
    // has to fall back to page 1 instead of showing an empty page.
    for (int i = 10; i < 25; ++i)
        gone << QStringLiteral("r%1").arg(i);
    MzSqlOperate::instance()->batchDeleteVideoCompressRecordItems(gone);
    page->refreshVideoList(true);
    settle();
    EXPECT_EQ(bar()->getCurrentPage(), 1);
    EXPECT_EQ(list()->count(), 10);
}

TEST_F(VideoPageTest, SelectionSurvivesReloadsAndCounts)
{
    store({record("done1", "/videos/d1.mp4", 1, 1), record("done2", "/videos/d2.mp4", 2, 1),
           record("fail", "/videos/f.mp4", 3, 0)});
    makePage();
    list()->item(0)->setSelected(true);
    list()->item(1)->setSelected(true);
    // The label counts failed but not finished records: with two finished rows selected it says 0,
    // and it says 1 once the failed one joins them.
    page->updateSelectionInfo();
    EXPECT_EQ(child<QLabel>("label_choose_num")->text(), QStringLiteral("已选中0个视频文件"));
    EXPECT_FALSE(child("label_2")->isHidden());

    list()->item(2)->setSelected(true);
    // The reload rebuilds the list, so the selection has to be carried over to the new rows, and
    // the label and the select-all button have to follow it.
    page->refreshVideoList(true);
    EXPECT_TRUE(list()->item(0)->isSelected() && list()->item(2)->isSelected());
    EXPECT_EQ(child<QLabel>("label_choose_num")->text(), QStringLiteral("已选中1个视频文件"));
    EXPECT_TRUE(child<QPushButton>("btn_sel_all")->isChecked());

    // With all rows selected the button is checked, so a click clears the selection and hides the
    // label; the next click selects all three again.
    child<QPushButton>("btn_sel_all")->click();
    EXPECT_TRUE(list()->selectedItems().isEmpty());
    EXPECT_TRUE(child("label_choose_num")->isHidden());
    child<QPushButton>("btn_sel_all")->click();
    EXPECT_EQ(list()->selectedItems().size(), 3);
}

TEST_F(VideoPageTest, LiveSignalsReachTheirRowOnly)
{
    engine->appendTasks({task("a", 6), task("b", 5)});
    store({record("a", "/videos/a.mp4", 1), record("b", "/videos/b.mp4", 2)});
    makePage();
    ASSERT_EQ(rows(), QStringList({"a", "b"}));
    // One signal for each row and one for an id that has no row, which must change nothing. The
    // 300 seconds left appear as 5 minutes, and the interruption text appears translated in the
    // tooltip.
    emit engine->sig_vcTaskProgressChanged("b", 40, 300, 6, 2);
    emit engine->sig_vcTaskStatusChanged("a", 0, "task interrupted", 2);
    emit engine->sig_vcTaskStatusChanged("elsewhere", 8, QString(), 2);
    settle();
    EXPECT_EQ(rowWidget(1)->findChild<QLabel *>("label_pro")->text(), QStringLiteral("40%"));
    EXPECT_EQ(rowWidget(1)->findChild<QLabel *>("label_rest_time")->text(), QStringLiteral("剩余5分钟"));
    EXPECT_EQ(rowWidget(0)->findChild<QStackedWidget *>("stackedWidget")->currentIndex(), 2);
    EXPECT_EQ(rowWidget(0)->findChild<QPushButton *>("btn_tip")->toolTip(), QStringLiteral("任务中断"));
    EXPECT_EQ(rowWidget(1)->findChild<QStackedWidget *>("stackedWidget")->currentIndex(), 1);
    // The status signal changes the row's widget to its failure page, index 2, but the kind stored
    // in the list item stays that of a running task.
    EXPECT_EQ(list()->item(0)->data(MzVideoCompressWidget::KindRole).toInt(), 2);
}

TEST_F(VideoPageTest, EngineRefreshesAreDebouncedIntoOneReload)
{
    makePage();
    QSignalSpy toasts(page.get(), &MzVideoCompressWidget::sig_toastMsg);
    // Stored after the page was built, so the record can show up through a reload alone.
    store({record("late", "/videos/late.mp4", 1)});
    // The signals come about 300 ms apart and the list is still empty some 900 ms after the first.
    // Each new signal therefore pushes the reload back, and it follows once they have stopped.
    for (int i = 0; i < 3; ++i) {
        emit engine->sig_refreshTaskList();
        settle(300);
    }
    EXPECT_EQ(list()->count(), 0);
    ASSERT_TRUE(waitFor([&] { return list()->count() == 1; }, 3000));
    emit engine->sig_toastMsg("busy");
    settle();
    ASSERT_EQ(toasts.count(), 1);
    // The page passes the engine's text on and adds a second argument of 3.
    EXPECT_EQ(toasts.at(0), QVariantList({QStringLiteral("busy"), 3}));
}

// A reload inside a row's own click handler may drop that row: its widget must outlive the click.
TEST_F(VideoPageTest, RowsLeaveAfterTheClickThatDroppedThem)
{
    makePage();
    page->addWaitingFiles({waiting("/w/a.mp4"), waiting("/w/b.mp4"), waiting("/w/c.mp4")});
    ASSERT_EQ(list()->count(), 3);
    // A QPointer turns null when its object is destroyed, so it can be asked at both moments
    // without touching a deleted widget.
    QPointer<MzVideoCompressItemWidget> first = rowWidget(0);
    bool aliveAfterReload = false;
    QObject::connect(first.data(), &MzVideoCompressItemWidget::sig_gotoFile, page.get(), [&] {
        page->removeWaitingFiles({"file-/w/a.mp4", "file-/w/b.mp4"}, false);
        page->refreshVideoList(true);
        aliveAfterReload = !first.isNull();
    });
    first->findChild<QPushButton *>("btn_dir")->click();
    EXPECT_TRUE(aliveAfterReload);
    EXPECT_EQ(list()->count(), 1);
    // deleteLater posts a DeferredDelete event that takes effect when the event loop handles it.
    // The test runs no loop here, so the event is sent explicitly; the widget must be gone after
    // it.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(first.isNull());
    EXPECT_EQ(rows(), QStringList({"/w/c.mp4"}));
}

TEST_F(VideoPageTest, DroppedFilesHeadTheListLastFirst)
{
    makePage();
    const QStringList paths = {clips->source(), clips->result(), clips->garbage()};
    emit child<FileDragWidget>("widget_8")->sigAddDropFiles(paths);
    // Each file of a drop goes to the top of the list, so the last path ends up first and the
    // source is row 2.
    EXPECT_EQ(rows(), QStringList({clips->garbage(), clips->result(), clips->source()}));
    // The rows probe their files into the store; at quit the waiting files' rows go again.
    QThreadPool::globalInstance()->waitForDone();
    const QString fileId = rowWidget(2)->getVideoFileInfo().fileId;
    MzVideoFileInfo stored;
    ASSERT_TRUE(MzSqlOperate::instance()->getVideoFileInfoDetail(stored, fileId));
    EXPECT_EQ(stored.fileId, fileId);
    page->deleteWaitingFileInfos();
    MzVideoFileInfo after;
    // The query succeeds for an id that is not in the store as well; the file id left empty is
    // what shows that the row is gone. The page's own list keeps its three rows.
    ASSERT_TRUE(MzSqlOperate::instance()->getVideoFileInfoDetail(after, fileId));
    EXPECT_TRUE(after.fileId.isEmpty());
    EXPECT_EQ(list()->count(), 3);
}

// The player's failure text reaches the operator through the page's message signal.
TEST_F(VideoPageTest, PlayerErrorsReachThePageMessages)
{
    makePage();
    FakeAVPlayer *oldPlayer = nullptr;
    QStringList journal;
    int made = 0;
    // The factory is called once for each player the window makes. The second one is kept as
    // oldPlayer, because that is the one whose failure the test triggers.
    SameScreenPlay window([&](QObject *parent) -> MzAVPlayer * {
        auto *player = new FakeAVPlayer(made++ == 0 ? "new" : "old", &journal, parent);
        if (made == 2)
            oldPlayer = player;
        return player;
    });
    page->setPlayer(&window);
    QSignalSpy messages(page.get(), &MzVideoCompressWidget::sig_textMsg);
    // With an empty second path the source is played by itself. Start is reported before the
    // failure, so the message comes from a playback under way.
    page->slot_playVideoFile(clips->source(), QString(), 0);
    ASSERT_NE(oldPlayer, nullptr);
    oldPlayer->reportStarted();
    oldPlayer->fail();
    ASSERT_EQ(messages.count(), 1);
    EXPECT_EQ(messages.at(0).at(0).toString(), QStringLiteral("Playback failed\n\"source clip\" cannot be played"));

    // The comparison needs both files; a missing result is reported at once, as the second
    // message.
    page->slot_playVideoFile(clips->source(), work.filePath("gone.mp4"), 2);
    ASSERT_EQ(messages.count(), 2);
    EXPECT_EQ(messages.at(1).at(0).toString(), QStringLiteral("文件不存在，无法对比播放"));
}

// A size chosen while the count of pages stays the same, or before there is any record, is the
// size the page loads with once more records arrive.
TEST_F(VideoPageTest, PageSizeChosenWithoutANewPageCountIsKept)
{
    makePage();
    auto *combo = bar()->findChild<QComboBox *>("pageSizeComboBox");
    // Index 1 means 20 rows a page. There is no record yet, so the number of pages does not change
    // with the choice; the 15 records stored next would need two pages at the default of ten.
    combo->setCurrentIndex(1);
    settle();
    QList<MzVideoCompressRecordInfo> records;
    for (int i = 0; i < 15; ++i)
        records << record(QStringLiteral("a%1").arg(i), QStringLiteral("/videos/a%1.mp4").arg(i), i);
    store(records);
    page->refreshVideoList(true);
    settle();
    EXPECT_EQ(list()->count(), 15);
    EXPECT_EQ(bar()->getMaxPage(), 1);

    combo->setCurrentIndex(2);
    settle();
    records.clear();
    // The second batch starts 100 minutes back and so follows the first. All 35 rows on one page
    // prove that the size of index 2 was taken, as 20 a page would give two pages.
    for (int i = 0; i < 20; ++i)
        records << record(QStringLiteral("b%1").arg(i), QStringLiteral("/videos/b%1.mp4").arg(i), 100 + i);
    store(records);
    page->refreshVideoList(true);
    settle();
    EXPECT_EQ(list()->count(), 35);
    EXPECT_EQ(bar()->getMaxPage(), 1);
}

TEST_F(VideoPageTest, GotoFileShowsAnExistingFileAndNamesAMissingOne)
{
    makePage();
    QStringList launched;
    // The hook takes the launch in place of the system and returns true as a successful start
    // would. It refers to a local list, so it has to be removed before the test returns.
    platform::ShellLauncher::setHook([&](const QString &program, const QStringList &arguments) {
        launched << program + QLatin1Char(' ') + arguments.join(QLatin1Char(' '));
        return true;
    });
    QSignalSpy messages(page.get(), &MzVideoCompressWidget::sig_textMsg);
    // The flag picks the text for a missing file: true names the original, false the compressed
    // file. Just the first call finds its file, hence one launch and two messages.
    page->slot_gotoFile(clips->source(), true);
    page->slot_gotoFile(work.filePath("gone.mp4"), true);
    page->slot_gotoFile(work.filePath("gone_Tovra.mp4"), false);
    platform::ShellLauncher::setHook({});
    ASSERT_EQ(launched.size(), 1);
    EXPECT_TRUE(launched.first().contains("ShowItems array:string:file://")) << launched.first().toStdString();
    // The path is handed over as a file URL, so the space in the name is encoded as %20.
    EXPECT_TRUE(launched.first().contains("source%20clip.mp4")) << launched.first().toStdString();
    ASSERT_EQ(messages.count(), 2);
    EXPECT_EQ(messages.at(0).at(0).toString(), QStringLiteral("文件不存在，原文件可能被移走或名称被修改！"));
    EXPECT_EQ(messages.at(1).at(0).toString(), QStringLiteral("文件不存在，压缩文件可能被移走或名称被修改！"));
}
