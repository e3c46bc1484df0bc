/*
 * Takes a device's video uploads through queueing and encoding to a result file. admit turns a
 * received file into a queued task, pump starts queued tasks while the load allows, and run
 * encodes one task on its own thread and pumps again at the end. m_mutex guards the task map and
 * the tasks' changing state. It is not recursive and running encodes need it to report progress,
 * so pump, m_switches and joining a thread are called with it released. A thread holds a plain
 * pointer to its task, so remove and clear join it before the task goes.
 */
#include "SimVideoTasks.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QThread>
#include <QUuid>

#include <algorithm>
#include <cmath>
#include <vector>

// State, progress, resultSize and failure change under the owner's m_mutex. The paths, request,
// info and units are set in admit before the task enters the map and stay as they are, so run
// reads them without the lock. cancel is atomic because the encoder watches it while another
// thread sets it.
struct SimVideoTasks::Task
{
    QString id;
    // Admission order; the map is sorted by id, which says nothing about age.
    qint64 seq = 0;
    QString sourcePath;
    QString resultPath;
    EncodeRequest request;
    MediaInfo info;
    int units = 1;
    State state = State::Queued;
    double progress = 0;
    qint64 resultSize = 0;
    QString failure;
    std::atomic_bool cancel{false};
    std::unique_ptr<QThread> thread;
};

namespace {

const char *stateName(SimVideoTasks::State s)
{
    switch (s) {
    case SimVideoTasks::State::Queued:
        return "queued";
    case SimVideoTasks::State::Encoding:
        return "encoding";
    case SimVideoTasks::State::Done:
        return "done";
    case SimVideoTasks::State::Failed:
        return "failed";
    }
    return "";
}

// These are the tasks that count towards the load and whose source file is still needed.
bool unfinished(SimVideoTasks::State s)
{
    return s == SimVideoTasks::State::Queued || s == SimVideoTasks::State::Encoding;
}

// An MP4 stays valid with a "free" box after its last box; this makes the result outgrow its source.
bool padBeyond(const QString &path, qint64 sourceSize)
{
    QFile file(path);
    // The padding covers the gap to the source plus 4096 bytes. A source of 10000 and a result of
    // 4000 give 10096, so the file ends at 14096. A result already far larger than its source
    // still gets a box of 16 bytes.
    const qint64 pad = qMax<qint64>(sourceSize - file.size() + 4096, 16);
    // The box size is written as a 32-bit number, so a larger padding is refused.
    if (pad > 0xFFFFFFFFLL || !file.open(QIODevice::Append))
        return false;
    QByteArray header(8, '\0');
    const quint32 size = quint32(pad);
    // MP4 box sizes are big-endian, highest byte first, and include the 8 header bytes, hence pad
    // - 8 zeros below.
    for (int i = 0; i < 4; ++i)
        header[i] = char((size >> (24 - 8 * i)) & 0xFF);
    header.replace(4, 4, "free");
    bool ok = file.write(header) == 8;
    const QByteArray zeros(64 * 1024, '\0');
    for (qint64 left = pad - 8; ok && left > 0; left -= zeros.size())
        ok = file.write(zeros.constData(), qMin<qint64>(left, zeros.size())) > 0;
    return ok;
}

} // namespace

SimVideoTasks::SimVideoTasks(const QString &folder, bool uuidIds, const VideoEncoder::Tools &tools,
                             const QString &ffprobe, std::function<DeviceSwitches()> switches)
    : m_uploadDir(folder + QStringLiteral("/upload")), m_resultDir(folder + QStringLiteral("/result")),
      m_uuidIds(uuidIds), m_tools(tools), m_ffprobe(ffprobe), m_switches(std::move(switches))
{
    QDir().mkpath(m_uploadDir);
    QDir().mkpath(m_resultDir);
}

SimVideoTasks::~SimVideoTasks()
{
    clear();
}

int SimVideoTasks::loadUnits(int width, int height)
{
    // A frame of 1920 x 1080 is 1 unit, 2560 x 1440 is 1.78 and so 2, and 3840 x 2160 is 4, which
    // becomes 5. An empty frame still counts as 1.
    const int units = qMax(1, int(std::ceil(double(width) * double(height) / (1920.0 * 1080.0))));
    return units >= 4 ? units + 1 : units;
}

QString SimVideoTasks::incomingPath()
{
    // The counter is atomic, so uploads arriving at once get different names without taking
    // m_mutex. The incoming_ prefix is what remove and clear look for to spare files still being
    // received.
    return QStringLiteral("%1/incoming_%2.part").arg(m_uploadDir).arg(++m_incoming);
}

SimVideoTasks::Admission SimVideoTasks::admit(const QString &receivedFile, const EncodeRequest &request)
{
    Admission out;
    // Probing runs before the lock is taken, so a slow probe does not hold up the other tasks.
    const MediaInfo info = MediaProbe::probe(m_ffprobe, receivedFile);
    if (!info.ok) {
        QFile::remove(receivedFile);
        out.failure = QStringLiteral("parse input file error");
        return out;
    }
    const DeviceSwitches sw = m_switches();
    const int units = loadUnits(info.width, info.height);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The load is summed and the task added under one lock, so two uploads cannot both claim
        // the last free units.
        const int committed = heldLoad();
        // Such a task could never start, however long it waited. With maxLoad 4 and queueLoad 4, a
        // task of 5 units is refused here, while one of 3 is refused below only once more than 5
        // units are held.
        if (units > sw.maxLoad)
            out.failure = QStringLiteral("resolution not supported");
        else if (committed + units > sw.maxLoad + sw.queueLoad)
            out.failure = QStringLiteral("reached max load");
        if (out.failure.isEmpty()) {
            auto task = std::make_shared<Task>();
            task->id = m_uuidIds ? QUuid::createUuid().toString(QUuid::WithoutBraces)
                                 : QUuid::createUuid().toString(QUuid::Id128);
            task->seq = ++m_nextSeq;
            task->sourcePath = m_uploadDir + QLatin1Char('/') + task->id + QStringLiteral("_source");
            task->resultPath = m_resultDir + QLatin1Char('/') + task->id + QStringLiteral(".mp4");
            task->request = request;
            task->info = info;
            task->units = units;
            // The task enters the map only when its source is in place, so pump cannot start one
            // without a file.
            if (QFile::rename(receivedFile, task->sourcePath)) {
                m_tasks[task->id] = task;
                out.ok = true;
                out.taskId = task->id;
            } else {
                out.failure = QStringLiteral("server internal error");
            }
        }
    }
    if (!out.ok) {
        QFile::remove(receivedFile);
        return out;
    }
    pump();
    return out;
}

void SimVideoTasks::pump()
{
    // Read on every call, so a changed maxLoad applies from the next pump; encodes already running
    // are not stopped.
    const DeviceSwitches sw = m_switches();
    std::lock_guard<std::mutex> lock(m_mutex);
    int running = 0;
    std::vector<Task *> queued;
    for (const auto &entry : m_tasks) {
        if (entry.second->state == State::Encoding)
            running += entry.second->units;
        else if (entry.second->state == State::Queued)
            queued.push_back(entry.second.get());
    }
    // Oldest first, and the loop stops at the first task that does not fit, so small tasks cannot
    // overtake a large one forever. With maxLoad 8 and 5 running, a waiting task of 5 also holds
    // back a later one of 1.
    std::sort(queued.begin(), queued.end(), [](const Task *a, const Task *b) { return a->seq < b->seq; });
    for (Task *task : queued) {
        if (running + task->units > sw.maxLoad)
            break;
        running += task->units;
        // Set before the lock is released, so another pump cannot start the same task twice.
        task->state = State::Encoding;
        task->thread.reset(QThread::create([this, task] { run(task); }));
        task->thread->start();
    }
}

void SimVideoTasks::run(Task *task)
{
    const DeviceSwitches sw = m_switches();
    VideoEncoder::Tools tools = m_tools;
    tools.readRate = sw.readRate;
    if (sw.halfResult)
        tools.durationLimit = task->info.durationSeconds / 2;
    tools.dropSound = sw.silentResult;
    if (sw.tinyResult)
        tools.frameSize = QStringLiteral("32:32");
    tools.otherPictures = sw.otherResult;
    // The encoder writes under another name, and the rename below makes the result appear at
    // resultPath only when it is complete.
    const QString partial = task->resultPath + QStringLiteral(".part");
    QString failure;
    bool ok = VideoEncoder::encode(
        tools, task->sourcePath, task->info, partial, task->request, task->cancel,
        [this, task](double fraction) {
            std::lock_guard<std::mutex> lock(m_mutex);
            task->progress = qMax(task->progress, fraction);
        },
        &failure);
    // The switches are read again here, so largerResult counts as it stands when the encode ends,
    // while the others were fixed at its start.
    if (ok && m_switches().largerResult && !padBeyond(partial, QFileInfo(task->sourcePath).size())) {
        ok = false;
        failure = QStringLiteral("write output file header error");
    }
    if (ok && !QFile::rename(partial, task->resultPath)) {
        ok = false;
        failure = QStringLiteral("write output file header error");
    }
    if (!ok)
        QFile::remove(partial);
    const qint64 size = ok ? QFileInfo(task->resultPath).size() : 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // A cancelled task keeps the state and failure given by whoever stopped it.
        if (!task->cancel) {
            task->state = ok ? State::Done : State::Failed;
            task->progress = ok ? 1.0 : task->progress;
            task->resultSize = size;
            task->failure = failure;
        }
    }
    // The finished task has freed its units, so waiting ones may start. After a cancel, remove
    // does the pumping itself.
    if (!task->cancel)
        pump();
}

bool SimVideoTasks::find(const QString &id, View *view) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto it = m_tasks.find(id);
    if (it == m_tasks.end())
        return false;
    const Task &t = *it->second;
    view->id = t.id;
    view->state = t.state;
    view->progress = t.progress;
    view->resultSize = t.resultSize;
    view->failure = t.failure;
    view->resultPath = t.resultPath;
    return true;
}

void SimVideoTasks::joinAndForget(std::shared_ptr<Task> task)
{
    // The shared pointer is taken by value, so the task lives at least until its thread has ended.
    // The caller must not hold m_mutex, since run locks it on its way out and the wait would never
    // return.
    task->cancel = true;
    if (task->thread) {
        task->thread->wait();
        task->thread.reset();
    }
}

bool SimVideoTasks::remove(const QString &id, bool originFile, bool compressFile, bool cleanUploadDir)
{
    // Under the lock the task is only marked and the paths gathered; joining and deleting follow
    // once it is released.
    std::shared_ptr<Task> stopped;
    QStringList doomed;
    bool found = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto it = m_tasks.find(id);
        if (it != m_tasks.end()) {
            found = true;
            const std::shared_ptr<Task> task = it->second;
            if ((originFile || compressFile) && unfinished(task->state)) {
                // Without its source or its result the task cannot go on.
                task->state = State::Failed;
                task->failure = QStringLiteral("task interrupted");
                stopped = task;
            }
            if (originFile)
                doomed << task->sourcePath;
            if (compressFile)
                doomed << task->resultPath << task->resultPath + QStringLiteral(".part");
            if (originFile && compressFile) {
                // Its thread may still be on its way out: join before the task goes.
                stopped = task;
                m_tasks.erase(it);
            }
        }
        // This comes after the task was marked or erased, so its own source no longer counts as
        // needed.
        if (cleanUploadDir) {
            QStringList keep;
            for (const auto &entry : m_tasks)
                if (unfinished(entry.second->state))
                    keep << entry.second->sourcePath;
            for (const QFileInfo &fi : QDir(m_uploadDir).entryInfoList(QDir::Files))
                if (!keep.contains(fi.filePath()) && !fi.fileName().startsWith(QLatin1String("incoming_")))
                    doomed << fi.filePath();
        }
    }
    // The thread must end before the files go, or the encoder could still be using them or leave a
    // new one behind.
    if (stopped)
        joinAndForget(stopped);
    for (const QString &path : doomed)
        QFile::remove(path);
    pump();
    // Cleaning the folder counts as success even when the id is unknown.
    return found || cleanUploadDir;
}

int SimVideoTasks::load() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return heldLoad();
}

int SimVideoTasks::heldLoad() const
{
    int load = 0;
    for (const auto &entry : m_tasks)
        if (unfinished(entry.second->state))
            load += entry.second->units;
    return load;
}

QStringList SimVideoTasks::unfinishedIds() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    QStringList ids;
    for (const auto &entry : m_tasks)
        if (unfinished(entry.second->state))
            ids << entry.first;
    return ids;
}

void SimVideoTasks::clear()
{
    // Swapping the map out empties it at once, so a pump from a thread that is just ending finds
    // nothing to start.
    std::map<QString, std::shared_ptr<Task>> all;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        all.swap(m_tasks);
        // All encodes are told to stop before the first join, so they wind down together and not
        // one after another.
        for (auto &entry : all)
            entry.second->cancel = true;
    }
    for (auto &entry : all)
        joinAndForget(entry.second);
    // Files named incoming_ stay, as their uploads may still be writing them.
    for (const QString &dir : {m_uploadDir, m_resultDir})
        for (const QFileInfo &fi : QDir(dir).entryInfoList(QDir::Files))
            if (!fi.fileName().startsWith(QLatin1String("incoming_")))
                QFile::remove(fi.filePath());
}

QJsonArray SimVideoTasks::toJson() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    QJsonArray out;
    for (const auto &entry : m_tasks) {
        const Task &t = *entry.second;
        out.append(QJsonObject{{"id", t.id},
                               {"state", QLatin1String(stateName(t.state))},
                               {"progress", t.progress},
                               {"resultSize", double(t.resultSize)},
                               {"loadUnits", t.units},
                               {"width", t.info.width},
                               {"height", t.info.height},
                               {"failure", t.failure}});
    }
    return out;
}
