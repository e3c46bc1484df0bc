#include <QApplication>
#include <QColor>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QRandomGenerator>
#include <QSettings>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>
#include <QToolTip>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include <unistd.h>

#include "DeviceSim.h"
#include "MyButtonWidget.h"
#include "MyMenuWidget.h"
#include "MyMessageBox.h"
#include "MzDeviceStatusManager.h"
#include "MzLogger.h"
#include "MzMainWindow.h"
#include "MzPhotoListModel.h"
#include "MzSqlOperate.h"
#include "MzVideoCompressManger.h"
#include "MzVideoCompressWidget.h"
#include "OTAUpdater.h"
#include "QtPrinters.h"
#include "TempWorkDir.h"
#include "WaitFor.h"
#include "WindowMove.h"

namespace {

const QString kNobody = QStringLiteral("127.81.0.9"); // nothing listens there

// A window on a monitor and an engine of the test's own, in the test's folder.
class MainWindowTest : public TempDirTest
{
protected:
    void writeConfig(const QList<QPair<QString, QVariant>> &values)
    {
        QSettings settings(QStringLiteral("./config.ini"), QSettings::IniFormat);
        for (const auto &value : values)
            settings.setValue(value.first, value.second);
    }

    QVariant stored(const QString &key)
    {
        return QSettings(QStringLiteral("./config.ini"), QSettings::IniFormat).value(key);
    }

    QString logText()
    {
        QFile file(work.filePath(QStringLiteral("Log/log.log")));
        if (!file.open(QIODevice::ReadOnly))
            return QString();
        return QString::fromUtf8(file.readAll());
    }

    MzMainWindow &makeWindow(int tickMs = 1000)
    {
        MzDeviceStatusManager::Options monitorOptions;
        monitorOptions.tickMs = tickMs;
        monitorOptions.defaultDeviceIp = kNobody;
        monitorOptions.listAdapters = [] { return QList<MzDeviceStatusManager::Adapter>{}; };
        monitor = std::make_unique<MzDeviceStatusManager>(monitorOptions);
        // Placed tasks stay as they are: the scheduler's first cycle runs before any task exists.
        engine = std::make_unique<MzVideoCompressManger>(MzVideoCompressManger::Timing{3600000, 0});
        engine->attachDeviceMonitor(monitor.get());

        MzMainWindow::Options options;
        options.monitor = monitor.get();
        options.engine = engine.get();
        options.defaultDeviceIp = kNobody;
        options.rebootDoneDelayMs = 100;
        options.quitPauseMs = 20;
        options.quit = [this] { ++quitCalls; };
        options.exitStep = [this](const char *step) { steps.append(QString::fromLatin1(step)); };
        window = std::make_unique<MzMainWindow>(options);
        window->show();
        // The monitor's first poll, before the window gave it devices, reports all devices lost;
        // let the engine hear it before a test adds tasks.
        QTest::qWait(100);
        return *window;
    }

    template <class T> T *child(const char *name)
    {
        T *widget = window->findChild<T *>(QString::fromLatin1(name));
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }

    void click(const char *name)
    {
        QTest::mouseClick(child<MyButtonWidget>(name), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    }

    // A task placed on a device, with the device's task identifier.
    MzVideoCompressTaskInfo placedTask(const QString &id, const QString &ip, int type, const QString &videoId)
    {
        MzVideoCompressTaskInfo task;
        task.selfTaskId = id;
        task.devIp = ip;
        task.devType = type;
        task.filePath = work.filePath(id + QStringLiteral(".mp4"));
        task.status = MzVideoTaskStatusCompressing;
        task.splitMode = MzVideoTaskSplitWhole;
        task.preprocessState = 2;
        task.deviceTaskId = videoId;
        return task;
    }

    MzSqlOperate schema; // the store's tables in this test's database
    std::unique_ptr<MzDeviceStatusManager> monitor;
    std::unique_ptr<MzVideoCompressManger> engine;
    QStringList steps;
    int quitCalls = 0;
    std::unique_ptr<MzMainWindow> window;
};

// Answers the modal boxes that open while the test waits; each box's texts are kept.
class BoxAnswerer
{
public:
    explicit BoxAnswerer(bool accept)
    {
        QObject::connect(&timer, &QTimer::timeout, [this, accept] {
            auto *box = qobject_cast<MyMessageBox *>(QApplication::activeModalWidget());
            if (!box || !box->isVisible())
                return;
            messages.append(box->findChild<QLabel *>(QStringLiteral("label_msg"))->text());
            subMessages.append(box->findChild<QLabel *>(QStringLiteral("label_submsg"))->text());
            okTexts.append(box->findChild<QPushButton *>(QStringLiteral("btn_ok"))->text());
            cancelShown.append(box->findChild<QPushButton *>(QStringLiteral("btn_cancel"))->isVisibleTo(box));
            if (accept)
                box->accept();
            else
                box->reject();
        });
        timer.start(20);
    }

    QTimer timer;
    QStringList messages;
    QStringList subMessages;
    QStringList okTexts;
    QList<bool> cancelShown;
};

// Through the window system's road, so that the application's button state follows the events:
// a press also presses the other buttons of buttons first, a release lets them go after.
void mouse(QWidget &target, QEvent::Type type, const QPoint &pos, Qt::MouseButton button, Qt::MouseButtons buttons)
{
    QWindow *window = target.windowHandle();
    const Qt::MouseButtons others = buttons & ~button;
    for (Qt::MouseButton other : {Qt::LeftButton, Qt::RightButton, Qt::MiddleButton}) {
        if (type == QEvent::MouseButtonPress && (others & other))
            QTest::mousePress(window, other, Qt::NoModifier, pos);
    }
    if (type == QEvent::MouseButtonPress)
        QTest::mousePress(window, button, Qt::NoModifier, pos);
    else if (type == QEvent::MouseMove)
        QTest::mouseMove(window, pos);
    else
        QTest::mouseRelease(window, button, Qt::NoModifier, pos);
}

} // namespace

struct ConfigCase
{
    const char *name;
    QList<QPair<QString, QVariant>> before;
    QList<QPair<QString, QVariant>> after; // what the file holds after start-up
    bool rebootArmed = false;
};

// Start-up reads config.ini, repairs what is missing or out of range (for the update-server choice
// also text), writes the repair back and uses it.
TEST_F(MainWindowTest, ConfigIsRepairedAndUsed)
{
    const QStringList five{"127.81.0.1", "127.81.0.2", "127.81.0.3", "127.81.0.4", "127.81.0.5"};
    const QList<ConfigCase> cases{
        {"missing file",
         {},
         {{"Log/log_level", 1},
          {"config/serverPaths", QStringList{kNobody}},
          {"appSet/MzInner", 0},
          {"appSet/regularRebootStatus", 0},
          {"appSet/regularRebootTime", "00:00"}}},
        {"log level out of range", {{"Log/log_level", 7}}, {{"Log/log_level", 1}}},
        // Text in an int key reads as 0, which is in range for these two keys.
        {"log level text", {{"Log/log_level", "loud"}}, {{"Log/log_level", "loud"}}},
        {"inner 2", {{"appSet/MzInner", 2}}, {{"appSet/MzInner", 0}}},
        {"inner 1 stays", {{"appSet/MzInner", 1}}, {{"appSet/MzInner", 1}}},
        {"inner text", {{"appSet/MzInner", "abc"}}, {{"appSet/MzInner", 0}}},
        {"stored reboot time",
         {{"appSet/regularRebootStatus", 1}, {"appSet/regularRebootTime", "03:30"}},
         {{"appSet/regularRebootStatus", 1}, {"appSet/regularRebootTime", "03:30"}},
         true},
        {"reboot status 5 stays", {{"appSet/regularRebootStatus", 5}}, {{"appSet/regularRebootStatus", 5}}, true},
        {"reboot status text",
         {{"appSet/regularRebootStatus", "on"}, {"appSet/regularRebootTime", "03:30"}},
         {{"appSet/regularRebootStatus", "on"}, {"appSet/regularRebootTime", "03:30"}}},
        // A time that is not "hh:mm" is passed on as it is and arms no reboot; it never becomes midnight.
        {"reboot time without its leading zero",
         {{"appSet/regularRebootStatus", 1}, {"appSet/regularRebootTime", "7:05"}},
         {{"appSet/regularRebootStatus", 1}, {"appSet/regularRebootTime", "7:05"}}},
        {"blank address list", {{"config/serverPaths", ""}}, {{"config/serverPaths", QStringList{kNobody}}}},
        {"negative reboot status", {{"appSet/regularRebootStatus", -3}}, {{"appSet/regularRebootStatus", 0}}},
        {"five addresses", {{"config/serverPaths", five}}, {{"config/serverPaths", five}}},
    };
    for (const ConfigCase &c : cases) {
        SCOPED_TRACE(c.name);
        window.reset();
        QFile::remove(QStringLiteral("./config.ini"));
        writeConfig(c.before);
        makeWindow();
        for (const auto &expected : c.after) {
            if (expected.second.type() == QVariant::StringList)
                EXPECT_EQ(stored(expected.first).toStringList(), expected.second.toStringList());
            else
                EXPECT_EQ(stored(expected.first).toString(), expected.second.toString())
                    << expected.first.toStdString();
        }
        EXPECT_EQ(monitor->isRebootArmed(), c.rebootArmed);
        EXPECT_EQ(stored("config/serverPaths").toStringList().size(),
                  c.before.contains({"config/serverPaths", five}) ? 5 : 1);
    }

    // The last window: five addresses handed to the monitor whole; the public server; no reboot armed.
    QStringList monitored;
    for (const MzDeviceInfo &device : monitor->getDeviceInfos())
        monitored.append(device.ip);
    EXPECT_EQ(monitored, five);
    EXPECT_EQ(OTAUpdater::instance()->serverUrl(), OTAUpdater::publicServerUrl());
    EXPECT_FALSE(monitor->isRebootArmed());
}

// A config.ini that QSettings cannot read (UTF-16 with a BOM) is kept beside as it was before the
// repairs write their defaults over it, and the log names it.
TEST_F(MainWindowTest, AnUnreadableConfigIsKeptBesideBeforeTheRepairs)
{
    const QString text = QStringLiteral("[config]\r\nserverPaths=127.81.0.1, 127.81.0.2\r\n"
                                        "[appSet]\r\nregularRebootStatus=1\r\nregularRebootTime=03:30\r\n");
    QByteArray utf16("\xFF\xFE", 2);
    utf16.append(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
    {
        QFile file(QStringLiteral("config.ini"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(utf16);
    }
    setLogConfig(LogConfig());
    makeWindow();
    window.reset();
    QFile kept(QStringLiteral("config.ini.bak"));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), utf16);
    EXPECT_EQ(stored("config/serverPaths").toStringList(), QStringList{kNobody});
    const QString path = QFileInfo(QStringLiteral("config.ini")).absoluteFilePath();
    EXPECT_TRUE(logText().contains(QStringLiteral("[MzConfigFile] checkReadable %1 holds text but none of the "
                                                  "program's settings")
                                       .arg(path)))
        << logText().toStdString();
}

// Random bytes before good lines: whatever QSettings makes of them, the file as it was is kept.
TEST_F(MainWindowTest, AConfigWithBytesBeforeItsLinesIsKeptBeside)
{
    QByteArray original(64, Qt::Uninitialized);
    QRandomGenerator generator(7);
    for (char &byte : original)
        byte = static_cast<char>(generator.bounded(256));
    original += "\n[config]\nserverPaths=127.81.0.1\n[Log]\nlog_level=2\n";
    {
        QFile file(QStringLiteral("config.ini"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(original);
    }
    makeWindow();
    window.reset();
    QFile kept(QStringLiteral("config.ini.bak"));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), original);
}

TEST_F(MainWindowTest, StoredRebootAndInnerServerAreHandedOn)
{
    writeConfig({{"appSet/MzInner", 1}, {"appSet/regularRebootStatus", 1}, {"appSet/regularRebootTime", "03:30"}});
    makeWindow();
    EXPECT_EQ(OTAUpdater::instance()->serverUrl(), OTAUpdater::internalServerUrl());
    EXPECT_TRUE(monitor->isRebootArmed());
    EXPECT_GT(monitor->rebootDelayMs(), 0);
}

// Level 3 keeps the DEBUG banner out of the log; level 1 writes it.
TEST_F(MainWindowTest, LogLevelDecidesTheBanner)
{
    writeConfig({{"Log/log_level", 3}});
    makeWindow();
    EXPECT_FALSE(logText().contains("MzVideoCompress running"));
    window.reset();
    writeConfig({{"Log/log_level", 1}});
    makeWindow();
    EXPECT_TRUE(logText().contains("==============================V2.0.20250218,17=========================="));
}

// Home tiles 0 to 2, left tiles 3 to 5 (both page index modulo 3) and the logo and product name (99).
TEST_F(MainWindowTest, NavigationFollowsTheTiles)
{
    MzMainWindow &w = makeWindow();
    auto *stack = child<QStackedWidget>("stackedWidget");
    auto *home = child<QWidget>("widget_Main");
    auto *pages = child<QWidget>("widget_Page");
    auto *title = child<QWidget>("widget_Title");
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Korvane 专业版"));
    EXPECT_TRUE(home->isVisible());
    EXPECT_FALSE(pages->isVisible());
    EXPECT_FALSE(child<QLabel>("label_8")->isVisible());

    const char *leftTiles[] = {"widget_Video_Left", "widget_Photo_Left", "widget_Folder_Left"};
    struct Step
    {
        const char *tile;
        int page; // -1: the home screen
    };
    const Step steps[] = {{"widget_Photo", 1},      {"widget_DQLogo", -1},     {"widget_Folder", 2},
                          {"widget_Video_Left", 0}, {"widget_Photo_Left", 1},  {"widget_SoftwareName", -1},
                          {"widget_Video", 0},      {"widget_Folder_Left", 2}, {"widget_DQLogo", -1}};
    int lastPage = 0;
    for (const Step &step : steps) {
        SCOPED_TRACE(step.tile);
        click(step.tile);
        if (step.page < 0) {
            EXPECT_TRUE(home->isVisible());
            EXPECT_FALSE(pages->isVisible());
            EXPECT_EQ(title->styleSheet(), QStringLiteral("QWidget#widget_Title{background-color:transparent;}"));
            // The home look keeps the page and the selection as they were.
            EXPECT_EQ(stack->currentIndex(), lastPage);
            continue;
        }
        lastPage = step.page;
        EXPECT_FALSE(home->isVisible());
        EXPECT_TRUE(pages->isVisible());
        EXPECT_EQ(stack->currentIndex(), step.page);
        EXPECT_EQ(title->styleSheet(), QStringLiteral("QWidget#widget_Title{background-color:#3981f9}"));
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(child<MyButtonWidget>(leftTiles[i])->IsSelected(), i == step.page) << leftTiles[i];
    }

    // Indices as the tiles carry them.
    EXPECT_EQ(child<MyButtonWidget>("widget_Folder_Left")->GetIndex(), 5);
    EXPECT_EQ(child<MyButtonWidget>("widget_SoftwareName")->GetIndex(), 99);
    EXPECT_EQ(child<MyButtonWidget>("widget_DevConnect")->GetIndex(), -1);

    // The menu opens centred under its button, 101 x 151.
    auto *menuButton = child<QPushButton>("pBtn_Menu");
    menuButton->click();
    auto *menu = w.findChild<MyMenuWidget *>();
    ASSERT_NE(menu, nullptr);
    EXPECT_TRUE(menu->isVisible());
    const QRect b = menuButton->geometry();
    EXPECT_EQ(menu->geometry(), QRect(b.x() + b.width() / 2 - 50, b.y() + 25, 101, 151));
}

TEST_F(MainWindowTest, BadgeAndIndicatorFollowTheDeviceCounts)
{
    makeWindow();
    auto *badge = child<QLabel>("label_8");
    struct Case
    {
        int connected, total;
        const char *text; // null: hidden
        const char *colour;
    };
    const Case cases[] = {{0, 0, nullptr, nullptr}, {1, 1, nullptr, nullptr}, {3, 3, "3", "#0fdb2c"},
                          {0, 3, nullptr, nullptr}, {2, 3, "1", "#ff5b5b"},   {1, 4, "3", "#ff5b5b"},
                          {2, 2, "2", "#0fdb2c"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.connected << " of " << c.total);
        emit monitor->sigDeviceDisconnectCount(c.connected, c.total);
        EXPECT_EQ(badge->isVisible(), c.text != nullptr);
        if (c.text) {
            EXPECT_EQ(badge->text(), QString::fromLatin1(c.text));
            EXPECT_TRUE(badge->styleSheet().contains(QString::fromLatin1(c.colour)));
            EXPECT_TRUE(badge->styleSheet().contains("border-radius:9px"));
        }
    }

    auto *text = child<QLabel>("lab_ConnectText");
    EXPECT_EQ(text->text(), QStringLiteral("设备未连接"));
    emit monitor->sigDeviceStatusChanged(true);
    EXPECT_EQ(text->text(), QStringLiteral("设备已连接"));
    EXPECT_TRUE(child<QWidget>("widget_DevConnect")->styleSheet().contains(QStringLiteral("设备已连接.png")));
    emit monitor->sigDeviceStatusChanged(false);
    EXPECT_EQ(text->text(), QStringLiteral("设备未连接"));
}

// Fault code 4 from two devices of different families: the tasks they name fail as "not supported",
// each device gets its own family's reboot, and the notice counts down from 60.
TEST_F(MainWindowTest, FaultCodeFourFailsTheNamedTasksAndRebootsEachDevice)
{
    DeviceSim sim;
    ASSERT_TRUE(sim.start({"rk3588", "3531"})) << sim.lastError().toStdString();
    for (int i = 0; i < 2; ++i)
        ASSERT_TRUE(sim.set(i, "rebootdowntime", "200"));
    writeConfig({{"config/serverPaths", QStringList{sim.address(0), sim.address(1)}}});
    makeWindow(40);
    ASSERT_TRUE(waitFor(
        [&] {
            const QList<MzDeviceInfo> devices = monitor->getDeviceInfos();
            return devices.size() == 2 && devices[0].deviceType == 1 && devices[1].deviceType == 0 &&
                   child<QLabel>("label_8")->text() == QLatin1String("2") &&
                   child<QLabel>("lab_ConnectText")->text() == QStringLiteral("设备已连接");
        },
        15000));

    engine->appendTasks({placedTask("task-a", sim.address(0), 1, "vid-a"),
                         placedTask("task-b", sim.address(1), 0, "vid-b"),
                         placedTask("task-c", sim.address(1), 0, "vid-c")});
    QSignalSpy status(engine.get(), &MzVideoCompressManger::sig_taskStatusChanged);

    BoxAnswerer answerer(true);
    ASSERT_TRUE(sim.set(0, "videoids", "vid-a,vid-shared"));
    ASSERT_TRUE(sim.set(1, "videoids", "vid-shared,vid-b"));
    ASSERT_TRUE(sim.set(0, "state", "4"));
    ASSERT_TRUE(sim.set(1, "state", "4"));
    ASSERT_TRUE(
        waitFor([&] { return sim.state(0)["reboots"].toInt() >= 1 && sim.state(1)["reboots"].toInt() >= 1; }, 15000));
    sim.clearFaults();
    ASSERT_TRUE(waitFor([&] { return !answerer.messages.isEmpty(); }, 5000));

    QStringList failed;
    for (const QList<QVariant> &args : status) {
        if (args.at(1).toInt() == MzVideoTaskStatusFailed && args.at(2).toString() == QLatin1String("not supported"))
            failed.append(args.at(0).toString());
    }
    failed.sort();
    EXPECT_EQ(failed, (QStringList{"task-a", "task-b"}));
    EXPECT_EQ(sim.state(0)["reboots"].toInt(), 1);
    EXPECT_EQ(sim.state(1)["reboots"].toInt(), 1);

    const QString all = answerer.messages.join('|');
    EXPECT_TRUE(all.contains(sim.address(0))) << all.toStdString();
    EXPECT_TRUE(all.contains(sim.address(1))) << all.toStdString();
    EXPECT_TRUE(answerer.messages.first().startsWith(QStringLiteral("设备(")));
    EXPECT_TRUE(answerer.messages.first().endsWith(QStringLiteral(")异常，正在重启中")));
    EXPECT_EQ(answerer.okTexts.first(), QStringLiteral("我知道了(60s)"));
    EXPECT_FALSE(answerer.cancelShown.first());
    EXPECT_TRUE(waitFor([&] { return logText().contains("[MzMainWindow] sigDeviceException"); }, 2000));
}

// Code 2 asks first; declined, nothing is rebooted.
TEST_F(MainWindowTest, FaultCodeTwoDeclinedRebootsNothing)
{
    DeviceSim sim;
    ASSERT_TRUE(sim.start({"3531"})) << sim.lastError().toStdString();
    writeConfig({{"config/serverPaths", QStringList{sim.address(0)}}});
    makeWindow(40);
    ASSERT_TRUE(waitFor([&] { return monitor->getDeviceInfos().value(0).deviceType == 0; }, 15000));
    BoxAnswerer answerer(false);
    ASSERT_TRUE(sim.set(0, "state", "2"));
    ASSERT_TRUE(waitFor([&] { return !answerer.messages.isEmpty(); }, 5000));
    EXPECT_EQ(answerer.messages.first(), QStringLiteral("设备(%1)出现故障，请立即重启").arg(sim.address(0)));
    EXPECT_TRUE(answerer.cancelShown.first());
    QTest::qWait(300);
    EXPECT_EQ(sim.state(0)["reboots"].toInt(), 0);
    EXPECT_FALSE(logText().contains("sigDeviceException"));
}

// The close button: question while tasks exist, then the store and processes are cleaned up in order,
// the window closes and the application quits; the quit signal runs its own sequence after it.
TEST_F(MainWindowTest, ExitSequencesRunInOrder)
{
    MzMainWindow &w = makeWindow();
    MzVideoCompressRecordInfo unfinished;
    unfinished.selfId = "auto-unfinished";
    unfinished.inPath = "/watched/a.mp4";
    unfinished.isAutoCompress = true;
    unfinished.status = 0;
    MzVideoCompressRecordInfo manual = unfinished;
    manual.selfId = "manual";
    manual.isAutoCompress = false;
    ASSERT_TRUE(MzSqlOperate::instance()->batchAddVideoCompressRecordItems({unfinished, manual}));
    MzAutoOrgizationInfo neverStarted;
    neverStarted.selfId = "folder-new";
    neverStarted.path = work.filePath("watched");
    ASSERT_TRUE(MzSqlOperate::instance()->batchAddAutoOrgizationItems({neverStarted}));
    engine->appendTask(placedTask("running", kNobody, 1, "vid-r"));

    // Declined: nothing runs.
    {
        BoxAnswerer answerer(false);
        child<QPushButton>("pBtn_Close")->click();
        ASSERT_EQ(answerer.messages, QStringList{QStringLiteral("有任务还在进行中,确认退出软件吗?")});
    }
    EXPECT_TRUE(steps.isEmpty());
    EXPECT_TRUE(w.isVisible());
    EXPECT_EQ(engine->getTaskList(-1).size(), 1);

    {
        BoxAnswerer answerer(true);
        child<QPushButton>("pBtn_Close")->click();
        EXPECT_EQ(answerer.messages.size(), 1);
    }
    EXPECT_EQ(steps, (QStringList{"stopAllFileOrganization", "deleteTasks", "deleteAutoCompressVideoRecords",
                                  "deleteAutoCompressImgRecords", "deleteWaitingFileInfos",
                                  "delAutoOrgizationItemsByStatus", "cleanResidualProcess", "close", "sleep", "quit"}));
    EXPECT_EQ(quitCalls, 1);
    EXPECT_FALSE(w.isVisible());
    EXPECT_TRUE(engine->getTaskList(-1).isEmpty());
    MzVideoCompressRecordInfo r;
    MzSqlOperate::instance()->getVideoCompressRecordDetail(r, "auto-unfinished");
    EXPECT_TRUE(r.selfId.isEmpty());
    EXPECT_TRUE(MzSqlOperate::instance()->getVideoCompressRecordDetail(r, "manual"));
    EXPECT_EQ(r.selfId, QStringLiteral("manual"));
    QList<MzAutoOrgizationInfo> folders;
    MzSqlOperate::instance()->getAutoOrgizationItems(folders, -2);
    EXPECT_TRUE(folders.isEmpty());

    // The quit signal's handler: the photo tasks first, the work folders added, no pause without tasks.
    steps.clear();
    w.onAppAboutToQuit();
    EXPECT_EQ(steps,
              (QStringList{"CloseAllTask", "stopAllFileOrganization", "deleteTasks", "deleteAutoCompressVideoRecords",
                           "deleteAutoCompressImgRecords", "deleteWaitingFileInfos", "removeWorkDirs",
                           "delAutoOrgizationItemsByStatus", "cleanResidualProcess", "close"}));
    EXPECT_TRUE(logText().contains("[MzMainWindow] App Quit"));
}

// What a killed run left running ends at the next start as its close would have ended it: the
// automatic records and photo rows go (after the temporaries of their downloads, which are found
// through the records), a manual record ends as interrupted; finished ones stay.
TEST_F(MainWindowTest, AStartEndsWhatTheLastRunLeftRunning)
{
    MzSqlOperate *store = MzSqlOperate::instance();
    MzVideoCompressRecordInfo automatic;
    automatic.selfId = "killed-auto";
    automatic.inPath = work.filePath("watched/a.mp4");
    automatic.outPath = work.filePath("watched/a_DQ123456_Tovra.mp4");
    automatic.isAutoCompress = true;
    automatic.status = 0;
    MzVideoCompressRecordInfo manual = automatic;
    manual.selfId = "killed-manual";
    manual.isAutoCompress = false;
    MzVideoCompressRecordInfo done = automatic;
    done.selfId = "done-auto";
    ASSERT_TRUE(store->batchAddVideoCompressRecordItems({automatic, manual, done}));
    ASSERT_TRUE(store->changeVideoCompressRecordStatus("done-auto", 1, "2026-01-01 10:00:00", 2.0f, QString()));
    const QString temporary = work.filePath("watched/a_DQ123456_Tovra_dqtmp.mp4");
    ASSERT_TRUE(QDir().mkpath(work.filePath("watched")));
    QFile partial(temporary);
    ASSERT_TRUE(partial.open(QIODevice::WriteOnly));
    partial.write("half a download");
    partial.close();
    MzVideoCompressManger::noteTemporary("killed-auto", temporary);
    MzPhotoFileInfo photo;
    photo.file_guid = "killed-photo";
    photo.full_path = work.filePath("watched/p.jpg");
    photo.status = MzPhotoStatusCompressing;
    photo.module = MzPhotoModuleWatchedFolder;
    MzPhotoFileInfo donePhoto = photo;
    donePhoto.file_guid = "done-photo";
    donePhoto.status = MzPhotoStatusSuccess;
    ASSERT_TRUE(store->MzPhotoTableCreateCmd(dq::MzPhotoListModel::tableName()));
    ASSERT_TRUE(store->MzPhotoTableInsertCmd(dq::MzPhotoListModel::tableName(), {photo, donePhoto}));

    makeWindow();
    MzVideoCompressRecordInfo r;
    store->getVideoCompressRecordDetail(r, "killed-auto");
    EXPECT_TRUE(r.selfId.isEmpty());
    EXPECT_FALSE(QFile::exists(temporary));
    r = MzVideoCompressRecordInfo();
    store->getVideoCompressRecordDetail(r, "killed-manual");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.taskFailReason, QStringLiteral("Task interrupted"));
    EXPECT_FALSE(r.end_time.isEmpty());
    r = MzVideoCompressRecordInfo();
    store->getVideoCompressRecordDetail(r, "done-auto");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.end_time, QStringLiteral("2026-01-01 10:00:00"));
    QList<MzPhotoFileInfo> rows;
    store->queryAutoCompressImgRecords(QString(), -1, rows);
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows.first().file_guid, QStringLiteral("done-photo"));
}

// Without tasks the close button asks nothing.
TEST_F(MainWindowTest, CloseWithoutTasksAsksNothing)
{
    makeWindow();
    BoxAnswerer answerer(false);
    child<QPushButton>("pBtn_Close")->click();
    EXPECT_TRUE(answerer.messages.isEmpty());
    EXPECT_EQ(quitCalls, 1);
}

// Texts of the pages: blanks open no box; a text opens a warning with OK only.
TEST_F(MainWindowTest, PageTextsOpenAWarningUnlessBlank)
{
    makeWindow();
    auto *page = child<MzVideoCompressWidget>("page_Video");
    BoxAnswerer answerer(true);
    emit page->sig_textMsg(QStringLiteral("  \n "));
    QTest::qWait(100);
    EXPECT_TRUE(answerer.messages.isEmpty());
    emit page->sig_textMsg(QStringLiteral("未检测到压缩设备"));
    ASSERT_TRUE(waitFor([&] { return !answerer.messages.isEmpty(); }, 2000));
    EXPECT_EQ(answerer.messages.first(), QStringLiteral("未检测到压缩设备"));
    EXPECT_FALSE(answerer.cancelShown.first());
}

// A second start raises the window: back from minimised, shown.
TEST_F(MainWindowTest, BringToFrontRestoresAMinimisedWindow)
{
    MzMainWindow &w = makeWindow();
    w.showMinimized();
    ASSERT_TRUE(w.isMinimized());
    w.bringToFront();
    EXPECT_FALSE(w.isMinimized());
    EXPECT_TRUE(w.isVisible());
}

// The title bar (76 px) drags the window with the left button alone, past 2 pixels; a maximised
// window hands the move to the window system and its maximise button shows the normal images.
TEST_F(MainWindowTest, TitleBarDragsTheWindow)
{
    MzMainWindow &w = makeWindow();
    const struct
    {
        const char *name;
        Qt::MouseButton button;
        Qt::MouseButtons buttons;
        QPoint press;
        QPoint offset;
        bool moves;
    } cases[] = {
        {"right button", Qt::RightButton, Qt::RightButton, {600, 30}, {30, 10}, false},
        {"left and right", Qt::LeftButton, Qt::LeftButton | Qt::RightButton, {600, 30}, {30, 10}, false},
        {"below the title bar", Qt::LeftButton, Qt::LeftButton, {600, 80}, {30, 10}, false},
        {"two pixels", Qt::LeftButton, Qt::LeftButton, {600, 30}, {1, 1}, false},
        {"a drag", Qt::LeftButton, Qt::LeftButton, {600, 30}, {30, -10}, true},
    };
    for (const auto &c : cases) {
        w.move(100, 100);
        const QPoint start = w.pos();
        // The pointer stays where the move took it while the window follows it.
        const QPoint target = w.mapToGlobal(c.press + c.offset);
        mouse(w, QEvent::MouseButtonPress, c.press, c.button, c.buttons);
        mouse(w, QEvent::MouseMove, c.press + c.offset, Qt::NoButton, c.buttons);
        mouse(w, QEvent::MouseButtonRelease, w.mapFromGlobal(target), c.button, Qt::NoButton);
        if (c.buttons & Qt::RightButton && c.button != Qt::RightButton)
            mouse(w, QEvent::MouseButtonRelease, w.mapFromGlobal(target), Qt::RightButton, Qt::NoButton);
        EXPECT_EQ(w.pos(), c.moves ? start + c.offset : start) << c.name;
    }

    QWindow *handedOver = nullptr;
    platform::WindowMove::setHook([&handedOver](QWindow *window) {
        handedOver = window;
        return true;
    });
    auto *maxButton = child<QPushButton>("pBtn_Max");
    maxButton->click();
    ASSERT_TRUE(w.isMaximized());
    EXPECT_EQ(maxButton->toolTip(), QStringLiteral("还原"));
    EXPECT_TRUE(maxButton->styleSheet().contains(QStringLiteral("退出全屏1.png")));
    mouse(w, QEvent::MouseButtonPress, {600, 30}, Qt::LeftButton, Qt::LeftButton);
    mouse(w, QEvent::MouseButtonRelease, {600, 30}, Qt::LeftButton, Qt::NoButton);
    platform::WindowMove::setHook({});
    EXPECT_EQ(handedOver, w.windowHandle());
    EXPECT_EQ(maxButton->toolTip(), QStringLiteral("最大化"));
    EXPECT_TRUE(maxButton->styleSheet().contains(QStringLiteral("全屏1.png")));
    EXPECT_FALSE(maxButton->styleSheet().contains(QStringLiteral("退出全屏")));
}

// A tool tip takes the style sheets of its widget and of every widget above it, so a rule without a
// selector there paints the tip too (transparent: an empty black box on the screen). Each tip of the
// title bar, on the home screen after a page, on a page and maximised, and the message box's "?"
// show their text on the tool tips' own opaque background.
TEST_F(MainWindowTest, TitleBarAndMessageBoxTipsShowTheirTextOnTheirOwnBackground)
{
    MzMainWindow &w = makeWindow();
    MyMessageBox box(&w);
    box.setWarnMessage(QStringLiteral("确定删除？"));
    box.setCheckBoxText(QStringLiteral("同时删除源文件"));
    box.setTipText(QStringLiteral("源文件删除后无法恢复"));

    struct Tip
    {
        QString text;
        double opaqueShare = 0;
        QString background;  // the colour most of the tip has
        int otherPixels = 0; // those of another colour: the text
    };
    const auto shownTip = []() -> QLabel * {
        for (QWidget *top : QApplication::topLevelWidgets()) {
            if (top->objectName() == QLatin1String("qtooltip_label") && top->isVisible())
                return qobject_cast<QLabel *>(top);
        }
        return nullptr;
    };
    const auto hover = [&shownTip](QWidget *widget) {
        const QPoint centre = widget->rect().center();
        QHelpEvent event(QEvent::ToolTip, centre, widget->mapToGlobal(centre));
        QApplication::sendEvent(widget, &event);
        Tip tip;
        if (QLabel *label = shownTip()) {
            tip.text = label->text();
            const QImage image = label->grab().toImage();
            QHash<QRgb, int> colours;
            int opaque = 0;
            for (int y = 0; y < image.height(); ++y) {
                for (int x = 0; x < image.width(); ++x) {
                    opaque += qAlpha(image.pixel(x, y)) == 255 ? 1 : 0;
                    ++colours[image.pixel(x, y)];
                }
            }
            const int pixels = qMax(1, image.width() * image.height());
            tip.opaqueShare = double(opaque) / pixels;
            QRgb most = 0;
            for (auto it = colours.cbegin(); it != colours.cend(); ++it) {
                if (it.value() > colours.value(most))
                    most = it.key();
            }
            tip.background = QColor::fromRgba(most).name(QColor::HexArgb);
            tip.otherPixels = pixels - colours.value(most);
        }
        QToolTip::hideText();
        waitFor([&shownTip] { return !shownTip(); }, 2000);
        return tip;
    };
    QWidget plain;
    plain.setToolTip(QStringLiteral("提示"));
    plain.show();
    const QString ownBackground = hover(&plain).background;

    const struct
    {
        const char *look;
        std::function<void()> enter;
        QList<QPair<QWidget *, QString>> tips;
    } cases[] = {
        {"home screen after a page",
         [&] {
             click("widget_Photo");
             click("widget_DQLogo");
         },
         {{child<QPushButton>("pBtn_Menu"), QStringLiteral("菜单")},
          {child<QPushButton>("pBtn_Min"), QStringLiteral("最小化")},
          {child<QPushButton>("pBtn_Max"), QStringLiteral("最大化")},
          {child<QPushButton>("pBtn_Close"), QStringLiteral("关闭")}}},
        {"page",
         [&] { click("widget_Video"); },
         {{child<QPushButton>("pBtn_Menu"), QStringLiteral("菜单")},
          {child<QPushButton>("pBtn_Min"), QStringLiteral("最小化")},
          {child<QPushButton>("pBtn_Max"), QStringLiteral("最大化")},
          {child<QPushButton>("pBtn_Close"), QStringLiteral("关闭")}}},
        {"page, maximised",
         [&] { child<QPushButton>("pBtn_Max")->click(); },
         {{child<QPushButton>("pBtn_Max"), QStringLiteral("还原")}}},
        {"message box",
         [&] { box.show(); },
         {{box.findChild<QPushButton *>(QStringLiteral("btn_tips")), QStringLiteral("源文件删除后无法恢复")}}},
    };
    for (const auto &c : cases) {
        c.enter();
        QTest::qWait(50);
        for (const auto &expected : c.tips) {
            const QString what = QStringLiteral("%1: %2").arg(QLatin1String(c.look), expected.second);
            ASSERT_TRUE(expected.first && expected.first->isVisible()) << qPrintable(what);
            const Tip tip = hover(expected.first);
            EXPECT_EQ(tip.text, expected.second) << qPrintable(what);
            EXPECT_GT(tip.opaqueShare, 0.99) << qPrintable(what);
            EXPECT_EQ(tip.background, ownBackground) << qPrintable(what);
            EXPECT_GT(tip.otherPixels, 20) << qPrintable(what);
        }
    }
}

// A store that cannot be opened is named to the operator as soon as the window is up, and logged;
// the file is left exactly as it was.
TEST_F(MainWindowTest, AStoreThatCannotBeOpenedIsToldAtStartUp)
{
    const QString path = work.filePath(QStringLiteral("mydatabase.db"));
    QByteArray damaged(20 * 1024, Qt::Uninitialized);
    QRandomGenerator generator(18);
    for (char &byte : damaged)
        byte = static_cast<char>(generator.bounded(256));
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(damaged);
    }

    // The store is opened before config.ini sets the log up: start this test's log afresh.
    setLogConfig(LogConfig());
    BoxAnswerer boxes(true);
    makeWindow();
    ASSERT_TRUE(waitFor([&] { return !boxes.messages.isEmpty(); }, 10000));
    EXPECT_EQ(boxes.messages.first(), QStringLiteral("任务数据库无法打开，压缩记录将无法保存"));
    const QString detail = boxes.subMessages.first();
    EXPECT_TRUE(detail.contains(QDir::toNativeSeparators(path))) << detail.toStdString();
    EXPECT_TRUE(detail.contains(QStringLiteral("文件已损坏或不是数据库文件"))) << detail.toStdString();
    EXPECT_TRUE(logText().contains(QStringLiteral("[MzMainWindow] initDatabase cannot open ") + path));
    window.reset();

    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), damaged);
    EXPECT_EQ(QDir(work.path()).entryList({QStringLiteral("mydatabase.db*")}, QDir::Files),
              QStringList{QStringLiteral("mydatabase.db")});
}

// A store of an older layout whose record table cannot take the column it lacks (here it is a
// view) is told like one that cannot be opened, and left as it was.
TEST_F(MainWindowTest, AnOlderStoreThatCannotBeBroughtUpToDateIsToldAtStartUp)
{
    QFile::remove(work.filePath(QStringLiteral("mydatabase.db")));
    const QString schemaQuery = QStringLiteral("SELECT group_concat(sql, ';') FROM (SELECT sql FROM sqlite_master "
                                               "ORDER BY name)");
    const auto readSchema = [&schemaQuery](const QStringList &statements) {
        QString schema;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("older"));
            db.setDatabaseName(QStringLiteral("mydatabase.db"));
            EXPECT_TRUE(db.open());
            QSqlQuery query(db);
            for (const QString &sql : statements)
                EXPECT_TRUE(query.exec(sql)) << sql.toStdString();
            if (query.exec(schemaQuery) && query.next())
                schema = query.value(0).toString();
            query.finish();
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("older"));
        return schema;
    };
    readSchema({QStringLiteral("CREATE TABLE OldRecords (selfId TEXT PRIMARY KEY, inPath TEXT, status INTERGER)"),
                QStringLiteral("CREATE VIEW VideoCompressRecordTable AS SELECT * FROM OldRecords")});

    BoxAnswerer boxes(true);
    makeWindow();
    ASSERT_TRUE(waitFor([&] { return !boxes.messages.isEmpty(); }, 10000));
    EXPECT_EQ(boxes.messages.first(), QStringLiteral("任务数据库无法打开，压缩记录将无法保存"));
    EXPECT_TRUE(boxes.subMessages.first().contains(
        QStringLiteral("数据库为旧版本，无法补上缺少的列（VideoCompressRecordTable.")))
        << boxes.subMessages.first().toStdString();
    window.reset();
    // The tables the program makes when they are missing come in; the older ones stay as they were
    // (a column added would show in their statements).
    const QString after = readSchema({});
    EXPECT_TRUE(after.contains(QStringLiteral("CREATE VIEW VideoCompressRecordTable AS SELECT * FROM OldRecords")));
    EXPECT_TRUE(after.contains(QStringLiteral("CREATE TABLE OldRecords (selfId TEXT PRIMARY KEY, inPath TEXT, "
                                              "status INTERGER)")));
}

// A working folder the user cannot write: there is no store to make, and the operator is told.
TEST_F(MainWindowTest, AnUnwritableWorkingFolderIsToldAtStartUp)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "root writes into any folder";
    QFile::remove(work.filePath(QStringLiteral("mydatabase.db")));
    QFile::setPermissions(work.path(), QFile::ReadOwner | QFile::ExeOwner);
    BoxAnswerer boxes(true);
    makeWindow();
    const bool told = waitFor([&] { return !boxes.messages.isEmpty(); }, 10000);
    window.reset();
    QFile::setPermissions(work.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    ASSERT_TRUE(told);
    EXPECT_EQ(boxes.messages.first(), QStringLiteral("任务数据库无法打开，压缩记录将无法保存"));
    EXPECT_TRUE(boxes.subMessages.first().contains(QStringLiteral("mydatabase.db")));
}

// A healthy store opens silently.
TEST_F(MainWindowTest, AHealthyStoreSaysNothing)
{
    BoxAnswerer boxes(true);
    makeWindow();
    QTest::qWait(300);
    EXPECT_TRUE(boxes.messages.isEmpty()) << boxes.messages.join(' ').toStdString();
    EXPECT_FALSE(logText().contains(QStringLiteral("initDatabase cannot open")));
}

TEST_F(MainWindowTest, UpdateServerAddressesAreSettings)
{
    const struct
    {
        int inner;
        const char *key;
    } cases[] = {{0, "appSet/updateServerPublic"}, {1, "appSet/updateServerInner"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.key);
        writeConfig({{"appSet/MzInner", c.inner}, {c.key, "https://updates.example.test:9443/D1-1"}});
        makeWindow();
        EXPECT_EQ(OTAUpdater::instance()->serverUrl(), "https://updates.example.test:9443/D1-1");
    }
}

// The signing key as config.ini holds it: a comma makes Qt's INI reader return a list, and a value
// that is not one plain key must refuse every package, also one whose digest is right.
TEST_F(MainWindowTest, ASigningKeyWithACommaRefusesEveryPackage)
{
    const QByteArray key = QByteArray(32, 'k').toBase64();
    const QByteArray other = QByteArray(32, 'o').toBase64();
    const struct
    {
        const char *name;
        QByteArray line; // empty: no key in config.ini
        bool passes;
    } cases[] = {
        {"no key: digests only", QByteArray(), true},
        {"two keys", "updatePublicKey=" + key + "," + other, false},
        {"a key and a comma", "updatePublicKey=" + key + ",", false},
        {"a key and a blank", "updatePublicKey=\"" + key + " x\"", false},
    };
    const QString package = work.filePath(QStringLiteral("KorvaneV2_20.exe"));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        {
            QFile config(QStringLiteral("./config.ini"));
            ASSERT_TRUE(config.open(QIODevice::WriteOnly | QIODevice::Truncate));
            config.write("[appSet]\n" + c.line + "\n");
        }
        makeWindow();
        {
            QFile file(package);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(QByteArray(4096, 'p'));
        }
        EXPECT_EQ(OTAUpdater::verifyPackage(package, OTAUpdater::fileSha256(package)), c.passes);
        window.reset();
    }
    OTAUpdater::setSigningKey(QString());
}

// The device indicator opens "连接设置" on the press; a press the dialog outlived (its release went
// to the dialog's modal loop) starts no drag, so the next click reaches its button.
TEST_F(MainWindowTest, AClickAfterTheConnectionDialogReachesItsButton)
{
    MzMainWindow &w = makeWindow();
    QWindow *native = w.windowHandle();
    ASSERT_NE(native, nullptr);
    auto *indicator = child<MyButtonWidget>("widget_DevConnect");
    const QPoint press = indicator->mapTo(&w, indicator->rect().center());
    bool cancelled = false;
    QTimer::singleShot(300, [&] {
        auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        // The button comes up while the dialog is open, as a person's does.
        QTest::mouseRelease(native, Qt::LeftButton, Qt::NoModifier, press);
        auto *cancel = dialog->findChild<QPushButton *>(QStringLiteral("pBtn_Cancle"));
        QTest::mouseClick(dialog->windowHandle(), Qt::LeftButton, Qt::NoModifier,
                          cancel->mapTo(dialog, cancel->rect().center()));
        cancelled = !dialog->isVisible();
    });
    QTest::mousePress(native, Qt::LeftButton, Qt::NoModifier, press);
    ASSERT_TRUE(cancelled);

    auto *tile = child<MyButtonWidget>("widget_Video");
    QTest::mouseClick(native, Qt::LeftButton, Qt::NoModifier, tile->mapTo(&w, tile->rect().center()));
    EXPECT_EQ(child<QStackedWidget>("stackedWidget")->currentIndex(), 0);
    EXPECT_TRUE(child<QWidget>("widget_Page")->isVisible()) << "the click on 视频压缩 was lost";
    EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
}
