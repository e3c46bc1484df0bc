#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <mutex>

#include "MzAutoOrgizationInfo.h"

#include "MzPhotoListModel.h"

// The watched-folder manager. For now it keeps the registered folders, stores their counters at
// quit and cleans up the automatic work that a device reboot cut off; the scanning comes later.
class MzFileOrganizationManager : public QObject
{
    Q_OBJECT
public:
    static MzFileOrganizationManager *instance();

    // Kept once; later calls are ignored.
    void setPhotoListModel(dq::MzPhotoListModel *model);

    // Appends every entry as it is, in order.
    void addFileOrganizationList(const QList<MzAutoOrgizationInfo> &list);

    // Quit path: every folder stopped in memory and its counters stored; the stored status stays.
    void stopAllFileOrganization();

    // Deletes the unfinished automatic video records started in the last five minutes (except those
    // a device refused as "not supported"), so that the next scan hands their files over again.
    void cleanRecordsWhenDeviceReboot();

private:
    MzFileOrganizationManager();

    std::mutex m_mutex;
    QList<MzAutoOrgizationInfo> m_dirInfoList;
    // Not owned; cleared if the model goes before the manager does.
    QPointer<dq::MzPhotoListModel> m_photoListModel;
};
