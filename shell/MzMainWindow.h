#pragma once

#include <QList>
#include <QMainWindow>
#include <QPoint>
#include <QStringList>

#include <functional>

#include "MzDeviceInfo.h"
#include "ui_MzMainWindow.h"

class MyButtonWidget;
class MyMenuWidget;
class MzDeviceStatusManager;
class MzSqlOperate;
class MzVideoCompressManger;
namespace dq {
class MzPhotoListModel;
}

// The program's frameless main window: home screen, navigation tiles, the three pages, the device
// indicator, messages and toasts of the pages, device faults and the exit sequences. Its
// constructor does the start-up work that follows main.
class MzMainWindow : public QMainWindow
{
    Q_OBJECT
public:
    // What tests replace; the program uses the defaults.
    struct Options
    {
        MzDeviceStatusManager *monitor = nullptr;       // null: the device monitor singleton
        MzVideoCompressManger *engine = nullptr;        // null: the video engine singleton
        QString defaultDeviceIp;                        // empty: MzDeviceDefaults::deviceAddress()
        int rebootDoneDelayMs = 60000;                  // from a fault reboot to the clean-up
        int quitPauseMs = 2000;                         // the pauses of the exit sequences
        std::function<void()> quit;                     // empty: QCoreApplication::quit
        std::function<void(const char *step)> exitStep; // told of each exit step before it runs
    };

    explicit MzMainWindow(QWidget *parent = nullptr);
    explicit MzMainWindow(const Options &options, QWidget *parent = nullptr);
    ~MzMainWindow() override;

    // A second start asked for the window: back to its normal size, in front, active, alerted.
    void bringToFront();

public slots:
    void OnWindowPageChanged(int index);
    void onAppAboutToQuit();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;

private:
    MzSqlOperate *initDatabase();
    void initMenuAndPageButtons();
    void initWorkDirs();
    void initConfig();
    void setLogLevel(int level);
    void initConnect();
    void centerWindow();
    void startDeviceConnect();

    void setTitleBarStyle(bool pageLook);
    void setTitleButtonImages();
    void resetMaxButton();
    void onMenuClicked();
    void onMaxClicked();

    void showTextMessage(QString msg);
    void showToastMessage(QString msg, int dur);
    void onDeviceStatusChanged(bool isConnect);
    void onDeviceCountChanged(int connectCount, int totalCount);
    void onDeviceException(QList<MzDeviceInfo> t_reboot_ipInfoList, int code);
    void onDeviceRebootDone();
    void onCloseClicked();

    void rebootDevices(const QList<MzDeviceInfo> &devices);
    int deviceTypeOf(const MzDeviceInfo &device);
    QStringList engineTaskIds();
    void exitStep(const char *name, const std::function<void()> &action);
    void runStoreCleanup(const QStringList &taskIds);

    Options options;
    MzDeviceStatusManager *monitor = nullptr;
    MzVideoCompressManger *engine = nullptr;

    Ui_MzMainWindowClass ui;
    QPoint dragStartPos;
    bool dragging = false;
    bool maximized = false;
    bool homeMode = true;
    MyMenuWidget *menuWidget = nullptr;
    QList<MyButtonWidget *> pageButtons;
    int currentPageIndex = -1;
    dq::MzPhotoListModel *photoListModel = nullptr;
};
