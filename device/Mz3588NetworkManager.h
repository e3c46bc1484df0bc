#pragma once

#include <QString>

#include "MzDeviceClient.h"
#include "MzVideoCompressParamInfo.h"

// Client of the RK3588 family's video service on port 10048 under "/fileCompress/". Every request
// blocks its calling thread.
class Mz3588NetworkManager : public MzDeviceClient
{
    Q_OBJECT
public:
    static Mz3588NetworkManager *instance();
    ~Mz3588NetworkManager() override;

    bool uploadCompress(QString ip, QString key, QString filePath, MzVideoCompressParamInfo param, QString &result,
                        QString pixFormat);
    bool getTaskStatus(QString ip, QString taskId, QString &errMsg, int &progress, qint64 &fileSize, int &code);
    // Stops as soon as more than sizeLimit bytes come (no limit when 0 or below).
    bool downloadFile(QString ip, QString taskId, QString savePath, qint64 totalSize, QString key,
                      qint64 sizeLimit = 0);
    bool deleteFile(QString ip, QString taskId, bool originfile, bool compressfile, bool cleanuploaddir);
    bool getDeviceLoadInfo(QString ip, int &curload, int &maxload, int &freespace);
    bool getDeviceVersion(QString ip, QString &version);
    bool reboot(QString ip);
    bool upgradeFirmwareSM(QString ip, QString imagePath);
    bool upgradeFirmware(QString ip, QString imagePath);
    bool modifyNetwork(QString ip, QString newIp, QString mask, QString gateway);

    // The upload's query from the parameters and the source's pixel format, in the device's order.
    static QString compressQuery(MzVideoCompressParamInfo param, const QString &pixFormat);

private:
    explicit Mz3588NetworkManager(QObject *parent = nullptr);
    bool uploadFirmware(const QString &ip, const QString &imagePath, const char *path);
};
