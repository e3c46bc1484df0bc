#include "MzPhotoListModel.h"

#include <QSet>

#include "MzDeviceStatusManager.h"
#include "MzLogger.h"
#include "MzSqlOperate.h"

namespace dq {

namespace {

QSet<int> statusesOf(int query)
{
    if (query < 0)
        return {0, 1, 2, 3, 4};
    switch (query) {
    case 1001:
        return {1, 4};
    case 1002:
        return {2, 3};
    case 1003:
        return {0, 1, 4};
    default:
        return {query};
    }
}

} // namespace

MzPhotoListModel::MzPhotoListModel(QObject *parent) : QObject(parent) {}

MzPhotoListModel::~MzPhotoListModel() = default;

void MzPhotoListModel::SetDatabase(MzSqlOperate *sqlOperate)
{
    if (m_sqlOperate || !sqlOperate)
        return;
    m_sqlOperate = sqlOperate;
    m_sqlOperate->MzPhotoTableCreateCmd(tableName());
    RemovePhotos(GetPhotoGuidsByStatus(MzPhotoStatusNew, MzPhotoModulePhotoPage));
    logPrint(LOG_DEBUG, "MzPhotoListModel::SetDatabase remove compress wait");
}

void MzPhotoListModel::SetDeviceManager(MzDeviceStatusManager *deviceManager)
{
    if (m_deviceManager || !deviceManager)
        return;
    m_deviceManager = deviceManager;
    connect(m_deviceManager, &MzDeviceStatusManager::sigDeviceConnectFail, this,
            &MzPhotoListModel::OnDeviceConnectFail);
    connect(m_deviceManager, &MzDeviceStatusManager::sigDeviceRemoved, this, &MzPhotoListModel::OnDeviceRemoved);
}

void MzPhotoListModel::CloseAllTask()
{
    CloseAllTaskHandle(1008);
}

void MzPhotoListModel::CloseAllTaskHandle(int)
{
    // No task runs yet, so there is nothing to close or save: only the new photos go.
    logPrint(LOG_DEBUG, "MzPhotoListModel::CloseAllTaskHandle compress start count=%d", 0);
    logPrint(LOG_DEBUG, "MzPhotoListModel::CloseAllTaskHandle savedb count=%d", 0);
    RemovePhotos(GetPhotoGuidsByStatus(MzPhotoStatusNew, MzPhotoModulePhotoPage));
    logPrint(LOG_DEBUG, "MzPhotoListModel::CloseAllTaskHandle remove compress wait");
}

QList<MzPhotoInfo> MzPhotoListModel::GetPhotoInfoByStatus(int query, int module)
{
    QList<MzPhotoInfo> photos;
    if (!m_sqlOperate)
        return photos;
    QList<MzPhotoFileInfo> rows;
    m_sqlOperate->MzPhotoTableSelectCmd(tableName(), rows, module, statusesOf(query));
    for (const MzPhotoFileInfo &row : rows)
        photos.append(MzPhotoInfo(row));
    return photos;
}

QStringList MzPhotoListModel::GetPhotoGuidsByStatus(int query, int module)
{
    QStringList guids;
    for (const MzPhotoInfo &photo : GetPhotoInfoByStatus(query, module))
        guids.append(photo.file_guid);
    return guids;
}

void MzPhotoListModel::RemovePhotos(const QStringList &guids)
{
    logPrint(LOG_DEBUG, "MzPhotoListModel::RemovePhotos guids=%d", static_cast<int>(guids.size()));
    if (guids.isEmpty() || !m_sqlOperate)
        return;
    m_sqlOperate->MzPhotoTableDeleteCmd(tableName(), guids);
}

void MzPhotoListModel::OnDeviceConnectFail(QString) {}

void MzPhotoListModel::OnDeviceRemoved(QStringList) {}

} // namespace dq
