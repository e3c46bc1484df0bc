/*
 * Checks how MzPhotoListModel keeps photo rows in an SQLite table, live tasks in its compress
 * thread and ended tasks in memory until they are saved. A typical test gives the model the store,
 * adds files, queues them, ends tasks by hand and then compares the table with what the model
 * shows. SetDatabase comes before any other use of the model, since it prepares the table and
 * cleans up rows left from an earlier run. Tasks are ended through the thread's own signal, so no
 * device takes part.
 */
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include "MzErrorCode.h"
#include "MzPhotoCompressThread.h"
#include "MzPhotoListModel.h"
#include "MzSqlOperate.h"
#include "PhotoPictures.h"
#include "StoreChange.h"
#include "TempWorkDir.h"
#include "WaitFor.h"

using dq::MzPhotoInfo;
using dq::MzPhotoListModel;
using PhotoTest::noDevices;

namespace {

// The store belongs to the fixture and the models are locals of the test bodies, so the store
// outlives every model that was given its address. It also lets two models in turn work on the
// same table.
class PhotoStoreTest : public TempDirTest
{
protected:
    // A module of -1 selects the rows of all modules, which is why stored() finds photos of the
    // photo page and of the watched folder alike.
    QList<MzPhotoFileInfo> rows(int module = -1)
    {
        QList<MzPhotoFileInfo> out;
        store.MzPhotoTableSelectCmd(MzPhotoListModel::tableName(), out, module, {});
        return out;
    }
    // Reads the table afresh at each call and never asks the model, so a test can tell a saved
    // state from one that is still only in memory. An unknown guid gives a default record, and its
    // empty file_guid is how tests see that a row is gone.
    MzPhotoFileInfo stored(const QString &guid)
    {
        for (const MzPhotoFileInfo &r : rows())
            if (r.file_guid == guid)
                return r;
        return MzPhotoFileInfo();
    }
    QString makeFile(const QString &name)
    {
        const QString path = work.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        // The content is no picture; only the name, the existence and the size count here. For
        // "a.png" the size is 1000 + 5 = 1005 bytes. The file is closed when the function returns,
        // so the bytes are written before the path is used.
        file.write(QByteArray(1000 + name.size(), 'x'));
        return path;
    }
    // Ended tasks are written only when forced or above the limit: no timed save comes.
    static MzPhotoListModel::Options waitingSaves()
    {
        MzPhotoListModel::Options options = noDevices();
        options.saveIntervalMs = 3600 * 1000;
        options.compressTimerMs = 3600 * 1000;
        return options;
    }
    // Ends live tasks the way the dispatcher reports that no device could be found.
    void failLikeDispatcher(MzPhotoListModel &model, const QStringList &guids)
    {
        for (const QString &guid : guids) {
            // This is a copy, so changing it does not touch the live task. UpdateTask puts the new
            // state into the thread before the signal announces it, the same state in both places.
            MzPhotoInfo task = model.compressThread()->GetTaskByGuid(guid);
            task.status = MzPhotoStatusFailed;
            task.code = MzErrorDeviceInvalid;
            model.compressThread()->UpdateTask(task);
            emit model.compressThread()->CompressThreadStatusChanged(task);
        }
        // The task leaves the thread only when the model has handled the signal, so callers may
        // check pending records and saves right after this. The guids must be live tasks at the
        // call. ASSERT needs a void function, and its failure leaves this helper only.
        ASSERT_TRUE(waitFor([&] {
            for (const QString &guid : guids)
                if (!model.compressThread()->GetTaskByGuid(guid).isEmpty())
                    return false;
            return true;
        }));
    }

    MzSqlOperate store;
};

} // namespace

// The returned guids follow the stored order, not the order of the arguments: guids.at(0) belongs
// to paths.at(2), "c.bmp", and guids.at(2) to "a.png". Hence the 2 - i in the checks.
TEST_F(PhotoStoreTest, AddPhotosStoresNewRowsLastPathFirst)
{
    MzPhotoListModel model(noDevices(), nullptr);
    model.SetDatabase(&store);
    const QStringList paths{makeFile("a.png"), makeFile("b.JPG"), makeFile("c.bmp")};

    const QStringList guids = model.AddPhotos(paths, 1, MzPhotoModuleWatchedFolder);

    ASSERT_EQ(guids.size(), 3);
    const QStringList expectedNames{"c.bmp", "b.JPG", "a.png"};
    for (int i = 0; i < 3; ++i) {
        const MzPhotoFileInfo r = stored(guids.at(i));
        EXPECT_EQ(r.file_guid.size(), 36);
        EXPECT_EQ(r.file_name, expectedNames.at(i));
        EXPECT_EQ(r.full_path, paths.at(2 - i));
        EXPECT_EQ(r.file_suffix, QFileInfo(paths.at(2 - i)).suffix());
        EXPECT_EQ(r.file_size, QFileInfo(paths.at(2 - i)).size());
        // Output type and quality already have these defaults before the photo is queued with any
        // parameters.
        EXPECT_EQ(r.outsuffix, "jpg");
        EXPECT_EQ(r.quality, "45");
        EXPECT_EQ(r.status, MzPhotoStatusNew);
        EXPECT_EQ(r.cover, 1);
        EXPECT_EQ(r.module, MzPhotoModuleWatchedFolder);
        EXPECT_GT(r.starttime, 0);
    }
    // An empty list gives no guids and adds no row, so the count stays at the three from above.
    EXPECT_TRUE(model.AddPhotos({}, 0, 0).isEmpty());
    EXPECT_EQ(rows().size(), 3);
}

// At start the new photos of the photo page go (with their thumbnails), and rows that an abrupt end
// left waiting or compressing end as the quit would have ended them.
TEST_F(PhotoStoreTest, StartDropsNewPagePhotosAndEndsInterruptedRows)
{
    // The rows must be there before the model sees the store, so the table is made by hand here.
    // Tests that insert after SetDatabase don't need this.
    ASSERT_TRUE(store.MzPhotoTableCreateCmd(MzPhotoListModel::tableName()));
    // "page-new" and "auto-new" share a status and differ in module, which shows that only new
    // rows of the photo page are dropped. The running and the waiting row come from different
    // modules, because interrupted rows end the same way in both.
    ASSERT_TRUE(store.MzPhotoTableInsertCmd(
        MzPhotoListModel::tableName(),
        {PhotoTest::row("page-new", MzPhotoStatusNew, MzPhotoModulePhotoPage, 1),
         PhotoTest::row("page-failed", MzPhotoStatusFailed, MzPhotoModulePhotoPage, 2),
         PhotoTest::row("auto-new", MzPhotoStatusNew, MzPhotoModuleWatchedFolder, 3),
         PhotoTest::row("page-running", MzPhotoStatusCompressing, MzPhotoModulePhotoPage, 4),
         PhotoTest::row("auto-waiting", MzPhotoStatusWaiting, MzPhotoModuleWatchedFolder, 5)}));
    const QString thumb = MzPhotoListModel::GetThumbPath("page-new");
    ASSERT_TRUE(PhotoTest::writePicture(thumb, "jpeg", QSize(20, 12)));

    MzPhotoListModel model(noDevices(), nullptr);
    model.SetDatabase(&store);

    // No wait stands between SetDatabase and these checks: the cleanup has to be complete when the
    // call returns.
    EXPECT_TRUE(stored("page-new").file_guid.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(thumb));
    EXPECT_EQ(stored("page-failed").status, MzPhotoStatusFailed);
    EXPECT_EQ(stored("auto-new").status, MzPhotoStatusNew);
    for (const char *guid : {"page-running", "auto-waiting"}) {
        const MzPhotoFileInfo r = stored(guid);
        EXPECT_EQ(r.status, MzPhotoStatusFailed) << guid;
        EXPECT_EQ(r.code, MzErrorCloseClient) << guid;
        EXPECT_EQ(r.message, QStringLiteral("客户端关闭")) << guid;
        EXPECT_GT(r.endtime, 0) << guid;
    }
    // Interrupted rows are ended in the table and not queued again, so no module has a live photo
    // after the start.
    EXPECT_TRUE(model.GetPhotoGuidsByStatus(dq::MzPhotoStatusQueryLive, -1).isEmpty());
}

// A program that ends in the middle of a batch (no CloseAllTask) leaves no row running after the
// next start.
TEST_F(PhotoStoreTest, QuitInTheMiddleLeavesNoRunningRowAfterTheNextStart)
{
    QStringList guids;
    {
        // This model is destroyed at the end of the block, before the next one is made, and both
        // use the same store. The second therefore starts from whatever the first left in the
        // table.
        MzPhotoListModel model(noDevices(), nullptr);
        model.SetDatabase(&store);
        guids = model.AddPhotos({makeFile("a.jpg"), makeFile("b.jpg")}, 0, MzPhotoModuleWatchedFolder);
        model.ImgAsyncCompressBatch(guids, PhotoTest::simpleParams("jpg", QString(), 0, MzPhotoModuleWatchedFolder));
        // Queuing writes the waiting state to the table at once. Without this check the test could
        // pass on rows that had never been queued.
        ASSERT_EQ(stored(guids.at(0)).status, MzPhotoStatusWaiting);
    }
    MzPhotoListModel next(noDevices(), nullptr);
    next.SetDatabase(&store);
    for (const QString &guid : guids) {
        EXPECT_EQ(stored(guid).status, MzPhotoStatusFailed);
        EXPECT_EQ(stored(guid).code, MzErrorCloseClient);
    }
}

// A task that ended is in the table by the next tick: a crash after its result was written must
// not leave its row waiting, to be marked failed at the next start.
TEST_F(PhotoStoreTest, AnEndedTaskReachesTheTableWithoutAForcedSave)
{
    MzPhotoListModel model(noDevices(), nullptr);
    model.SetDatabase(&store);
    const QStringList guids = model.AddPhotos({makeFile("a.jpg"), makeFile("b.jpg")}, 0, MzPhotoModulePhotoPage);
    model.ImgAsyncCompressBatch(guids, PhotoTest::simpleParams());
    // Just the first of the two tasks ends. The other stays live, so the save may not depend on
    // the whole batch being finished.
    failLikeDispatcher(model, guids.mid(0, 1));
    // Polls the table and never calls SaveDatabase, so the write has to come from the model
    // itself.
    EXPECT_TRUE(waitFor([&] { return stored(guids.at(0)).status == MzPhotoStatusFailed; }, 5000));
    EXPECT_EQ(stored(guids.at(0)).code, MzErrorDeviceInvalid);
}

// A store that refuses the end rows for a while loses none of them: they stay in memory and shown,
// the newest end of a photo wins, and they reach the table once it writes again, unasked.
TEST_F(PhotoStoreTest, EndedRowsTheStoreRefusedAreWrittenOnceItWritesAgain)
{
    MzPhotoListModel::Options options = noDevices();
    // A short retry period, so that the wait of 300 ms below spans at least one retry while the
    // store still refuses.
    options.saveRetryMs = 200;
    MzPhotoListModel model(options, nullptr);
    model.SetDatabase(&store);
    const QStringList guids = model.AddPhotos({makeFile("a.jpg"), makeFile("b.jpg")}, 0, MzPhotoModulePhotoPage);
    model.ImgAsyncCompressBatch(guids, PhotoTest::simpleParams());
    const QString database = QDir::current().absoluteFilePath("mydatabase.db");
    // The trigger aborts each UPDATE of this table, while reads still work. The test can thus go
    // on looking at the old rows during the refusal.
    ASSERT_TRUE(changeStore(database, {"CREATE TRIGGER full BEFORE UPDATE ON MzPhotoFileInfo BEGIN SELECT "
                                       "RAISE(ABORT, 'database or disk is full'); END"}));
    failLikeDispatcher(model, guids);
    // Even a forced save reports 0 rows written, and the table keeps the waiting state from the
    // queuing.
    EXPECT_EQ(model.SaveDatabase(true), 0);
    EXPECT_EQ(stored(guids.at(0)).status, MzPhotoStatusWaiting);
    // Queued again and ended otherwise while the store still refuses.
    model.ImgAsyncCompressBatch(guids.mid(1), PhotoTest::simpleParams());
    // Ends the second photo anew, now with MzErrorCloseClient. Its earlier end with
    // MzErrorDeviceInvalid is still unsaved, so two ends compete for one row and the later one
    // must be written.
    model.CloseAllTask();
    QTest::qWait(300);
    // The table still says waiting at this point, so the failed state in the list can only come
    // from the records kept in memory.
    for (const MzPhotoInfo &photo : model.GetPhotoList(true))
        EXPECT_EQ(photo.status, MzPhotoStatusFailed) << photo.file_name.toStdString();

    ASSERT_TRUE(changeStore(database, {"DROP TRIGGER full"}));
    // Nothing asks for a save after the trigger is dropped; the retry has to do it. The second row
    // is read without a wait of its own, so it must be in the table as soon as the first one is.
    EXPECT_TRUE(waitFor([&] { return stored(guids.at(0)).status == MzPhotoStatusFailed; }, 5000));
    EXPECT_EQ(stored(guids.at(0)).code, MzErrorDeviceInvalid);
    EXPECT_EQ(stored(guids.at(1)).status, MzPhotoStatusFailed);
    EXPECT_EQ(stored(guids.at(1)).code, MzErrorCloseClient);
    // A forced save finds nothing left, so the records were let go once they had been written.
    EXPECT_EQ(model.SaveDatabase(true), 0);
}

// With a save interval, ended tasks wait in memory until more than 300 of them are there, or a save
// is forced.
TEST_F(PhotoStoreTest, PendingRecordsAreWrittenAboveThreeHundred)
{
    // Files under /nowhere don't exist, yet they get rows and tasks like any others. The output
    // folder is named explicitly, so that it doesn't depend on the folder of the source.
    MzPhotoListModel model(waitingSaves(), nullptr);
    model.SetDatabase(&store);
    QStringList paths;
    for (int i = 0; i < 301; ++i)
        paths.append(QStringLiteral("/nowhere/p%1.jpg").arg(i));
    const QStringList guids = model.AddPhotos(paths, 0, MzPhotoModuleWatchedFolder);
    model.ImgAsyncCompressBatch(guids, PhotoTest::simpleParams("jpg", work.path(), 0, MzPhotoModuleWatchedFolder));

    // The limit itself is tested from both sides: 300 pending records are not above it, so the
    // unforced save writes 0 and the row still says waiting.
    failLikeDispatcher(model, guids.mid(0, 300));
    EXPECT_EQ(model.SaveDatabase(false), 0);
    EXPECT_EQ(stored(guids.at(0)).status, MzPhotoStatusWaiting);

    // One more task ends, which makes 301. The same unforced call now writes all of them, not just
    // the one above the limit, and the forced save at the end has nothing left to do.
    failLikeDispatcher(model, guids.mid(300));
    EXPECT_EQ(model.SaveDatabase(false), 301);
    EXPECT_EQ(stored(guids.at(0)).status, MzPhotoStatusFailed);
    EXPECT_EQ(stored(guids.at(300)).code, MzErrorDeviceInvalid);
    EXPECT_EQ(stored(guids.at(300)).message, QStringLiteral("无可用设备"));
    EXPECT_EQ(model.SaveDatabase(true), 0);
}

// Follows one ended task through the signal, the list and the query by status while timed saves
// are held off. The first two must show the end before the table has it; the query brings the
// table up to date.
TEST_F(PhotoStoreTest, EndedTaskShowsAtOnceAndReadsByStatusSaveFirst)
{
    MzPhotoListModel model(waitingSaves(), nullptr);
    model.SetDatabase(&store);
    const QStringList guids = model.AddPhotos({makeFile("a.jpg")}, 0, MzPhotoModulePhotoPage);
    model.ImgAsyncCompressBatch(guids, PhotoTest::simpleParams());
    // Created after the queuing, so it counts only the signals sent for the end of the task, of
    // which there must be exactly one.
    QSignalSpy changed(&model, &MzPhotoListModel::CompressStatusChanged);
    failLikeDispatcher(model, guids);

    ASSERT_EQ(changed.size(), 1);
    EXPECT_EQ(changed.at(0).at(0).value<MzPhotoInfo>().status, MzPhotoStatusFailed);
    EXPECT_EQ(stored(guids.at(0)).status, MzPhotoStatusWaiting);
    const QList<MzPhotoInfo> list = model.GetPhotoList(false);
    ASSERT_EQ(list.size(), 1);
    EXPECT_EQ(list.at(0).status, MzPhotoStatusFailed);
    // Progress is 100 for an ended task even when it failed.
    EXPECT_EQ(list.at(0).progress, 100);

    // One record is far below the save limit and no save is forced, so the row can only have
    // changed because this query writes pending records before it reads.
    const QList<MzPhotoInfo> ended = model.GetPhotoInfoByStatus(dq::MzPhotoStatusQueryEnded, MzPhotoModulePhotoPage);
    ASSERT_EQ(ended.size(), 1);
    EXPECT_EQ(ended.at(0).code, MzErrorDeviceInvalid);
    EXPECT_EQ(stored(guids.at(0)).status, MzPhotoStatusFailed);
}

// New photos come first, the newest at the top (800, 200), then the compressing one (50) before
// the waiting one (900) in spite of their times. Ended ones follow, oldest first, with failed and
// successful mixed (100, 300, 400). "auto" has the latest time, 999, but belongs to module 1 and
// is left out.
TEST_F(PhotoStoreTest, ListShowsUnendedFirstNewestFirstThenEndedOldestFirst)
{
    MzPhotoListModel model(noDevices(), nullptr);
    model.SetDatabase(&store);
    // Inserted after SetDatabase on purpose: the cleanup at the start would have ended the waiting
    // and compressing rows.
    ASSERT_TRUE(store.MzPhotoTableInsertCmd(MzPhotoListModel::tableName(),
                                            {PhotoTest::row("failed-old", MzPhotoStatusFailed, 0, 100),
                                             PhotoTest::row("new-old", MzPhotoStatusNew, 0, 200),
                                             PhotoTest::row("waiting", MzPhotoStatusWaiting, 0, 900),
                                             PhotoTest::row("success", MzPhotoStatusSuccess, 0, 300),
                                             PhotoTest::row("compressing", MzPhotoStatusCompressing, 0, 50),
                                             PhotoTest::row("new-recent", MzPhotoStatusNew, 0, 800),
                                             PhotoTest::row("failed-late", MzPhotoStatusFailed, 0, 400),
                                             PhotoTest::row("auto", MzPhotoStatusNew, 1, 999)}));

    QStringList order;
    for (const MzPhotoInfo &p : model.GetPhotoList(true))
        order.append(p.file_guid);
    EXPECT_EQ(order,
              (QStringList{"new-recent", "new-old", "compressing", "waiting", "failed-old", "success", "failed-late"}));
}

TEST_F(PhotoStoreTest, PagesCountFromOneOverTheFilteredList)
{
    MzPhotoListModel model(noDevices(), nullptr);
    model.SetDatabase(&store);
    QList<MzPhotoFileInfo> table;
    for (int i = 0; i < 25; ++i)
        table.append(PhotoTest::row(QStringLiteral("m%1").arg(i, 2, 10, QLatin1Char('0')), MzPhotoStatusSuccess, 0,
                                    1000 + i, QStringLiteral("x_ABC_%1.jpg").arg(i)));
    // Times 1010 to 1014 place these rows among m10 to m14. Cutting pages before filtering would
    // let them take up places on page 2, so the filter has to come first.
    for (int i = 0; i < 5; ++i)
        table.append(PhotoTest::row(QStringLiteral("o%1").arg(i), MzPhotoStatusSuccess, 0, 1010 + i,
                                    QStringLiteral("other%1.jpg").arg(i)));
    ASSERT_TRUE(store.MzPhotoTableInsertCmd(MzPhotoListModel::tableName(), table));

    auto guidsOf = [](const QList<MzPhotoInfo> &page) {
        QStringList g;
        for (const MzPhotoInfo &p : page)
            g.append(p.file_guid);
        return g;
    };
    QStringList second;
    for (int i = 10; i < 20; ++i)
        second.append(QStringLiteral("m%1").arg(i, 2, 10, QLatin1Char('0')));
    // Page 2 of size 10 skips ten matches and gives m10 to m19. The names contain "ABC" and the
    // filter is "abc", so case doesn't matter. Page 3 holds the remaining 25 - 20 = 5.
    EXPECT_EQ(guidsOf(model.GetPhotoPage(2, 10, "abc", false, true)), second);
    EXPECT_EQ(guidsOf(model.GetPhotoPage(3, 10, "abc", false, false)),
              (QStringList{"m20", "m21", "m22", "m23", "m24"}));
    // A page below one, a page size of zero and a page past the end give an empty list. Without a
    // filter, 30 rows fill three pages, so page 4 is the first one past the end.
    EXPECT_TRUE(model.GetPhotoPage(0, 10, "abc", false, false).isEmpty());
    EXPECT_TRUE(model.GetPhotoPage(1, 0, "abc", false, false).isEmpty());
    EXPECT_EQ(model.GetPhotoPage(4, 10, QString(), false, false).isEmpty(), true);

    // Starts at -1 so that a count that was never filled in would show. The return value is the
    // total of 30 whatever the filter; only the second value follows it.
    int filtered = -1;
    EXPECT_EQ(model.GetPhotoCount("X", &filtered), 30);
    EXPECT_EQ(filtered, 25);
    EXPECT_EQ(model.GetPhotoCount(QString(), &filtered), 30);
    EXPECT_EQ(filtered, 30);
}

// One task of each module is live at first. Removing the page's photo leaves the automatic task
// running, and the page must count as finished all the same, while the count over all modules (-1)
// still gives 1.
TEST_F(PhotoStoreTest, PhotoPageIsFinishedWhenOnlyAutomationTasksAreLive)
{
    MzPhotoListModel model(noDevices(), nullptr);
    model.SetDatabase(&store);
    const QStringList page = model.AddPhotos({makeFile("p.jpg")}, 0, MzPhotoModulePhotoPage);
    const QStringList automatic = model.AddPhotos({makeFile("a.jpg")}, 0, MzPhotoModuleWatchedFolder);
    model.ImgAsyncCompressBatch(page, PhotoTest::simpleParams());
    model.ImgAsyncCompressBatch(automatic, PhotoTest::simpleParams("jpg", QString(), 0, MzPhotoModuleWatchedFolder));

    EXPECT_FALSE(model.CheckPhotoPageFinished());
    model.RemovePhotos(page);
    EXPECT_TRUE(model.CheckPhotoPageFinished());
    EXPECT_EQ(model.compressThread()->GetTaskCount(-1), 1);
}

TEST_F(PhotoStoreTest, QueuingBuildsMarkedNamesAndSkipsLiveTasks)
{
    MzPhotoListModel model(noDevices(), nullptr);
    model.SetDatabase(&store);
    const QStringList guids =
        model.AddPhotos({makeFile("x.tar.PNG"), makeFile("a.jpg"), makeFile("b.jpg"), makeFile("noext")}, 0, 0);
    model.ImgAsyncCompressBatch(guids, PhotoTest::simpleParams("jpg"));

    // The expected name is the source name without its last suffix, a marker of six digits and the
    // output type. "x.tar.PNG" keeps "x.tar", and "noext" stays whole.
    const QRegularExpression marked("^(.*)_DQ(\\d{6})_Tovra\\.jpg$");
    QStringList digits;
    QStringList outputs;
    for (const QString &guid : guids) {
        const MzPhotoFileInfo r = stored(guid);
        EXPECT_EQ(r.status, MzPhotoStatusWaiting);
        EXPECT_EQ(r.quality, "45");
        EXPECT_EQ(r.imageType, "jpg");
        // No output folder is given, so the result goes beside the source file.
        EXPECT_EQ(QFileInfo(r.outpath).path(), work.path());
        const QRegularExpressionMatch m = marked.match(QFileInfo(r.outpath).fileName());
        ASSERT_TRUE(m.hasMatch()) << r.outpath.toStdString();
        const QString base = r.file_name == "x.tar.PNG" ? QString("x.tar") : QFileInfo(r.file_name).completeBaseName();
        EXPECT_EQ(m.captured(1), base);
        digits.append(m.captured(2));
        outputs.append(r.outpath);
    }
    // Markers are unique within the batch: none occurs in another photo's output path.
    for (int i = 0; i < digits.size(); ++i)
        for (int j = 0; j < outputs.size(); ++j) {
            // A photo's own path contains its digits by design, so only pairs of different photos
            // are compared.
            if (i != j) {
                EXPECT_FALSE(outputs.at(j).contains(digits.at(i))) << outputs.at(j).toStdString();
            }
        }

    // Queued again while live: left as it is.
    const QString before = stored(guids.at(0)).outpath;
    // Asks for png this time: had the live task been queued anew, its path would end in .png. The
    // unchanged path and the count of 4 show that the call had no effect on it.
    model.ImgAsyncCompressBatch({guids.at(0)}, PhotoTest::simpleParams("png"));
    EXPECT_EQ(stored(guids.at(0)).outpath, before);
    EXPECT_EQ(model.compressThread()->GetTaskCount(-1), 4);
}

// A folder that cannot be made gives no output folder at all rather than the working directory.
TEST_F(PhotoStoreTest, OutputFolderThatCannotBeMadeLeavesNoFolder)
{
    MzPhotoListModel model(noDevices(), nullptr);
    model.SetDatabase(&store);
    // A plain file stands where a folder is needed, so "/sub" can't be created beneath it.
    const QString blocker = makeFile("plain-file");
    const QStringList guids = model.AddPhotos({makeFile("a.jpg")}, 0, 0);
    model.ImgAsyncCompressBatch(guids, PhotoTest::simpleParams("jpg", blocker + "/sub"));
    const QString out = stored(guids.at(0)).outpath;
    EXPECT_FALSE(QFileInfo(out).isAbsolute()) << out.toStdString();
    EXPECT_TRUE(MzPhotoListModel::CheckPath(blocker + "/sub").isEmpty());
    // Surrounding spaces are trimmed, missing folders are made at every level and a slash is
    // appended, so callers can add a file name directly. An empty result means that the folder
    // could not be made.
    EXPECT_EQ(MzPhotoListModel::CheckPath("  " + work.path() + "/made/here "), work.path() + "/made/here/");
    EXPECT_TRUE(QFileInfo(work.path() + "/made/here").isDir());
}

// Removal takes away the live task, the row and the thumbnail together, and no status change is
// signalled for it. The other photo of the batch must stay queued.
TEST_F(PhotoStoreTest, RemovingALiveTaskEndsItSilently)
{
    MzPhotoListModel model(noDevices(), nullptr);
    model.SetDatabase(&store);
    const QStringList guids = model.AddPhotos({makeFile("a.jpg"), makeFile("b.jpg")}, 0, 0);
    model.ImgAsyncCompressBatch(guids, PhotoTest::simpleParams());
    const QString thumb = MzPhotoListModel::GetThumbPath(guids.at(0));
    ASSERT_TRUE(PhotoTest::writePicture(thumb, "jpeg", QSize(20, 12)));
    QSignalSpy changed(&model, &MzPhotoListModel::CompressStatusChanged);

    model.RemovePhotos({guids.at(0)});

    EXPECT_TRUE(changed.isEmpty());
    EXPECT_TRUE(model.compressThread()->GetTaskByGuid(guids.at(0)).isEmpty());
    EXPECT_TRUE(stored(guids.at(0)).file_guid.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(thumb));
    // Zero here means that the removed task left no ended record behind to be saved later.
    EXPECT_EQ(model.SaveDatabase(true), 0);
    EXPECT_EQ(stored(guids.at(1)).status, MzPhotoStatusWaiting);
}

TEST_F(PhotoStoreTest, CloseAllTaskEndsLiveTasksWithClientClosed)
{
    MzPhotoListModel model(noDevices(), nullptr);
    model.SetDatabase(&store);
    QStringList paths;
    for (int i = 0; i < 5; ++i)
        paths.append(makeFile(QStringLiteral("p%1.jpg").arg(i)));
    const QStringList guids = model.AddPhotos(paths, 0, 0);
    const QStringList untouched = model.AddPhotos({makeFile("new.jpg")}, 0, 0);
    model.ImgAsyncCompressBatch(guids, PhotoTest::simpleParams());
    // Moves two of the five tasks to compressing, so that closing has to end running and waiting
    // tasks alike.
    for (int i = 0; i < 2; ++i) {
        MzPhotoInfo task = model.compressThread()->GetTaskByGuid(guids.at(i));
        task.status = MzPhotoStatusCompressing;
        task.stage = MzPhotoStageCompress;
        model.compressThread()->UpdateTask(task);
    }
    QSignalSpy changed(&model, &MzPhotoListModel::CompressStatusChanged);

    model.CloseAllTask();

    EXPECT_TRUE(changed.isEmpty());
    EXPECT_EQ(model.compressThread()->GetTaskCount(-1), 0);
    // The rows are read straight after CloseAllTask with no SaveDatabase in between, so closing
    // has to write the ended tasks itself.
    for (const QString &guid : guids) {
        EXPECT_EQ(stored(guid).status, MzPhotoStatusFailed);
        EXPECT_EQ(stored(guid).code, MzErrorCloseClient);
        EXPECT_EQ(stored(guid).message, QStringLiteral("客户端关闭"));
    }
    // This photo was added but never queued. Closing deletes its row instead of marking it failed.
    EXPECT_TRUE(stored(untouched.at(0)).file_guid.isEmpty());
}
