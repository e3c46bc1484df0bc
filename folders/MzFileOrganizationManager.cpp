#include "MzFileOrganizationManager.h"

#include <QDateTime>
#include <QMap>
#include <QStringList>
#include <QVariant>

#include "MzLogger.h"
#include "MzSqlOperate.h"
#include "MzVideoCompressManger.h"

MzFileOrganizationManager *MzFileOrganizationManager::instance()
{
    static MzFileOrganizationManager *const manager = new MzFileOrganizationManager();
    return manager;
}

MzFileOrganizationManager::MzFileOrganizationManager() : QObject(nullptr) {}

void MzFileOrganizationManager::setPhotoListModel(dq::MzPhotoListModel *model)
{
    if (m_photoListModel || !model)
        return;
    m_photoListModel = model;
}

void MzFileOrganizationManager::addFileOrganizationList(const QList<MzAutoOrgizationInfo> &list)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_dirInfoList.append(list);
    }
    logPrint(LOG_DEBUG, "[MzFileOrganizationManager] addFileOrganizationList");
}

void MzFileOrganizationManager::stopAllFileOrganization()
{
    QList<MzAutoOrgizationInfo> folders;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (MzAutoOrgizationInfo &info : m_dirInfoList)
            info.status = 0;
        folders = m_dirInfoList;
    }
    for (const MzAutoOrgizationInfo &info : folders) {
        const QMap<QString, QVariant> counters{{QStringLiteral("videoSucNum"), info.videoSucNum},
                                               {QStringLiteral("videoFailNum"), info.videoFailNum},
                                               {QStringLiteral("videoSaveSpace"), info.videoSaveSpace},
                                               {QStringLiteral("imgSucNum"), info.imgSucNum},
                                               {QStringLiteral("imgFailNum"), info.imgFailNum},
                                               {QStringLiteral("imgSaveSpace"), info.imgSaveSpace}};
        MzSqlOperate::instance()->changeAutoOrgizationItemInfo(info.selfId, counters);
    }
}

void MzFileOrganizationManager::cleanRecordsWhenDeviceReboot()
{
    const QString cutoff = QDateTime::currentDateTime().addSecs(-300).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    QStringList selfIds;
    MzSqlOperate::instance()->queryVideoRecordsByTime(selfIds, cutoff, 0, false, 1, QStringLiteral("not supported"));
    if (!selfIds.isEmpty()) {
        MzSqlOperate::instance()->batchDeleteVideoCompressRecordItems(selfIds);
        // A record's identifier is its task's.
        MzVideoCompressManger::instance()->deleteTasks(selfIds);
    }
    if (m_photoListModel) {
        // Ended photos still in memory reach the table first, so that the query below sees them.
        const int saved = m_photoListModel->SaveDatabase(true);
        logPrint(LOG_DEBUG, "[MzFileOrganizationManager] cleanRecordsWhenDeviceReboot photos savedb count=%d", saved);
        const qint64 cutoffUs =
            QDateTime::fromString(cutoff, QStringLiteral("yyyy-MM-dd hh:mm:ss")).toMSecsSinceEpoch() * 1000;
        QStringList guids;
        MzSqlOperate::instance()->queryAutoCompressImgRecordIdsByTime(guids, cutoffUs, 0, false);
        m_photoListModel->RemovePhotos(guids);
    }
    logPrint(LOG_DEBUG, "[MzFileOrganizationManager] cleanRecordsWhenDeviceReboot");
}
