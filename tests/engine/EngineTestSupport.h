#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>
#include <vector>

#include "MzDeviceInfo.h"
#include "MzVideoCompressManger.h"
#include "MzVideoCompressRecordInfo.h"
#include "MzVideoCompressTaskInfo.h"
#include "TempWorkDir.h"

class DeviceSim;

// Processes events (queued signals reach their receivers) until the condition holds.
bool waitUntil(const std::function<bool()> &condition, int timeoutMs = 15000);
// Processes events for a while.
void settle(int ms);

// A task as the pages hand it in, in the given state and split mode, with a valid 64 x 48 stream.
MzVideoCompressTaskInfo makeTask(const QString &id, const QString &filePath, int status, int splitMode);
MzVideoCompressSubTaskInfo makeSegment(const QString &taskId, const QString &base, const QString &segmentPath,
                                       int status);
// A named pipe standing in for a source: ffprobe and ffmpeg block opening it until it is released,
// which holds a probe, a conversion or a cut at that point for as long as a test needs.
class BlockingSource
{
public:
    explicit BlockingSource(const QString &path);
    ~BlockingSource(); // releases
    QString path() const { return m_path; }
    // Lets every reader blocked on the pipe through (each then finds it empty) until `done` holds.
    bool release(const std::function<bool()> &done, int timeoutMs = 15000);

private:
    QString m_path;
};

// A task as the video page starts it: its file row without stream information, its record with
// status 0, a planned output name beside the source; an automatic one replaces its source.
MzVideoCompressTaskInfo startedTask(const QString &id, const QString &path, const QString &outputFormat,
                                    bool isAuto = false);
// A history row for the task with status 0.
void storeRecord(const MzVideoCompressTaskInfo &task);
MzVideoCompressRecordInfo storedRecord(const QString &selfId);
// The store's tables in the test's working directory.
void prepareStore();
// KORVANE_TEST_LOG=<file> keeps the debug log of a run.
void useTestLogFromEnvironment();

// Every report the engine sends, recorded on the test's thread in the order they arrive.
class EngineSignals : public QObject
{
    Q_OBJECT
public:
    struct Report
    {
        QString id;
        int status = -1;
        QString reason;
        int stage = -1;
    };
    explicit EngineSignals(MzVideoCompressManger *engine);

    std::vector<Report> statuses;   // sig_vcTaskStatusChanged
    QStringList toasts;             // sig_toastMsg
    int refreshes = 0;              // sig_refreshTaskList
    std::vector<Report> autoFinish; // sig_vcAutoTaskFinish: reason holds the path, status 1 for success
    std::vector<Report> progress;   // sig_vcTaskProgressChanged: status holds the percent, stage the state

    bool hasStatus(const QString &id, int status, const QString &reason = QString()) const;
    int countStatus(const QString &id, int status) const;
};

// A test with its own program folder, store and engine (short cycles, no release pause).
class EngineTest : public TempDirTest
{
protected:
    void SetUp() override;
    void TearDown() override;
    void startEngine(MzVideoCompressManger::DeviceSource devices = {}, int cycleMs = 40);
    MzVideoCompressTaskInfo taskInList(const QString &id) const;
    bool inList(const QString &id) const;
    // Waits until the task has left the list done, or failed with its record written.
    bool ended(const QString &id, int timeoutMs = 60000) const;

    std::unique_ptr<MzVideoCompressManger> engine;
    std::unique_ptr<EngineSignals> seen;
};
