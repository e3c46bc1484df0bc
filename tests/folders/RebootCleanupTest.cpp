#include <QDateTime>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include "MzDeviceStatusManager.h"
#include "MzFileOrganizationManager.h"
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
