#pragma once

#include <QFutureWatcher>
#include <QPoint>
#include <QString>

#include <functional>

#include "MzFramelessDialog.h"
#include "OTAUpdateDownloader.h"
#include "OTAVersionInfo.h"
#include "ui_MzSoftwareUpgradeWindow.h"

// "软件升级": shows the running version, asks the update server whether a newer build exists,
// downloads its installer when none is on the disk yet, verifies it against the manifest's digest,
// starts it and then ends the program so that the installer can replace it.
class MzSoftwareUpgradeWindow : public MzFramelessDialog
{
    Q_OBJECT
public:
    // What ends the program once the installer runs; tests record it instead.
    using QuitHook = std::function<void()>;

    explicit MzSoftwareUpgradeWindow(QWidget *parent = nullptr);
    ~MzSoftwareUpgradeWindow() override;

    void checkSoftwareUpdate(bool &needUpdate, QString &localInstallerPath);
    void startSoftwareUpgrade();
    // Runs on a pool thread: the verified installer in the download folder, or "".
    QString downloadSoftwareWork();

    // The share received as the download page shows it: "%1%" rounded, the bar cut to a whole number.
    void showProgress(float f);

    // How long the download may go without a byte arriving before it fails.
    void setDownloadStallTimeout(int ms) { stallTimeoutMs = ms; }
    // An empty hook restores the real quit.
    static void setQuitHook(QuitHook hook);

    void reject() override;

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void initUi();
    void initConnect();
    void downloadFinished();
    void startInstaller(const QString &path);
    void showFailure(const QString &text);

    QPoint dragPosition;
    Ui_MzSoftwareUpgradeWindowClass ui;
    QString localInstallerPath;
    OTAVersionInfo versionInfo;
    // Why the last check had no manifest from the update server; empty when it had one.
    QString queryFailure;

    QFutureWatcher<QString> downloadWatcher;
    // Written by the download worker, read once its result has arrived.
    QString downloadError;
    bool downloading = false;
    int stallTimeoutMs = OTAUpdateDownloader::DefaultStallTimeoutMs;
};
