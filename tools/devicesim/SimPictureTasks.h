#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>

#include "PictureEncoder.h"

class QThread;

// The picture service's tasks of one device, compressed one after another by a worker of their own.
class SimPictureTasks
{
public:
    enum class State
    {
        Waiting,
        Working,
        Done,
        Failed
    };

    struct View
    {
        QString id;
        State state = State::Waiting;
        QString resultPath;
        QString imageType;
        qint64 sourceSize = 0;
        int polls = 0;
    };

    struct Admission
    {
        int code = 0;
        QString taskId;
        qint64 numericId = 0;
    };

    SimPictureTasks(const QString &folder, const QString &ffmpeg, const QString &ffprobe);
    ~SimPictureTasks();

    SimPictureTasks(const SimPictureTasks &) = delete;
    SimPictureTasks &operator=(const SimPictureTasks &) = delete;

    QString incomingPath();
    // code 0 and a task id, or the service's failure code (400 bad fields, 502 not a picture).
    Admission admit(const QString &receivedFile, const PictureRequest &request);
    int waitTaskNum() const;
    // By task id or by the numeric id; countPoll counts one progress query.
    bool find(const QString &taskId, View *view, bool countPoll);
    bool waitFinished(const QString &taskId, int timeoutMs);
    // The result went back whole: the device keeps nothing of the task.
    void handedBack(const QString &taskId);
    void clear();
    QJsonArray toJson() const;

    // The form of the last upload as it arrived, for the control state.
    void recordUpload(const QJsonArray &parts);
    QJsonObject lastUploadJson() const;

private:
    struct Task
    {
        QString id;
        qint64 numericId = 0;
        QString sourcePath;
        QString resultPath;
        PictureRequest request;
        qint64 sourceSize = 0;
        State state = State::Waiting;
        int polls = 0;
    };

    void work();
    std::map<QString, Task>::iterator lookup(const QString &taskId);

    const QString m_dir;
    const QString m_ffmpeg;
    const QString m_ffprobe;

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::map<QString, Task> m_tasks;
    std::deque<QString> m_queue;
    qint64 m_nextNumeric = 1000;
    qint64 m_incoming = 0;
    QJsonArray m_lastUploadParts;
    int m_uploads = 0;
    bool m_stop = false;
    std::unique_ptr<QThread> m_worker;
};
