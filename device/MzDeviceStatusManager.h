#pragma once

#include <QDateTime>
#include <QHostAddress>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "MzDeviceInfo.h"
#include "MzNetworkInterfaceInfo.h"

class QTimer;

// Polls every configured device in the background, reports lost, removed and faulty devices and
// the connected count, reboots the devices daily and puts a lone USB adapter into the default
// device's network.
class MzDeviceStatusManager : public QObject
{
    Q_OBJECT
public:
    // One physical adapter as the automatic set-up sees it.
    struct Adapter
    {
        QString mac;
        QString name;
        QString humanReadableName;
        QList<QHostAddress> ipv4;
    };

    // What tests replace: intervals, the clock, the default device address and the adapter list.
    struct Options
    {
        int tickMs = 1000;              // one tick; a poll every fifth tick
        int rebootCleanupMs = 60000;    // from a reboot to the clean-up of interrupted work
        std::function<QDateTime()> now; // the clock of the daily reboot; empty: the system clock
        QString defaultDeviceIp;        // empty: MzDeviceDefaults::deviceAddress()
        std::function<QList<Adapter>()> listAdapters; // empty: this PC's physical adapters
    };

    static MzDeviceStatusManager *instance();

    explicit MzDeviceStatusManager(const Options &options);
    ~MzDeviceStatusManager() override;

    std::atomic<bool> isConnect{false};

    void updateDeviceInfos(const QStringList &ips);
    QList<MzDeviceInfo> getDeviceInfos();
    void refreshDeviceStatusAsync(const QStringList &ips);
    QList<MzDeviceInfo> queryDevicesStatus(const QStringList &ips);
    QStringList getRemovedIps(const QStringList &ips);

    // Daily reboot
    void setRegularReboot(int status, const QString &time);
    void rebootAllDevices();
    bool isRebootArmed() const;
    int rebootDelayMs() const; // the delay the timer was last armed with

    // Shows the reboot notice and returns when the operator closed it (the shell shows a
    // modal countdown box); without a handler the reboot goes on silently.
    void setRebootNoticeHandler(std::function<void(const QString &message)> handler);

signals:
    void sigDeviceConnectFail(QString ip = QString());
    void sigDeviceStatusChanged(bool isConnect);
    void sigDeviceDisconnectCount(int disconnectCount, int totalCount);
    void sigDeviceRemoved(QStringList re_ipList);
    void sigDeviceException(QList<MzDeviceInfo> t_reboot_ipInfoList, int code);
    // The reboot requests have been answered; the addresses that did not accept one.
    void sigRebootAnswered(QStringList refusedIps);
    // One minute after a reboot: time to clean up the watched-folder work it interrupted.
    void sigRebootCleanup();

private:
    void statusThreadProc();
    void pollOnce();
    void autoSetNetworkInterface(const QString &ip, bool connected);
    void initRebootTimer();
    void setupDelayTask();
    QDateTime currentTime() const;
    QList<Adapter> physicalAdapters() const;

    Options options;
    std::atomic<bool> stopThread{false};
    std::thread statusThread;
    std::mutex deviceMutex;
    QList<MzDeviceInfo> deviceInfos;
    int lastConnectCount = 0;
    int lastTotalCount = 0;
    std::mutex interfaceMutex;
    QMap<QString, MzNetworkInterfaceInfo> interfaceInfos;
    int regularRebootStatus = 0;
    QString regularRebootTime;
    QTimer *rebootTimer = nullptr;
    bool isRebooting = false;
    int lastRebootDelay = 0;
    std::function<void(const QString &)> rebootNotice;
    // Pool jobs that use this object; the destructor waits for them.
    std::mutex jobMutex;
    std::condition_variable jobsDone;
    int runningJobs = 0;
    template <class F>
    void runJob(F job);
};
