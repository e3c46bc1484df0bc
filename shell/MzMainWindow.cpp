/*
 * Builds the window and its start-up state in the constructor, then reacts to signals from the
 * pages, the device monitor and the title bar. The start-up steps depend on their order: the
 * database is opened before the leftovers of the last run are settled, and the menu is created
 * before signals are connected to it. Navigation, title bar look and maximise state share the
 * fields homeMode, maximized and currentPageIndex. Device faults lead to reboots and a delayed
 * clean-up of records. Closing runs named exit steps, most of which run again when the application
 * announces that it is quitting.
 */
#include "MzMainWindow.h"

#include <QApplication>
#include <QDir>
#include <QMouseEvent>
#include <QScreen>
#include <QSettings>
#include <QThread>
#include <QTimer>
#include <QWindow>

#include <algorithm>

#include "AppPaths.h"
#include "MyButtonWidget.h"
#include "MyMenuWidget.h"
#include "MyMessageBox.h"
#include "MzConfigFile.h"
#include "MzDeviceDefaults.h"
#include "MzDeviceStatusManager.h"
#include "MzFileOrganizationManager.h"
#include "MzLogger.h"
#include "MzNetworkManager.h"
#include "MzPhotoListModel.h"
#include "MzPhotoResultFile.h"
#include "MzProcessManager.h"
#include "MzRebootNotice.h"
#include "MzSqlOperate.h"
#include "MzToastWidget.h"
#include "MzUtil.h"
#include "MzVideoCompressManger.h"
#include "OTAUpdater.h"
#include "WindowMove.h"

namespace {

// A relative path, so it follows the process's current directory, while the work directories are
// placed under the application's. The current directory has to be settled before the window is
// constructed.
const char kConfigFile[] = "./config.ini";
const QString kHome = QStringLiteral(":/Home page/Resources/Home Page/");
const QString kVideo = QStringLiteral(":/Video page/Resources/Video page/");

// The number an int key holds; text, a list or an empty value is no number and reads as `invalid`
// (not as 0), for the keys whose repair replaces every value but one.
int readInt(const QSettings &settings, const QString &key, int invalid)
{
    // With `invalid` at -1, "1" gives 1, while "abc" or a missing key gives -1. Without the ok
    // flag, "abc" would pass for a stored 0 and escape the repair.
    bool ok = false;
    const int value = settings.value(key, invalid).toInt(&ok);
    return ok ? value : invalid;
}

QString buttonStyle(const QString &normal, const QString &hover)
{
    // Both paths go into one arg() call, which replaces the two markers in a single pass, so a
    // percent sign in the first path cannot be taken for a marker.
    return QStringLiteral("QPushButton{border-image:url(%1);}\nQPushButton:hover{border-image:url(%2);}")
        .arg(normal, hover);
}

QString professEditStyle(const char *color)
{
    // The colour is inserted as style sheet text, so both "#FFFFFF" and "rgba(0,0,0,0.7)" work.
    return QStringLiteral("font-family:\"MiSans Normal\"; font-size:16px; font-weight:normal; line-height:30px; "
                          "color:%1; background-color:transparent;")
        .arg(QLatin1String(color));
}

QString badgeStyle(const char *background, const char *border)
{
    // Equal minimum and maximum sizes hold the badge at 18 pixels whatever number it shows, and
    // the radius of 9 is half of that, which makes it round.
    return QStringLiteral("min-width:18px; max-width:18px; min-height:18px; max-height:18px; border-radius:9px; "
                          "background-color:%1; border:1px solid %2; font-family:\"MiSans Normal\"; "
                          "font-size:12px; color:#ffffff;")
        .arg(QLatin1String(background), QLatin1String(border));
}

} // namespace

MzMainWindow::MzMainWindow(QWidget *parent) : MzMainWindow(Options(), parent) {}

// The options are copied because the empty defaults are filled in here. The device address must be
// settled before initMenuAndPageButtons and initConfig, which both read it.
MzMainWindow::MzMainWindow(const Options &o, QWidget *parent) : QMainWindow(parent), options(o)
{
    ui.setupUi(this);
    monitor = options.monitor ? options.monitor : MzDeviceStatusManager::instance();
    engine = options.engine ? options.engine : MzVideoCompressManger::instance();
    if (options.defaultDeviceIp.isEmpty())
        options.defaultDeviceIp = MzDeviceDefaults::deviceAddress();

    setWindowFlags(Qt::FramelessWindowHint | Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint);
    setAttribute(Qt::WA_TranslucentBackground);
    setWindowTitle(QStringLiteral("Korvane 专业版"));
    // Needs the size that setupUi gave the window, since the position is worked out from width()
    // and height().
    centerWindow();
    initDatabase();
    initMenuAndPageButtons();
    initWorkDirs();
    initConfig();
    initConnect();

    // The model gets its monitor and database before the page and the file organisation manager
    // see it. It is created after initWorkDirs has dealt with the records of the last run.
    photoListModel = new dq::MzPhotoListModel(this);
    photoListModel->SetDeviceManager(monitor);
    photoListModel->SetDatabase(MzSqlOperate::instance());
    ui.page_Photo->setPhotoListModel(photoListModel);
    MzFileOrganizationManager::instance()->setPhotoListModel(photoListModel);

    // Runs from the event loop, so the constructor returns without waiting for the devices. The
    // window is the timer's context: if it is destroyed first, the call is dropped.
    QTimer::singleShot(300, this, &MzMainWindow::startDeviceConnect);
}

MzMainWindow::~MzMainWindow()
{
    // The model is also a child of the window. Deleting it here takes it off the child list, so
    // the base class does not delete it a second time; clearing the pointer keeps the null checks
    // elsewhere truthful.
    if (photoListModel) {
        delete photoListModel;
        photoListModel = nullptr;
    }
}

MzSqlOperate *MzMainWindow::initDatabase()
{
    // A failed check does not stop the start: the reason is logged, a message is scheduled and the
    // same store is returned as on success.
    MzSqlOperate *store = MzSqlOperate::instance();
    QString reason;
    if (!store->checkDatabase(reason)) {
        const QString path = MzSqlOperate::databasePath();
        logPrint(LOG_ERROR, "[MzMainWindow] initDatabase cannot open %s: %s", path.toStdString().c_str(),
                 reason.toStdString().c_str());
        // Shown once the window is up; the file itself is left untouched for the operator.
        const QString detail = QStringLiteral("%1\n%2\n文件未作改动。请修复或移走该文件后重新启动程序。")
                                   .arg(QDir::toNativeSeparators(path), reason);
        // The detail text is captured by value because this function has returned long before the
        // box opens. A box run directly here would hold up the constructor in a nested event loop.
        QTimer::singleShot(0, this, [this, detail] {
            MyMessageBox box(this);
            box.setWarnMessage(QStringLiteral("任务数据库无法打开，压缩记录将无法保存"));
            box.setSubMessage(detail);
            box.exec();
        });
    }
    return store;
}

void MzMainWindow::centerWindow()
{
    // Falls back to the primary screen when the window has none; with no screen at all the window
    // stays where it is.
    const QScreen *current = screen() ? screen() : QGuiApplication::primaryScreen();
    if (!current)
        return;
    const QRect area = current->availableGeometry();
    move((area.width() - width()) / 2, (area.height() - height()) / 2);
}

void MzMainWindow::initWorkDirs()
{
    // The order matters. Replacements and covers that were cut short are finished before
    // temporaries are removed, and the temporaries go before the records they are looked up in are
    // ended.
    MzVideoCompressManger::finishUnfinishedReplacements();
    MzPhotoResultFile::finishUnfinishedCovers(MzSqlOperate::instance(), dq::MzPhotoListModel::tableName());
    MzVideoCompressManger::removeUnfinishedTemporaries();
    // After the temporaries, whose removal reads the records: what the last run left running ends
    // as its close would have ended it.
    MzFileOrganizationManager::removeInterruptedRecords();
    MzVideoCompressManger::endInterruptedRecords();
    MzVideoCompressManger::removeWorkDirs();
    const QString workDir = QStringLiteral("%1/%2").arg(platform::applicationDir(), QStringLiteral("MzFileWorkDir"));
    // Created only after removeWorkDirs: the other way round, the removal could take away what was
    // just made. The parent comes first, then its four subdirectories.
    MzUtil::createDirIfNotExist(workDir);
    for (const char *name : {"Screen", "SliceFileIn", "SliceFileOut", "convertMp4"})
        MzUtil::createDirIfNotExist(QStringLiteral("%1/%2").arg(workDir, QLatin1String(name)));
}

void MzMainWindow::initConfig()
{
    MzConfigFile::checkReadable(QLatin1String(kConfigFile));
    QSettings settings(QLatin1String(kConfigFile), QSettings::IniFormat);
    // Every repair keeps the file as the operator left it first: QSettings writes all of it again.
    const auto repair = [&settings](const QString &key, const QVariant &value) {
        // When the old file cannot be kept, nothing is written. The callers have corrected their
        // local value as well, so this run uses the repaired setting either way, and the next
        // start tries the repair again.
        if (MzConfigFile::keepBeforeRepair(QLatin1String(kConfigFile)))
            settings.setValue(key, value);
    };

    // A missing key reads as -1 and a value such as 7 is above the range; both become 1 and are
    // repaired. Levels 0 to 4 are taken as they stand.
    int logLevel = settings.value(QStringLiteral("Log/log_level"), -1).toInt();
    if (logLevel < 0 || logLevel > 4) {
        logLevel = 1;
        repair(QStringLiteral("Log/log_level"), logLevel);
    }
    // Set before the first log lines below, so that they are already filtered by the configured
    // level.
    setLogLevel(logLevel);

    logPrint(LOG_DEBUG, "============================================================");
    logPrint(LOG_DEBUG, "==========================MzVideoCompress running=============================");
    logPrint(LOG_DEBUG, "============================================================");
    logPrint(LOG_DEBUG, "==============================%s,%d==========================", "V2.0.20250218", 17);

    // A missing key gives an empty list, for which all_of is true, so it takes the default address
    // too. A list with at least one address is kept whole, blank entries included.
    QStringList ips = settings.value(QStringLiteral("config/serverPaths")).toStringList();
    // "serverPaths=" reads as one empty entry: a list without an address is an empty list.
    if (std::all_of(ips.cbegin(), ips.cend(), [](const QString &ip) { return ip.trimmed().isEmpty(); })) {
        ips = QStringList{options.defaultDeviceIp};
        repair(QStringLiteral("config/serverPaths"), ips);
    }
    monitor->updateDeviceInfos(ips);

    // Only 1 selects the internal server. A stored 0 is left alone without a write, while 5, text
    // or a missing key is repaired to 0; in all of these cases the public server is used.
    int inner = readInt(settings, QStringLiteral("appSet/MzInner"), -1);
    if (inner != 1) {
        if (inner != 0)
            repair(QStringLiteral("appSet/MzInner"), 0);
        inner = 0;
    }
    // The two servers' addresses are deployment settings; without them the usual servers are asked.
    const QString serverUrl =
        inner == 1 ? settings.value(QStringLiteral("appSet/updateServerInner"), OTAUpdater::internalServerUrl()).toString()
                   : settings.value(QStringLiteral("appSet/updateServerPublic"), OTAUpdater::publicServerUrl()).toString();
    OTAUpdater::instance()->setServerUrl(serverUrl);
    // With a public key set, every package must also carry a good Ed25519 signature.
    OTAUpdater::setSigningKeySetting(settings.value(QStringLiteral("appSet/updatePublicKey")));

    // Negative or missing means off and is written back as 0; any other number is passed on
    // unchanged. Of the time below only emptiness is checked, so its format is left to the
    // monitor.
    int rebootStatus = settings.value(QStringLiteral("appSet/regularRebootStatus"), -1).toInt();
    if (rebootStatus < 0) {
        rebootStatus = 0;
        repair(QStringLiteral("appSet/regularRebootStatus"), rebootStatus);
    }
    QString rebootTime = settings.value(QStringLiteral("appSet/regularRebootTime"), QString()).toString();
    if (rebootTime.isEmpty()) {
        rebootTime = QStringLiteral("00:00");
        repair(QStringLiteral("appSet/regularRebootTime"), rebootTime);
    }
    monitor->setRegularReboot(rebootStatus, rebootTime);
}

void MzMainWindow::setLogLevel(int level)
{
    // Levels outside 0 to 4 fall back to 3 here. initConfig has its own fallback of 1 and passes
    // only levels in range, so this one guards other callers.
    LogConfig config;
    config.level = (level < 0 || level > 4) ? 3 : level;
    config.path.clear();
    config.enabled = true;
    setLogConfig(config);
}

void MzMainWindow::initConnect()
{
    connect(qApp, &QCoreApplication::aboutToQuit, this, &MzMainWindow::onAppAboutToQuit);
    // Queued, so the emitting page carries on at once and the modal box opens later from the event
    // loop instead of inside the page's own call.
    connect(ui.page_Video, &MzVideoCompressWidget::sig_textMsg, this, &MzMainWindow::showTextMessage,
            Qt::QueuedConnection);
    connect(ui.page_Video, &MzVideoCompressWidget::sig_toastMsg, this, &MzMainWindow::showToastMessage,
            Qt::QueuedConnection);
    connect(ui.page_Photo, &MzPhotoFuncPage::sig_textMsg, this, &MzMainWindow::showTextMessage, Qt::QueuedConnection);
    connect(ui.page_Photo, &MzPhotoFuncPage::sig_toastMsg, this, &MzMainWindow::showToastMessage, Qt::QueuedConnection);
    connect(ui.pBtn_Menu, &QPushButton::clicked, this, &MzMainWindow::onMenuClicked);
    connect(ui.pBtn_Min, &QPushButton::clicked, this, &QWidget::showMinimized);
    connect(ui.pBtn_Max, &QPushButton::clicked, this, &MzMainWindow::onMaxClicked);
    connect(ui.pBtn_Close, &QPushButton::clicked, this, &MzMainWindow::onCloseClicked);
    connect(monitor, &MzDeviceStatusManager::sigDeviceStatusChanged, this, &MzMainWindow::onDeviceStatusChanged);
    connect(monitor, &MzDeviceStatusManager::sigDeviceDisconnectCount, this, &MzMainWindow::onDeviceCountChanged);
    // menuWidget must exist by now, which is why initMenuAndPageButtons runs before this method.
    connect(ui.widget_DevConnect, &MyButtonWidget::ClickedSignal, menuWidget, &MyMenuWidget::slotDevConnect);
    // Queued as well: the handler may sit in a modal box until the user answers, and the monitor
    // must not wait inside its emit for that.
    connect(monitor, &MzDeviceStatusManager::sigDeviceException, this, &MzMainWindow::onDeviceException,
            Qt::QueuedConnection);

    // The daily reboot's notice, and the clean-up of the watched-folder work it cut off.
    MzRebootNotice::install(monitor);
    // The same clean-up that onDeviceRebootDone runs after a fault reboot; here the monitor
    // decides when it is due.
    connect(monitor, &MzDeviceStatusManager::sigRebootCleanup, MzFileOrganizationManager::instance(),
            &MzFileOrganizationManager::cleanRecordsWhenDeviceReboot);
}

void MzMainWindow::startDeviceConnect()
{
    // Read again from the file instead of handed over from initConfig. If a repair of the address
    // list could not be written, the default address is not in this list.
    QSettings settings(QLatin1String(kConfigFile), QSettings::IniFormat);
    monitor->refreshDeviceStatusAsync(settings.value(QStringLiteral("config/serverPaths")).toStringList());
}

// Navigation and the title bar

void MzMainWindow::initMenuAndPageButtons()
{
    menuWidget = new MyMenuWidget(this);
    menuWidget->setDefaultDeviceIp(options.defaultDeviceIp);
    menuWidget->hide();
    ui.widget_Main->show();
    ui.widget_Page->hide();
    ui.label_8->hide();

    // The position in this list is the button's index: 0 to 2 are the home tiles, 3 to 5 the same
    // pages in the left bar, and the last two lead home with 99. OnWindowPageChanged relies on
    // this order, so a new page changes the arithmetic in both places.
    pageButtons = {ui.widget_Video,      ui.widget_Photo,       ui.widget_Folder, ui.widget_Video_Left,
                   ui.widget_Photo_Left, ui.widget_Folder_Left, ui.widget_DQLogo, ui.widget_SoftwareName};
    for (int i = 0; i < pageButtons.size(); ++i) {
        MyButtonWidget *button = pageButtons.at(i);
        button->SetIndex(i <= 5 ? i : 99);
        connect(button, &MyButtonWidget::ClickedSignal, this, &MzMainWindow::OnWindowPageChanged);
        // A double click is handled like a click, so a quick second press is not lost. When the
        // first click has already switched the page, the second finds the same index and does
        // nothing.
        connect(button, &MyButtonWidget::DoubleClickedSignal, this, &MzMainWindow::OnWindowPageChanged);
    }
}

void MzMainWindow::OnWindowPageChanged(int index)
{
    // Compares button indexes, not pages: going from tile 1 to left button 4 runs through again,
    // although both show page 1.
    if (index == currentPageIndex)
        return;
    currentPageIndex = index;
    if (index >= 0 && index <= 5) {
        // Index modulo 3 is the page. For index 4, 4 % 3 is 1, so the stacked widget shows page 1,
        // and among the left buttons 3, 4 and 5 only number 4 is marked as selected.
        for (int i = 3; i <= 5 && i < pageButtons.size(); ++i)
            pageButtons.at(i)->SetSelected(pageButtons.at(i)->GetIndex() % 3 == index % 3);
        ui.stackedWidget->setCurrentIndex(index % 3);
        setTitleBarStyle(true);
        homeMode = false;
        ui.widget_Main->hide();
        ui.widget_Page->show();
    } else if (index == 99) {
        setTitleBarStyle(false);
        homeMode = true;
        ui.widget_Main->show();
        ui.widget_Page->hide();
    }
}

void MzMainWindow::setTitleBarStyle(bool pageLook)
{
    // The rules name the title bar: without a selector they would paint the tool tips of its buttons too.
    if (pageLook) {
        ui.widget_Title->setStyleSheet(QStringLiteral("QWidget#widget_Title{background-color:#3981f9}"));
        ui.lab_DQLogo->setPixmap(QPixmap(kVideo + QStringLiteral("logo白.png")));
        ui.lab_SoftwareName->setPixmap(QPixmap(kVideo + QStringLiteral("产品名白.png")));
        ui.lab_ProfessEdit->setStyleSheet(professEditStyle("#FFFFFF"));
    } else {
        ui.widget_Bg->setStyleSheet(QStringLiteral("QWidget#widget_Bg{border-image:url(%1首页.png);}").arg(kHome));
        ui.widget_Title->setStyleSheet(QStringLiteral("QWidget#widget_Title{background-color:transparent;}"));
        ui.lab_DQLogo->setPixmap(QPixmap(kHome + QStringLiteral("logo 1.png")));
        ui.lab_SoftwareName->setPixmap(QPixmap(kHome + QStringLiteral("产品名.png")));
        ui.lab_ProfessEdit->setStyleSheet(professEditStyle("rgba(0,0,0,0.7)"));
    }
    // The connection icon is the same in both looks and comes from the video page's pictures.
    ui.lab_ConnectIcon->setPixmap(QPixmap(kVideo + QStringLiteral("设备连接.png")));
    // Must be set before the button images are chosen, because setTitleButtonImages picks its
    // files by this flag.
    homeMode = !pageLook;
    setTitleButtonImages();
}

void MzMainWindow::setTitleButtonImages()
{
    // The minimise and maximise pictures exist in both looks under the home path and differ by
    // this suffix. A maximised window on a page therefore uses 退出全屏2.png, with 退出全屏2hover.png
    // under the mouse. Menu and close take theirs from the path of the current look.
    const QString suffix = homeMode ? QStringLiteral("1") : QStringLiteral("2");
    if (homeMode) {
        ui.pBtn_Menu->setStyleSheet(buttonStyle(kHome + "菜单1.png", kHome + "菜单1hover.png"));
        ui.pBtn_Close->setStyleSheet(buttonStyle(kHome + "关闭1.png", kHome + "关闭1hover.png"));
    } else {
        ui.pBtn_Menu->setStyleSheet(buttonStyle(kVideo + "菜单.png", kVideo + "菜单hover.png"));
        ui.pBtn_Close->setStyleSheet(buttonStyle(kVideo + "退出.png", kVideo + "退出hover.png"));
    }
    ui.pBtn_Min->setStyleSheet(
        buttonStyle(kHome + "最小化" + suffix + ".png", kHome + "最小化" + suffix + "hover.png"));
    const QString max = maximized ? QStringLiteral("退出全屏") : QStringLiteral("全屏");
    ui.pBtn_Max->setStyleSheet(buttonStyle(kHome + max + suffix + ".png", kHome + max + suffix + "hover.png"));
}

void MzMainWindow::onMaxClicked()
{
    // The window's real state decides the direction, while the flag is what setTitleButtonImages
    // reads. Both branches set it, so picture, tool tip and window agree again after each click.
    if (isMaximized()) {
        showNormal();
        maximized = false;
        ui.pBtn_Max->setToolTip(QStringLiteral("最大化"));
    } else {
        showMaximized();
        maximized = true;
        ui.pBtn_Max->setToolTip(QStringLiteral("还原"));
    }
    setTitleButtonImages();
}

void MzMainWindow::resetMaxButton()
{
    // For the ways out of the maximised state that do not pass through the button: a system move
    // and bringToFront. Without it the button would go on offering to restore.
    maximized = false;
    ui.pBtn_Max->setToolTip(QStringLiteral("最大化"));
    setTitleButtonImages();
}

void MzMainWindow::onMenuClicked()
{
    // The menu is 101 wide, so subtracting 50 from the button's middle centres it. A button at x
    // 900 with width 30 has its middle at 915, and the menu starts at 865.
    const QRect button = ui.pBtn_Menu->geometry();
    menuWidget->setGeometry(button.x() + button.width() / 2 - 50, button.y() + 25, 101, 151);
    menuWidget->show();
    // The menu is a child of the window and has to be lifted above its siblings to be seen.
    menuWidget->raise();
}

void MzMainWindow::bringToFront()
{
    // Clears the minimised, maximised and full screen bits together and keeps the others, so the
    // window returns to its normal size from whichever state it was in.
    setWindowState(windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen));
    show();
    resetMaxButton();
    raise();
    activateWindow();
    QApplication::alert(this);
    logPrint(LOG_DEBUG, "[MzMainWindow] shown for another start");
}

void MzMainWindow::mousePressEvent(QMouseEvent *event)
{
    const QRect titleBar(0, 0, ui.widget_Title->width(), ui.widget_Title->height());
    // The device indicator runs its dialog on the press: by the time the press gets here the
    // button may have come up inside that dialog, and a drag begun now would swallow the next click.
    const bool stillHeld = QGuiApplication::mouseButtons() == Qt::LeftButton;
    // Only the left button alone starts a drag, and only within a rectangle of the title bar's
    // size at the window's top left corner.
    if (event->buttons() == Qt::LeftButton && stillHeld && titleBar.contains(event->pos())) {
        // The window system moves a maximised window and takes it out of the maximised state.
        if (isMaximized() && platform::WindowMove::startSystemMove(windowHandle())) {
            resetMaxButton();
            event->ignore();
            return;
        }
        dragging = true;
        dragStartPos = event->pos();
        // Keeps move and release events coming here even when the pointer leaves the window;
        // mouseReleaseEvent gives the grab back.
        grabMouse();
    }
    QMainWindow::mousePressEvent(event);
}

void MzMainWindow::mouseMoveEvent(QMouseEvent *event)
{
    if (dragging) {
        // Positions are relative to the window, which follows the pointer, so the start point
        // stays fixed. Pressed at x 100 and now at 110, the window moves by 10 and the pointer is
        // at 100 again. Movements of up to 2 in total are ignored as jitter.
        const QPoint delta = event->pos() - dragStartPos;
        if (delta.manhattanLength() > 2)
            move(pos() + delta);
    }
    QMainWindow::mouseMoveEvent(event);
}

void MzMainWindow::mouseReleaseEvent(QMouseEvent *event)
{
    // Runs for every release, also when no drag was started.
    dragging = false;
    releaseMouse();
    QMainWindow::mouseReleaseEvent(event);
}

// Messages, device status and faults

void MzMainWindow::showTextMessage(QString msg)
{
    // Messages of nothing but white space open no box.
    if (msg.simplified().isEmpty())
        return;
    MyMessageBox box(this);
    box.setWarnMessage(msg);
    box.exec();
}

void MzMainWindow::showToastMessage(QString msg, int dur)
{
    // Not deleted here: showToast makes the toast delete itself on close. With a duration of 0 or
    // less it gets no timer and stays until its close button is used or the window goes.
    auto *toast = new MzToastWidget(this);
    toast->showToast(msg, geometry(), dur);
    toast->show();
}

void MzMainWindow::onDeviceStatusChanged(bool isConnect)
{
    const QString image = isConnect ? QStringLiteral("设备已连接.png") : QStringLiteral("设备未连接.png");
    ui.widget_DevConnect->setStyleSheet(
        QStringLiteral("QWidget#widget_DevConnect{background-image:url(%1%2)};").arg(kHome, image));
    ui.lab_ConnectText->setText(isConnect ? QStringLiteral("设备已连接") : QStringLiteral("设备未连接"));
    ui.lab_ConnectText->show();
    ui.lab_ConnectIcon->show();
}

void MzMainWindow::onDeviceCountChanged(int connectCount, int totalCount)
{
    // The badge counts only when there is something to tell. 0 of 3 and 1 of 1 hide it, 3 of 3
    // shows a green 3, and 2 of 3 shows a red 1 for the device that is missing.
    if (totalCount == 0 || connectCount == 0 || (connectCount == totalCount && totalCount == 1)) {
        ui.label_8->hide();
        return;
    }
    if (connectCount >= totalCount) {
        ui.label_8->setText(QString::number(totalCount));
        ui.label_8->setStyleSheet(badgeStyle("#0fdb2c", "#51ff8e"));
    } else {
        ui.label_8->setText(QString::number(totalCount - connectCount));
        ui.label_8->setStyleSheet(badgeStyle("#ff5b5b", "#eec0b3"));
    }
    ui.label_8->show();
}

int MzMainWindow::deviceTypeOf(const MzDeviceInfo &device)
{
    // A fault reply carries no family: the monitor knows it from the device's last good answer.
    if (device.deviceType != MzDeviceTypeUnknown)
        return device.deviceType;
    // Matched by address; an entry whose own type is unknown is passed over. When nothing matches,
    // RK3588 is assumed so that a reboot request can still be sent.
    for (const MzDeviceInfo &known : monitor->getDeviceInfos()) {
        if (known.ip == device.ip && known.deviceType != MzDeviceTypeUnknown)
            return known.deviceType;
    }
    return MzDeviceTypeRK3588;
}

void MzMainWindow::rebootDevices(const QList<MzDeviceInfo> &devices)
{
    for (const MzDeviceInfo &device : devices)
        MzNetworkManager::instance()->reboot(device.ip, deviceTypeOf(device));
    // One clean-up for the whole batch, timed from the requests and not from any answer. By
    // default it comes after 60000 ms, one minute.
    QTimer::singleShot(options.rebootDoneDelayMs, this, &MzMainWindow::onDeviceRebootDone);
}

void MzMainWindow::onDeviceException(QList<MzDeviceInfo> t_reboot_ipInfoList, int code)
{
    QStringList ips;
    for (const MzDeviceInfo &device : t_reboot_ipInfoList)
        ips.append(device.ip);
    const QString addresses = ips.join(QLatin1Char(','));

    if (code == MzDeviceStateFault) {
        MyMessageBox box(this);
        box.setQuestionMessage(QStringLiteral("设备(%1)出现故障，请立即重启").arg(addresses));
        box.setSubMessage(QStringLiteral("正在进行的任务会中断"));
        // Anything but 1 counts as a refusal: no device is rebooted, and the log line at the end
        // is skipped too.
        if (box.exec() != 1)
            return;
        rebootDevices(t_reboot_ipInfoList);
    } else if (code == MzDeviceStateVideoFault) {
        // Several devices may report the same video; each id is collected once, in the order
        // found.
        QStringList videoIds;
        for (const MzDeviceInfo &device : t_reboot_ipInfoList) {
            for (const QString &id : device.videoIds) {
                if (!videoIds.contains(id))
                    videoIds.append(id);
            }
        }
        // The tasks are failed before their devices are rebooted. Unlike the fault above this asks
        // nobody: the reboot is already under way when the box appears. Other codes reach only the
        // log line.
        engine->failTasks(engine->getTaskIdsByVideoIds(videoIds), QStringLiteral("not supported"));
        rebootDevices(t_reboot_ipInfoList);
        MyMessageBox box(this);
        box.setWarnMessage(QStringLiteral("设备(%1)异常，正在重启中").arg(addresses));
        box.setOkButton(QStringLiteral("我知道了"), true, 60, 120);
        box.exec();
    }
    logPrint(LOG_DEBUG, "[MzMainWindow] sigDeviceException %s, code %d", addresses.toUtf8().constData(), code);
}

void MzMainWindow::onDeviceRebootDone()
{
    MzFileOrganizationManager::instance()->cleanRecordsWhenDeviceReboot();
}

// Exit sequences

QStringList MzMainWindow::engineTaskIds()
{
    QStringList ids;
    // Tasks without an id of their own are left out, so an engine that holds only such tasks
    // counts as idle for the exit question.
    for (const MzVideoCompressTaskInfo &task : engine->getTaskList(-1)) {
        if (!task.selfTaskId.isEmpty())
            ids.append(task.selfTaskId);
    }
    return ids;
}

void MzMainWindow::exitStep(const char *name, const std::function<void()> &action)
{
    // Told before the action, so the observer learns of a step even if the action blocks or ends
    // the program.
    if (options.exitStep)
        options.exitStep(name);
    action();
}

// Steps 3 to 7 of the close button's sequence, shared with the quit signal's.
void MzMainWindow::runStoreCleanup(const QStringList &taskIds)
{
    exitStep("stopAllFileOrganization", [] { MzFileOrganizationManager::instance()->stopAllFileOrganization(); });
    exitStep("deleteTasks", [this, taskIds] { engine->deleteTasks(taskIds); });
    exitStep("deleteAutoCompressVideoRecords",
             [] { MzSqlOperate::instance()->deleteAutoCompressVideoRecords(QString(), 0); });
    exitStep("deleteAutoCompressImgRecords",
             [] { MzSqlOperate::instance()->deleteAutoCompressImgRecords(QString(), 0); });
    exitStep("deleteWaitingFileInfos", [this] { ui.page_Video->deleteWaitingFileInfos(); });
}

void MzMainWindow::onCloseClicked()
{
    // Taken before the question is asked, and the same list is used for the deletion afterwards.
    // Declining leaves everything untouched, because no step has run yet.
    const QStringList taskIds = engineTaskIds();
    if (!taskIds.isEmpty()) {
        MyMessageBox box(this);
        box.setQuestionMessage(QStringLiteral("有任务还在进行中,确认退出软件吗?"));
        if (box.exec() != 1)
            return;
    }
    runStoreCleanup(taskIds);
    exitStep("delAutoOrgizationItemsByStatus", [] { MzSqlOperate::instance()->delAutoOrgizationItemsByStatus(-1); });
    exitStep("cleanResidualProcess", [] { MzProcessManager::instance()->cleanResidualProcess(); });
    exitStep("close", [this] { close(); });
    // Blocks the GUI thread, so no events are handled during the pause. It comes after close() and
    // is made whether or not there were tasks.
    exitStep("sleep", [this] { QThread::msleep(static_cast<unsigned long>(options.quitPauseMs)); });
    exitStep("quit", [this] {
        // QCoreApplication::quit leads to aboutToQuit and so to onAppAboutToQuit, which repeats
        // the store clean-up. The steps have to bear being run twice.
        if (options.quit)
            options.quit();
        else
            QCoreApplication::quit();
    });
}

void MzMainWindow::onAppAboutToQuit()
{
    // No question is asked here, since the quit can no longer be called off. The photo tasks are
    // closed first, before the shared clean-up deletes records.
    if (photoListModel)
        exitStep("CloseAllTask", [this] { photoListModel->CloseAllTask(); });
    // Asked for afresh: after the close button this list holds only what the engine still lists.
    // The pause below is made only if it is not empty.
    const QStringList taskIds = engineTaskIds();
    runStoreCleanup(taskIds);
    exitStep("removeWorkDirs", [] { MzVideoCompressManger::removeWorkDirs(); });
    exitStep("delAutoOrgizationItemsByStatus", [] { MzSqlOperate::instance()->delAutoOrgizationItemsByStatus(-1); });
    exitStep("cleanResidualProcess", [] { MzProcessManager::instance()->cleanResidualProcess(); });
    exitStep("close", [this] { close(); });
    if (!taskIds.isEmpty())
        exitStep("sleep", [this] { QThread::msleep(static_cast<unsigned long>(options.quitPauseMs)); });
    logPrint(LOG_DEBUG, "[MzMainWindow] App Quit");
}
