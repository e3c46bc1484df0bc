/*
 * Keeps the picture tasks and encodes them one after another on a single worker thread. admit()
 * checks an upload, moves it to its own name and queues its id; the worker encodes it without
 * holding the lock and then records the outcome. A task stays in the map until handedBack() or
 * clear() removes it. One mutex guards the map, the queue and the counters, and one condition
 * variable wakes both the worker and waitFinished().
 */
#include "SimPictureTasks.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QThread>
#include <QUuid>

#include <chrono>

#include "MediaProbe.h"

SimPictureTasks::SimPictureTasks(const QString &folder, const QString &ffmpeg, const QString &ffprobe)
    : m_dir(folder + QStringLiteral("/picture")), m_ffmpeg(ffmpeg), m_ffprobe(ffprobe)
{
    QDir().mkpath(m_dir);
    m_worker.reset(QThread::create([this] { work(); }));
    m_worker->start();
}

// The flag is set under the lock so that the worker cannot miss the wake-up between testing it and
// going to sleep. An encode in progress is waited for, and only then are the files cleared.
SimPictureTasks::~SimPictureTasks()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
    }
    m_changed.notify_all();
    m_worker->wait();
    clear();
}

QString SimPictureTasks::incomingPath()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return QStringLiteral("%1/incoming_%2.part").arg(m_dir).arg(++m_incoming);
}

// Takes over the received file: it is removed on refusal and renamed on success. The cheap checks
// come before the probe, and all of this runs without the lock so that other requests are not held
// up.
SimPictureTasks::Admission SimPictureTasks::admit(const QString &receivedFile, const PictureRequest &request)
{
    Admission out;
    if (!PictureEncoder::supportsType(request.imageType) || request.quality < 1 || request.quality > 100) {
        QFile::remove(receivedFile);
        out.code = 400;
        return out;
    }
    if (!MediaProbe::probe(m_ffprobe, receivedFile).ok) {
        QFile::remove(receivedFile);
        out.code = 502;
        return out;
    }
    Task task;
    task.id = QUuid::createUuid().toString(QUuid::Id128);
    task.sourcePath = m_dir + QLatin1Char('/') + task.id + QStringLiteral("_source");
    task.resultPath =
        m_dir + QLatin1Char('/') + task.id + QLatin1Char('.') + PictureEncoder::canonicalType(request.imageType);
    task.request = request;
    task.sourceSize = QFileInfo(receivedFile).size();
    if (!QFile::rename(receivedFile, task.sourcePath)) {
        QFile::remove(receivedFile);
        out.code = 504;
        return out;
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The queue and map entries appear under one lock; otherwise the worker could take an id
        // that has no task yet and drop it.
        task.numericId = ++m_nextNumeric;
        out.taskId = task.id;
        out.numericId = task.numericId;
        m_queue.push_back(task.id);
        m_tasks[task.id] = task;
    }
    m_changed.notify_all();
    return out;
}

void SimPictureTasks::work()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    while (!m_stop) {
        if (m_queue.empty()) {
            m_changed.wait(lock);
            continue;
        }
        const QString id = m_queue.front();
        m_queue.pop_front();
        // The id may have no task any more, because handedBack() erases from the map but not from
        // the queue.
        auto it = m_tasks.find(id);
        if (it == m_tasks.end())
            continue;
        it->second.state = State::Working;
        // A copy, because the task may be erased while the lock is released for the encode.
        const Task task = it->second;
        lock.unlock();
        const bool ok = PictureEncoder::encode(m_ffmpeg, task.sourcePath, task.resultPath, task.request) &&
                        QFileInfo(task.resultPath).size() > 0;
        // An ended task needs its source no more; a failed one has nothing to hand back either.
        QFile::remove(task.sourcePath);
        if (!ok)
            QFile::remove(task.resultPath);
        lock.lock();
        // The old iterator may be invalid by now, so the task is looked up again. If it has gone,
        // nobody else will delete the new result.
        it = m_tasks.find(id);
        if (it != m_tasks.end())
            it->second.state = ok ? State::Done : State::Failed;
        else
            QFile::remove(task.resultPath);
        m_changed.notify_all();
    }
}

int SimPictureTasks::waitTaskNum() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    int n = 0;
    for (const auto &entry : m_tasks)
        if (entry.second.state == State::Waiting || entry.second.state == State::Working)
            ++n;
    return n;
}

// The caller must hold m_mutex, which is not recursive and so cannot be locked again here. The
// text id is tried first, then the number: "17" finds the task whose numericId is 17.
std::map<QString, SimPictureTasks::Task>::iterator SimPictureTasks::lookup(const QString &taskId)
{
    auto it = m_tasks.find(taskId);
    if (it != m_tasks.end())
        return it;
    bool numeric = false;
    const qint64 n = taskId.toLongLong(&numeric);
    for (it = m_tasks.begin(); numeric && it != m_tasks.end(); ++it)
        if (it->second.numericId == n)
            return it;
    return m_tasks.end();
}

bool SimPictureTasks::find(const QString &taskId, View *view, bool countPoll)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto it = lookup(taskId);
    if (it == m_tasks.end())
        return false;
    Task &t = it->second;
    if (countPoll)
        ++t.polls;
    view->id = t.id;
    view->state = t.state;
    view->resultPath = t.resultPath;
    view->imageType = t.request.imageType.trimmed().toLower();
    view->sourceSize = t.sourceSize;
    view->polls = t.polls;
    return true;
}

bool SimPictureTasks::waitFinished(const QString &taskId, int timeoutMs)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // A missing task or a stopping store also ends the wait, so true does not mean that a result
    // exists. A timeout with the task still unfinished gives false.
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
        const auto it = lookup(taskId);
        return m_stop || it == m_tasks.end() || it->second.state == State::Done || it->second.state == State::Failed;
    });
}

void SimPictureTasks::handedBack(const QString &taskId)
{
    Task task;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto it = lookup(taskId);
        if (it == m_tasks.end())
            return;
        // Copied before the erase, since the paths are still needed once the lock is released.
        task = it->second;
        m_tasks.erase(it);
    }
    m_changed.notify_all();
    QFile::remove(task.sourcePath);
    QFile::remove(task.resultPath);
}

// Does not interrupt a running encode: the worker finds its task gone afterwards and deletes the
// result itself.
void SimPictureTasks::clear()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_tasks.clear();
        m_queue.clear();
    }
    m_changed.notify_all();
    // Files named incoming_ are spared because an upload may still be writing to them.
    for (const QFileInfo &fi : QDir(m_dir).entryInfoList(QDir::Files))
        if (!fi.fileName().startsWith(QLatin1String("incoming_")))
            QFile::remove(fi.filePath());
}

void SimPictureTasks::recordUpload(const QJsonArray &parts)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_lastUploadParts = parts;
    ++m_uploads;
}

QJsonObject SimPictureTasks::lastUploadJson() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return QJsonObject{{"uploads", m_uploads}, {"parts", m_lastUploadParts}};
}

QJsonArray SimPictureTasks::toJson() const
{
    // Indexed by the numeric value of State, so the names must keep the order of that enum.
    static const char *names[] = {"waiting", "working", "done", "failed"};
    std::lock_guard<std::mutex> lock(m_mutex);
    QJsonArray out;
    for (const auto &entry : m_tasks)
        out.append(QJsonObject{{"id", entry.second.id},
                               {"numericId", double(entry.second.numericId)},
                               {"state", QLatin1String(names[int(entry.second.state)])},
                               {"polls", entry.second.polls}});
    return out;
}
