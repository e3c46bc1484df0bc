/*
 * Checks which files a scan of watched folders hands to the video engine and the photo model, and
 * what stopping, removing or changing a folder does to that queued work. A typical test writes
 * files, registers their folder with addFolder(), runs cycles by hand with scan() and compares the
 * engine's tasks, the model's photos and the store's records. The store is the memory between
 * scans: a file with a record there, whether done, failed or left running, is not handed over
 * again. Tests that need other timings call makeManager() first and add the folder afterwards, so
 * that it belongs to the new manager.
 */
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

#include "EngineTestSupport.h"
#include "FolderTestSupport.h"
#include "MzFileFingerprint.h"
#include "MzSqlOperate.h"
#include "OtherAccount.h"

namespace {

// Finds the task by its exact source path. Without a match it returns a default task, so a missing
// hand-over shows up as failed expectations on empty fields and not as a crash.
MzVideoCompressTaskInfo taskFor(MzVideoCompressManger *engine, const QString &path)
{
    for (const MzVideoCompressTaskInfo &task : engine->getTaskList(1)) {
        if (task.filePath == path)
            return task;
    }
    return {};
}

// An ended automatic record: with an end time, status 1 is done and 0 is failed. Clearing end_time
// on the result turns it into one that a killed run left behind.
MzVideoCompressRecordInfo finishedRecord(const QString &id, const QString &inPath, int status)
{
    MzVideoCompressRecordInfo r;
    r.selfId = id;
    r.inPath = inPath;
    r.isAutoCompress = true;
    r.status = status;
    r.start_time = "2026-01-01 10:00:00";
    r.end_time = "2026-01-01 10:05:00";
    return r;
}

} // namespace

using FolderScanTest = FolderTest;

// The suffix decides the kind, in either case, unless the name or a folder above the file carries
// one of the program's own marks.
TEST_F(FolderScanTest, FileKindsSkipTheProgramsOwnFiles)
{
    const struct
    {
        const char *name;
        // 1 is a video, 0 an image and -1 a file to leave alone. The result mark needs exactly six
        // digits: DQ123456 gives -1, also with " (1)" after it, while DQ12345 and DQ1234567 are
        // ordinary videos and give 1.
        int kind;
    } cases[] = {
        {"clip.mp4", 1},
        {"Clip.Mp4", 1},
        {"x.MPG", 1},
        {"a.b.mkv", 1},
        {"p.jpeg", 0},
        {"p.BITMAP", 0},
        {"notes.txt", -1},
        {"clip.m4v", -1},
        {"clip_DQ123456_Tovra.mp4", -1},
        {"clip_DQ123456_Tovra (1).mp4", -1},
        {"clip_DQ12345_Tovra.mp4", 1},
        {"clip_DQ1234567_Tovra.mp4", 1},
        {"clip_dqtmp.mp4", -1},
        {"a_dqtmp2/inside.mp4", -1},
    };
    for (const auto &c : cases) {
        const QString path = dir(QString("kinds/") + c.name);
        ASSERT_TRUE(writeFile(path));
        EXPECT_EQ(MzFileOrganizationManager::getFileType(QFileInfo(path)), c.kind) << c.name;
    }
    // The target was just judged a video, so being a link is what makes this -1. A folder gives -1
    // as well.
    ASSERT_TRUE(QFile::link(dir("kinds/clip.mp4"), dir("kinds/link.mp4")));
    EXPECT_EQ(MzFileOrganizationManager::getFileType(QFileInfo(dir("kinds/link.mp4"))), -1);
    EXPECT_EQ(MzFileOrganizationManager::getFileType(QFileInfo(dir("kinds"))), -1);
}

// One scan over a tree of every kind of file: only the new, finished-writing videos and images of
// the folder and its ordinary sub-folders are handed over, each once.
TEST_F(FolderScanTest, SkipTableAndOneHandOverPerFile)
{
    const QString root = dir("w");
    // The mix of sub-folders, formats and an upper-case suffix shows that none of these holds a
    // file back.
    const QStringList handed = {"new.mp4", "sub/deep.mkv", "new.png", "sub/photo.JPG"};
    // Each name has its own reason: a stored record or row, no content, a suffix that is not
    // taken, the result mark, a hidden name, or a folder the scan does not enter. The files in
    // such folders would be taken anywhere else.
    const QStringList skipped = {"done.mp4",
                                 "failing.mp4",
                                 "empty.mp4",
                                 "notes.txt",
                                 "clip.m4v",
                                 "out_DQ123456_Tovra.mp4",
                                 ".hidden.mp4",
                                 "Screen/s.mp4",
                                 "sub/SliceFileIn/y.mp4",
                                 "convertMp4/c.mp4",
                                 "a_dqtmp/z.mp4",
                                 "done.png",
                                 "out_DQ654321_Tovra.jpg"};
    for (const QString &name : handed + skipped)
        ASSERT_TRUE(writeFile(root + "/" + name, name == "empty.mp4" ? 0 : 1000));
    ASSERT_TRUE(QFile::link(root + "/new.mp4", root + "/link.mp4"));
    // The failed record counts as much as the finished one: a file that failed once is not tried
    // again by the next scan.
    ASSERT_TRUE(storeRecords(
        {finishedRecord("done", root + "/done.mp4", 1), finishedRecord("failing", root + "/failing.mp4", 0)}));
    // Photos are known by their rows in the photo table, so this one is stored there directly,
    // marked as coming from a watched folder.
    MzPhotoFileInfo donePhoto;
    donePhoto.file_guid = "done-photo";
    donePhoto.full_path = root + "/done.png";
    donePhoto.status = MzPhotoStatusSuccess;
    donePhoto.module = MzPhotoModuleWatchedFolder;
    ASSERT_TRUE(MzSqlOperate::instance()->MzPhotoTableInsertCmd(dq::MzPhotoListModel::tableName(), {donePhoto}));

    addFolder(root);
    scan();
    EXPECT_EQ(taskPaths(), (QSet<QString>{root + "/new.mp4", root + "/sub/deep.mkv"}));
    // done.png is listed because its stored row is loaded along with the new ones, not because it
    // was handed over.
    EXPECT_EQ(photoPaths(), (QSet<QString>{root + "/done.png", root + "/new.png", root + "/sub/photo.JPG"}));

    scan();
    // The path sets above would hide a file queued twice; these counts would not. The three photos
    // are the two new ones and the stored row.
    EXPECT_EQ(engine->getTaskList(1).size(), 2);
    EXPECT_EQ(model->GetPhotoInfoByStatus(-1, MzPhotoModuleWatchedFolder).size(), 3);
}

// A kill leaves its automatic records running; the next start removes them as the close would have,
// so that the next scan hands their files over again, once.
TEST_F(FolderScanTest, AStartAfterAKillHandsTheInterruptedFilesOverAgainOnce)
{
    const QString root = dir("w");
    for (const char *name : {"running.mp4", "done.mp4", "running.jpg", "waiting.png", "done.png"})
        ASSERT_TRUE(writeFile(root + "/" + name));
    // Status 0 with no end time is how a video record looks while its task runs.
    MzVideoCompressRecordInfo running = finishedRecord("running", root + "/running.mp4", 0);
    running.end_time.clear();
    ASSERT_TRUE(storeRecords({running, finishedRecord("done", root + "/done.mp4", 1)}));
    QList<MzPhotoFileInfo> rows;
    // Compressing and waiting are the two unfinished states a kill can leave; the finished row
    // must survive the clean-up.
    const struct
    {
        const char *guid, *name;
        int status;
    } photos[] = {{"old-running", "running.jpg", MzPhotoStatusCompressing},
                  {"old-waiting", "waiting.png", MzPhotoStatusWaiting},
                  {"old-done", "done.png", MzPhotoStatusSuccess}};
    for (const auto &p : photos) {
        MzPhotoFileInfo row;
        row.file_guid = p.guid;
        row.full_path = root + "/" + p.name;
        row.status = p.status;
        row.module = MzPhotoModuleWatchedFolder;
        rows.append(row);
    }
    ASSERT_TRUE(MzSqlOperate::instance()->MzPhotoTableInsertCmd(dq::MzPhotoListModel::tableName(), rows));
    addFolder(root);

    // As the killed run left them: known, never handed over again.
    scan();
    // The records alone make the files known, although no task exists for them in this run.
    EXPECT_TRUE(taskPaths().isEmpty());

    // Drops the records that never ended and keeps the finished ones. Without it the interrupted
    // files would stay known and never be compressed.
    MzFileOrganizationManager::removeInterruptedRecords();
    scan();
    EXPECT_EQ(taskPaths(), QSet<QString>{root + "/running.mp4"});
    // The paths are the same before and after, so the ids tell whether a photo got a new row.
    // Three ids without the two old unfinished ones mean that both were handed over afresh and not
    // taken up again.
    QSet<QString> guids;
    for (const dq::MzPhotoInfo &photo : model->GetPhotoInfoByStatus(-1, MzPhotoModuleWatchedFolder))
        guids.insert(photo.file_guid);
    EXPECT_EQ(guids.size(), 3);
    EXPECT_TRUE(guids.contains("old-done"));
    EXPECT_FALSE(guids.contains("old-running"));
    EXPECT_FALSE(guids.contains("old-waiting"));
    EXPECT_EQ(photoPaths(), (QSet<QString>{root + "/running.jpg", root + "/waiting.png", root + "/done.png"}));
    MzVideoCompressRecordInfo done;
    MzSqlOperate::instance()->getVideoCompressRecordDetail(done, "done");
    EXPECT_EQ(done.status, 1);

    // The new records make the files known again, so another scan adds neither a task nor a row.
    scan();
    EXPECT_EQ(engine->getTaskList(1).size(), 1);
    EXPECT_EQ(model->GetPhotoInfoByStatus(-1, MzPhotoModuleWatchedFolder).size(), 3);
}

TEST_F(FolderScanTest, FilesStillBeingWrittenWaitForALaterCycle)
{
    MzFileOrganizationManager::Options options;
    options.runWorker = false;
    // With a settle time of one minute, fresh.mp4, written a moment ago, has to wait, while
    // old.mp4, set back by two minutes, is due.
    options.settleMs = 60000;
    makeManager(options);
    const QString root = dir("w");
    ASSERT_TRUE(writeFile(root + "/fresh.mp4"));
    ASSERT_TRUE(writeFile(root + "/old.mp4"));
    // Qt sets a file time only on an open file. It is closed before the scan, since a file held
    // open for writing would wait for that reason instead.
    QFile old(root + "/old.mp4");
    ASSERT_TRUE(old.open(QIODevice::ReadWrite));
    ASSERT_TRUE(old.setFileTime(QDateTime::currentDateTime().addSecs(-120), QFileDevice::FileModificationTime));
    old.close();

    addFolder(root);
    scan();
    EXPECT_EQ(taskPaths(), (QSet<QString>{root + "/old.mp4"}));
}

// A copy that pauses longer than the settle time holds its file open for writing: nothing of it is
// handed over until it has closed it, and then the next cycle hands it over whole.
TEST_F(FolderScanTest, AFileHeldOpenForWritingWaitsUntilItIsClosed)
{
    const QString root = dir("copying");
    QDir().mkpath(root);
    const QStringList paths{root + "/clip.mp4", root + "/photo.jpg"};
    std::vector<std::unique_ptr<QProcess>> copies;
    for (const QString &path : paths) {
        ASSERT_TRUE(writeFile(path));
        // Another process appends to the file and waits for the rest on its input.
        copies.push_back(std::make_unique<QProcess>());
        // With no input file named, dd reads its standard input, the pipe held by this test, and
        // keeps the output open until that pipe is closed. conv=notrunc keeps the bytes already in
        // the file.
        copies.back()->start("dd", {"of=" + path, "oflag=append", "conv=notrunc", "status=none"});
        ASSERT_TRUE(copies.back()->waitForStarted());
        // A started process has not necessarily opened its output yet. Scanning before it has
        // would find an ordinary closed file and hand it over.
        ASSERT_TRUE(waitUntil([&]() { return MzFileFingerprint::isOpenForWriting(path); }, 5000));
    }
    addFolder(root);
    scan();
    EXPECT_TRUE(taskPaths().isEmpty());
    EXPECT_TRUE(model->GetPhotoInfoByStatus(-1, MzPhotoModuleWatchedFolder).isEmpty());

    for (const auto &copy : copies) {
        copy->write(QByteArray(1000, 'y'));
        // Closing the pipe is the end of input for dd, which then closes its file and exits.
        // Waiting for the exit makes sure that the next scan sees the file closed.
        copy->closeWriteChannel();
        ASSERT_TRUE(copy->waitForFinished(5000));
    }
    scan();
    EXPECT_EQ(taskPaths(), (QSet<QString>{paths.at(0)}));
    const QList<dq::MzPhotoInfo> photos = model->GetPhotoInfoByStatus(-1, MzPhotoModuleWatchedFolder);
    ASSERT_EQ(photos.size(), 1);
    EXPECT_EQ(photos.at(0).full_path, paths.at(1));
    // The 1000 bytes from the start and the 1000 appended: the size was taken after the copy had
    // ended, not when the first scan passed by.
    EXPECT_EQ(photos.at(0).file_size, 2000);
}

// A copy by another account into a shared folder: no lease tells whether it goes on, so its file
// waits until it has held still for the long span, whatever its modification time says.
TEST_F(FolderScanTest, AFileWhoseWritersCannotBeToldWaitsUntilItHeldStillLong)
{
    const QString root = dir("shared");
    const QString path = root + "/clip.mp4";
    ASSERT_TRUE(writeFile(path));
    // Giving a file away needs rights that an ordinary account lacks, so the test is skipped where
    // they are missing.
    if (!giveToAnotherAccount(path))
        GTEST_SKIP() << "no other account can be given a file here";
    // Its source's times kept: modified long ago, changed just now.
    MzFileFingerprint old = MzFileFingerprint::of(path);
    // Two hours in nanoseconds are 7,200,000,000,000, far beyond 32 bits; the leading 2LL makes
    // the whole product 64 bits wide.
    old.mtimeNs -= 2LL * 3600 * 1000000000;
    ASSERT_TRUE(old.applyModificationTime(path));
    // One scan by a fresh manager with the given span. Linux lets a process without the lease
    // capability take leases only on its own files, so with it dropped the scan cannot ask about
    // this one. The worker stays off, so the scan runs in the thread that gave the capability up.
    const auto scanWithout = [&](qint64 spanMs) {
        MzFileOrganizationManager::Options options;
        options.runWorker = false;
        options.cycleMs = static_cast<int>(spanMs);
        options.unseenWriterSettleMs = spanMs;
        makeManager(options);
        addFolder(root);
        WithoutLeaseCapability otherAccount;
        ASSERT_TRUE(otherAccount.dropped());
        scan();
    };
    // The modification time is two hours old and would pass a span of one hour. Only the change
    // time, a moment ago, can hold the file back.
    scanWithout(3600 * 1000);
    EXPECT_TRUE(taskPaths().isEmpty());

    const qint64 spanMs = 100;
    // Counted from the change time, which a copy cannot set back as it can the modification time.
    // Nanoseconds divided by 1,000,000 give the milliseconds of the clock used below.
    const qint64 changedMs = MzFileFingerprint::of(path).ctimeNs / 1000000;
    ASSERT_TRUE(waitUntil([&]() { return QDateTime::currentMSecsSinceEpoch() > changedMs + spanMs; }, 5000));
    scanWithout(spanMs);
    EXPECT_EQ(taskPaths(), QSet<QString>{path});
}

// Ten automatic video tasks and 300 unfinished photos at once; the folder registered first takes
// the slots, the rest come once tasks have left.
TEST_F(FolderScanTest, SlotsAreSharedInRegistrationOrder)
{
    for (int i = 0; i < 8; ++i)
        ASSERT_TRUE(writeFile(dir(QString("first/v%1.mp4").arg(i))));
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(writeFile(dir(QString("second/v%1.mp4").arg(i))));
    // The number is padded to three digits so that name order is also number order; p300 is then
    // the first photo beyond the 300 slots.
    for (int i = 0; i < 305; ++i)
        ASSERT_TRUE(writeFile(dir(QString("second/p%1.jpg").arg(i, 3, 10, QChar('0'))), 10));
    addFolder(dir("first"));
    addFolder(dir("second"));

    scan();
    int fromFirst = 0;
    for (const QString &path : taskPaths())
        fromFirst += path.startsWith(dir("first/")) ? 1 : 0;
    // All eight videos of the first folder go in, which leaves two of the ten slots for the five
    // of the second.
    EXPECT_EQ(fromFirst, 8);
    EXPECT_EQ(engine->getTaskList(1).size(), 10);
    EXPECT_EQ(photoPaths().size(), 300);
    EXPECT_FALSE(photoPaths().contains(dir("second/p300.jpg")));

    // No task has left, so a further scan finds the slots full and adds nothing.
    scan();
    EXPECT_EQ(engine->getTaskList(1).size(), 10);
    EXPECT_EQ(photoPaths().size(), 300);

    QStringList ids;
    for (const MzVideoCompressTaskInfo &task : engine->getTaskList(1))
        ids.append(task.selfTaskId);
    // The tasks go but their files stay known: of 13 videos the ten handed over do not return, and
    // the next scan brings the remaining three, all from the second folder.
    engine->deleteTasks(ids);
    scan();
    EXPECT_EQ(engine->getTaskList(1).size(), 3);
    for (const QString &path : taskPaths())
        EXPECT_TRUE(path.startsWith(dir("second/"))) << path.toStdString();
}

TEST_F(FolderScanTest, ImagesOnlyFolderNeverTakesVideos)
{
    MzAutoOrganziationCmpParamInfo imagesOnly;
    // 1 restricts the folder to images. The video beside the picture is one that an unrestricted
    // folder would take.
    imagesOnly.fileType = 1;
    ASSERT_TRUE(writeFile(dir("w/v.mp4")));
    ASSERT_TRUE(writeFile(dir("w/p.png")));
    addFolder(dir("w"), imagesOnly);
    scan();
    EXPECT_TRUE(taskPaths().isEmpty());
    EXPECT_EQ(photoPaths(), (QSet<QString>{dir("w/p.png")}));
}

// Tasks and records carry the folder's settings; every file gets its own encoder choice.
TEST_F(FolderScanTest, TasksCarryTheFolderSettingsPerFile)
{
    const QString root = dir("w");
    const QString out = dir("results");
    for (const char *name : {"a.avi", "b.mkv", "c.AVI", "d.b.mkv", "x.mpg", "y.MPG"})
        ASSERT_TRUE(writeFile(root + "/" + name));
    MzAutoOrganziationCmpParamInfo params;
    // The folder's encoder choice, which the cases below expect to see changed for one kind of
    // file.
    params.videoEncodeType = 1;
    params.compressMode = 2;
    params.isCover = false;
    params.outputPath = out;
    addFolder(root, params);
    scan();
    ASSERT_EQ(engine->getTaskList(1).size(), 6);

    // Two suffixes have rules of their own, and only in lower case: a.avi gets encoder type 0 in
    // place of the folder's 1, and x.mpg is written as mp4. c.AVI and y.MPG keep both the folder's
    // type and their suffix. The files after a.avi must still get 1, so its exception may not
    // stick to the shared settings.
    const struct
    {
        const char *name;
        const char *ext;
        int videotype;
    } cases[] = {{"a.avi", "avi", 0},   {"b.mkv", "mkv", 1}, {"c.AVI", "AVI", 1},
                 {"d.b.mkv", "mkv", 1}, {"x.mpg", "mp4", 1}, {"y.MPG", "MPG", 1}};
    for (const auto &c : cases) {
        const MzVideoCompressTaskInfo task = taskFor(engine.get(), root + "/" + c.name);
        // Only the last suffix is removed: d.b.mkv gives d.b, and its result is named d.b_DQ, six
        // digits, _Tovra.mkv.
        const QString base = QFileInfo(c.name).completeBaseName();
        EXPECT_TRUE(
            QRegularExpression("^" + QRegularExpression::escape(out + "/" + base) + "_DQ\\d{6}_Tovra\\." + c.ext + "$")
                .match(task.outPath)
                .hasMatch())
            << task.outPath.toStdString();
        EXPECT_EQ(task.params.videotype, c.videotype) << c.name;
        EXPECT_EQ(task.outputFormat, QString(c.ext));
        EXPECT_TRUE(task.isAuto);
        EXPECT_FALSE(task.replaceOriginal);
        EXPECT_EQ(task.compressModel, 2);
        EXPECT_EQ(task.status, MzVideoTaskStatusNew);
        MzVideoCompressRecordInfo record;
        // The stored record must say the same as the task, down to the output path and the file's
        // own encoder type.
        ASSERT_TRUE(MzSqlOperate::instance()->getVideoCompressRecordDetail(record, task.selfTaskId));
        EXPECT_EQ(record.inPath, task.filePath);
        EXPECT_EQ(record.outPath, task.outPath);
        EXPECT_EQ(record.params.videotype, c.videotype);
        EXPECT_TRUE(record.isAutoCompress);
        EXPECT_FALSE(record.auto_replace);
        EXPECT_EQ(record.status, 0);
    }
    EXPECT_TRUE(QFileInfo(out).isDir());

    // Replacing the sources puts the results beside them, whatever the output folder says.
    ASSERT_TRUE(writeFile(root + "/sub/e.mov"));
    // outputPath is still set in params, so this shows that replacing takes precedence over it.
    // The mp4 setting turns e.mov into an .mp4 result.
    params.isCover = true;
    params.videoMp4Format = true;
    manager->updateCompressParamInfo(manager->getFileOrganizationList().first().selfId, root, params);
    // The six earlier files are known by now, so the changed settings show on the new file alone.
    scan();
    const MzVideoCompressTaskInfo beside = taskFor(engine.get(), root + "/sub/e.mov");
    EXPECT_TRUE(beside.replaceOriginal);
    EXPECT_TRUE(beside.outPath.startsWith(root + "/sub/e_DQ")) << beside.outPath.toStdString();
    EXPECT_TRUE(beside.outPath.endsWith("_Tovra.mp4"));
}

// Nested started folders: whichever finds a file hands it over, once; stopping the outer one
// leaves the inner one's work alone.
TEST_F(FolderScanTest, NestedFoldersHandEachFileOnce)
{
    ASSERT_TRUE(writeFile(dir("w/in/v.mp4")));
    ASSERT_TRUE(writeFile(dir("w/in/p.png")));
    ASSERT_TRUE(writeFile(dir("w/outer.mp4")));
    const MzAutoOrgizationInfo outer = addFolder(dir("w"));
    addFolder(dir("w/in"));
    scan();
    // Both folders see v.mp4 and p.png, yet there is one task for each video, v.mp4 and outer.mp4,
    // and one row for the picture.
    EXPECT_EQ(engine->getTaskList(1).size(), 2);
    EXPECT_EQ(model->GetPhotoInfoByStatus(-1, MzPhotoModuleWatchedFolder).size(), 1);

    // v.mp4 lies below the stopped folder too, but the inner folder is still started and covers
    // it. Only outer.mp4 loses its task, and its record goes with it.
    manager->stopFileOrganization(outer.selfId, outer.path);
    EXPECT_EQ(taskPaths(), (QSet<QString>{dir("w/in/v.mp4")}));
    EXPECT_EQ(photoPaths(), (QSet<QString>{dir("w/in/p.png")}));
    QList<MzVideoCompressRecordInfo> records;
    MzSqlOperate::instance()->queryAutoCompressVideoRecords(QString(), -1, records);
    ASSERT_EQ(records.size(), 1);
    EXPECT_EQ(records.first().inPath, dir("w/in/v.mp4"));
    EXPECT_EQ(manager->getFileOrganizationStatus(outer.selfId), MzAutoOrgizationStopped);
}

// "w/a" and its sibling "w/ab": removing the first touches nothing of the second.
TEST_F(FolderScanTest, RemovalLeavesAPrefixSiblingAlone)
{
    // As plain text "w/a" is also the beginning of "w/ab/v.mp4", so a comparison of paths without
    // the separator would take the sibling's files along.
    ASSERT_TRUE(writeFile(dir("w/a/v.mp4")));
    ASSERT_TRUE(writeFile(dir("w/ab/v.mp4")));
    ASSERT_TRUE(writeFile(dir("w/a/p.png")));
    ASSERT_TRUE(writeFile(dir("w/ab/p.png")));
    const MzAutoOrgizationInfo a = addFolder(dir("w/a"));
    const MzAutoOrgizationInfo ab = addFolder(dir("w/ab"));
    scan();
    ASSERT_EQ(engine->getTaskList(1).size(), 2);
    // Written after the scan, so these two never become tasks and stand only for finished work in
    // the store.
    ASSERT_TRUE(writeFile(dir("w/a/old.mp4")));
    ASSERT_TRUE(writeFile(dir("w/ab/old.mp4")));
    ASSERT_TRUE(storeRecords(
        {finishedRecord("a-done", dir("w/a/old.mp4"), 1), finishedRecord("ab-done", dir("w/ab/old.mp4"), 1)}));

    // With true the finished record of old.mp4 goes as well as the queued work; a removal with
    // false keeps finished rows.
    manager->removeOneFileOrganization(a.selfId, a.path, true);
    EXPECT_EQ(taskPaths(), (QSet<QString>{dir("w/ab/v.mp4")}));
    EXPECT_EQ(photoPaths(), (QSet<QString>{dir("w/ab/p.png")}));
    QSet<QString> left;
    QList<MzVideoCompressRecordInfo> records;
    MzSqlOperate::instance()->queryAutoCompressVideoRecords(QString(), -1, records);
    for (const MzVideoCompressRecordInfo &r : records)
        left.insert(r.inPath);
    EXPECT_EQ(left, (QSet<QString>{dir("w/ab/v.mp4"), dir("w/ab/old.mp4")}));
    QList<MzAutoOrgizationInfo> rows;
    MzSqlOperate::instance()->getAutoOrgizationItems(rows, -2);
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows.first().selfId, ab.selfId);
    // -1 is the answer for a folder that is no longer registered.
    EXPECT_EQ(manager->getFileOrganizationStatus(a.selfId), -1);
}

// Without what is known, every file would look new: the folder sits the cycle out.
TEST_F(FolderScanTest, UnreadableKnownFilesSkipTheFolder)
{
    ASSERT_TRUE(writeFile(dir("w/v.mp4")));
    addFolder(dir("w"));
    {
        // A second connection under its own name, so the program's own stays as it is. The inner
        // block ends the database and query objects before removeDatabase(), which must not be
        // called while they still use the connection.
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "breaker");
        db.setDatabaseName(work.filePath("mydatabase.db"));
        ASSERT_TRUE(db.open());
        QSqlQuery drop(db);
        // With its table gone, the query for known files fails instead of finding none. A scan
        // that took the failure for an empty answer would hand v.mp4 over.
        ASSERT_TRUE(drop.exec("ALTER TABLE VideoCompressRecordTable RENAME TO Gone"));
        db.close();
    }
    QSqlDatabase::removeDatabase("breaker");
    scan();
    EXPECT_TRUE(engine->getTaskList(1).isEmpty());
}

// Records that cannot be stored: nothing is handed over, and the file rows stored for them go again.
TEST_F(FolderScanTest, AHandOverWhoseRecordsCannotBeStoredLeavesNoFileRow)
{
    ASSERT_TRUE(writeFile(dir("w/v.mp4")));
    addFolder(dir("w"));
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "breaker");
        db.setDatabaseName(work.filePath("mydatabase.db"));
        ASSERT_TRUE(db.open());
        QSqlQuery query(db);
        // Still readable, no longer writable.
        ASSERT_TRUE(query.exec("ALTER TABLE VideoCompressRecordTable RENAME TO Kept"));
        // Reading through the view still works, so the scan gets past the question of what is
        // known and comes to the hand-over. SQLite refuses to insert into a plain view, so storing
        // the record is the step that fails.
        ASSERT_TRUE(query.exec("CREATE VIEW VideoCompressRecordTable AS SELECT * FROM Kept"));
        db.close();
    }
    QSqlDatabase::removeDatabase("breaker");
    scan();
    EXPECT_TRUE(engine->getTaskList(1).isEmpty());
    // The file rows have a table of their own, which still accepts writes. They have to be taken
    // back once the records fail, or they would stay without a task.
    QList<MzVideoFileInfo> files;
    ASSERT_TRUE(MzSqlOperate::instance()->getVideoFileInfoItems(files));
    EXPECT_TRUE(files.isEmpty());
}

// The worker runs the cycle by itself: counts at once, hands over within a cycle.
TEST_F(FolderScanTest, WorkerCountsAndHandsOver)
{
    MzFileOrganizationManager::Options options;
    options.cycleMs = 100;
    // Without a settle time the files written just below are due in the first cycle.
    options.settleMs = 0;
    makeManager(options);
    // Whole mebibytes make the expected totals exact: 2.0 for the video and 1.0 for the picture.
    ASSERT_TRUE(writeFile(dir("w/v.mp4"), 2 * 1024 * 1024));
    ASSERT_TRUE(writeFile(dir("w/p.png"), 1024 * 1024));
    // A result of the program is not a source; it may appear neither in the totals nor among the
    // tasks.
    ASSERT_TRUE(writeFile(dir("w/v_DQ123456_Tovra.mp4")));
    const MzAutoOrgizationInfo folder = addFolder(dir("w"));
    ASSERT_TRUE(waitUntil([&]() { return taskPaths().contains(dir("w/v.mp4")); }, 10000));
    ASSERT_TRUE(waitUntil([&]() { return photoPaths().contains(dir("w/p.png")); }, 10000));

    QList<MzAutoOrgizationInfo> rows;
    // Counting and handing over are separate steps of the worker, so the tasks seen above do not
    // prove that the totals are stored yet.
    ASSERT_TRUE(waitUntil(
        [&]() {
            rows.clear();
            MzSqlOperate::instance()->getAutoOrgizationItems(rows, -2);
            return rows.size() == 1 && rows.first().videoTotalNum == 1;
        },
        10000));
    EXPECT_EQ(rows.first().imgTotalNum, 1);
    EXPECT_FLOAT_EQ(rows.first().videoTotalSize, 2.0f);
    EXPECT_FLOAT_EQ(rows.first().imgTotalSize, 1.0f);
    EXPECT_EQ(rows.first().status, MzAutoOrgizationOrganizing);
    EXPECT_EQ(engine->getTaskList(1).size(), 1);
}

// The images go to the photo model as watched-folder photos, queued with the folder's settings.
TEST_F(FolderScanTest, ImagesCarryTheFolderSettings)
{
    // The two folders differ in every setting used here and are read in one scan, so a value
    // carried over from one to the other would show.
    MzAutoOrganziationCmpParamInfo toJpeg;
    toJpeg.compressMode = 2;
    toJpeg.imgJPGFormat = true;
    toJpeg.isCover = false;
    toJpeg.outputPath = dir("results");
    MzAutoOrganziationCmpParamInfo inPlace;
    inPlace.compressMode = 0;
    inPlace.imgJPGFormat = false;
    inPlace.isCover = true;
    ASSERT_TRUE(writeFile(dir("a/p.png")));
    ASSERT_TRUE(writeFile(dir("b/q.png")));
    addFolder(dir("a"), toJpeg);
    addFolder(dir("b"), inPlace);
    scan();

    QMap<QString, dq::MzPhotoInfo> byPath;
    for (const dq::MzPhotoInfo &photo : model->GetPhotoInfoByStatus(-1, MzPhotoModuleWatchedFolder))
        byPath.insert(photo.full_path, photo);
    ASSERT_EQ(byPath.size(), 2);
    // JPEG output turns p.png into a .jpg in the output folder, and cover 0 leaves the source
    // alone.
    const dq::MzPhotoInfo p = byPath.value(dir("a/p.png"));
    EXPECT_EQ(p.status, MzPhotoStatusWaiting);
    EXPECT_EQ(p.cover, 0);
    EXPECT_EQ(p.simplemode, 2);
    EXPECT_EQ(p.outsuffix, "jpg");
    EXPECT_TRUE(QRegularExpression("^" + QRegularExpression::escape(dir("results/p")) + "_DQ\\d{6}_Tovra\\.jpg$")
                    .match(p.outpath)
                    .hasMatch())
        << p.outpath.toStdString();
    // Without JPEG output the picture keeps its png suffix, and a covering result is first written
    // beside its source under the marked name.
    const dq::MzPhotoInfo q = byPath.value(dir("b/q.png"));
    EXPECT_EQ(q.status, MzPhotoStatusWaiting);
    EXPECT_EQ(q.cover, 1);
    EXPECT_EQ(q.simplemode, 0);
    EXPECT_EQ(q.outsuffix, "png");
    EXPECT_TRUE(q.outpath.startsWith(dir("b/q_DQ")) && q.outpath.endsWith("_Tovra.png")) << q.outpath.toStdString();
}

// A stop that comes while the worker hands the folder's files over: once the stop has returned,
// nothing of the folder is left to start, neither the videos nor the images on their way to the
// photo model, and no record or file row stays behind.
TEST_F(FolderScanTest, AStopDuringAHandOverStartsNothing)
{
    const QString root = dir("w");
    for (const char *name : {"a.mp4", "b.mp4", "p.png", "q.png"})
        ASSERT_TRUE(writeFile(root + "/" + name));
    const MzAutoOrgizationInfo folder = addFolder(root);
    {
        // The hand-over's first write waits for another program's lock.
        StoreLock lock(false, 1500);
        // The scan runs in a thread of its own, as it does under the worker, so that the stop can
        // arrive from this thread halfway through. The folder is captured by value and still says
        // started.
        std::thread worker([this, folder]() {
            MzAutoOrgizationInfo started = folder;
            manager->scanTaskWork({started});
        });
        // Time for the scan to get as far as the locked store; a stop before that would not meet a
        // hand-over at all.
        settle(300);
        manager->stopFileOrganization(folder.selfId, root);
        // Joined before the thread object goes out of scope, because destroying a std::thread that
        // can still be joined ends the whole test program.
        worker.join();
    }
    // Images on their way from the scanning thread get time to arrive, so that an empty list means
    // they were dropped and not just late.
    settle(100);
    EXPECT_TRUE(engine->getTaskList(1).isEmpty());
    EXPECT_TRUE(photoPaths().isEmpty());
    QList<MzVideoCompressRecordInfo> records;
    ASSERT_TRUE(MzSqlOperate::instance()->queryAutoCompressVideoRecords(QString(), -1, records));
    EXPECT_TRUE(records.isEmpty());
    QList<MzVideoFileInfo> files;
    ASSERT_TRUE(MzSqlOperate::instance()->getVideoFileInfoItems(files));
    EXPECT_TRUE(files.isEmpty());
}

// Turning "覆盖原文件" off, with an output folder, reaches the folder's queued work: a video not yet
// probed takes every setting, one downloading only stops replacing its source, one whose result is
// being stored is left alone; a photo not uploading yet takes every setting, an uploading one stops
// covering its source.
TEST_F(FolderScanTest, ChangedSettingsReachTheQueuedWork)
{
    // Photos wait for a device far longer than the test runs.
    dq::MzPhotoListModel::Options photoOptions = photoModelOptions({});
    photoOptions.dispatcher.sleepMs = 1000;
    model = std::make_unique<dq::MzPhotoListModel>(photoOptions, nullptr);
    model->SetDatabase(MzSqlOperate::instance());
    MzFileOrganizationManager::Options options;
    options.runWorker = false;
    options.settleMs = 0;
    makeManager(options);

    const QString root = dir("w");
    const QString out = dir("results");
    for (const char *name : {"a.mp4", "b.mp4", "c.mp4", "p.png", "q.png"})
        ASSERT_TRUE(writeFile(root + "/" + name));
    const MzAutoOrgizationInfo folder = addFolder(root);
    scan();
    ASSERT_EQ(engine->getTaskList(1).size(), 3);
    // Copies from before the change: b's output path has to be the same afterwards, and both ids
    // are needed to move the tasks on.
    const MzVideoCompressTaskInfo b = taskFor(engine.get(), root + "/b.mp4");
    const MzVideoCompressTaskInfo c = taskFor(engine.get(), root + "/c.mp4");
    // Three videos in three stages: a stays new, b is downloading, and c has its result claimed,
    // which is the point from which its settings are fixed.
    engine->taskStatusWork(MzVideoTaskStatusDownloading, b.selfTaskId, QString());
    ASSERT_TRUE(engine->claimTaskResult(c.selfTaskId));
    // Read from the queue that does the compressing, not from the model's rows; the change has to
    // reach both.
    QMap<QString, dq::MzPhotoInfo> photos;
    for (const dq::MzPhotoInfo &photo : model->compressThread()->GetTasks(-1, 0))
        photos.insert(photo.full_path, photo);
    ASSERT_EQ(photos.size(), 2);
    dq::MzPhotoInfo uploading = photos.value(root + "/q.png");
    ASSERT_EQ(uploading.cover, 1);
    // Puts q.png into the state of a running upload by hand: compressing, with a connection of its
    // own. p.png stays waiting.
    uploading.status = MzPhotoStatusCompressing;
    uploading.connection = "upload-1";
    model->compressThread()->UpdateTask(uploading);

    MzAutoOrganziationCmpParamInfo params;
    params.isCover = false;
    params.outputPath = out;
    params.compressMode = 2;
    params.imgJPGFormat = true;
    manager->updateCompressParamInfo(folder.selfId, root, params);

    const QRegularExpression inOut("^" + QRegularExpression::escape(out + "/a") + "_DQ\\d{6}_Tovra\\.mp4$");
    const MzVideoCompressTaskInfo a = taskFor(engine.get(), root + "/a.mp4");
    EXPECT_FALSE(a.replaceOriginal);
    EXPECT_EQ(a.compressModel, 2);
    EXPECT_TRUE(inOut.match(a.outPath).hasMatch()) << a.outPath.toStdString();
    MzVideoCompressRecordInfo record;
    // The record follows the task, so that the store does not still say that the source is to be
    // replaced.
    ASSERT_TRUE(MzSqlOperate::instance()->getVideoCompressRecordDetail(record, a.selfTaskId));
    EXPECT_FALSE(record.auto_replace);
    EXPECT_EQ(record.outPath, a.outPath);
    EXPECT_EQ(record.compressMode, 2);

    const MzVideoCompressTaskInfo downloading = taskFor(engine.get(), root + "/b.mp4");
    EXPECT_FALSE(downloading.replaceOriginal);
    // The download is already writing under this name, so the new output folder comes too late for
    // b; only the replacing can still be called off.
    EXPECT_EQ(downloading.outPath, b.outPath);
    ASSERT_TRUE(MzSqlOperate::instance()->getVideoCompressRecordDetail(record, b.selfTaskId));
    EXPECT_FALSE(record.auto_replace);
    EXPECT_EQ(record.outPath, b.outPath);
    // The result of c is already claimed, so it goes on to replace its source as it was told
    // before.
    EXPECT_TRUE(taskFor(engine.get(), root + "/c.mp4").replaceOriginal);

    const dq::MzPhotoInfo waiting = model->compressThread()->GetTaskByGuid(photos.value(root + "/p.png").file_guid);
    EXPECT_EQ(waiting.cover, 0);
    EXPECT_EQ(waiting.outsuffix, "jpg");
    EXPECT_EQ(waiting.simplemode, 2);
    EXPECT_TRUE(QRegularExpression("^" + QRegularExpression::escape(out + "/p") + "_DQ\\d{6}_Tovra\\.jpg$")
                    .match(waiting.outpath)
                    .hasMatch())
        << waiting.outpath.toStdString();
    const dq::MzPhotoInfo stillUploading = model->compressThread()->GetTaskByGuid(uploading.file_guid);
    EXPECT_EQ(stillUploading.cover, 0);
    // As with the downloading video, the output path of the running upload stays and only the
    // covering is dropped.
    EXPECT_EQ(stillUploading.outpath, uploading.outpath);
    for (const dq::MzPhotoInfo &row : model->GetPhotoInfoByStatus(-1, MzPhotoModuleWatchedFolder))
        EXPECT_EQ(row.cover, 0) << row.full_path.toStdString();
}

// A source whose name nearly fills a file name's 255 bytes gets an output name that fits, on the
// video and the photo road alike, before anything is uploaded.
TEST_F(FolderScanTest, OutputNamesOfLongSourceNamesFit)
{
    // The character takes three bytes in UTF-8, so 83 of them and the "a" make 250, and ".mp4"
    // brings the source to 254. The mark, _DQ with six digits and _Tovra, adds 15 bytes, which
    // would make 269. At most 236 bytes are left for the base, or 78 whole characters.
    const QString base = QString(83, QChar(0x89C6)) + QStringLiteral("a"); // 250 bytes
    const QString root = dir("w");
    ASSERT_TRUE(writeFile(root + "/" + base + ".mp4"));
    ASSERT_TRUE(writeFile(root + "/" + base + ".png"));
    addFolder(root);
    scan();
    const QList<MzVideoCompressTaskInfo> tasks = engine->getTaskList(1);
    const QList<dq::MzPhotoInfo> photos = model->GetPhotoInfoByStatus(-1, MzPhotoModuleWatchedFolder);
    ASSERT_EQ(tasks.size(), 1);
    ASSERT_EQ(photos.size(), 1);
    for (const QString &out : {tasks.first().outPath, photos.first().outpath}) {
        const QString name = QFileInfo(out).fileName();
        // The limit counts bytes as the file system stores them. Counted in characters, the name
        // would look far too short to matter.
        EXPECT_LE(QFile::encodeName(name).size(), 255) << name.toStdString();
        // The shortening may touch the base only: the mark has to stay whole, or later scans would
        // take the result for a new source.
        EXPECT_TRUE(QRegularExpression("_DQ\\d{6}_Tovra\\.(mp4|png)$").match(name).hasMatch()) << name.toStdString();
        // What stands before the mark must be an unchanged beginning of the source's name, so no
        // character may be cut in the middle.
        EXPECT_TRUE(base.startsWith(name.section("_DQ", 0, 0)));
    }
}
