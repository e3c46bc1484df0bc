/*
 * Drives the device connection dialog and its rows through their child widgets, found by object
 * name, and checks what comes out: the widgets' state, config.ini, the device monitor's list, the
 * message boxes and the system tool calls. A hook set before the first test records those tool
 * calls in g_tools and answers them, and the dialog fixture empties that record before each of its
 * tests. The row tests use rows without a dialog and let them probe simulated devices. Probes
 * finish later through the event loop, so a test checks the immediate state first and then waits
 * for the result.
 */
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QNetworkInterface>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSettings>
#include <QTest>

#include <gtest/gtest.h>

#include <mutex>

#include "CommandRunner.h"
#include "MzUtil.h"
#include "NetworkAdapters.h"
#include "DeviceSim.h"
#include "ModalWatcher.h"
#include "QtPrinters.h"
#include "MzDevConnectDialog.h"
#include "MzDeviceDefaults.h"
#include "MzDeviceInfoItem.h"
#include "MzDeviceStatusManager.h"
#include "TempWorkDir.h"
#include "WaitFor.h"

namespace {

// No test of this program changes an adapter of the machine it runs on: every system tool call is
// recorded and answered with the result the test chose.
struct ToolCalls
{
    // Held by the hook, by the fixture's set-up and by toolCalls(), so recording does not depend
    // on which thread the hook is called on.
    std::mutex mutex;
    QList<QStringList> calls; // program, then its arguments
    // Read by the hook at each call, so a false here makes every call of a sequence fail until it
    // is set back.
    bool succeed = true;
};
ToolCalls g_tools;

// GoogleTest runs this set-up once, before the first test, and the hook then stays in place for
// the whole run.
class RecordToolCalls : public ::testing::Environment
{
public:
    void SetUp() override
    {
        platform::CommandRunner::setHook([](const QString &program, const QStringList &arguments, int) {
            std::lock_guard<std::mutex> lock(g_tools.mutex);
            g_tools.calls.append(QStringList{program} + arguments);
            platform::CommandResult result;
            // Started and finished are set in both outcomes, so a failure looks like a tool that
            // ran and returned exit code 1, not like one that could not be launched.
            result.started = true;
            result.finished = true;
            result.exitCode = g_tools.succeed ? 0 : 1;
            return result;
        });
    }
};
// The initializer registers the environment during static initialization, before the tests are
// run. GoogleTest owns the object and deletes it, so nothing here may delete it.
const auto *const g_recordEnvironment = ::testing::AddGlobalTestEnvironment(new RecordToolCalls);

// Creates the missing parent directories first, since opening a file for writing does not. The
// added newline ends the text as in a sysfs attribute, so the reader has to trim it. A file that
// cannot be opened is skipped silently.
void writeFile(const QString &path, const QByteArray &text)
{
    QFile file(path);
    QDir().mkpath(QFileInfo(path).path());
    if (file.open(QIODevice::WriteOnly))
        file.write(text + "\n");
}

class DevConnectDialogTest : public TempDirTest
{
protected:
    void SetUp() override
    {
        // The dialog is a member and so already constructed here; tool calls made by its
        // constructor are dropped from the record too.
        std::lock_guard<std::mutex> lock(g_tools.mutex);
        g_tools.calls.clear();
        g_tools.succeed = true;
    }
    // The monitor is the program's one instance; leave it without devices for the next test.
    void TearDown() override { MzDeviceStatusManager::instance()->updateDeviceInfos({}); }

    QListWidget *list() { return dialog.findChild<QListWidget *>("listWidget"); }
    int rowCount() { return list()->count(); }
    // Looks the widget up anew on each call, because deleting a row shifts the indexes of those
    // after it. The result is null if the item has no widget of this type.
    MzDeviceInfoItem *row(int i) { return qobject_cast<MzDeviceInfoItem *>(list()->itemWidget(list()->item(i))); }
    // Searches the parent's whole subtree. The rows share their object names, so a row's child
    // must be looked up from that row and not from the dialog. An unknown name or a wrong type
    // gives null.
    template <class T = QWidget> T *in(QWidget *parent, const char *name)
    {
        return parent->findChild<T *>(QString::fromLatin1(name));
    }
    // isHidden() reports whether the widget itself was hidden. It therefore works in tests that do
    // not show the dialog, where isVisible() would be false for every child.
    bool deleteShown(int i) { return !in(row(i), "btn_del")->isHidden(); }
    // A row swaps two panels; widget_4 is the one shown while its address is being edited.
    bool editing(int i) { return !in(row(i), "widget_4")->isHidden(); }
    bool addShown() { return !in(&dialog, "pBtn_Add")->isHidden(); }
    // Emits the button's signals directly, without a mouse event, so it also works on a dialog
    // that is not on screen.
    void click(QWidget *parent, const char *name) { in<QPushButton>(parent, name)->click(); }

    // Shown and active, so that the address field really holds the keyboard focus.
    void showActive()
    {
        // A failed assertion here leaves this helper but not the calling test, which would go on
        // with an inactive dialog.
        dialog.show();
        QApplication::setActiveWindow(&dialog);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    }
    void pressReturnIn(int i, const QString &text)
    {
        click(row(i), "btn_edit");
        auto *field = in<QLineEdit>(row(i), "lineEdit_ip");
        field->setText(text);
        QTest::keyClick(field, Qt::Key_Return);
    }
    // Opens the file afresh for each call; a missing key gives an empty list.
    QStringList savedPaths()
    {
        return QSettings("./config.ini", QSettings::IniFormat).value("config/serverPaths").toStringList();
    }
    // Keeps the monitor's order, so comparisons cover the order as well as the addresses.
    QStringList monitorIps()
    {
        QStringList ips;
        for (const MzDeviceInfo &info : MzDeviceStatusManager::instance()->getDeviceInfos())
            ips << info.ip;
        return ips;
    }
    QList<QStringList> toolCalls()
    {
        // The list is copied under the lock, so the caller can inspect it without holding the
        // mutex.
        std::lock_guard<std::mutex> lock(g_tools.mutex);
        return g_tools.calls;
    }
    // An adapter of our own in the list: the machine's adapters are not the test's to choose.
    void offerAdapter(const QString &name)
    {
        auto *combo = in<QComboBox>(&dialog, "comboBox_Network");
        combo->addItem(name);
        // The item's text is for display, while this role carries the interface name that
        // identifies the adapter. Both are the same here.
        combo->setItemData(combo->count() - 1, name, Qt::UserRole + 1);
        combo->setCurrentIndex(combo->count() - 1);
    }

    MzDevConnectDialog dialog;
};

// Nothing listens on these, so the rows' probes end at once.
const QString kA = "127.81.2.1";
const QString kB = "127.81.2.2";
const QString kC = "127.81.2.3";
const QString kD = "127.81.2.4";

} // namespace

TEST_F(DevConnectDialogTest, OneDeviceCannotBeDeletedUntilASecondIsAdded)
{
    dialog.setDeviceInfos(deviceInfosForIps({kA}));
    ASSERT_EQ(rowCount(), 1);
    EXPECT_FALSE(deleteShown(0));
    EXPECT_TRUE(addShown());
    EXPECT_FALSE(editing(0));

    click(&dialog, "pBtn_Add");
    ASSERT_EQ(rowCount(), 2);
    EXPECT_TRUE(editing(1));
    auto *field = in<QLineEdit>(row(1), "lineEdit_ip");
    // The new row opens with the default address fully selected, so that typing replaces it.
    EXPECT_EQ(field->text(), MzDeviceDefaults::deviceAddress());
    EXPECT_EQ(field->selectedText(), MzDeviceDefaults::deviceAddress());
    EXPECT_TRUE(deleteShown(0));
    EXPECT_TRUE(deleteShown(1));

    click(row(1), "btn_del");
    ASSERT_EQ(rowCount(), 1);
    EXPECT_FALSE(deleteShown(0));

    // Deleting the first row instead leaves the added one, which then cannot be deleted either.
    click(&dialog, "pBtn_Add");
    // Row 0 is the one for kA; once it goes, the added row moves from index 1 to 0, which the next
    // lookups rely on.
    click(row(0), "btn_del");
    ASSERT_EQ(rowCount(), 1);
    EXPECT_EQ(row(0)->getDeviceInfo().ip, MzDeviceDefaults::deviceAddress());
    EXPECT_FALSE(deleteShown(0));
    EXPECT_TRUE(addShown());
}

TEST_F(DevConnectDialogTest, AddButtonOnlyBelowFourRows)
{
    struct Case
    {
        QStringList ips;
        bool addShownAtStart;
    };
    // Three rows leave room for one more and four do not. The first case grows to four by a click,
    // so both cases reach the deletion below with four rows and must drop to three.
    for (const Case &c : {Case{{kA, kB, kC}, true}, Case{{kA, kB, kC, kD}, false}}) {
        SCOPED_TRACE(c.ips.size());
        MzDevConnectDialog fresh;
        auto *add = fresh.findChild<QPushButton *>("pBtn_Add");
        auto *rows = fresh.findChild<QListWidget *>("listWidget");
        fresh.setDeviceInfos(deviceInfosForIps(c.ips));
        EXPECT_EQ(!add->isHidden(), c.addShownAtStart);
        if (c.addShownAtStart) {
            add->click();
            EXPECT_EQ(rows->count(), 4);
            EXPECT_TRUE(add->isHidden());
        }
        auto *first = qobject_cast<MzDeviceInfoItem *>(rows->itemWidget(rows->item(0)));
        EXPECT_FALSE(first->findChild<QWidget *>("btn_del")->isHidden());
        // The button lives inside the row it deletes, yet the list must already be one shorter
        // when the click returns.
        first->findChild<QPushButton *>("btn_del")->click();
        EXPECT_EQ(rows->count(), 3);
        EXPECT_FALSE(add->isHidden());
    }
}

TEST_F(DevConnectDialogTest, ConfirmSavesDistinctValidAddressesInRowOrder)
{
    // A row being edited contributes the address its field shows; a hand-edited config may hold
    // anything, and only whole IPv4 addresses are stored, each once.
    dialog.setDeviceInfos(deviceInfosForIps({kB, "no.such.device.name", kA, kB, "127.81.2.999", "127.81.2."}));
    click(row(2), "btn_edit");
    in<QLineEdit>(row(2), "lineEdit_ip")->setText(kC);
    click(&dialog, "pBtn_Enter");

    // Traced by row: kB is kept, the device name is dropped, the third row gives kC in place of
    // kA, the second kB is a duplicate, 999 exceeds an octet and the last text lacks one. That
    // leaves kB and kC.
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(savedPaths(), QStringList({kB, kC}));
    EXPECT_EQ(monitorIps(), QStringList({kB, kC}));
}

TEST_F(DevConnectDialogTest, AddressTypedIntoANewRowIsSavedByAClickOnConfirm)
{
    // Comes before the row is added, because a field can take the keyboard focus only in an active
    // window.
    showActive();
    dialog.setDeviceInfos(deviceInfosForIps({kA}));
    click(&dialog, "pBtn_Add");
    auto *field = in<QLineEdit>(row(1), "lineEdit_ip");
    ASSERT_TRUE(field->hasFocus());
    // Typed over the selected default address; the button takes no focus, so the field keeps it.
    QTest::keyClicks(field, kC);
    ASSERT_EQ(field->text(), kC);

    // Has to exist before the click, as a message box may open while the click is still being
    // handled.
    ModalWatcher boxes;
    auto *confirm = in<QPushButton>(&dialog, "pBtn_Enter");
    // A real mouse event at the button's centre, unlike the click() helper, so that the focus
    // rules of the button and the field take part.
    QTest::mouseClick(confirm, Qt::LeftButton, Qt::NoModifier, confirm->rect().center());
    EXPECT_TRUE(boxes.messages.isEmpty());
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(savedPaths(), QStringList({kA, kC}));
    EXPECT_EQ(monitorIps(), QStringList({kA, kC}));
    EXPECT_FALSE(editing(1));
    EXPECT_EQ(in<QLabel>(row(1), "label_devName")->text(), "设备-" + kC);
}

TEST_F(DevConnectDialogTest, CancelWritesNothing)
{
    dialog.setDeviceInfos(deviceInfosForIps({kA}));
    click(&dialog, "pBtn_Add");
    // The added row is still being edited at this point; its address must be discarded with the
    // rest.
    click(&dialog, "pBtn_Cancle");
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_FALSE(QSettings("./config.ini", QSettings::IniFormat).contains("config/serverPaths"));
}

// Return in the field and a click on "确认" with the field still focused check and save the same.
TEST_F(DevConnectDialogTest, ReturnOrConfirmClickInARowConfirmsItThenCommits)
{
    struct Case
    {
        QString typed;
        QStringList warnings;
        QStringList saved;
    };
    const QString invalid = "IP不合法，请检查IP设置";
    // The second row starts as kB. Typing kC replaces it, so kA and kC are saved; a refused text
    // leaves kB in the saved list. The last case types the first row's address and gets the
    // duplicate warning instead.
    const QList<Case> cases = {
        {kC, {}, {kA, kC}},
        {"", {invalid}, {kA, kB}},
        {"127.81.2", {invalid}, {kA, kB}},
        {"127.81.2.", {invalid}, {kA, kB}},
        // The field lets leading zeros through, which some tools read as octal.
        {"127.081.2.1", {invalid}, {kA, kB}},
        {kA, {"当前设备IP重复"}, {kA, kB}},
    };
    // Each case runs once per way of confirming, with a new dialog each time so that no row state
    // carries over.
    for (const bool byClick : {false, true})
        for (const Case &c : cases) {
            SCOPED_TRACE(c.typed.toStdString());
            SCOPED_TRACE(byClick ? "confirm clicked" : "return pressed");
            MzDevConnectDialog fresh;
            fresh.setDeviceInfos(deviceInfosForIps({kA, kB}));
            fresh.show();
            QApplication::setActiveWindow(&fresh);
            ASSERT_TRUE(QTest::qWaitForWindowActive(&fresh));
            auto *rows = fresh.findChild<QListWidget *>("listWidget");
            auto *second = qobject_cast<MzDeviceInfoItem *>(rows->itemWidget(rows->item(1)));
            second->findChild<QPushButton *>("btn_edit")->click();
            auto *field = second->findChild<QLineEdit *>("lineEdit_ip");
            ASSERT_TRUE(field->hasFocus());
            field->setText(c.typed);

            ModalWatcher boxes;
            if (byClick) {
                auto *confirm = fresh.findChild<QPushButton *>("pBtn_Enter");
                QTest::mouseClick(confirm, Qt::LeftButton, Qt::NoModifier, confirm->rect().center());
            } else {
                QTest::keyClick(field, Qt::Key_Return);
            }
            // Comparing the whole list also catches a second box, which could appear if Return or
            // the click and the loss of focus each checked the same text.
            EXPECT_EQ(boxes.messages, c.warnings);
            // The dialog is accepted even after a warning: the refused row then counts with its
            // earlier address.
            EXPECT_EQ(fresh.result(), QDialog::Accepted);
            EXPECT_EQ(savedPaths(), c.saved);
            // A refused address keeps the row editing with what was typed.
            EXPECT_EQ(!second->findChild<QWidget *>("widget_4")->isHidden(), !c.warnings.isEmpty());
            EXPECT_EQ(field->text(), c.typed);
        }
}

TEST_F(DevConnectDialogTest, LeavingTheFieldConfirmsOnce)
{
    showActive();
    dialog.setDeviceInfos(deviceInfosForIps({kA}));
    click(row(0), "btn_edit");
    auto *field = in<QLineEdit>(row(0), "lineEdit_ip");
    field->setText("127.81");
    ModalWatcher boxes;
    field->clearFocus();
    // The box may open after clearFocus() has returned, so the test waits for it instead of
    // checking at once.
    ASSERT_TRUE(waitFor([&] { return !boxes.messages.isEmpty(); }, 3000));
    // Leaves time for a second box to turn up, which the exact comparison below would then report.
    QTest::qWait(50);
    EXPECT_EQ(boxes.messages, QStringList{"IP不合法，请检查IP设置"});
    EXPECT_TRUE(editing(0));
    // The refused text stays in the field but is not taken over into the row's data.
    EXPECT_EQ(row(0)->getDeviceInfo().ip, kA);
}

// Tests rows on their own, without a dialog or list around them, so no saving and no other row
// takes part.
class DeviceRowTest : public TempDirTest
{
protected:
    static QLabel *label(MzDeviceInfoItem &row, const char *name) { return row.findChild<QLabel *>(name); }
    static bool versionShown(MzDeviceInfoItem &row) { return !label(row, "label_ver")->isHidden(); }
    // The connection state has no text of its own, so it is read from the image named in the
    // label's style sheet.
    static bool connectedIcon(MzDeviceInfoItem &row)
    {
        return label(row, "label_status")->styleSheet().contains("设备已连接.png");
    }
    // Enters an address as a user does: open the edit, replace the text, press Return. The row
    // must not be in an edit already, since its edit button is hidden then.
    static void confirm(MzDeviceInfoItem &row, const QString &ip)
    {
        row.findChild<QPushButton *>("btn_edit")->click();
        auto *field = row.findChild<QLineEdit *>("lineEdit_ip");
        field->setText(ip);
        QTest::keyClick(field, Qt::Key_Return);
    }
};

TEST_F(DeviceRowTest, ProbesTheDeviceAndShowsItsFamilyAndVersion)
{
    DeviceSim sim;
    ASSERT_TRUE(sim.start({"rk3588", "3531"})) << sim.lastError().toStdString();
    // In the order of the families given to start(), as both are indexed by i.
    const QStringList versions = {"版本 Version: RK3588-1.0.8", "版本 # Version:1.0.8-v200"};
    for (int i = 0; i < sim.count(); ++i) {
        SCOPED_TRACE(sim.family(i).toStdString());
        MzDeviceInfoItem row;
        MzDeviceInfo info;
        info.ip = sim.address(i);
        row.setDeviceInfo(info, false);
        EXPECT_EQ(label(row, "label_devName")->text(), "设备-" + sim.address(i));
        // Runs before the event loop gets a turn, so it sees the row as it is before the probe's
        // answer: named, but not connected.
        EXPECT_FALSE(connectedIcon(row));
        ASSERT_TRUE(waitFor([&] { return versionShown(row); }, 10000));
        EXPECT_TRUE(connectedIcon(row));
        EXPECT_TRUE(label(row, "label_ver")->text().startsWith(versions.at(i)))
            << label(row, "label_ver")->text().toStdString();
        const MzDeviceInfo probed = row.getDeviceInfo();
        EXPECT_TRUE(probed.isConnect);
        EXPECT_EQ(probed.deviceType, sim.deviceType(i));
        EXPECT_EQ(probed.errCode, 0);
    }
}

TEST_F(DeviceRowTest, NewAddressResetsAtOnceAndOnlyTheLastProbeCounts)
{
    DeviceSim sim;
    ASSERT_TRUE(sim.start({"rk3588", "rk3588"})) << sim.lastError().toStdString();
    MzDeviceInfoItem row;
    MzDeviceInfo info;
    info.ip = sim.address(0);
    row.setDeviceInfo(info, false);
    ASSERT_TRUE(waitFor([&] { return versionShown(row); }, 10000));

    // The probe of the second device hangs until its fault is cleared; the first is asked again meanwhile.
    ASSERT_TRUE(sim.set(1, "hang", "/State"));
    confirm(row, sim.address(1));
    // The first device's results must vanish with the address change itself, not when the new
    // probe ends; the second device cannot have answered, as it hangs.
    EXPECT_FALSE(connectedIcon(row));
    EXPECT_FALSE(versionShown(row));
    EXPECT_EQ(row.getDeviceInfo().deviceType, -1);
    confirm(row, sim.address(0));
    ASSERT_TRUE(waitFor([&] { return versionShown(row); }, 10000));

    // Lets the outstanding probe of the second device finish now, after the row has gone back to
    // the first.
    ASSERT_TRUE(sim.clearFaults(1));
    // There is no event to wait for when a late result is ignored, so the test allows it a second
    // to do harm. Both simulated devices are of one family, which makes the address the thing to
    // compare.
    QTest::qWait(1000);
    EXPECT_EQ(row.getDeviceInfo().ip, sim.address(0));
    EXPECT_EQ(label(row, "label_devName")->text(), "设备-" + sim.address(0));
    EXPECT_TRUE(row.findChild<QWidget *>("widget_4")->isHidden());
}

TEST_F(DeviceRowTest, ProbeResultDuringAnEditKeepsTheEditOpen)
{
    DeviceSim sim;
    ASSERT_TRUE(sim.start({"rk3588"})) << sim.lastError().toStdString();
    MzDeviceInfoItem row;
    MzDeviceInfo info;
    info.ip = sim.address(0);
    row.setDeviceInfo(info, false);
    // Opened before the event loop runs, so that the probe's result arrives during the edit.
    row.findChild<QPushButton *>("btn_edit")->click();
    // Waits on the row's data, because the display is expected to stay in its editing state.
    ASSERT_TRUE(waitFor([&] { return row.getDeviceInfo().isConnect; }, 10000));
    // Gives display updates still queued after the data changed a chance to run before the panels
    // are checked.
    QTest::qWait(20);
    EXPECT_FALSE(row.findChild<QWidget *>("widget_4")->isHidden());
    EXPECT_TRUE(row.findChild<QWidget *>("widget_5")->isHidden());
    EXPECT_TRUE(row.findChild<QWidget *>("btn_edit")->isHidden());
}

TEST_F(DeviceRowTest, DeviceThatDoesNotAnswerShowsNoVersion)
{
    MzDeviceInfoItem row;
    MzDeviceInfo info;
    info.ip = kD;
    // The row is handed a connected state and an old version text on purpose; the failed probe
    // must clear the first and keep the second from showing.
    info.isConnect = true;
    info.versionText = "stale";
    row.setDeviceInfo(info, false);
    ASSERT_TRUE(waitFor([&] { return !row.getDeviceInfo().isConnect; }, 5000));
    EXPECT_FALSE(connectedIcon(row));
    EXPECT_FALSE(versionShown(row));
}

class AdapterPageTest : public DevConnectDialogTest
{
};

TEST_F(AdapterPageTest, SetsMaskAndGatewayOfTheTypedAddress)
{
    struct Case
    {
        QStringList devices;
        QString typed;
        bool toolSucceeds;
        QString message;
    };
    const QList<Case> cases = {
        {{"127.81.6.1", "127.81.6.2"}, "10.20.30.40", true, "设置成功"},
        {{"127.20.30.1"}, "127.20.30.40", false, "设置失败"},
        {{}, "10.20.30.40", true, "设置成功"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.devices.join(",").toStdString());
        {
            // The braces around this release the mutex before the dialog is used. The hook and
            // toolCalls() lock it again, and a std::mutex cannot be taken twice by one thread.
            std::lock_guard<std::mutex> lock(g_tools.mutex);
            g_tools.calls.clear();
            g_tools.succeed = c.toolSucceeds;
        }
        MzDevConnectDialog fresh;
        fresh.setDeviceInfos(deviceInfosForIps(c.devices));
        auto *combo = fresh.findChild<QComboBox *>("comboBox_Network");
        combo->addItem("USB Ethernet 2");
        combo->setItemData(combo->count() - 1, "USB Ethernet 2", Qt::UserRole + 1);
        combo->setCurrentIndex(combo->count() - 1);
        fresh.findChild<QLineEdit *>("line_NetIp")->setText(c.typed);

        ModalWatcher boxes;
        fresh.findChild<QPushButton *>("pBtn_Set")->click();
        EXPECT_EQ(boxes.messages, QStringList{c.message});
        EXPECT_EQ(boxes.iconStyles.value(0).contains("提示-完成.png"), c.toolSucceeds);
        // The dialog closes as accepted whether or not the tool succeeded; just the message and
        // its icon differ.
        EXPECT_EQ(fresh.result(), QDialog::Accepted);
        // The adapter's name and each address reach the tool as arguments of their own.
        const QList<QStringList> calls = toolCalls();
        ASSERT_FALSE(calls.isEmpty());
        const QStringList expectedAdd = {"ip", "-4", "addr", "add", "10.20.30.40/24", "dev", "USB Ethernet 2"};
        // The gateway's route goes in behind the machine's default route, never in its place.
        const QStringList expectedRoute = {"ip",           "-4",  "route",          "add",    "default", "via",
                                           "10.20.30.254", "dev", "USB Ethernet 2", "metric", "1024"};
        // A failing tool may end the sequence early, so the exact calls are compared for the
        // successful runs. Of the four, the second adds the address and the fourth the route.
        if (c.toolSucceeds) {
            ASSERT_EQ(calls.size(), 4);
            EXPECT_EQ(calls.at(1), expectedAdd);
            EXPECT_EQ(calls.at(3), expectedRoute);
        }
        // The rows are neither saved nor handed on by this way out.
        EXPECT_FALSE(QSettings("./config.ini", QSettings::IniFormat).contains("config/serverPaths"));
    }
}

TEST_F(AdapterPageTest, RefusesAnotherSubnetWithExactlyOneDevice)
{
    // With a single device the subnets are compared: 127.20.31 against 10.20.30 differs, so the
    // click must stop before any tool call.
    dialog.setDeviceInfos(deviceInfosForIps({"127.20.31.1"}));
    offerAdapter("eth-test");
    in<QLineEdit>(&dialog, "line_NetIp")->setText("10.20.30.40");
    ModalWatcher boxes;
    click(&dialog, "pBtn_Set");
    EXPECT_EQ(boxes.messages, QStringList{"网卡IP与设备IP不在同一网段"});
    EXPECT_TRUE(toolCalls().isEmpty());
    // Zero is a dialog's initial result and also QDialog::Rejected, so this says that it was not
    // accepted.
    EXPECT_EQ(dialog.result(), 0);
}

TEST_F(AdapterPageTest, OnlyAWholeIpv4AddressReachesTheTool)
{
    // No device configured, so nothing but the address check stands between the text and the tool.
    dialog.setDeviceInfos({});
    offerAdapter("eth-test");
    // In turn: a missing last octet, three octets, an octet above 255, a valid address followed by
    // further words, and an empty field.
    for (const QString typed : {"10.20.30.", "10.20.30", "10.20.30.256", "10.20.30.4 dev lo", ""}) {
        SCOPED_TRACE(typed.toStdString());
        in<QLineEdit>(&dialog, "line_NetIp")->setText(typed);
        ModalWatcher boxes;
        click(&dialog, "pBtn_Set");
        EXPECT_EQ(boxes.messages, QStringList{"IP不合法，请检查IP设置"});
        EXPECT_EQ(dialog.result(), 0);
    }
    // One check covers every round, since the record is not emptied between them.
    EXPECT_TRUE(toolCalls().isEmpty());
}

TEST_F(AdapterPageTest, AsixAdaptersAreRecommendedAndTheLastIsChosen)
{
    // This machine's adapters, each given an ASIX product name in a sysfs tree of the test's own.
    const QList<QNetworkInterface> nics = MzUtil::getNetworkInterfaces();
    if (nics.isEmpty())
        GTEST_SKIP() << "no physical adapter to list";
    const QString sys = work.filePath("sys");
    for (const QNetworkInterface &nic : nics) {
        // Mirrors the sysfs layout: class/net/<name>/device links to the interface directory "if",
        // and the manufacturer and product files sit in that directory's parent.
        const QString usb = sys + "/devices/usb/" + nic.name();
        QDir().mkpath(usb + "/if");
        writeFile(usb + "/manufacturer", "ASIX");
        writeFile(usb + "/product", "AX88179 USB 3.0 to Gigabit Ethernet");
        writeFile(sys + "/class/net/" + nic.name() + "/address", nic.hardwareAddress().toLower().toUtf8());
        QFile::link(usb + "/if", sys + "/class/net/" + nic.name() + "/device");
    }
    // Set before the dialog is made, because its constructor fills the adapter list. The root is
    // put back straight afterwards, so that a later failed assertion cannot leave it pointing into
    // the test's directory.
    platform::NetworkAdapters::setSysfsRoot(sys);
    MzDevConnectDialog fresh;
    platform::NetworkAdapters::setSysfsRoot(QString());

    auto *combo = fresh.findChild<QComboBox *>("comboBox_Network");
    // Fatal on a mismatch, as the loop below pairs the entries with the adapters by index.
    ASSERT_EQ(combo->count(), nics.size());
    for (int i = 0; i < nics.size(); ++i) {
        EXPECT_EQ(combo->itemText(i), nics.at(i).humanReadableName().simplified() + "(推荐)");
        EXPECT_EQ(combo->itemData(i, Qt::ToolTipRole).toString(), "驱动名称:ASIX AX88179 USB 3.0 to Gigabit Ethernet");
        EXPECT_EQ(combo->itemData(i, Qt::UserRole + 1).toString(), nics.at(i).name());
    }
    // Every adapter is recommended here, so the last one wins: with three adapters the current
    // index is 2.
    EXPECT_EQ(combo->currentIndex(), nics.size() - 1);
    EXPECT_EQ(fresh.findChild<QLineEdit *>("line_NetIp")->text(),
              MzDeviceDefaults::adapterAddressFor(MzDeviceDefaults::deviceAddress()));
}
