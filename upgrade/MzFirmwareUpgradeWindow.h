#pragma once

#include <QFutureWatcher>
#include <QList>
#include <QMap>
#include <QPoint>

#include <functional>
#include <memory>
#include <vector>

#include "MzDeviceInfo.h"
#include "MzFirmwareImage.h"
#include "MzFirmwareUpgradeSequence.h"
#include "MzFramelessDialog.h"
#include "OTAVersionInfo.h"

class MzFirmwareDeviceRow;
class QLabel;
class QMovie;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;

// "固件升级": the configured devices with their firmware versions; on request the manifest's image of
// each device's own family is offered, and the chosen devices are upgraded, rebooted and checked.
// Every upgrade downloads its image anew and sends it only once its digest has been checked.
class MzFirmwareUpgradeWindow : public MzFramelessDialog
{
    Q_OBJECT
public:
    // The pages of the stack, by index.
    enum Page
    {
        PageCurrent,
        PageDevice,
        PageOffer,
        PageProgress,
        PageBusy,
        PageResult
    };

    explicit MzFirmwareUpgradeWindow(QWidget *parent = nullptr);
    ~MzFirmwareUpgradeWindow() override;

    // Shows the devices and asks each in the background for its status and version.
    void setDeviceInfos(const QList<MzDeviceInfo> &devices);
    void setDeviceInfo(MzDeviceInfo device);
    QList<MzDeviceInfo> deviceInfos() const;
    // The first device.
    MzDeviceInfo deviceInfo() const;

    void setWaits(const MzFirmwareUpgradeSequence::Waits &waits);
    void setImageFetch(MzFirmwareUpgradeSequence::ImageFetch fetch);

    bool isUpgrading() const { return upgrading; }
    int currentPage() const;
    MzFirmwareDeviceRow *row(int index) const;

    // Refuses while an upgrade runs: the devices must not be left half way.
    void reject() override;

signals:
    void sig_updateDeviceInfoUI(int type);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void initUi();
    void initConnect();
    void queryDeviceInfo(int type);
    void onUpdateDeviceInfoUI(int type);
    void checkFirmwareUpdate(bool &needUpdate);
    void startFirmwareUpgrade();
    void onDownloadProgress(int sequence, float f);
    void onDeviceStep(const QString &ip, int step, int percent, const QString &versionText);
    void showOverallProgress();
    void showResult();
    void showPage(int page);
    void showFailure(const QString &text);
    MzFirmwareImage imageFor(int deviceType) const;
    MzFirmwareDeviceRow *rowFor(const QString &ip) const;
    void fitToRows();

    QPoint dragPosition;
    QList<MzDeviceInfo> devices;
    QList<MzFirmwareImage> images;
    QFutureWatcher<MzDeviceInfo> deviceInfoWatcher;
    MzFirmwareUpgradeSequence::Waits waits;
    OTAVersionInfo versionInfo;
    MzFirmwareUpgradeSequence::ImageFetch imageFetch;
    std::vector<std::unique_ptr<MzFirmwareUpgradeSequence>> sequences;
    QList<float> downloadShares;
    QMap<QString, int> steps;
    QMap<QString, int> uploadPercents;
    bool upgrading = false;

    QMovie *loadingMovie = nullptr;
    QWidget *widget = nullptr;
    QVBoxLayout *deviceList = nullptr;
    QList<MzFirmwareDeviceRow *> rows;
    QStackedWidget *stackedWidget = nullptr;
    QPushButton *btn_close = nullptr;
    QLabel *label_1 = nullptr;
    QLabel *label_curVersion = nullptr;
    QLabel *label_curVersion2 = nullptr;
    QPushButton *btn_checkUpdate = nullptr;
    QPushButton *btn_localUpdate = nullptr;
    QPushButton *btn_cancelUpdate = nullptr;
    QPushButton *btn_startUpdate = nullptr;
    QLabel *label_step = nullptr;
    QLabel *label_pro = nullptr;
    QProgressBar *progressBar = nullptr;
    QLabel *label_loading = nullptr;
    QLabel *label_11 = nullptr;
    QWidget *widget_9 = nullptr;
    QLabel *label_error = nullptr;
    QWidget *widget_10 = nullptr;
    QLabel *label_suc = nullptr;
    QLabel *label_updateVer = nullptr;
    QPushButton *btn_close_1 = nullptr;
    QPushButton *btn_close_2 = nullptr;
};
