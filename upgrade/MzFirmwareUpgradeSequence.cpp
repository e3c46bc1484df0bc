#include "MzFirmwareUpgradeSequence.h"

#include <QFileInfo>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFuture>
#include <QMutexLocker>
#include <QtConcurrent>

#include "MzFirmwareOffer.h"
#include "MzLogger.h"
#include "MzNetworkManager.h"
#include "OTAUpdateDownloader.h"
#include "OTAUpdater.h"

namespace {

constexpr int kStatusPort = 10048;
constexpr int kVersionTries = 3;

QByteArray utf8(const QString &text)
{
    return text.toUtf8();
}

// The 3531 image keeps the name the device expects, in a folder of its own beside the RK3588 one.
QString familyPath(const QString &path, int deviceType)
{
    if (path.isEmpty() || deviceType != MzDeviceType3531)
        return path;
    const QFileInfo file(path);
    const QString dir = file.path() + QStringLiteral("/3531");
    if (!QDir().mkpath(dir))
        return QString();
    return dir + QLatin1Char('/') + file.fileName();
}

} // namespace

MzFirmwareUpgradeSequence::MzFirmwareUpgradeSequence(const MzFirmwareImage &image, const QList<MzDeviceInfo> &devices,
                                                     QObject *parent)
    : QObject(parent), m_image(image), m_devices(devices), m_fetch(&MzFirmwareUpgradeSequence::downloadImage)
{
    // The run itself, and per device its steps and its shown progress: nothing waits for a free thread.
    m_pool.setMaxThreadCount(1 + 2 * qMax(1, int(devices.size())));
    m_pool.setExpiryTimeout(-1);
}

MzFirmwareUpgradeSequence::~MzFirmwareUpgradeSequence()
{
    cancel();
    m_pool.waitForDone();
}

QString MzFirmwareUpgradeSequence::downloadImage(const MzFirmwareImage &image,
                                                 const std::function<void(float)> &progress)
{
    OTAUpdater *updater = OTAUpdater::instance();
    const QString tmpPath = familyPath(updater->getSaveFilePath(-1, image.version, false, true), image.deviceType);
    const QString savePath = familyPath(updater->getSaveFilePath(-1, image.version, false, false), image.deviceType);
    if (image.url.isEmpty() || tmpPath.isEmpty() || savePath.isEmpty())
        return QString();
    // The installer's road: staged, checked against its digest (and signature), then moved into place.
    QString error;
    const QString path = OTAUpdater::fetchPackage(image.url, image.sha256, tmpPath, savePath, progress,
                                                  OTAUpdateDownloader::DefaultStallTimeoutMs, &error);
    if (path.isEmpty() && !error.isEmpty())
        logPrint(LOG_WARN, "[MzFirmwareUpgradeSequence] image refused: %s", utf8(error).constData());
    return path;
}

void MzFirmwareUpgradeSequence::setWaits(const Waits &waits)
{
    m_waits = waits;
}

void MzFirmwareUpgradeSequence::setImageFetch(ImageFetch fetch)
{
    m_fetch = std::move(fetch);
}

void MzFirmwareUpgradeSequence::start()
{
    if (m_started.exchange(true))
        return;
    // The facade belongs to the thread that made it first; make sure that is not one of ours.
    MzNetworkManager::instance();
    m_running = true;
    QtConcurrent::run(&m_pool, [this] {
        firmwareUpgradeWork();
        m_running = false;
        emit sig_finished();
    });
}

bool MzFirmwareUpgradeSequence::isRunning() const
{
    return m_running.load();
}

void MzFirmwareUpgradeSequence::cancel()
{
    m_cancel = true;
    wake();
}

bool MzFirmwareUpgradeSequence::isEndStep(int step)
{
    return step == StepUpgraded || isFailureStep(step);
}

bool MzFirmwareUpgradeSequence::isFailureStep(int step)
{
    switch (step) {
    case StepDownloadFailed:
    case StepUploadFailed:
    case StepRebootFailed:
    case StepNotBack:
    case StepOldVersion:
    case StepVersionUnknown:
        return true;
    default:
        return false;
    }
}

QString MzFirmwareUpgradeSequence::stepText(int step)
{
    switch (step) {
    case StepWaiting:
        return QStringLiteral("等待升级");
    case StepDownloading:
        return QStringLiteral("正在下载固件包");
    case StepDownloadFailed:
        return QStringLiteral("下载固件升级包失败");
    case StepUploading:
        return QStringLiteral("正在升级固件包");
    case StepUploadFailed:
        return QStringLiteral("设备升级失败");
    case StepRebooting:
        return QStringLiteral("设备重启中，请勿断开连接");
    case StepRebootFailed:
    case StepNotBack:
        return QStringLiteral("设备更新成功但重启失败，请手动重启设备");
    case StepOldVersion:
        return QStringLiteral("设备重启后固件版本与升级包不符，升级失败");
    case StepVersionUnknown:
        return QStringLiteral("设备已重启，但无法读取固件版本");
    case StepUpgraded:
        return QStringLiteral("设备升级成功");
    default:
        return QString();
    }
}

void MzFirmwareUpgradeSequence::firmwareUpgradeWork()
{
    logPrint(LOG_DEBUG, "[MzFirmwareUpgradeSequence] start version %s, url %s, devices %d",
             utf8(m_image.version).constData(), utf8(m_image.url).constData(), int(m_devices.size()));
    for (const MzDeviceInfo &device : m_devices)
        report(device.ip, StepDownloading);
    // Every run downloads: an image kept from an earlier run is never sent.
    const QString imagePath = downloadFirmwareWork();
    if (cancelled())
        return;
    if (imagePath.isEmpty()) {
        for (const MzDeviceInfo &device : m_devices)
            report(device.ip, StepDownloadFailed);
        return;
    }
    QList<QFuture<void>> runs;
    for (const MzDeviceInfo &device : m_devices)
        runs.append(QtConcurrent::run(&m_pool, [this, device, imagePath] { deviceUpgradeWork(device, imagePath); }));
    for (QFuture<void> &run : runs)
        run.waitForFinished();
}

QString MzFirmwareUpgradeSequence::downloadFirmwareWork()
{
    if (!m_fetch || m_image.url.isEmpty())
        return QString();
    const QString path = m_fetch(m_image, [this](float f) {
        if (!cancelled())
            emit sig_downloadProgress(f);
    });
    logPrint(LOG_DEBUG, "[MzFirmwareUpgradeSequence] downloadFirmwareWork %s", utf8(path).constData());
    return path;
}

void MzFirmwareUpgradeSequence::deviceUpgradeWork(const MzDeviceInfo &device, const QString &imagePath)
{
    // An image goes only to the family it is built for, whatever the caller chose.
    if (!MzFirmwareOffer::sameFamily(device.deviceType, m_image.deviceType)) {
        report(device.ip, StepUploadFailed);
        return;
    }
    report(device.ip, StepUploading, 0);
    std::atomic<bool> uploadEnded{false};
    QFuture<void> progress =
        QtConcurrent::run(&m_pool, [this, &device, &uploadEnded] { upgradeProgressWork(device.ip, &uploadEnded); });
    const bool uploaded = uploadFirmwareWork(device, imagePath);
    uploadEnded = true;
    wake();
    progress.waitForFinished();
    if (cancelled())
        return;
    if (!uploaded) {
        report(device.ip, StepUploadFailed);
        return;
    }

    if (!pause(m_waits.rebootDelayMs))
        return;
    report(device.ip, StepRebooting);
    if (!MzNetworkManager::instance()->reboot(device.ip, device.deviceType)) {
        report(device.ip, StepRebootFailed);
        return;
    }
    if (!pause(m_waits.returnDelayMs))
        return;
    bool back = false;
    waitDeviceRebootWork(device.ip, back);
    if (cancelled())
        return;
    if (!back) {
        report(device.ip, StepNotBack);
        return;
    }

    // Answering again is not enough: the device must run the image it was sent.
    QString versionText;
    if (!readVersionWork(device, versionText)) {
        if (!cancelled())
            report(device.ip, StepVersionUnknown);
        return;
    }
    const QVersionNumber now =
        MzFirmwareOffer::toVersionNumber(MzFirmwareOffer::parseFirmwareVersion(versionText, device.deviceType));
    const QVersionNumber expected = MzFirmwareOffer::toVersionNumber(m_image.version);
    const bool upgraded = !now.isNull() && now == expected;
    logPrint(LOG_DEBUG, "[MzFirmwareUpgradeSequence] [%s] back with %s, expected %s", utf8(device.ip).constData(),
             utf8(versionText).constData(), utf8(m_image.version).constData());
    report(device.ip, upgraded ? StepUpgraded : StepOldVersion, 100, versionText);
}

void MzFirmwareUpgradeSequence::upgradeProgressWork(const QString &ip, const std::atomic<bool> *stop)
{
    int value = 0;
    while (!stop->load() && !cancelled() && value <= 96) {
        report(ip, StepUploading, value);
        value += 3;
        if (!pause(m_waits.progressStepMs, stop))
            return;
    }
}

bool MzFirmwareUpgradeSequence::uploadFirmwareWork(const MzDeviceInfo &device, const QString &imagePath)
{
    const bool ok = MzNetworkManager::instance()->upgradeFirmware(device.ip, imagePath, device.deviceType);
    logPrint(LOG_DEBUG, "[MzFirmwareUpgradeSequence] [%s] uploadFirmwareWork %s, %d", utf8(device.ip).constData(),
             utf8(QFileInfo(imagePath).fileName()).constData(), ok ? 1 : 0);
    return ok;
}

void MzFirmwareUpgradeSequence::waitDeviceRebootWork(const QString &ip, bool &back)
{
    int counter = 0;
    while (!back && counter < m_waits.statusAttempts && !cancelled()) {
        int deviceType = MzDeviceTypeUnknown;
        int errCode = MzDeviceStateNone;
        QStringList videoIds;
        back = MzNetworkManager::instance()->getServerStatus(ip, kStatusPort, deviceType, errCode, videoIds);
        ++counter;
        if (!pause(m_waits.statusIntervalMs))
            return;
    }
}

bool MzFirmwareUpgradeSequence::readVersionWork(const MzDeviceInfo &device, QString &versionText)
{
    // The version service may open a moment after the status service.
    for (int i = 0; i < kVersionTries; ++i) {
        if (MzNetworkManager::instance()->getDeviceVersion(device.ip, versionText, device.deviceType))
            return true;
        if (i + 1 < kVersionTries && !pause(m_waits.statusIntervalMs))
            return false;
    }
    return false;
}

void MzFirmwareUpgradeSequence::report(const QString &ip, int step, int percent, const QString &versionText)
{
    if (cancelled())
        return;
    if (step != StepUploading)
        logPrint(LOG_DEBUG, "[MzFirmwareUpgradeSequence] [%s] step %d", utf8(ip).constData(), step);
    emit sig_deviceStep(ip, step, percent, versionText);
}

bool MzFirmwareUpgradeSequence::pause(int ms, const std::atomic<bool> *stop)
{
    QDeadlineTimer deadline(qMax(0, ms));
    QMutexLocker lock(&m_wakeMutex);
    while (!cancelled() && !(stop && stop->load()) && !deadline.hasExpired())
        m_wakeUp.wait(&m_wakeMutex, deadline);
    return !cancelled();
}

void MzFirmwareUpgradeSequence::wake()
{
    QMutexLocker lock(&m_wakeMutex);
    m_wakeUp.wakeAll();
}
