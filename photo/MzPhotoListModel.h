#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include "MzPhotoInfo.h"

class MzDeviceStatusManager;
class MzSqlOperate;

namespace dq {

// The photo engine's one object for the rest of the program: the photo records of the table
// "MzPhotoFileInfo" and, later, their compression through the devices' picture service. For now it
// keeps the table and its clean-up; no photo is compressed yet.
class MzPhotoListModel : public QObject
{
    Q_OBJECT
public:
    explicit MzPhotoListModel(QObject *parent = nullptr);
    ~MzPhotoListModel() override;

    // Set once; later calls are ignored.
    void SetDatabase(MzSqlOperate *sqlOperate);
    void SetDeviceManager(MzDeviceStatusManager *deviceManager);

    // At quit: ends the running and waiting tasks as failed (1008) and drops the new photos of the
    // photo page.
    void CloseAllTask();

    // Statuses of MzPhotoStatusQuery: any negative value every status, 0 to 4 that one, 1001 live,
    // 1002 ended, 1003 not ended.
    QStringList GetPhotoGuidsByStatus(int query, int module);
    QList<MzPhotoInfo> GetPhotoInfoByStatus(int query, int module);
    void RemovePhotos(const QStringList &guids);

    // New photos (status 0) of the given cover flag and module, stored at once; returns their
    // identifiers, the last path's first.
    QStringList AddPhotos(const QStringList &paths, int cover, int module);
    // Queues the listed photos of params' module with its output settings (status 4, the output
    // name planned). Nothing compresses them yet.
    void ImgAsyncCompressBatch(const QStringList &guids, const MzPhotoInfo &params);
    // Rows are written as they change, so none is ever pending: returns 0.
    int SaveDatabase(bool force);

    static QString tableName() { return QStringLiteral("MzPhotoFileInfo"); }

signals:
    void CompressStatusChanged(dq::MzPhotoInfo info);
    void GenerateThumbFinished(dq::MzPhotoInfo info);
    void CompressDataChanged();

private slots:
    void OnDeviceConnectFail(QString ip);
    void OnDeviceRemoved(QStringList ips);

private:
    void CloseAllTaskHandle(int code);

    MzSqlOperate *m_sqlOperate = nullptr;
    MzDeviceStatusManager *m_deviceManager = nullptr;
};

} // namespace dq
