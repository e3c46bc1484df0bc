#pragma once

#include <QString>

#include "MzDeviceClient.h"
#include "MzVideoCompressParamInfo.h"

// Client of the 3531 family's services: the task service on port 10048, version, reboot and
// firmware on port 8080. Every request blocks its calling thread.
class Mz3531NetworkManager : public MzDeviceClient
{
    Q_OBJECT
public:
    static Mz3531NetworkManager *instance();
    ~Mz3531NetworkManager() override;

    bool uploadCompress(QString ip, QString key, QString filePath, MzVideoCompressParamInfo param, QString &result);
    bool getTaskStatus(QString ip, QString taskId, QString &errMsg, int &progress, qint64 &fileSize, int &code);
    // Stops as soon as more than sizeLimit bytes come (no limit when 0 or below).
    bool downloadFile(QString ip, QString taskId, QString savePath, qint64 totalSize, QString key,
                      qint64 sizeLimit = 0);
    bool deleteFile(QString ip, QString taskId, bool originfile, bool compressfile, bool cleanuploaddir);
    bool getDeviceLoadInfo(QString ip, int &curload, int &maxload, int &freespace);
    bool getDeviceVersion(QString ip, QString &version);
    bool reboot(QString ip);
    bool upgradeFirmware(QString ip, QString imagePath);
    bool modifyNetwork(QString ip, QString newIp, QString mask, QString gateway);

    // The upload's query from the parameters and the source's MD5, in the device's order.
    static QString compressQuery(const MzVideoCompressParamInfo &param, const QString &md5);

private:
    explicit Mz3531NetworkManager(QObject *parent = nullptr);
};
