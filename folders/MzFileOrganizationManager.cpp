#include "MzFileOrganizationManager.h"

#include <QDateTime>
#include <QStringList>

#include "MzLogger.h"
#include "MzSqlOperate.h"

MzFileOrganizationManager *MzFileOrganizationManager::instance()
{
    static MzFileOrganizationManager *const manager = new MzFileOrganizationManager();
    return manager;
}

MzFileOrganizationManager::MzFileOrganizationManager() : QObject(nullptr) {}

void MzFileOrganizationManager::cleanRecordsWhenDeviceReboot()
{
    const QString cutoff =
        QDateTime::currentDateTime().addSecs(-300).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    QStringList selfIds;
    MzSqlOperate::instance()->queryVideoRecordsByTime(selfIds, cutoff, 0, false, 1, QStringLiteral("not supported"));
    if (!selfIds.isEmpty())
        MzSqlOperate::instance()->batchDeleteVideoCompressRecordItems(selfIds);
    logPrint(LOG_DEBUG, "[MzFileOrganizationManager] cleanRecordsWhenDeviceReboot");
}
