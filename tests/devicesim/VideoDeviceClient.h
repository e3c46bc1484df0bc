#pragma once

#include <QString>

#include "CurlClient.h"

class DeviceSim;

// Encoder settings of a test request, sent in each family's wire form.
struct VideoParams
{
    bool hevc = true;
    QString rateControl = QStringLiteral("CQP");
    int qp = 32;
    int bitRateKbps = 500;
    int gop = 0;
    bool disableBFrames = false;
    bool fullRange = false;
};

// Speaks either family's video service over HTTP as the device clients do, so that one test body
// covers both families.
class VideoDeviceClient
{
public:
    struct Upload
    {
        bool ok = false;
        QString taskId;
        QString message;
        HttpReply reply;
    };
    struct Progress
    {
        bool ok = false;
        int code = -1;
        int percent = 0;
        qint64 resultSize = 0;
        QString message;
        HttpReply reply;
    };
    struct Load
    {
        bool ok = false;
        int current = 0;
        int maximum = 0;
        int freeMB = 0;
    };

    VideoDeviceClient(const DeviceSim &sim, int device);

    bool isRk3588() const { return m_rk3588; }
    HttpReply status() const;
    Load load() const;
    // md5 empty: the file's own (3531 only); the query is built from params unless rawQuery is given.
    Upload upload(const QString &path, const VideoParams &params, const QString &md5 = QString(),
                  const QString &rawQuery = QString(), bool expectContinue = false) const;
    Progress progress(const QString &taskId) const;
    bool waitDone(const QString &taskId, Progress *last, int timeoutMs = 60000) const;
    HttpReply download(const QString &taskId, const QString &savePath) const;
    bool remove(const QString &taskId) const;
    QString versionText() const;
    HttpReply reboot() const;
    HttpReply uploadFirmware(const QString &path) const;

    static QString md5Of(const QString &path);

private:
    bool m_rk3588;
    QString m_video;
    QString m_system;
};
