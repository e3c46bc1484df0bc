#include <QDateTime>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include "EngineTestSupport.h"
#include "FolderTestSupport.h"
#include "MzDeviceStatusManager.h"
#include "MzSqlOperate.h"

namespace {

MzVideoCompressRecordInfo autoRecord(const QString &id, int minutesAgo, int status, const QString &reason = {})
{
    MzVideoCompressRecordInfo r;
    r.selfId = id;
    r.inPath = "/watched/" + id + ".mp4";
    r.isAutoCompress = true;
    r.status = status;
    r.taskFailReason = reason;
    r.start_time = QDateTime::currentDateTime().addSecs(-60 * minutesAgo).toString("yyyy-MM-dd hh:mm:ss");
    return r;
}

MzVideoCompressTaskInfo autoTask(const QString &id)
{
    MzVideoCompressTaskInfo task = makeTask(id, "/watched/" + id + ".mp4", MzVideoTaskStatusCompressing, 0);
    task.isAuto = true;
    return task;
}

bool hasRecord(const QString &id)
{
    MzVideoCompressRecordInfo r;
    MzSqlOperate::instance()->getVideoCompressRecordDetail(r, id);
    return r.selfId == id;
}

} // namespace

using RebootCleanupTest = FolderTest;

// The monitor's clean-up signal, a minute after the reboot, reaches the folder manager, which drops
// the automatic work the reboot cut off.
TEST_F(RebootCleanupTest, RebootCleanupDropsInterruptedAutomaticRecords)
{
    MzVideoCompressRecordInfo manual = autoRecord("manual", 1, 0);
    manual.isAutoCompress = false;
    ASSERT_TRUE(MzSqlOperate::instance()->batchAddVideoCompressRecordItems(
        {autoRecord("recent", 3, 0), autoRecord("old", 6, 0), autoRecord("refused", 1, 0, "not supported"),
         autoRecord("done", 1, 0), manual}));
    // New rows are stored unfinished; this one has finished since.
    ASSERT_TRUE(MzSqlOperate::instance()->changeVideoCompressRecordStatus("done", 1, "", 2.0f, ""));
    engine->appendTasks({autoTask("recent"), autoTask("old")});

    MzDeviceStatusManager::Options options;
    options.tickMs = 40;
    options.rebootCleanupMs = 100;
    options.defaultDeviceIp = "127.81.0.9"; // nothing listens there
    options.listAdapters = [] { return QList<MzDeviceStatusManager::Adapter>{}; };
    MzDeviceStatusManager monitor(options);
    QObject::connect(&monitor, &MzDeviceStatusManager::sigRebootCleanup, manager.get(),
                     &MzFileOrganizationManager::cleanRecordsWhenDeviceReboot);
    QSignalSpy cleanup(&monitor, &MzDeviceStatusManager::sigRebootCleanup);
    monitor.rebootAllDevices();
    ASSERT_TRUE(cleanup.wait(5000));

    for (const char *kept : {"old", "refused", "done", "manual"})
        EXPECT_TRUE(hasRecord(kept)) << kept;
    EXPECT_FALSE(hasRecord("recent"));
    EXPECT_EQ(taskPaths(), (QSet<QString>{"/watched/old.mp4"}));
}

// A task whose finishing job has claimed its result is writing it: it is left to finish, with its
// record; the others cut off by the reboot go.
TEST_F(RebootCleanupTest, RebootCleanupLeavesFinishingTasksAlone)
{
    ASSERT_TRUE(MzSqlOperate::instance()->batchAddVideoCompressRecordItems(
        {autoRecord("finishing", 2, 0), autoRecord("cut", 2, 0)}));
    engine->appendTasks({autoTask("finishing"), autoTask("cut")});
    ASSERT_TRUE(engine->claimTaskResult("finishing"));

    manager->cleanRecordsWhenDeviceReboot();
    EXPECT_TRUE(hasRecord("finishing"));
    EXPECT_FALSE(hasRecord("cut"));
    EXPECT_EQ(taskPaths(), (QSet<QString>{"/watched/finishing.mp4"}));
}

// Stopping a folder leaves a finishing task and its record alone too.
TEST_F(RebootCleanupTest, StopLeavesFinishingTasksAlone)
{
    ASSERT_TRUE(writeFile(dir("w/a.mp4")));
    ASSERT_TRUE(writeFile(dir("w/b.mp4")));
    const MzAutoOrgizationInfo folder = addFolder(dir("w"));
    scan();
    const QList<MzVideoCompressTaskInfo> tasks = engine->getTaskList(1);
    ASSERT_EQ(tasks.size(), 2);
    ASSERT_TRUE(engine->claimTaskResult(tasks.at(0).selfTaskId));

    manager->stopFileOrganization(folder.selfId, folder.path);
    EXPECT_EQ(taskPaths(), (QSet<QString>{tasks.at(0).filePath}));
    EXPECT_TRUE(hasRecord(tasks.at(0).selfTaskId));
    EXPECT_FALSE(hasRecord(tasks.at(1).selfTaskId));
}

// With the photo model set, the automatic photos started in the last five minutes and not done go
// too; older ones, finished ones and the photo page's stay.
TEST_F(RebootCleanupTest, RebootCleanupDropsInterruptedAutomaticPhotos)
{
    const qint64 nowUs = QDateTime::currentMSecsSinceEpoch() * 1000;
    auto photo = [&](const QString &guid, int minutesAgo, int status, int module) {
        MzPhotoFileInfo row;
        row.file_guid = guid;
        row.full_path = "/watched/" + guid + ".jpg";
        row.status = status;
        row.module = module;
        row.starttime = nowUs - qint64(minutesAgo) * 60 * 1000000;
        return row;
    };
    ASSERT_TRUE(MzSqlOperate::instance()->MzPhotoTableInsertCmd(
        dq::MzPhotoListModel::tableName(), {photo("recent", 2, MzPhotoStatusCompressing, MzPhotoModuleWatchedFolder),
                                            photo("old", 7, MzPhotoStatusCompressing, MzPhotoModuleWatchedFolder),
                                            photo("done", 1, MzPhotoStatusSuccess, MzPhotoModuleWatchedFolder),
                                            photo("page", 1, MzPhotoStatusCompressing, MzPhotoModulePhotoPage)}));

    manager->cleanRecordsWhenDeviceReboot();

    QStringList left = model->GetPhotoGuidsByStatus(-1, MzPhotoModuleWatchedFolder) +
                       model->GetPhotoGuidsByStatus(-1, MzPhotoModulePhotoPage);
    left.sort();
    EXPECT_EQ(left, (QStringList{"done", "old", "page"}));
}
