/*
 * Drives the settings, about and menu windows through their child widgets and checks what they
 * show, store and pass on. The settings tests follow the daily reboot time from config.ini into
 * the dialog and, on saving, back to the file and to the device monitor. The menu tests click an
 * entry and inspect the modal dialog it runs through a watcher. Both config.ini and the one
 * monitor instance are shared between the windows, so the fixtures reset the monitor after each
 * test.
 */
#include <QApplication>
#include <QComboBox>
#include <QDateTime>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QSettings>
#include <QTest>
#include <QToolTip>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "ModalWatcher.h"
#include "QtPrinters.h"
#include "MyMenuWidget.h"
#include "MzAboutWindow.h"
#include "MzCommonSettingDialog.h"
#include "MzDevConnectDialog.h"
#include "MzDeviceDefaults.h"
#include "MzDeviceInfoItem.h"
#include "MzDeviceStatusManager.h"
#include "MzFirmwareUpgradeWindow.h"
#include "MzSoftwareUpgradeWindow.h"
#include "MzVersion.h"
#include "TempWorkDir.h"

namespace {

// Reads through a new QSettings on each call, so a check sees what the dialog has stored by then.
// The path is relative to the current folder; a missing key gives an invalid QVariant.
QVariant stored(const char *key)
{
    return QSettings("./config.ini", QSettings::IniFormat).value(key);
}

void store(const char *key, const QVariant &value)
{
    QSettings settings("./config.ini", QSettings::IniFormat);
    settings.setValue(key, value);
    // Writes the value out before the caller builds a dialog that reads the file.
    settings.sync();
}

// Milliseconds from now to the next hh:mm (tomorrow once it has passed today).
qint64 msecsToNext(const QTime &at)
{
    const QDateTime now = QDateTime::currentDateTime();
    QDateTime next(now.date(), at);
    // A time equal to now also counts as tomorrow, so the result is above zero. At 08:06, asking
    // for 08:05 gives 23 h 59 min.
    if (next <= now)
        next = next.addDays(1);
    return now.msecsTo(next);
}

class CommonSettingDialogTest : public TempDirTest
{
protected:
    // The monitor is the program's one instance; leave its daily reboot off for the next test.
    void TearDown() override { MzDeviceStatusManager::instance()->setRegularReboot(0, "00:00"); }

    // What the dialog displays, as opposed to what config.ini holds; the two differ for times
    // between the five-minute steps.
    struct Shown
    {
        bool on;
        int hour;
        int minute;
    };
    static Shown shown(MzCommonSettingDialog &dialog)
    {
        // The hour is the index itself, while the minute box goes in steps of five: index 1 is 5,
        // index 11 is 55.
        return {dialog.findChild<QPushButton *>("btn_reboot")->isChecked(),
                dialog.findChild<QComboBox *>("combobox_hour")->currentIndex(),
                5 * dialog.findChild<QComboBox *>("combobox_min")->currentIndex()};
    }
};

} // namespace

TEST_F(CommonSettingDialogTest, MissingValuesAreRepairedAtOnce)
{
    // Nothing was stored before, so building the dialog is what writes the two defaults, ahead of
    // any click.
    MzCommonSettingDialog dialog;
    EXPECT_EQ(stored("appSet/regularRebootStatus").toInt(), 0);
    EXPECT_EQ(stored("appSet/regularRebootTime").toString(), "00:00");
    const Shown s = shown(dialog);
    EXPECT_FALSE(s.on);
    EXPECT_EQ(s.hour, 0);
    EXPECT_EQ(s.minute, 0);
    EXPECT_EQ(dialog.findChild<QComboBox *>("combobox_hour")->count(), 24);
    EXPECT_EQ(dialog.findChild<QComboBox *>("combobox_min")->itemText(11), "55");
    // Closing without saving must leave the repaired values as they are.
    dialog.findChild<QPushButton *>("btn_close")->click();
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_EQ(stored("appSet/regularRebootTime").toString(), "00:00");
}

TEST_F(CommonSettingDialogTest, StoredValuesShowOnTheFiveMinuteSteps)
{
    struct Case
    {
        QVariant status;
        QString time;
        Shown expected;
        // Opening may repair a value but must not round it, so "08:07" stays stored although 8:05
        // is shown.
        QString timeAfterOpening;
    };
    // Minutes are rounded down to a step: 08:07 shows 8:05 and 23:59 shows 23:55. Only status 1
    // shows as on; 2 is shown as off. An unreadable time such as "25:00" shows as off at 0:00 even
    // with status 1, yet stays stored, while an empty one is replaced by "00:00".
    const QList<Case> cases = {
        {1, "08:07", {true, 8, 5}, "08:07"},    {1, "23:59", {true, 23, 55}, "23:59"},
        {0, "12:30", {false, 12, 30}, "12:30"}, {2, "03:30", {false, 3, 30}, "03:30"},
        {1, "25:00", {false, 0, 0}, "25:00"},   {1, "no time", {false, 0, 0}, "no time"},
        {-3, "", {false, 0, 0}, "00:00"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.time.toStdString());
        store("appSet/regularRebootStatus", c.status);
        store("appSet/regularRebootTime", c.time);
        MzCommonSettingDialog dialog;
        const Shown s = shown(dialog);
        EXPECT_EQ(s.on, c.expected.on);
        EXPECT_EQ(s.hour, c.expected.hour);
        EXPECT_EQ(s.minute, c.expected.minute);
        EXPECT_EQ(stored("appSet/regularRebootTime").toString(), c.timeAfterOpening);
        // Just the negative status is repaired: -3 becomes 0, whereas 2 is kept.
        EXPECT_EQ(stored("appSet/regularRebootStatus").toInt(), qMax(0, c.status.toInt()));
    }
}

TEST_F(CommonSettingDialogTest, SaveWritesTheShownStepAndRearmsTheMonitor)
{
    MzDeviceStatusManager *monitor = MzDeviceStatusManager::instance();
    // The monitor starts out armed for 08:07, so the delay checked after saving shows that it was
    // moved to the rounded 08:05.
    monitor->setRegularReboot(1, "08:07");
    store("appSet/regularRebootStatus", 1);
    store("appSet/regularRebootTime", "08:07");
    {
        MzCommonSettingDialog dialog;
        // Saves without touching a control: the shown step, not the stored time, is what gets
        // written.
        dialog.findChild<QPushButton *>("easyOkBtn")->click();
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
    }
    EXPECT_EQ(stored("appSet/regularRebootStatus").toInt(), 1);
    EXPECT_EQ(stored("appSet/regularRebootTime").toString(), "08:05");
    ASSERT_TRUE(monitor->isRebootArmed());
    // The delay was computed a little earlier than the expected value, hence the 5 s of tolerance.
    EXPECT_NEAR(monitor->rebootDelayMs(), msecsToNext(QTime(8, 5)), 5000);

    // The same values again: the running timer is kept as it was armed.
    const int armedWith = monitor->rebootDelayMs();
    // A timer armed afresh would now get a delay about 30 ms shorter, so the wait lets the
    // comparison below tell a kept timer from a new one.
    QTest::qWait(30);
    {
        MzCommonSettingDialog dialog;
        dialog.findChild<QPushButton *>("easyOkBtn")->click();
    }
    EXPECT_EQ(monitor->rebootDelayMs(), armedWith);

    // Switched off and moved: both keys written, the timer stopped.
    {
        MzCommonSettingDialog dialog;
        dialog.findChild<QPushButton *>("btn_reboot")->setChecked(false);
        // Hour index 23 and minute index 11 (11 * 5 = 55) give "23:55". The time is stored even
        // though the reboot is switched off.
        dialog.findChild<QComboBox *>("combobox_hour")->setCurrentIndex(23);
        dialog.findChild<QComboBox *>("combobox_min")->setCurrentIndex(11);
        dialog.findChild<QPushButton *>("easyOkBtn")->click();
    }
    EXPECT_EQ(stored("appSet/regularRebootStatus").toInt(), 0);
    EXPECT_EQ(stored("appSet/regularRebootTime").toString(), "23:55");
    EXPECT_FALSE(monitor->isRebootArmed());
}

TEST(AboutWindow, ShowsTheVersionAndCloses)
{
    MzAboutWindow about;
    EXPECT_EQ(about.findChild<QLabel *>("label_3")->text(), "版本 " + MzVersion::versionText());
    EXPECT_EQ(MzVersion::versionText(), "V2.0.20250218");
    EXPECT_TRUE(about.windowFlags().testFlag(Qt::FramelessWindowHint));
    about.show();
    about.findChild<QPushButton *>("pBtn_Close")->click();
    EXPECT_FALSE(about.isVisible());
    // Shown a second time to check that Escape closes it just as the button does.
    about.show();
    QTest::keyClick(&about, Qt::Key_Escape);
    EXPECT_FALSE(about.isVisible());
}

namespace {

// Delivers the event synchronously, without a real pointer. For a move, button is NoButton and
// held carries the pressed buttons. The global position is worked out from where the widget is
// now, so local coordinates stay right after the dialog has moved.
void sendMouse(QWidget *target, QEvent::Type type, const QPoint &local, Qt::MouseButton button, Qt::MouseButtons held)
{
    QMouseEvent event(type, local, target->mapToGlobal(local), button, held, Qt::NoModifier);
    QApplication::sendEvent(target, &event);
}

} // namespace

// The dialogs follow a left-button drag only while the pointer is in their title strip.
TEST(DialogDrag, FollowsTheLeftButtonInTheTitleStrip)
{
    TempWorkDir work;
    const QList<std::function<QWidget *()>> makers = {
        [] { return new MzAboutWindow; },
        [] { return new MzCommonSettingDialog; },
        [] { return new MzDevConnectDialog; },
        [] { return new MzSoftwareUpgradeWindow; },
    };
    // Each dialog is built when its turn comes and destroyed at the end of the round, so one
    // dialog exists at a time.
    for (const auto &make : makers) {
        std::unique_ptr<QWidget> dialog(make());
        SCOPED_TRACE(dialog->metaObject()->className());
        dialog->move(100, 100);
        sendMouse(dialog.get(), QEvent::MouseButtonPress, {50, 10}, Qt::LeftButton, Qt::LeftButton);
        // The pointer goes from (50, 10) to (70, 30), which is 20 right and 20 down, so the dialog
        // moves from (100, 100) to (120, 120).
        sendMouse(dialog.get(), QEvent::MouseMove, {70, 30}, Qt::NoButton, Qt::LeftButton);
        EXPECT_EQ(dialog->pos(), QPoint(120, 120));
        // Below the strip the dialog stays; with the right button, or two, it does not move.
        sendMouse(dialog.get(), QEvent::MouseMove, {50, 80}, Qt::NoButton, Qt::LeftButton);
        EXPECT_EQ(dialog->pos(), QPoint(120, 120));
        // (60, 20) lies higher than the (70, 30) that was followed above, so it is the buttons
        // held, not the position, that keep the dialog in place.
        sendMouse(dialog.get(), QEvent::MouseMove, {60, 20}, Qt::NoButton, Qt::LeftButton | Qt::RightButton);
        sendMouse(dialog.get(), QEvent::MouseMove, {60, 20}, Qt::NoButton, Qt::RightButton);
        EXPECT_EQ(dialog->pos(), QPoint(120, 120));
        sendMouse(dialog.get(), QEvent::MouseButtonRelease, {60, 20}, Qt::LeftButton, Qt::NoButton);
    }
}

namespace {

const QString kNobody = QStringLiteral("127.81.0.9"); // nothing listens there

// Holds a menu on a visible parent window and gives the tests a way to open an entry's dialog,
// look inside and get back.
class MenuTest : public TempDirTest
{
protected:
    MenuTest() : menu(&window)
    {
        // The rows of the connection dialog ask their device; nothing here may ask one off this machine.
        EXPECT_EQ(menu.getDefaultDeviceIp(), MzDeviceDefaults::deviceAddress());
        // Must come before a dialog is opened: with no addresses configured, the connection dialog
        // falls back to this default.
        menu.setDefaultDeviceIp(kNobody);
        window.resize(400, 300);
        window.show();
        menu.show();
    }
    // The monitor outlives the test, so its device list is emptied for the next one.
    void TearDown() override { MzDeviceStatusManager::instance()->updateDeviceInfos({}); }

    // Clicks the entry; the inspector sees the dialog it runs, which is then closed.
    void choose(const char *entry, const ModalWatcher::Inspector &inspect, QStringList *opened)
    {
        // The watcher has to exist before the click, because click() returns only after the modal
        // dialog has closed. The menu is already hidden while the dialog runs, yet still serves as
        // its parent.
        ModalWatcher watcher([&](QWidget *dialog) {
            EXPECT_TRUE(menu.isHidden());
            EXPECT_EQ(dialog->parentWidget(), &menu);
            // Tests that need just the dialog's name pass an empty inspector.
            if (inspect)
                inspect(dialog);
        });
        menu.findChild<QPushButton *>(entry)->click();
        *opened = watcher.dialogs;
        EXPECT_TRUE(menu.isHidden());
    }
    // Collects the addresses from the row widgets in display order, so callers can check the order
    // as well as the content.
    static QStringList rowAddresses(QWidget *dialog)
    {
        QStringList ips;
        auto *list = dialog->findChild<QListWidget *>("listWidget");
        for (int i = 0; i < list->count(); ++i)
            ips << qobject_cast<MzDeviceInfoItem *>(list->itemWidget(list->item(i)))->getDeviceInfo().ip;
        return ips;
    }

    // Declared before menu on purpose: the menu takes it as parent, and members are destroyed in
    // reverse, so the menu is gone before its parent would delete it.
    QWidget window;
    MyMenuWidget menu;
};

} // namespace

TEST_F(MenuTest, EachEntryRunsItsDialog)
{
    struct Case
    {
        const char *entry;
        QString dialog;
    };
    const QList<Case> cases = {
        {"pBtn_Connect", "MzDevConnectDialog"},
        {"pBtn_SoftWare", "MzSoftwareUpgradeWindow"},
        {"pBtn_FirmWare", "MzFirmwareUpgradeWindow"},
        {"pBtn_ComSet", "MzCommonSettingDialog"},
        {"pBtn_About", "MzAboutWindow"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.entry);
        // Choosing an entry hides the menu, so each round has to show it again.
        menu.show();
        QStringList opened;
        choose(c.entry, {}, &opened);
        EXPECT_EQ(opened, QStringList{c.dialog});
    }
}

TEST_F(MenuTest, DeviceConnectionListsTheConfiguredAddressesInOrder)
{
    QStringList rows;
    QStringList opened;
    choose(
        "pBtn_Connect", [&](QWidget *dialog) { rows = rowAddresses(dialog); }, &opened);
    // Without "config/serverPaths" the default address is written back and shown.
    EXPECT_EQ(rows, QStringList{kNobody});
    EXPECT_EQ(stored("config/serverPaths").toStringList(), QStringList{kNobody});

    // The addresses are deliberately unsorted, so a dialog that sorted them would fail the check.
    store("config/serverPaths", QStringList{"127.81.8.3", "127.81.8.1", "127.81.8.2"});
    menu.show();
    choose(
        "pBtn_Connect", [&](QWidget *dialog) { rows = rowAddresses(dialog); }, &opened);
    EXPECT_EQ(rows, QStringList({"127.81.8.3", "127.81.8.1", "127.81.8.2"}));
    // Running the dialog also refreshes the menu's own device list from the configuration.
    EXPECT_EQ(menu.deviceInfos().size(), 3);
    EXPECT_EQ(menu.deviceInfos().first().ip, "127.81.8.3");

    // The main window's device area opens the same dialog.
    ModalWatcher watcher([&](QWidget *dialog) { rows = rowAddresses(dialog); });
    menu.slotDevConnect();
    EXPECT_EQ(watcher.dialogs, QStringList{"MzDevConnectDialog"});
    EXPECT_EQ(rows.size(), 3);
}

TEST_F(MenuTest, FirmwareUpgradeListsTheMonitorsDevices)
{
    struct Case
    {
        QStringList monitored;
        QString expected;
    };
    for (const Case &c : {Case{{"127.81.9.2", "127.81.9.1"}, "127.81.9.2"}, Case{{}, QString()}}) {
        SCOPED_TRACE(c.expected.toStdString());
        MzDeviceStatusManager::instance()->updateDeviceInfos(c.monitored);
        menu.show();
        // A start value that is not empty tells an inspector that never ran from a device without
        // an address.
        QString ip = "unset";
        QStringList all;
        QStringList opened;
        choose(
            "pBtn_FirmWare",
            [&](QWidget *dialog) {
                auto *window = qobject_cast<MzFirmwareUpgradeWindow *>(dialog);
                ip = window->deviceInfo().ip;
                for (const MzDeviceInfo &device : window->deviceInfos())
                    all.append(device.ip);
            },
            &opened);
        EXPECT_EQ(ip, c.expected);
        // Every monitored device is listed; with none, one record that is not connected.
        EXPECT_EQ(all, c.monitored.isEmpty() ? QStringList{QString()} : c.monitored);
    }
}

TEST_F(MenuTest, LeavingTheMenuHidesIt)
{
    ASSERT_FALSE(menu.isHidden());
    // Sent directly, so the result does not depend on where the real pointer is.
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&menu, &leave);
    EXPECT_TRUE(menu.isHidden());
}

// The "?" beside "网卡 IP" shows its text on hover and on a click, on a tool tip that paints its
// own background: nothing of the menu's transparent background reaches the windows it opens.
TEST_F(MenuTest, AdapterHelpShowsItsTextOnHoverAndOnAClick)
{
    const QString text = QStringLiteral("网卡IP需与设备\nIP在同一个网段");
    // Qt shows a tool tip as a top-level label named "qtooltip_label", so it is looked for among
    // the top-level windows, not in the dialog. The visibility check skips a tip that is hidden
    // but not yet deleted.
    const auto visibleTip = []() -> QLabel * {
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            if (widget->objectName() == QLatin1String("qtooltip_label") && widget->isVisible())
                return qobject_cast<QLabel *>(widget);
        }
        return nullptr;
    };
    // The share of the tip's pixels that are opaque: a tip without a background of its own shows
    // as an empty black box on the screen.
    const auto opaqueShare = [](QLabel *tip) {
        // Grabs the tip and counts pixels with alpha 255; qMax keeps an empty image from dividing
        // by zero. For a tip of 100 x 40 pixels, the limit of 0.99 used below allows at most 39 of
        // 4000 to be less than opaque.
        const QImage image = tip->grab().toImage();
        int opaque = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                opaque += qAlpha(image.pixel(x, y)) == 255 ? 1 : 0;
        return double(opaque) / qMax(1, image.width() * image.height());
    };
    QStringList texts;
    QList<double> shares;
    QStringList opened;
    choose(
        "pBtn_Connect",
        [&](QWidget *dialog) {
            dialog->findChild<QPushButton *>("pBtn_NetConfig")->click();
            auto *help = dialog->findChild<QPushButton *>("pushButton");
            const QPoint centre = help->rect().center();
            // Stands in for a resting pointer, so the test need not wait out the hover delay.
            QHelpEvent hover(QEvent::ToolTip, centre, help->mapToGlobal(centre));
            QApplication::sendEvent(help, &hover);
            // Round 0 reads the tip from the hover and then clicks; round 1 reads the tip from
            // that click. A missing tip is recorded as an empty text with share 0, so both lists
            // keep two entries and the checks below report it.
            for (int shown = 0; shown < 2; ++shown) {
                QLabel *tip = visibleTip();
                texts << (tip ? tip->text() : QString());
                shares << (tip ? opaqueShare(tip) : 0.0);
                QToolTip::hideText();
                // hideText() takes the tip away after a short delay. Without the wait, round 1
                // could find the hover tip still visible and pass without the click having shown
                // one.
                QTest::qWait(400);
                if (shown == 0)
                    help->click();
            }
        },
        &opened);
    EXPECT_EQ(texts, QStringList({text, text}));
    ASSERT_EQ(shares.size(), 2);
    EXPECT_GT(shares.at(0), 0.99) << "on hover";
    EXPECT_GT(shares.at(1), 0.99) << "on a click";
}
