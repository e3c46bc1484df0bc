#include <QDateTime>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include "MzDeviceStatusManager.h"
#include "MzFileOrganizationManager.h"
#include "MzPhotoListModel.h"
#include "MzSqlOperate.h"
#include "TempWorkDir.h"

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

} // namespace

using RebootCleanupTest = TempDirTest;

// The monitor's clean-up signal, a minute after the reboot, reaches the folder manager, which drops
// the automatic work the reboot cut off.
TEST_F(RebootCleanupTest, RebootCleanupDropsInterruptedAutomaticRecords)
{
    MzSqlOperate schema; // the tables of this test's database
    MzVideoCompressRecordInfo manual = autoRecord("manual", 1, 0);
    manual.isAutoCompress = false;
    ASSERT_TRUE(MzSqlOperate::instance()->batchAddVideoCompressRecordItems(
        {autoRecord("recent", 3, 0), autoRecord("old", 6, 0), autoRecord("refused", 1, 0, "not supported"),
         autoRecord("done", 1, 0), manual}));
    // New rows are stored unfinished; this one has finished since.
    ASSERT_TRUE(MzSqlOperate::instance()->changeVideoCompressRecordStatus("done", 1, "", 2.0f, ""));

    MzDeviceStatusManager::Options options;
    options.tickMs = 40;
    options.rebootCleanupMs = 100;
    MzDeviceStatusManager monitor(options);
    QObject::connect(&monitor, &MzDeviceStatusManager::sigRebootCleanup, MzFileOrganizationManager::instance(),
                     &MzFileOrganizationManager::cleanRecordsWhenDeviceReboot);
    QSignalSpy cleanup(&monitor, &MzDeviceStatusManager::sigRebootCleanup);
    monitor.rebootAllDevices();
    ASSERT_TRUE(cleanup.wait(5000));

    for (const char *kept : {"old", "refused", "done", "manual"}) {
        MzVideoCompressRecordInfo r;
        EXPECT_TRUE(MzSqlOperate::instance()->getVideoCompressRecordDetail(r, kept)) << kept;
        EXPECT_EQ(r.selfId, QString(kept));
    }
    MzVideoCompressRecordInfo gone;
    MzSqlOperate::instance()->getVideoCompressRecordDetail(gone, "recent");
    EXPECT_TRUE(gone.selfId.isEmpty());
}

// With the photo model set, the automatic photos started in the last five minutes and not done go
// too; older ones, finished ones and the photo page's stay.
TEST_F(RebootCleanupTest, RebootCleanupDropsInterruptedAutomaticPhotos)
{
    MzSqlOperate schema;
    dq::MzPhotoListModel model;
    model.SetDatabase(MzSqlOperate::instance());
    MzFileOrganizationManager::instance()->setPhotoListModel(&model);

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

    MzFileOrganizationManager::instance()->cleanRecordsWhenDeviceReboot();

    QStringList left = model.GetPhotoGuidsByStatus(-1, MzPhotoModuleWatchedFolder) +
                       model.GetPhotoGuidsByStatus(-1, MzPhotoModulePhotoPage);
    left.sort();
    EXPECT_EQ(left, (QStringList{"done", "old", "page"}));
}
