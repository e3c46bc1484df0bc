/*
 * Takes a list of devices through a firmware upgrade, from the first status query to the final
 * result. Devices are probed on the thread pool and their answers fill one row per device. A check
 * then compares the connected ones with the manifest's image for their family, and the chosen rows
 * go to one sequence per family. The sequences report back into the steps map, keyed by IP
 * address, from which showOverallProgress picks the visible page until showResult ends the run.
 * Between startFirmwareUpgrade and showResult the upgrading flag blocks closing and replacing the
 * device list. setWaits and setImageFetch must come before the start, because their values are
 * handed to the sequences there.
 */
#include "MzFirmwareUpgradeWindow.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QMovie>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <QtConcurrent>

#include "MzDeviceProbe.h"
#include "MzFirmwareDeviceRow.h"
#include "MzFirmwareOffer.h"
#include "MzNetworkManager.h"
#include "MzUtil.h"
#include "OTAUpdater.h"

namespace {

constexpr int kWidth = 520;
constexpr int kBaseHeight = 300;
constexpr int kRowHeight = 52;

// The fragment ends in a semicolon so that callers can append further declarations, such as a
// colour, directly to it.
QString styleFont(int pixelSize)
{
    return QStringLiteral("font-family:\"MiSans Normal\";font-size:%1px;font-weight:normal;").arg(pixelSize);
}

// The parent owns the label and the layout just places it, so the returned pointer is needed only
// for labels whose text changes later.
QLabel *addLabel(QWidget *parent, QLayout *layout, const char *name, const QString &text, const QString &style,
                 Qt::Alignment alignment = Qt::AlignCenter)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(name));
    label->setAlignment(alignment);
    label->setStyleSheet(style);
    layout->addWidget(label);
    return label;
}

QPushButton *addButton(QWidget *parent, QLayout *layout, const char *name, const QString &text, bool outlined = false)
{
    auto *button = new QPushButton(text, parent);
    button->setObjectName(QLatin1String(name));
    button->setFixedSize(100, 36);
    button->setFocusPolicy(Qt::NoFocus);
    button->setStyleSheet(outlined ? QStringLiteral("QPushButton{background:#ffffff;border:1px solid #0072ff;"
                                                    "border-radius:8px;color:#0072ff;%1}")
                                         .arg(styleFont(14))
                                   : QStringLiteral("QPushButton{background:#0072ff;border:none;border-radius:8px;"
                                                    "color:#ffffff;%1}")
                                         .arg(styleFont(14)));
    layout->addWidget(button);
    return button;
}

// A row of centred buttons, 40 high.
QHBoxLayout *buttonRow(QWidget *page, QVBoxLayout *pageLayout, const char *name)
{
    auto *row = new QWidget(page);
    row->setObjectName(QLatin1String(name));
    row->setFixedHeight(40);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    // This is the left half of the centring. The caller has to add a second stretch after its last
    // button, or the buttons end up against the right edge.
    layout->addStretch();
    pageLayout->addWidget(row);
    return layout;
}

// The page's stack index is the order of the calls to this function. The new page's layout is
// handed back through the last parameter.
QWidget *addPage(QStackedWidget *stack, const char *name, QVBoxLayout **layout)
{
    auto *page = new QWidget(stack);
    page->setObjectName(QLatin1String(name));
    *layout = new QVBoxLayout(page);
    (*layout)->setSpacing(6);
    stack->addWidget(page);
    return page;
}

// An address that is none is not asked; it stays not connected.
MzDeviceInfo probeDevice(const MzDeviceInfo &device)
{
    // This runs on a pool thread, so it works on the record it is given and touches no widget. A
    // record is returned even without a usable address, which keeps one answer per device and the
    // positions aligned with the rows.
    if (!MzUtil::isIpv4Address(device.ip)) {
        MzDeviceInfo none = device;
        none.isConnect = false;
        return none;
    }
    return MzDeviceProbe::probe(device);
}

// Defined by exclusion: a device type added later falls into this family unless it is named here.
bool isRk3588(int deviceType)
{
    return deviceType != MzDeviceType3531 && deviceType != MzDeviceTypeUnknown;
}

} // namespace

MzFirmwareUpgradeWindow::MzFirmwareUpgradeWindow(QWidget *parent) : MzFramelessDialog(parent)
{
    // The facade belongs to the GUI thread; a query on the pool must not be the first to ask for it.
    MzNetworkManager::instance();
    setWindowFlags(Qt::FramelessWindowHint | Qt::Dialog);
    // Leaves the area outside the rounded border of widgetBg transparent; otherwise the window's
    // square corners would show.
    setAttribute(Qt::WA_TranslucentBackground);
    // The widgets must exist before initConnect, which connects to the buttons through their
    // member pointers.
    initUi();
    initConnect();
}

// The explicit clear of the sequences matters because downloadShares, steps and rows are declared
// after them. Left to the implicit member destruction, those would be gone before the sequences
// that report into them.
MzFirmwareUpgradeWindow::~MzFirmwareUpgradeWindow()
{
    // A query still running works on its own copies; its result no longer reaches this window.
    deviceInfoWatcher.disconnect(this);
    // Cancelling drops the probes that have not begun; it does not wait for those already running.
    deviceInfoWatcher.cancel();
    // Each sequence cuts its waits short and ends before the rows it reports to go.
    sequences.clear();
}

void MzFirmwareUpgradeWindow::initUi()
{
    setObjectName(QStringLiteral("MzFirmwareUpgradeWindowClass"));
    setWindowTitle(QStringLiteral("固件升级"));
    setFont(QFont(QStringLiteral("Arial")));

    auto *outer = new QHBoxLayout(this);
    outer->setSpacing(0);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *widgetBg = new QWidget(this);
    widgetBg->setObjectName(QStringLiteral("widgetBg"));
    // The #widgetBg selector confines the border and background to this one widget; without it the
    // child widgets would take them on too.
    widgetBg->setStyleSheet(
        QStringLiteral("#widgetBg{background-color:#ffffff;border:1px solid #3b86e3;border-radius:8px;}"));
    outer->addWidget(widgetBg);
    auto *frame = new QVBoxLayout(widgetBg);
    frame->setSpacing(0);
    frame->setContentsMargins(0, 0, 0, 18);

    auto *title = new QWidget(widgetBg);
    title->setObjectName(QStringLiteral("widget_Title"));
    title->setFixedHeight(44);
    title->setStyleSheet(QStringLiteral("#widget_Title{background-color:#3b86e3;border-radius:2px;}"));
    auto *titleLayout = new QHBoxLayout(title);
    titleLayout->setSpacing(20);
    titleLayout->setContentsMargins(20, 0, 15, 0);
    addLabel(title, titleLayout, "label_title", QStringLiteral("固件升级"),
             styleFont(18) + QStringLiteral("color:#ffffff;background:transparent;"), Qt::AlignLeft | Qt::AlignVCenter);
    titleLayout->addStretch();
    btn_close = new QPushButton(title);
    btn_close->setObjectName(QStringLiteral("btn_close"));
    btn_close->setFixedSize(14, 14);
    btn_close->setFocusPolicy(Qt::NoFocus);
    btn_close->setIcon(QIcon(QStringLiteral(":/Home page/Resources/Home Page/关闭 1.png")));
    btn_close->setIconSize(QSize(14, 14));
    btn_close->setStyleSheet(QStringLiteral("QPushButton{border:none;background:transparent;}"));
    titleLayout->addWidget(btn_close);
    frame->addWidget(title);

    widget = new QWidget(widgetBg);
    widget->setObjectName(QStringLiteral("widget"));
    // mouseMoveEvent uses this height as the limit of its drag band, so changing it also changes
    // where the window can be dragged.
    widget->setFixedHeight(110);
    auto *logoLayout = new QHBoxLayout(widget);
    logoLayout->setSpacing(0);
    logoLayout->setContentsMargins(0, 28, 0, 0);
    auto *logo = new QLabel(widget);
    logo->setObjectName(QStringLiteral("label_logo"));
    logo->setFixedSize(80, 80);
    logo->setScaledContents(true);
    logo->setPixmap(QPixmap(QStringLiteral(":/Home page/Resources/Home Page/logo.png")));
    logoLayout->addWidget(logo, 0, Qt::AlignHCenter | Qt::AlignTop);
    frame->addWidget(widget);

    auto *devicesBox = new QWidget(widgetBg);
    devicesBox->setObjectName(QStringLiteral("widget_devices"));
    // Kept as a member because setDeviceInfos adds the device rows to it later.
    deviceList = new QVBoxLayout(devicesBox);
    deviceList->setContentsMargins(40, 4, 40, 4);
    deviceList->setSpacing(4);
    frame->addWidget(devicesBox);

    stackedWidget = new QStackedWidget(widgetBg);
    stackedWidget->setObjectName(QStringLiteral("stackedWidget"));
    stackedWidget->setStyleSheet(QStringLiteral("QStackedWidget{background:transparent;}"));
    // The stretch factor gives the pages whatever height the title, logo and device rows leave
    // over.
    frame->addWidget(stackedWidget, 1);

    const QString blue16 = styleFont(16) + QStringLiteral("color:#0072ff;");
    const QString dark16 = styleFont(16) + QStringLiteral("color:rgba(1,1,1,0.8);");
    // Reused for all pages: the next addPage call overwrites it, so a page has to be filled before
    // the following one is added.
    QVBoxLayout *layout = nullptr;

    // The pages are added in the order of enum Page, from page as PageCurrent (0) to page_6 as
    // PageResult (5). showPage passes the enum value as the stack index, so moving or inserting a
    // page here means changing the enum in the same way.
    QWidget *page = addPage(stackedWidget, "page", &layout);
    label_1 = addLabel(page, layout, "label_1", QStringLiteral("当前已是最新版本"),
                       styleFont(16) + QStringLiteral("color:rgba(0,114,255,0.8);"));
    label_curVersion = addLabel(page, layout, "label_curVersion", QStringLiteral("固件版本号：XXXXXXXXXXX"), dark16);
    QHBoxLayout *buttons = buttonRow(page, layout, "widget_2");
    btn_close_1 = addButton(page, buttons, "btn_close_1", QStringLiteral("确认"));
    buttons->addStretch();

    QWidget *page2 = addPage(stackedWidget, "page_2", &layout);
    label_curVersion2 =
        addLabel(page2, layout, "label_curVersion2", QStringLiteral("固件版本号：XXXXXXXXXXXX"), dark16);
    buttons = buttonRow(page2, layout, "widget_3");
    btn_checkUpdate = addButton(page2, buttons, "btn_checkUpdate", QStringLiteral("检查新版本"));
    btn_localUpdate = addButton(page2, buttons, "btn_localUpdate", QStringLiteral("本地升级"));
    buttons->addStretch();

    QWidget *page3 = addPage(stackedWidget, "page_3", &layout);
    addLabel(page3, layout, "label_5", QStringLiteral("发现固件新版本，升级后体验更顺畅"), blue16);
    buttons = buttonRow(page3, layout, "widget_4");
    btn_cancelUpdate = addButton(page3, buttons, "btn_cancelUpdate", QStringLiteral("暂不升级"), true);
    btn_startUpdate = addButton(page3, buttons, "btn_startUpdate", QStringLiteral("立即升级"));
    buttons->addStretch();

    QWidget *page4 = addPage(stackedWidget, "page_4", &layout);
    layout->setContentsMargins(50, 0, 50, 0);
    layout->setSpacing(8);
    layout->addStretch();
    auto *stepRow = new QWidget(page4);
    stepRow->setObjectName(QStringLiteral("widget_6"));
    stepRow->setFixedHeight(20);
    auto *stepLayout = new QHBoxLayout(stepRow);
    stepLayout->setSpacing(6);
    stepLayout->setContentsMargins(5, 0, 5, 0);
    label_step = addLabel(stepRow, stepLayout, "label_step", QStringLiteral("正在升级固件"),
                          styleFont(14) + QStringLiteral("color:#0072ff;"), Qt::AlignLeft | Qt::AlignVCenter);
    label_pro =
        addLabel(stepRow, stepLayout, "label_pro", QStringLiteral("40%"),
                 styleFont(14) + QStringLiteral("color:rgba(82,130,160,0.88);"), Qt::AlignRight | Qt::AlignVCenter);
    layout->addWidget(stepRow);
    progressBar = new QProgressBar(page4);
    progressBar->setObjectName(QStringLiteral("progressBar"));
    progressBar->setFixedHeight(12);
    progressBar->setRange(0, 100);
    // A placeholder, like the 40% in label_pro: startFirmwareUpgrade sets both to zero in the same
    // event in which it first shows this page.
    progressBar->setValue(24);
    progressBar->setTextVisible(false);
    progressBar->setStyleSheet(
        QStringLiteral("QProgressBar{height:12px;border:none;border-radius:6px;background:#cbdde9;"
                       "text-align:center;font-size:14px;color:#ffffff;}"
                       "QProgressBar::chunk{border-radius:6px;background:qlineargradient(x1:0,y1:0,x2:1,y2:0,"
                       "stop:0 #01FAFF,stop:1 #26B4FF);}"));
    layout->addWidget(progressBar);
    layout->addStretch();

    QWidget *page5 = addPage(stackedWidget, "page_5", &layout);
    label_loading = new QLabel(page5);
    label_loading->setObjectName(QStringLiteral("label_loading"));
    label_loading->setFixedSize(56, 56);
    label_loading->setScaledContents(true);
    label_loading->setAlignment(Qt::AlignCenter);
    layout->addWidget(label_loading, 0, Qt::AlignHCenter);
    label_11 = addLabel(page5, layout, "label_11", QStringLiteral("设备重启中，请勿断开连接"), blue16);

    QWidget *page6 = addPage(stackedWidget, "page_6", &layout);
    // widget_9 and widget_10 share the result page as alternatives. showFailure shows this one and
    // hides the other, and showResult does the reverse on success.
    widget_9 = new QWidget(page6);
    widget_9->setObjectName(QStringLiteral("widget_9"));
    widget_9->setFixedHeight(20);
    auto *failLayout = new QHBoxLayout(widget_9);
    failLayout->setSpacing(5);
    failLayout->setContentsMargins(10, 0, 12, 0);
    failLayout->addStretch();
    auto *failIcon = new QLabel(widget_9);
    failIcon->setObjectName(QStringLiteral("label_12"));
    failIcon->setFixedSize(17, 16);
    failIcon->setScaledContents(true);
    failIcon->setPixmap(QPixmap(QStringLiteral(":/Home page/Resources/Home Page/失败.png")));
    failLayout->addWidget(failIcon);
    label_error = addLabel(widget_9, failLayout, "label_error", QStringLiteral("设备未连接"),
                           styleFont(16) + QStringLiteral("color:#d73b3b;"));
    failLayout->addStretch();
    layout->addWidget(widget_9);
    widget_10 = new QWidget(page6);
    widget_10->setObjectName(QStringLiteral("widget_10"));
    auto *sucLayout = new QVBoxLayout(widget_10);
    sucLayout->setSpacing(12);
    sucLayout->setContentsMargins(0, 9, 0, 9);
    label_suc = addLabel(widget_10, sucLayout, "label_suc", QStringLiteral("升级成功"), blue16);
    label_updateVer = addLabel(widget_10, sucLayout, "label_updateVer", QStringLiteral("固件版本号：V1.0.8"), blue16);
    layout->addWidget(widget_10);
    buttons = buttonRow(page6, layout, "widget_7");
    btn_close_2 = addButton(page6, buttons, "btn_close_2", QStringLiteral("确认"));
    buttons->addStretch();

    // QLabel does not take ownership of a movie, so the window is made its parent and frees it.
    loadingMovie = new QMovie(QStringLiteral(":/Common/Resources/Common/mz_loading.gif"), QByteArray(), this);
    label_loading->setMovie(loadingMovie);
    showPage(PageBusy);
    // label_11 serves two waits: this text covers the device query, and showOverallProgress
    // replaces it with the reboot text during an upgrade.
    label_11->setText(QStringLiteral("正在获取设备信息..."));
    loadingMovie->start();
    btn_localUpdate->hide();
    fitToRows();
}

void MzFirmwareUpgradeWindow::initConnect()
{
    // Sender and receiver are the same object on the same thread, so the slot has finished by the
    // time an emit from the GUI thread returns.
    connect(this, &MzFirmwareUpgradeWindow::sig_updateDeviceInfoUI, this,
            &MzFirmwareUpgradeWindow::onUpdateDeviceInfoUI);
    // All four buttons go through reject, so its check for a running upgrade covers them.
    for (QPushButton *close : {btn_close, btn_close_1, btn_close_2, btn_cancelUpdate})
        connect(close, &QPushButton::clicked, this, &MzFirmwareUpgradeWindow::reject);
    connect(btn_checkUpdate, &QPushButton::clicked, this, [this] {
        bool needUpdate = false;
        checkFirmwareUpdate(needUpdate);
        // PageCurrent also serves a failed check: needUpdate then stays false and label_1 carries
        // the failure text.
        showPage(needUpdate ? PageOffer : PageCurrent);
    });
    connect(btn_startUpdate, &QPushButton::clicked, this, [this] {
        // Must be hidden before the call, because startFirmwareUpgrade shows it again itself when
        // there is nothing to upgrade. Otherwise showResult brings it back.
        btn_close->hide();
        startFirmwareUpgrade();
    });
    connect(&deviceInfoWatcher, &QFutureWatcher<MzDeviceInfo>::finished, this, [this] {
        // Results come in the order the devices were given.
        const QList<MzDeviceInfo> answered = deviceInfoWatcher.future().results();
        // A cancelled query can finish with fewer results than devices. Positions would then no
        // longer match, so the whole answer is dropped and the old records stay.
        if (answered.size() != devices.size())
            return;
        devices = answered;
        // The parsed version depends on the device type, so it is derived from the type and text
        // of the same answer. Later comparisons read this value rather than the raw text.
        for (MzDeviceInfo &device : devices)
            device.version = MzFirmwareOffer::parseFirmwareVersion(device.versionText, device.deviceType);
        emit sig_updateDeviceInfoUI(0);
    });
}

void MzFirmwareUpgradeWindow::setDeviceInfos(const QList<MzDeviceInfo> &list)
{
    // A running upgrade finds its rows by address, so they must not be deleted under it.
    if (upgrading)
        return;
    // An empty list becomes one default record, so there is still a row to show and a first device
    // to return.
    devices = list.isEmpty() ? QList<MzDeviceInfo>{MzDeviceInfo()} : list;
    // Deleting a row also takes it out of the layout. The list has to be cleared straight after,
    // since rowFor and the loops over rows would otherwise follow dangling pointers.
    qDeleteAll(rows);
    rows.clear();
    for (const MzDeviceInfo &device : devices) {
        auto *item = new MzFirmwareDeviceRow(device, this);
        // The state is worked out from all rows, not from the one that changed: with two rows
        // chosen, clearing one leaves the button enabled, and clearing the second disables it.
        connect(item, &MzFirmwareDeviceRow::chosenChanged, this, [this] {
            bool any = false;
            for (MzFirmwareDeviceRow *r : rows)
                any = any || r->isChosen();
            btn_startUpdate->setEnabled(any);
        });
        deviceList->addWidget(item);
        rows.append(item);
    }
    fitToRows();
    // Comes last because the answer is matched by position: device i is written to row i.
    queryDeviceInfo(0);
}

void MzFirmwareUpgradeWindow::setDeviceInfo(MzDeviceInfo device)
{
    setDeviceInfos({device});
}

QList<MzDeviceInfo> MzFirmwareUpgradeWindow::deviceInfos() const
{
    return devices;
}

MzDeviceInfo MzFirmwareUpgradeWindow::deviceInfo() const
{
    return devices.isEmpty() ? MzDeviceInfo() : devices.first();
}

// Takes effect at the next startFirmwareUpgrade; sequences already created keep the values they
// were given.
void MzFirmwareUpgradeWindow::setWaits(const MzFirmwareUpgradeSequence::Waits &value)
{
    waits = value;
}

void MzFirmwareUpgradeWindow::setImageFetch(MzFirmwareUpgradeSequence::ImageFetch fetch)
{
    // With an empty function startFirmwareUpgrade sets nothing, and the sequence keeps its own way
    // of fetching.
    imageFetch = std::move(fetch);
}

int MzFirmwareUpgradeWindow::currentPage() const
{
    return stackedWidget->currentIndex();
}

MzFirmwareDeviceRow *MzFirmwareUpgradeWindow::row(int index) const
{
    // An index out of range yields a null pointer.
    return rows.value(index);
}

// QDialog also sends the Escape key here, so the key is held back during an upgrade just as the
// buttons are.
void MzFirmwareUpgradeWindow::reject()
{
    if (upgrading)
        return;
    QDialog::reject();
}

void MzFirmwareUpgradeWindow::closeEvent(QCloseEvent *event)
{
    // Covers a close that comes from the window system. An ignored event leaves the window open.
    if (upgrading) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

// The earlier query is cancelled first, so its waiting probes do not run. setFuture then makes the
// watcher follow the new query alone.
void MzFirmwareUpgradeWindow::queryDeviceInfo(int type)
{
    Q_UNUSED(type)
    deviceInfoWatcher.cancel();
    // Every device is asked at once, each on a copy of its record.
    deviceInfoWatcher.setFuture(QtConcurrent::mapped(devices, probeDevice));
}

void MzFirmwareUpgradeWindow::onUpdateDeviceInfoUI(int type)
{
    int connected = 0;
    for (int i = 0; i < rows.size() && i < devices.size(); ++i) {
        const MzDeviceInfo &device = devices.at(i);
        rows.at(i)->setDevice(device);
        if (device.isConnect) {
            ++connected;
            // A device that answers with a version that cannot be parsed still counts as
            // connected, but its row shows the unreadable text marked as an error.
            const bool readable = !MzFirmwareOffer::toVersionNumber(device.version).isNull();
            rows.at(i)->setState(readable ? QStringLiteral("设备已连接")
                                          : MzFirmwareOffer::offerText(MzFirmwareOffer::VersionUnreadable, {}),
                                 !readable);
        } else {
            rows.at(i)->setState(QStringLiteral("设备未连接"), true);
        }
    }
    // Type 0 moves the window on to another page; any other value refreshes just the rows.
    if (type == 0) {
        if (connected > 0) {
            // With a single device listed, the first one is the connected one and its version is
            // shown. With more, the count is shown: three listed and two connected gives "已连接设备 2
            // 台".
            const MzDeviceInfo first = deviceInfo();
            const QString shown = devices.size() == 1 ? MzFirmwareOffer::shownVersion(first.versionText)
                                                      : QStringLiteral("已连接设备 %1 台").arg(connected);
            label_curVersion->setText(shown);
            label_curVersion2->setText(shown);
            showPage(PageDevice);
        } else {
            showFailure(QStringLiteral("设备未连接"));
        }
    }
    loadingMovie->stop();
}

void MzFirmwareUpgradeWindow::checkFirmwareUpdate(bool &needUpdate)
{
    needUpdate = false;
    // Emptied before the fetch, so that a failed check leaves no image from an earlier one behind.
    images.clear();
    OTAUpdater *updater = OTAUpdater::instance();
    OTAVersionInfo info;
    bool answered = false;
    const bool fetched = updater->queryVersionInfo(info, &answered);
    const QString failure = fetched ? QString() : OTAUpdater::queryFailureText(answered);
    versionInfo = info;
    // Images kept from earlier runs are pruned; none of them is ever offered.
    QString stored;
    int storedCode = -1;
    QString storedVersion;
    updater->maxVersionFilePath(stored, storedCode, storedVersion, false);
    // Without a save path the image list stays empty, and imageFor then gives a default image for
    // every device.
    if (!updater->getSaveFilePath(-1, info.rk3588_version_v2, false, true).isEmpty())
        images = MzFirmwareOffer::imagesFromManifest(info);
    for (MzFirmwareDeviceRow *item : rows) {
        // Rows that are not connected are skipped and keep the state the query gave them.
        const MzDeviceInfo device = item->device();
        if (!device.isConnect)
            continue;
        if (!fetched) {
            item->setOffer(false);
            item->setState(failure, true);
            continue;
        }
        const MzFirmwareImage image = imageFor(device.deviceType);
        const int offer = MzFirmwareOffer::offerFor(device, image);
        // Only a newer image makes a row an offer. Any result other than newer or current is shown
        // as an error in the state below.
        item->setOffer(offer == MzFirmwareOffer::Newer);
        item->setState(MzFirmwareOffer::offerText(offer, image),
                       offer != MzFirmwareOffer::Newer && offer != MzFirmwareOffer::Current);
        // One device with a newer image is enough: results of current, newer, current still lead
        // to the offer page.
        needUpdate = needUpdate || offer == MzFirmwareOffer::Newer;
    }
    // Not knowing is not being current.
    label_1->setText(fetched ? QStringLiteral("当前已是最新版本") : failure);
    // Sets the starting state; from then on the chosenChanged handler keeps the button in step
    // with the rows.
    btn_startUpdate->setEnabled(needUpdate);
}

// Matches by family rather than exact type. The first match wins, and a default image is returned
// when there is none.
MzFirmwareImage MzFirmwareUpgradeWindow::imageFor(int deviceType) const
{
    for (const MzFirmwareImage &image : images) {
        if (MzFirmwareOffer::sameFamily(image.deviceType, deviceType))
            return image;
    }
    return MzFirmwareImage();
}

void MzFirmwareUpgradeWindow::startFirmwareUpgrade()
{
    // One run per family, each with that family's image and its chosen devices.
    QList<MzDeviceInfo> rk3588;
    QList<MzDeviceInfo> h3531;
    for (MzFirmwareDeviceRow *item : rows) {
        // Locks every row, including those not chosen, so the selection cannot change during the
        // run.
        item->setChoosable(false);
        // A device listed twice is upgraded once.
        if (!item->isChosen() || steps.contains(item->device().ip))
            continue;
        const MzDeviceInfo device = item->device();
        (isRk3588(device.deviceType) ? rk3588 : h3531).append(device);
        // The entry does two jobs: it makes the duplicate check above work, and it defines the set
        // whose end steps showOverallProgress waits for.
        steps.insert(device.ip, MzFirmwareUpgradeSequence::StepWaiting);
    }
    // Nothing was chosen, so no sequence will ever lead to showResult, and the close button hidden
    // by the click must be restored here.
    if (steps.isEmpty()) {
        btn_close->show();
        return;
    }
    // Set before any sequence starts, because a step reported from within start could already
    // reach showResult, which does nothing while this is false.
    upgrading = true;
    showPage(PageProgress);
    progressBar->setValue(0);
    label_pro->setText(QStringLiteral("0%"));
    label_step->setText(QStringLiteral("正在下载固件包"));

    for (const QList<MzDeviceInfo> &family : {rk3588, h3531}) {
        if (family.isEmpty())
            continue;
        // The index is the position in both sequences and downloadShares, which grow together.
        // With both families present rk3588 gets 0 and h3531 gets 1; if h3531 is alone, it gets 0.
        const int index = int(sequences.size());
        auto sequence = std::make_unique<MzFirmwareUpgradeSequence>(imageFor(family.first().deviceType), family);
        sequence->setWaits(waits);
        if (imageFetch)
            sequence->setImageFetch(imageFetch);
        connect(sequence.get(), &MzFirmwareUpgradeSequence::sig_downloadProgress, this,
                [this, index](float f) { onDownloadProgress(index, f); });
        connect(sequence.get(), &MzFirmwareUpgradeSequence::sig_deviceStep, this,
                &MzFirmwareUpgradeWindow::onDeviceStep);
        downloadShares.append(0.0f);
        sequences.push_back(std::move(sequence));
    }
    // Started only once all are created, so the mean in showOverallProgress divides by the full
    // number of shares from the first report on. With two families, one at 50% and one at 0% show
    // as 25%.
    for (auto &sequence : sequences)
        sequence->start();
}

void MzFirmwareUpgradeWindow::onDownloadProgress(int sequence, float f)
{
    if (sequence < 0 || sequence >= downloadShares.size() || sequence >= int(sequences.size()))
        return;
    downloadShares[sequence] = f;
    // The bar value is cut off while the text is rounded: 0.456 gives 45 for the bar and "46%" in
    // the text.
    const int percent = int(f * 100);
    // Only devices whose own step is downloading get the percentage; the others of the family keep
    // their current text.
    for (const MzDeviceInfo &device : sequences.at(sequence)->devices()) {
        MzFirmwareDeviceRow *item = rowFor(device.ip);
        if (item && steps.value(device.ip) == MzFirmwareUpgradeSequence::StepDownloading)
            item->setState(QStringLiteral("%1 %2%").arg(
                               MzFirmwareUpgradeSequence::stepText(MzFirmwareUpgradeSequence::StepDownloading),
                               QString::number(double(f) * 100, 'f', 0)),
                           false, percent);
    }
    showOverallProgress();
}

void MzFirmwareUpgradeWindow::onDeviceStep(const QString &ip, int step, int percent, const QString &versionText)
{
    MzFirmwareDeviceRow *item = rowFor(ip);
    // An address outside this run has to be refused before the write below, which would add a new
    // key to steps and change the count that ends the run.
    if (!item || !steps.contains(ip))
        return;
    steps[ip] = step;
    // Kept separately because the mean needs the last upload value of every device, while a report
    // carries just one.
    if (step == MzFirmwareUpgradeSequence::StepUploading)
        uploadPercents[ip] = percent;
    const QString text = MzFirmwareUpgradeSequence::stepText(step);
    switch (step) {
    case MzFirmwareUpgradeSequence::StepDownloading:
        item->setState(text, false, 0);
        break;
    case MzFirmwareUpgradeSequence::StepUploading:
        item->setState(QStringLiteral("%1 %2%").arg(text).arg(percent), false, percent);
        break;
    case MzFirmwareUpgradeSequence::StepUpgraded: {
        MzDeviceInfo device = item->device();
        device.versionText = versionText;
        device.version = MzFirmwareOffer::parseFirmwareVersion(versionText, device.deviceType);
        item->setDevice(device);
        // The new record is also written to the list, so that deviceInfos returns the upgraded
        // version. All entries with this address are updated, since a device can be listed twice.
        for (MzDeviceInfo &listed : devices) {
            if (listed.ip == ip)
                listed = device;
        }
        item->setState(text);
        break;
    }
    default:
        // An empty text leaves the shown version as it is. A version reported here goes to the row
        // only; the record in devices is unchanged.
        if (!versionText.isEmpty())
            item->setVersionText(versionText);
        item->setState(text, MzFirmwareUpgradeSequence::isFailureStep(step));
        break;
    }
    showOverallProgress();
}

// Sorts the devices by step and shows the earliest phase still going on. Waiting counts as
// downloading, and a step that is neither a transfer nor an end is counted nowhere, which is how
// the last branch is reached.
void MzFirmwareUpgradeWindow::showOverallProgress()
{
    int downloading = 0;
    int uploading = 0;
    int ended = 0;
    int uploadSum = 0;
    for (auto it = steps.constBegin(); it != steps.constEnd(); ++it) {
        if (it.value() == MzFirmwareUpgradeSequence::StepDownloading ||
            it.value() == MzFirmwareUpgradeSequence::StepWaiting)
            ++downloading;
        else if (it.value() == MzFirmwareUpgradeSequence::StepUploading) {
            ++uploading;
            uploadSum += uploadPercents.value(it.key());
        } else if (MzFirmwareUpgradeSequence::isEndStep(it.value()))
            ++ended;
    }
    // Failures are end steps too, so one failed device does not hold up the result.
    if (ended == steps.size()) {
        showResult();
        return;
    }
    // Downloading goes before uploading: while one family still downloads, the bar shows the
    // download mean even if the other is already sending.
    if (downloading > 0) {
        float sum = 0;
        for (float share : downloadShares)
            sum += share;
        // Shares of 1.0 and 0.5 give 0.75, shown as 75%. A family that has finished downloading
        // keeps its last share in the mean.
        const float f = downloadShares.isEmpty() ? 0.0f : sum / downloadShares.size();
        label_step->setText(MzFirmwareUpgradeSequence::stepText(MzFirmwareUpgradeSequence::StepDownloading));
        label_pro->setText(QStringLiteral("%1%").arg(QString::number(double(f) * 100, 'f', 0)));
        progressBar->setValue(int(f * 100));
        showPage(PageProgress);
    } else if (uploading > 0) {
        // Averages just the devices now uploading, in whole numbers: 50 and 75 give 125 / 2 = 62.
        // A device that moves on drops out, so the value can go down.
        const int value = uploadSum / uploading;
        label_step->setText(MzFirmwareUpgradeSequence::stepText(MzFirmwareUpgradeSequence::StepUploading));
        label_pro->setText(QStringLiteral("%1%").arg(value));
        progressBar->setValue(value);
        showPage(PageProgress);
    } else if (currentPage() != PageBusy) {
        // Runs on entering the page only, so further steps during the reboot change nothing here.
        // If another device starts uploading later, the branch above returns to the progress page.
        label_11->setText(MzFirmwareUpgradeSequence::stepText(MzFirmwareUpgradeSequence::StepRebooting));
        showPage(PageBusy);
        loadingMovie->start();
    }
}

void MzFirmwareUpgradeWindow::showResult()
{
    // Shows the result once per run; a step that arrives afterwards finds the flag cleared.
    if (!upgrading)
        return;
    upgrading = false;
    loadingMovie->stop();
    QStringList failures;
    int succeeded = 0;
    QString lastVersion;
    // Runs through addresses, not rows, so a device listed twice counts once. lastVersion may be
    // overwritten, but it is used only when exactly one device succeeded.
    for (auto it = steps.constBegin(); it != steps.constEnd(); ++it) {
        if (it.value() == MzFirmwareUpgradeSequence::StepUpgraded) {
            ++succeeded;
            if (MzFirmwareDeviceRow *item = rowFor(it.key()))
                lastVersion = item->device().versionText;
        } else {
            failures.append(MzFirmwareUpgradeSequence::stepText(it.value()));
        }
    }
    if (failures.isEmpty()) {
        widget_9->hide();
        widget_10->show();
        label_suc->setText(MzFirmwareUpgradeSequence::stepText(MzFirmwareUpgradeSequence::StepUpgraded));
        label_updateVer->setText(succeeded == 1 ? MzFirmwareOffer::shownVersion(lastVersion)
                                                : QStringLiteral("%1 台设备已升级").arg(succeeded));
        label_updateVer->show();
        showPage(PageResult);
    } else {
        // Duplicates go so that one shared reason can be told from several. If all devices fail
        // alike, that reason is shown. With one success and two equal failures the counts are
        // shown, 1 and 2, the second taken from steps because the list is now shorter.
        failures.removeDuplicates();
        showFailure(failures.size() == 1 && succeeded == 0
                        ? failures.first()
                        : QStringLiteral("%1 台设备升级成功，%2 台失败").arg(succeeded).arg(steps.size() - succeeded));
    }
    btn_close->show();
}

void MzFirmwareUpgradeWindow::showPage(int page)
{
    stackedWidget->setCurrentIndex(page);
}

// Used both for a query that finds no connected device and for a failed upgrade; either way the
// user ends on the result page.
void MzFirmwareUpgradeWindow::showFailure(const QString &text)
{
    widget_9->show();
    widget_10->hide();
    label_error->setText(text);
    showPage(PageResult);
}

// Returns the first row with this address, or null if there is none, so callers have to check.
MzFirmwareDeviceRow *MzFirmwareUpgradeWindow::rowFor(const QString &ip) const
{
    for (MzFirmwareDeviceRow *item : rows) {
        if (item->device().ip == ip)
            return item;
    }
    return nullptr;
}

void MzFirmwareUpgradeWindow::fitToRows()
{
    // Three rows give 300 + 52 * 3 = 456. No rows counts as one, 352, which is the size while
    // initUi runs. The size is fixed, so this must be called again whenever the number of rows
    // changes.
    setFixedSize(kWidth, kBaseHeight + kRowHeight * qMax(1, int(rows.size())));
}

// Stores the pointer's offset from the window's corner. With the window at (100, 80) and a press
// at (150, 100) the offset is (50, 20); moving to (170, 130) then puts the window at (120, 110).
void MzFirmwareUpgradeWindow::mousePressEvent(QMouseEvent *event)
{
    if (event->buttons() == Qt::LeftButton)
        dragPosition = event->globalPos() - pos();
    QWidget::mousePressEvent(event);
}

// There is no drag state to end: the move handler checks the button itself, and the next press
// overwrites the offset.
void MzFirmwareUpgradeWindow::mouseReleaseEvent(QMouseEvent *event)
{
    QWidget::mouseReleaseEvent(event);
}

// The band is tested on every move, but as the window follows the pointer, the position inside it
// hardly changes and a drag begun in the band goes on.
void MzFirmwareUpgradeWindow::mouseMoveEvent(QMouseEvent *event)
{
    // The band of the title strip and the upper part of the logo row.
    if (event->buttons() == Qt::LeftButton && event->pos().y() < widget->height())
        move(event->globalPos() - dragPosition);
    QWidget::mouseMoveEvent(event);
}
