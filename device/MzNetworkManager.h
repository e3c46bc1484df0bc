#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include "MzVideoCompressParamInfo.h"

// The one entry to the compression devices: every operation takes the device's family flag
// (0 the 3531 family, any other value the RK3588 family) and goes to that family's client.
// The status query "/State" is answered alike by both and is made here.
class MzNetworkManager : public QObject
{
    Q_OBJECT
public:
    static MzNetworkManager *instance();
    ~MzNetworkManager() override;

    // libcurl's global set-up; the program's main calls it once before any thread makes requests.
    static void globalInit();

    bool getServerStatus(QString ip, int port, int &deviceType, int &errCode, QStringList &videoIds);
    bool uploadCompress(QString ip, QString key, QString filePath, MzVideoCompressParamInfo param, QString &result,
                        QString pixFormat, int deviceType);
    bool getTaskStatus(QString ip, QString taskId, QString &errMsg, int &progress, qint64 &fileSize, int &code,
                       int deviceType);
    // sizeLimit: the most that could be kept (the source's size); the download stops past it or
    // past totalSize, where the device announced one.
    bool downloadFile(QString ip, QString taskId, QString savePath, qint64 totalSize, QString key, int deviceType,
                      qint64 sizeLimit = 0);
    bool deleteFile(QString ip, QString taskId, bool originfile, bool compressfile, bool cleanuploaddir,
                    int deviceType);
    bool getDeviceLoadInfo(QString ip, int &curload, int &maxload, int &freespace, int deviceType);
    bool modifyNetwork(QString ip, QString newIp, QString mask, QString gateway, int deviceType);
    bool getDeviceVersion(QString ip, QString &version, int deviceType);
    bool reboot(QString ip, int deviceType);
    bool upgradeFirmware(QString ip, QString imagePath, int deviceType);
    // Stops every running upload of both clients whose key begins with the prefix.
    void cancelUpload(QString keyPrefix);

signals:
    void sig_downloadProgress(QString key, int percent);
    void sig_msgText(QString text);

private:
    MzNetworkManager();
};
