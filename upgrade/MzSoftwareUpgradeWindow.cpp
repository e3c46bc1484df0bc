#include "MzSoftwareUpgradeWindow.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QMutex>
#include <QTimer>
#include <QtConcurrent>

#include "MzLogger.h"
#include "MzTitleDrag.h"
#include "MzUtil.h"
#include "MzVersion.h"
#include "OTAUpdater.h"

namespace {

enum Page { PageCheck, PageOffer, PageLatest, PageDownload, PageFailure };

QMutex g_quitMutex;
MzSoftwareUpgradeWindow::QuitHook g_quitHook;

// A manifest entry without a file name gives the base followed by a slash: nothing to download.
bool namesAPackage(const QString &url)
{
    return !url.isEmpty() && !url.endsWith(QLatin1Char('/'));
}

} // namespace

MzSoftwareUpgradeWindow::MzSoftwareUpgradeWindow(QWidget *parent) : MzFramelessDialog(parent)
{
    ui.setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);
    initUi();
    initConnect();
}

MzSoftwareUpgradeWindow::~MzSoftwareUpgradeWindow()
{
    // The worker reaches the dialog only through queued calls, which die with it; its result is not
    // awaited beyond this point.
    downloadWatcher.waitForFinished();
}

void MzSoftwareUpgradeWindow::setQuitHook(QuitHook hook)
{
    QMutexLocker lock(&g_quitMutex);
    g_quitHook = std::move(hook);
}

void MzSoftwareUpgradeWindow::initUi()
{
    ui.btn_localUpdate->hide();
    ui.stackedWidget->setCurrentIndex(PageCheck);
    const QString version = QStringLiteral("软件版本： %1").arg(MzVersion::versionText());
    ui.label_curVersion2->setText(version);
    ui.label_curVersion->setText(version);
    for (QPushButton *button : {ui.btn_close, ui.btn_close_1, ui.btn_close_2, ui.btn_cancelUpdate, ui.btn_startUpdate,
                                ui.btn_localUpdate, ui.btn_checkUpdate})
        button->setFocusPolicy(Qt::NoFocus);
}

void MzSoftwareUpgradeWindow::initConnect()
{
    for (QPushButton *button : {ui.btn_close, ui.btn_close_1, ui.btn_close_2, ui.btn_cancelUpdate})
        connect(button, &QPushButton::clicked, this, &MzSoftwareUpgradeWindow::reject);
    connect(ui.btn_checkUpdate, &QPushButton::clicked, this, [this] {
        bool needUpdate = false;
        QString localPath;
        checkSoftwareUpdate(needUpdate, localPath);
        localInstallerPath = localPath;
        // Without a manifest nothing is known of newer builds: that is no "up to date", and an
        // offer can only be the installer on the disk.
        if (!queryFailure.isEmpty()) {
            if (needUpdate)
                ui.label_5->setText(queryFailure + QStringLiteral("\n可安装已下载的软件新版本"));
            else
                ui.label_1->setText(queryFailure);
        }
        ui.stackedWidget->setCurrentIndex(needUpdate ? PageOffer : PageLatest);
    });
    connect(ui.btn_startUpdate, &QPushButton::clicked, this, [this] {
        ui.btn_close->hide();
        startSoftwareUpgrade();
    });
    connect(&downloadWatcher, &QFutureWatcher<QString>::finished, this, &MzSoftwareUpgradeWindow::downloadFinished);
}

void MzSoftwareUpgradeWindow::checkSoftwareUpdate(bool &needUpdate, QString &localInstallerPath)
{
    OTAUpdater *updater = OTAUpdater::instance();
    OTAVersionInfo info;
    bool answered = false;
    const bool ok = updater->queryVersionInfo(info, &answered);
    versionInfo = info;
    const int remote = info.win_code_v2;
    const QString address = info.win_downloadUrl_v2;

    QString localPath;
    int localCode = -1;
    QString localVersion;
    updater->maxVersionFilePath(localPath, localCode, localVersion, true);
    const QString stagingPath = updater->getSaveFilePath(remote, QString(), true, true);

    const int build = MzVersion::buildCode();
    // The only digest at hand is the manifest's (the last good one when the server is not
    // answering), and it vouches for its own build alone: an installer of another build on the disk
    // could only be refused.
    const bool localVerifiable = localCode == remote && !info.win_sha256_v2.trimmed().isEmpty();
    const bool download = ok && remote > build && namesAPackage(address) && !stagingPath.isEmpty();
    if (ok && remote > localCode) {
        needUpdate = download;
        localInstallerPath.clear();
    } else if (localCode > build && localVerifiable) {
        needUpdate = true;
        localInstallerPath = localPath;
    } else {
        needUpdate = download;
        localInstallerPath.clear();
    }
    queryFailure = ok ? QString() : OTAUpdater::queryFailureText(answered);
    logPrint(LOG_DEBUG, "[MzSoftwareUpgradeWindow] checkSoftwareUpdate ok %d, remote %d, local %d, update %d", ok ? 1 : 0,
             remote, localCode, needUpdate ? 1 : 0);
}

void MzSoftwareUpgradeWindow::startSoftwareUpgrade()
{
    if (!localInstallerPath.isEmpty()) {
        // An installer from an earlier run is started only if the manifest vouches for it.
        QString error;
        if (!OTAUpdater::verifyPackage(localInstallerPath, versionInfo.win_sha256_v2, &error)) {
            localInstallerPath.clear();
            showFailure(error);
            return;
        }
        startInstaller(localInstallerPath);
        return;
    }
    ui.stackedWidget->setCurrentIndex(PageDownload);
    ui.label_step->setText(QStringLiteral("正在下载软件升级包"));
    ui.label_pro->setText(QStringLiteral("0%"));
    ui.progressBar->setValue(0);
    downloading = true;
    downloadError.clear();
    downloadWatcher.setFuture(QtConcurrent::run([this] { return downloadSoftwareWork(); }));
}

QString MzSoftwareUpgradeWindow::downloadSoftwareWork()
{
    const int code = versionInfo.win_code_v2;
    OTAUpdater *updater = OTAUpdater::instance();
    const QString stagingPath = updater->getSaveFilePath(code, QString(), true, true);
    const QString finalPath = updater->getSaveFilePath(code, QString(), true, false);
    // A refused package is named on the failure page; any other failure shows as a failed download.
    return OTAUpdater::fetchPackage(
        versionInfo.win_downloadUrl_v2, versionInfo.win_sha256_v2, stagingPath, finalPath,
        [this](float f) { QMetaObject::invokeMethod(this, [this, f] { showProgress(f); }, Qt::QueuedConnection); },
        stallTimeoutMs, &downloadError);
}

void MzSoftwareUpgradeWindow::showProgress(float f)
{
    ui.label_pro->setText(QStringLiteral("%1%").arg(QString::number(static_cast<double>(f) * 100.0, 'f', 0)));
    ui.progressBar->setValue(static_cast<int>(f * 100.0f));
}

void MzSoftwareUpgradeWindow::downloadFinished()
{
    downloading = false;
    localInstallerPath = downloadWatcher.result();
    if (localInstallerPath.isEmpty()) {
        showFailure(downloadError);
        return;
    }
    startInstaller(localInstallerPath);
}

void MzSoftwareUpgradeWindow::startInstaller(const QString &path)
{
    if (!MzUtil::installMsi(path)) {
        showFailure(QStringLiteral("启动软件安装程序失败"));
        return;
    }
    accept();
    QuitHook hook;
    {
        QMutexLocker lock(&g_quitMutex);
        hook = g_quitHook;
    }
    // The program's own quit handling runs once the menu's exec() has returned.
    if (hook)
        hook();
    else
        QTimer::singleShot(0, qApp, &QCoreApplication::quit);
}

void MzSoftwareUpgradeWindow::showFailure(const QString &text)
{
    ui.label_error->setText(text.isEmpty() ? QStringLiteral("下载软件升级包失败") : text);
    ui.stackedWidget->setCurrentIndex(PageFailure);
    ui.btn_close->show();
}

void MzSoftwareUpgradeWindow::reject()
{
    // While the installer downloads the dialog stays open, so that its worker never outlives it.
    if (downloading)
        return;
    QDialog::reject();
}

void MzSoftwareUpgradeWindow::closeEvent(QCloseEvent *event)
{
    if (downloading) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

void MzSoftwareUpgradeWindow::mousePressEvent(QMouseEvent *event)
{
    MzTitleDrag::press(this, event, dragPosition);
    QDialog::mousePressEvent(event);
}

void MzSoftwareUpgradeWindow::mouseReleaseEvent(QMouseEvent *event)
{
    QDialog::mouseReleaseEvent(event);
}

void MzSoftwareUpgradeWindow::mouseMoveEvent(QMouseEvent *event)
{
    MzTitleDrag::move(this, event, dragPosition, ui.widget_Title->height());
    QDialog::mouseMoveEvent(event);
}
