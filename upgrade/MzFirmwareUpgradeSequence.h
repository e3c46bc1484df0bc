#pragma once

#include <QList>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QThreadPool>
#include <QWaitCondition>

#include <atomic>
#include <functional>

#include "MzDeviceInfo.h"
#include "MzFirmwareImage.h"

// The firmware upgrade of one family's devices: the image is fetched and verified once, then each
// device in parallel gets it, is rebooted, waited for and asked for its version. Every blocking step
// runs on the sequence's own pool; progress and results are reported by signals from those threads.
class MzFirmwareUpgradeSequence : public QObject
{
    Q_OBJECT
public:
    enum Step
    {
        StepWaiting,
        StepDownloading,
        StepDownloadFailed,
        StepUploading,
        StepUploadFailed,
        StepRebooting,
        StepRebootFailed,
        StepNotBack,
        StepOldVersion, // back with a version other than the image's, the old one as a rule
        StepVersionUnknown,
        StepUpgraded,
    };

    // The waits of a run; the defaults are the program's.
    struct Waits
    {
        // One 3 % step of the progress shown while the device takes the image.
        int progressStepMs = 1000;
        // After the upload, before the reboot request.
        int rebootDelayMs = 2000;
        // After the reboot request, before the first status query.
        int returnDelayMs = 20000;
        // After every status query while the device is awaited.
        int statusIntervalMs = 5000;
        int statusAttempts = 31;
    };

    // Downloads the image to its place and verifies it; returns the verified file or "" and reports
    // the share received through progress (on the calling thread).
    using ImageFetch = std::function<QString(const MzFirmwareImage &image, const std::function<void(float)> &progress)>;

    // The program's fetch: the image downloaded into the staging folder, moved into the download
    // folder and checked against the manifest's digest; a file that fails is deleted.
    static QString downloadImage(const MzFirmwareImage &image, const std::function<void(float)> &progress);

    MzFirmwareUpgradeSequence(const MzFirmwareImage &image, const QList<MzDeviceInfo> &devices,
                              QObject *parent = nullptr);
    // Cuts every wait short and returns once the request in flight, if any, has ended.
    ~MzFirmwareUpgradeSequence() override;

    void setWaits(const Waits &waits);
    void setImageFetch(ImageFetch fetch);
    MzFirmwareImage image() const { return m_image; }
    QList<MzDeviceInfo> devices() const { return m_devices; }

    // Starts the run once; later calls do nothing.
    void start();
    bool isRunning() const;
    // Ends the waits early; the steps still to come are skipped and not reported.
    void cancel();

    static bool isEndStep(int step);
    static bool isFailureStep(int step);
    static QString stepText(int step);

signals:
    // Share of the image received, 0 to 1.
    void sig_downloadProgress(float f);
    // A device's step; percent is the shown progress while uploading, versionText the version text
    // the device reported once it came back.
    void sig_deviceStep(QString ip, int step, int percent, QString versionText);
    void sig_finished();

private:
    void firmwareUpgradeWork();
    QString downloadFirmwareWork();
    void deviceUpgradeWork(const MzDeviceInfo &device, const QString &imagePath);
    void upgradeProgressWork(const QString &ip, const std::atomic<bool> *stop);
    bool uploadFirmwareWork(const MzDeviceInfo &device, const QString &imagePath);
    void waitDeviceRebootWork(const QString &ip, bool &back);
    bool readVersionWork(const MzDeviceInfo &device, QString &versionText);
    void report(const QString &ip, int step, int percent = 0, const QString &versionText = QString());
    // Sleeps ms unless cancelled (false) or stop is set.
    bool pause(int ms, const std::atomic<bool> *stop = nullptr);
    void wake();
    bool cancelled() const { return m_cancel.load(); }

    const MzFirmwareImage m_image;
    const QList<MzDeviceInfo> m_devices;
    Waits m_waits;
    ImageFetch m_fetch;
    QThreadPool m_pool;
    std::atomic<bool> m_started{false};
    std::atomic<bool> m_running{false};
    std::atomic<bool> m_cancel{false};
    QMutex m_wakeMutex;
    QWaitCondition m_wakeUp;
};
