#include "MzPhotoListModel.h"

#include <QDateTime>
#include <QFileInfo>
#include <QSet>

#include "MzDeviceStatusManager.h"
#include "MzLogger.h"
#include "MzSqlOperate.h"
#include "MzUtil.h"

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

QStringList MzPhotoListModel::AddPhotos(const QStringList &paths, int cover, int module)
{
    logPrint(LOG_DEBUG, "MzPhotoListModel::AddPhotos paths=%d cover=%d module=%d", static_cast<int>(paths.size()),
             cover, module);
    QStringList guids;
    if (paths.isEmpty() || !m_sqlOperate)
        return guids;
    const qint64 now = QDateTime::currentMSecsSinceEpoch() * 1000;
    QList<MzPhotoFileInfo> rows;
    for (int i = paths.size() - 1; i >= 0; --i) {
        const QFileInfo file(paths.at(i));
        MzPhotoFileInfo row;
        row.file_guid = MzUtil::createUuid();
        row.full_path = paths.at(i);
        row.file_name = file.fileName();
        row.file_suffix = file.suffix();
        row.file_size = file.size();
        row.quality = QStringLiteral("45");
        row.starttime = now;
        row.cover = cover;
        row.module = module;
        rows.append(row);
        guids.append(row.file_guid);
    }
    if (!m_sqlOperate->MzPhotoTableInsertCmd(tableName(), rows))
        return {};
    return guids;
}

void MzPhotoListModel::ImgAsyncCompressBatch(const QStringList &guids, const MzPhotoInfo &params)
{
    if (guids.isEmpty() || !m_sqlOperate)
        return;
    const QSet<QString> wanted(guids.begin(), guids.end());
    const qint64 now = QDateTime::currentMSecsSinceEpoch() * 1000;
    QSet<QString> planned;
    QList<MzPhotoFileInfo> rows;
    for (MzPhotoInfo photo : GetPhotoInfoByStatus(-1, params.module)) {
        if (!wanted.contains(photo.file_guid))
            continue;
        const QString suffix = params.outsuffix.isEmpty() ? photo.file_suffix : params.outsuffix;
        const QString folder = params.outpath.isEmpty() ? QFileInfo(photo.full_path).absolutePath() : params.outpath;
        photo.outpath = MzUtil::getOutputFilePath(folder, photo.full_path, suffix, {},
                                                  [&planned](const QString &path) { return planned.contains(path); });
        planned.insert(photo.outpath);
        photo.outsuffix = suffix;
        photo.simplemode = params.simplemode;
        photo.cover = params.cover;
        photo.status = MzPhotoStatusWaiting;
        photo.starttime = now;
        rows.append(photo.toFileInfo());
    }
    m_sqlOperate->MzPhotoTableUpdateCmd(tableName(), rows);
    logPrint(LOG_DEBUG, "MzPhotoListModel::ImgAsyncCompressBatch count=%d", static_cast<int>(rows.size()));
}

int MzPhotoListModel::SaveDatabase(bool)
{
    return 0;
}

void MzPhotoListModel::OnDeviceConnectFail(QString) {}

void MzPhotoListModel::OnDeviceRemoved(QStringList) {}

} // namespace dq
