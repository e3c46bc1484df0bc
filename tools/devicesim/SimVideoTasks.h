#pragma once

#include <QJsonArray>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

#include "DeviceSwitches.h"
#include "MediaProbe.h"
#include "VideoEncoder.h"

class QThread;

// The video compression tasks of one device: uploaded sources, their ffmpeg runs and results.
// Tasks run while the load units of the running ones stay within the device's maximum; the rest wait.
class SimVideoTasks
{
public:
    enum class State
    {
        Queued,
        Encoding,
        Done,
        Failed
    };

    struct View
    {
        QString id;
        State state = State::Queued;
        double progress = 0;
        qint64 resultSize = 0;
        QString failure;
        QString resultPath;
    };

    struct Admission
    {
        bool ok = false;
        QString taskId;
        QString failure;
    };

    SimVideoTasks(const QString &folder, bool uuidIds, const VideoEncoder::Tools &tools, const QString &ffprobe,
                  std::function<DeviceSwitches()> switches);
    ~SimVideoTasks();

    SimVideoTasks(const SimVideoTasks &) = delete;
    SimVideoTasks &operator=(const SimVideoTasks &) = delete;

    // A fresh name in the upload folder for a body that is still arriving.
    QString incomingPath();
    // Probes the received file and takes it as a task, or removes it and says why not.
    Admission admit(const QString &receivedFile, const EncodeRequest &request);
    bool find(const QString &id, View *view) const;
    bool remove(const QString &id, bool originFile, bool compressFile, bool cleanUploadDir);
    // Load units of every task the device holds, queued or encoding: what its load answers report.
    int load() const;
    QStringList unfinishedIds() const;
    // Stops and forgets every task and removes every file (a reboot).
    void clear();
    QJsonArray toJson() const;

    // Frame area in multiples of 1920 x 1080, rounded up, one more from four up.
    static int loadUnits(int width, int height);

private:
    struct Task;

    int heldLoad() const; // m_mutex held
    void pump();
    void run(Task *task);
    static void joinAndForget(std::shared_ptr<Task> task);

    const QString m_uploadDir;
    const QString m_resultDir;
    const bool m_uuidIds;
    const VideoEncoder::Tools m_tools;
    const QString m_ffprobe;
    const std::function<DeviceSwitches()> m_switches;

    mutable std::mutex m_mutex;
    std::map<QString, std::shared_ptr<Task>> m_tasks;
    qint64 m_nextSeq = 0;
    std::atomic<qint64> m_incoming{0};
};
