/*
 * Tests the photo dispatch thread first as a plain job list, with the loop not started, and then
 * as a running loop that asks simulated devices for their load and assigns waiting jobs to one of
 * them. The fixture supplies the device list through a callback, and Reports collects the jobs
 * that the thread signals back, if asked writing them back as taken up. Those signals arrive
 * through the test's event loop, so the tests wait with waitFor or qWait and do not block. What
 * the signals do not show is read from the log file or from the simulator's state.
 */
#include <QElapsedTimer>
#include <QFile>
#include <QMutex>
#include <QMutexLocker>
#include <QRegularExpression>
#include <QSet>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include "DeviceSim.h"
#include "MzDeviceReply.h"
#include "MzLogger.h"
#include "MzPhotoCompressThread.h"
#include "TempWorkDir.h"
#include "WaitFor.h"

using dq::MzPhotoCompressThread;
using dq::MzPhotoInfo;

namespace {

// The job has no server address and no connection, which is how an unassigned job looks to the
// dispatcher.
MzPhotoInfo job(const QString &guid, int status = MzPhotoStatusWaiting, int module = MzPhotoModulePhotoPage)
{
    MzPhotoInfo info;
    info.file_guid = guid;
    info.status = status;
    info.module = module;
    return info;
}

QList<MzPhotoInfo> waitingJobs(int count, const QString &prefix = QStringLiteral("job"))
{
    QList<MzPhotoInfo> jobs;
    // The index is padded to two digits, so that job-02 sorts before job-10 and text order equals
    // list order for up to 100 jobs.
    for (int i = 0; i < count; ++i)
        jobs.append(job(QStringLiteral("%1-%2").arg(prefix).arg(i, 2, 10, QLatin1Char('0'))));
    return jobs;
}

QStringList guidsOf(const QList<MzPhotoInfo> &jobs)
{
    QStringList out;
    for (const MzPhotoInfo &j : jobs)
        out.append(j.file_guid);
    return out;
}

// What the thread hands back, as the photo list model receives it on the GUI thread. When takeUp is
// set, an assigned job is moved to status 1 as the model does when its upload starts.
class Reports : public QObject
{
public:
    Reports(MzPhotoCompressThread *thread, bool takeUp) : m_thread(thread)
    {
        // With `this` as context the lambda runs in the test's thread, even when the signal comes
        // from the loop's thread. `jobs` therefore needs no lock, but it grows only while events
        // are processed.
        connect(thread, &MzPhotoCompressThread::CompressThreadStatusChanged, this, [this, takeUp](MzPhotoInfo info) {
            // The record is stored before it is changed below, so `jobs` shows what the thread
            // sent: a job that was taken up is still listed as waiting.
            jobs.append(info);
            if (takeUp && info.status == MzPhotoStatusWaiting) {
                info.status = MzPhotoStatusCompressing;
                // A connection is what marks an upload as in flight; an address alone does not.
                info.connection = QStringLiteral("upload-") + info.file_guid;
                m_thread->UpdateTask(info);
            }
        });
    }
    QList<MzPhotoInfo> jobs;

private:
    // Not owned. The fixture holds the thread and destroys it in TearDown, after a Reports local
    // to the test is gone.
    MzPhotoCompressThread *m_thread;
};

// Two emulated picture services for the suite; the device list the thread sees is the test's to set.
class PhotoCompressThreadTest : public TempDirTest
{
public:
    static void SetUpTestSuite()
    {
        s_sim = std::make_unique<DeviceSim>();
        // The result is not checked here; SetUp tests isRunning() and reports the simulator's last
        // error.
        s_sim->start({"rk3588", "rk3588"});
    }
    static void TearDownTestSuite() { s_sim.reset(); }

protected:
    void SetUp() override
    {
        ASSERT_TRUE(s_sim && s_sim->isRunning()) << (s_sim ? s_sim->lastError().toStdString() : "");
        s_sim->clearFaults();
        // Several tests count log lines, so everything is logged, to a file in this test's own
        // directory.
        LogConfig config;
        config.level = LOG_ALL;
        config.path = work.filePath(QStringLiteral("photo.log")).toStdString();
        setLogConfig(config);
    }
    void TearDown() override
    {
        // The thread goes first: its destructor waits for the loop, so nothing asks the simulator
        // or writes to the log while these are put back. The simulator is shared by the suite, so
        // faults and loads left set would reach the next test.
        thread.reset();
        s_sim->clearFaults();
        s_sim->set(0, "pictureload", "off");
        s_sim->set(1, "pictureload", "off");
        setLogConfig(LogConfig());
    }

    static QString ip(int device) { return s_sim->address(device); }
    static MzDeviceInfo device(int index, bool connected = true)
    {
        MzDeviceInfo info;
        info.ip = ip(index);
        info.isConnect = connected;
        return info;
    }

    void setDevices(const QList<MzDeviceInfo> &list)
    {
        // The running loop reads the list through the callback in makeThread, from another thread.
        QMutexLocker locker(&m_devicesLock);
        m_devices = list;
    }
    // Short sleeps let many cycles pass within a test. The pointer returned is owned by `thread`,
    // and a second call replaces the first thread.
    MzPhotoCompressThread *makeThread(int sleepMs = 20, int loadTimeoutMs = 3000)
    {
        MzPhotoCompressThread::Options options;
        options.sleepMs = sleepMs;
        options.loadTimeoutMs = loadTimeoutMs;
        options.devices = [this] {
            // The list is copied while the lock is held, so a query works on its own snapshot even
            // if the test sets a new list meanwhile.
            QMutexLocker locker(&m_devicesLock);
            return m_devices;
        };
        thread = std::make_unique<MzPhotoCompressThread>(options);
        return thread.get();
    }

    QStringList logLines() const
    {
        QFile f(work.filePath(QStringLiteral("photo.log")));
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
    }

    static std::unique_ptr<DeviceSim> s_sim;
    std::unique_ptr<MzPhotoCompressThread> thread;

private:
    // This mutex and the list are declared after `thread` and would be destroyed before it. Ending
    // the thread in TearDown keeps the callback from using them after that.
    QMutex m_devicesLock;
    QList<MzDeviceInfo> m_devices;
};

std::unique_ptr<DeviceSim> PhotoCompressThreadTest::s_sim;

} // namespace

TEST(PhotoJobListTest, OperationsCopyJobsInAndOut)
{
    // The loop is not started, so the list changes through these calls alone.
    MzPhotoCompressThread list;
    QList<MzPhotoInfo> jobs{job("a"), job("b", MzPhotoStatusCompressing), job("c", MzPhotoStatusWaiting, 1),
                            job("d", MzPhotoStatusCompressing)};
    jobs[1].serverip = "10.0.0.1";
    jobs[1].connection = "conn-b";
    jobs[3].serverip = "10.0.0.1"; // no request in flight
    list.AddTasks(jobs);

    // -1 counts all modules. Module 0 holds a, b and d, module 1 holds c.
    EXPECT_EQ(list.GetTaskCount(-1), 4);
    EXPECT_EQ(list.GetTaskCount(0), 3);
    EXPECT_EQ(list.GetTaskCount(1), 1);
    // The second argument is the largest number of jobs to return, 0 meaning no limit, and a
    // status of -1 matches any status. The order is that of the list.
    EXPECT_EQ(guidsOf(list.GetTasks(MzPhotoStatusWaiting, 0)), (QStringList{"a", "c"}));
    EXPECT_EQ(guidsOf(list.GetTasks(-1, 3)), (QStringList{"a", "b", "c"}));
    EXPECT_EQ(guidsOf(list.GetTasks(MzPhotoStatusWaiting, 1)), (QStringList{"a"}));
    // A job runs on a device when it has both the address and a connection, so "d" is left out. An
    // empty address matches nothing, although "a" and "c" have one.
    EXPECT_EQ(guidsOf(list.GetRunningTasksOnDevice("10.0.0.1")), (QStringList{"b"}));
    EXPECT_TRUE(list.GetRunningTasksOnDevice("").isEmpty());
    EXPECT_EQ(list.GetTaskByConnection("conn-b").file_guid, "b");
    EXPECT_TRUE(list.GetTaskByConnection("nobody").file_guid.isEmpty());
    EXPECT_TRUE(list.GetTaskByGuid("zz").isEmpty());

    // The getter returns a copy, so a change reaches the list just through an update call.
    MzPhotoInfo changed = list.GetTaskByGuid("c");
    changed.code = 7;
    list.UpdateTask(changed);
    list.UpdateTask(job("zz", MzPhotoStatusFailed)); // not in the list: nothing
    list.SetTaskThumb("a", "/thumbs/a.jpg", 64, 48);
    list.SetTaskThumb("zz", "/thumbs/zz.jpg", 1, 1);
    EXPECT_EQ(list.GetTaskByGuid("c").code, 7);
    EXPECT_EQ(list.GetTaskByGuid("a").thumb_path, "/thumbs/a.jpg");
    EXPECT_EQ(list.GetTaskByGuid("a").width, 64);
    EXPECT_EQ(list.GetTaskCount(-1), 4);

    MzPhotoInfo a = list.GetTaskByGuid("a");
    a.status = MzPhotoStatusSuccess;
    // An unknown guid in a batch is passed over and does not keep the others from being updated.
    list.UpdateTasks({a, job("zz")});
    EXPECT_EQ(list.GetTaskByGuid("a").status, MzPhotoStatusSuccess);
    EXPECT_EQ(list.GetTaskMap().keys(), (QList<QString>{"a", "b", "c", "d"}));

    list.AddTasks({job("b")}); // a second entry under the same guid goes with the first
    EXPECT_EQ(list.RemoveTask(job("b")), 2);
    EXPECT_EQ(list.RemoveTasksByGuid({"A", "c"}), 1); // exact, case-sensitive
    // The result counts the jobs really removed: two of the three named here.
    EXPECT_EQ(list.RemoveTasks({job("a"), job("d"), job("none")}), 2);
    EXPECT_EQ(list.GetTaskCount(-1), 0);
}

// The model writes whole copies back: a thumbnail the worker set after the copy was taken stays.
TEST(PhotoJobListTest, WriteBacksKeepTheThumbnailTheWorkerSetMeanwhile)
{
    MzPhotoCompressThread list;
    list.AddTasks({job("a", MzPhotoStatusCompressing), job("b", MzPhotoStatusCompressing)});
    // These copies are taken before the thumbnails are set, so their thumbnail fields are stale
    // when they are written back below.
    MzPhotoInfo a = list.GetTaskByGuid("a");
    MzPhotoInfo b = list.GetTaskByGuid("b");
    list.SetTaskThumb("a", "/thumbs/a.jpg", 64, 48);
    list.SetTaskThumb("b", "/thumbs/b.jpg", 32, 24);

    a.progress = 30;
    // The call returns the record as stored, with the new progress and the kept thumbnail, so the
    // caller can go on with that instead of its stale copy.
    const MzPhotoInfo stored = list.UpdateTask(a);
    EXPECT_EQ(stored.progress, 30);
    EXPECT_EQ(stored.thumb_path, "/thumbs/a.jpg");
    b.progress = 40;
    // The batch call has to keep the thumbnail just as the single one does.
    list.UpdateTasks({b});
    for (const MzPhotoInfo &task : {list.GetTaskByGuid("a"), list.GetTaskByGuid("b")}) {
        EXPECT_GT(task.progress, 0);
        EXPECT_FALSE(task.thumb_path.isEmpty()) << qPrintable(task.file_guid);
        EXPECT_GT(task.width, 0);
        EXPECT_GT(task.height, 0);
    }
    // An unknown job gives an empty record and is not added.
    EXPECT_TRUE(list.UpdateTask(job("zz")).isEmpty());

    // Ending a task takes the stored copy out, thumbnail and all.
    const MzPhotoInfo taken = list.TakeTask("a");
    EXPECT_EQ(taken.width, 64);
    EXPECT_EQ(taken.progress, 30);
    // The first call removed the job, so a second one gets an empty record. This lets a job be
    // ended just once.
    EXPECT_TRUE(list.TakeTask("a").isEmpty());
    EXPECT_EQ(list.GetTaskCount(-1), 1);
}

TEST(PhotoLoadAnswerTest, OnlyANumericZeroCodeAndANumericLoadInsideADataTextCount)
{
    struct Case
    {
        // The answer holds JSON inside JSON: `data` is a string whose text must be parsed again.
        // An object in its place is refused, as in the third case.
        const char *body;
        bool counts;
        int load;
    };
    // A load of -1 still counts as a readable answer here. It is rejected later, when a device is
    // chosen, as ABrokenLoadAnswerLeavesTheDeviceOut shows.
    const Case cases[] = {
        {R"({"code":0,"message":"success","data":"{\"waitTaskNum\":3}"})", true, 3},
        {R"({"code":0,"data":"{\"waitTaskNum\":-1}"})", true, -1},
        {R"({"code":0,"data":{"waitTaskNum":3}})", false, 0},
        {R"({"code":0,"data":"{\"taskNum\":3}"})", false, 0},
        {R"({"code":0,"data":"{\"waitTaskNum\":\"3\"}"})", false, 0},
        {R"({"code":0,"data":"not json"})", false, 0},
        {R"({"code":1,"data":"{\"waitTaskNum\":0}"})", false, 0},
        {R"({"code":"0","data":"{\"waitTaskNum\":0}"})", false, 0},
        {R"({"data":"{\"waitTaskNum\":0}"})", false, 0},
        {R"([{"code":0}])", false, 0},
        {"<html>service starting</html>", false, 0},
        {"", false, 0},
    };
    for (const Case &c : cases) {
        // A value that no case expects, so a load that was reported but not written would show.
        int load = 12345;
        EXPECT_EQ(MzPhotoCompressThread::ReadSystemLoad(c.body, &load), c.counts) << c.body;
        if (c.counts) {
            EXPECT_EQ(load, c.load) << c.body;
        }
    }
}

// The devices are asked at once: slow ones cost a choice their time-out once, not once each, and a
// load answer without end is refused at its bound.
TEST_F(PhotoCompressThreadTest, SlowDevicesDelayNeitherEachOtherNorASoundOne)
{
    ASSERT_TRUE(s_sim->set(0, "trickle", "/pictureCompress/getSystemLoad"));
    ASSERT_TRUE(s_sim->set(1, "pictureload", "2"));
    MzDeviceInfo silent = device(0);
    silent.ip = QStringLiteral("127.77.201.9"); // nothing listens here
    // The slow device is listed twice. Asked one after the other, its two time-outs of 1000 ms
    // would take 2000 ms, more than the 1800 ms allowed below.
    setDevices({device(0), device(0), device(1), silent});
    MzPhotoCompressThread *t = makeThread(20, 1000);
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(t->ImgGetSystemInfoHandle(), ip(1));
    EXPECT_LT(clock.elapsed(), 1800);

    s_sim->clearFaults();
    ASSERT_TRUE(s_sim->set(0, "endless", "/pictureCompress/getSystemLoad"));
    setDevices({device(0), device(1)});
    // The count runs on across requests, so the test compares the difference.
    const double before = s_sim->state(0).value("faultBytesSent").toDouble();
    EXPECT_EQ(t->ImgGetSystemInfoHandle(), ip(1));
    // Uncompressed, so the device's count is what went on the wire: the bound and what the sockets hold.
    EXPECT_EQ(s_sim->state(0).value("lastAcceptEncoding").toString(), "identity");
    EXPECT_LT(s_sim->state(0).value("faultBytesSent").toDouble() - before,
              double(MzDeviceReply::MaxJsonBytes + DeviceSim::bytesInFlight()));
}

TEST_F(PhotoCompressThreadTest, ABrokenLoadAnswerLeavesTheDeviceOut)
{
    struct Case
    {
        const char *fault;
        const char *value;
        // Whether the device may still be picked; in that row the fault is just a normal load of
        // 3.
        bool chosen;
    };
    const Case cases[] = {
        {"pictureload", "3", true},          {"pictureloaddata", "object", false},
        {"pictureloaddata", "nokey", false}, {"badjson", "8003", false},
        {"pictureloadcode", "1", false},     {"pictureload", "-1", false},
        {"http500", "8003", false},          {"refuse", "8003", false},
    };
    MzPhotoCompressThread *t = makeThread();
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.fault) + "=" + c.value);
        s_sim->clearFaults();
        ASSERT_TRUE(s_sim->set(0, c.fault, c.value));
        setDevices({device(0)});
        // When no device gives a usable answer, the result is an empty string.
        EXPECT_EQ(t->ImgGetSystemInfoHandle(), c.chosen ? ip(0) : QString());
        // Beside a sound device with work waiting, a broken one must not look like the idle one.
        ASSERT_TRUE(s_sim->set(1, "pictureload", "3"));
        setDevices({device(0), device(1)});
        // In the sound row both devices report 3, and the tie goes to the address that sorts
        // first. In the others device 1 must win, although a failed answer read as load 0 would
        // beat its 3.
        EXPECT_EQ(t->ImgGetSystemInfoHandle(), ip(c.chosen && ip(0) < ip(1) ? 0 : 1));
        s_sim->set(0, "pictureload", "off");
    }
}

TEST_F(PhotoCompressThreadTest, TheLeastBusyConnectedDeviceWinsAndTiesGoToTheAddressFirstAsText)
{
    MzPhotoCompressThread *t = makeThread();
    // The busier device is listed first, so picking the first entry would fail.
    s_sim->set(0, "pictureload", "5");
    s_sim->set(1, "pictureload", "1");
    setDevices({device(0), device(1)});
    EXPECT_EQ(t->ImgGetSystemInfoHandle(), ip(1));
    s_sim->set(0, "pictureload", "0");
    EXPECT_EQ(t->ImgGetSystemInfoHandle(), ip(0));
    setDevices({device(0, false), device(1)}); // not connected: not asked
    EXPECT_EQ(t->ImgGetSystemInfoHandle(), ip(1));

    s_sim->set(0, "pictureload", "2");
    s_sim->set(1, "pictureload", "2");
    // Listed in reverse order, so that the tie cannot be settled by position in the list.
    setDevices({device(1), device(0)});
    const QString first = qMin(ip(0), ip(1));
    EXPECT_EQ(t->ImgGetSystemInfoHandle(), first);

    // A whole cycle goes to that one device.
    Reports reports(t, true);
    t->AddTasks(waitingJobs(4));
    t->StartThread();
    ASSERT_TRUE(waitFor([&] { return reports.jobs.size() == 4; }, 20000));
    // The assignments within a cycle do not raise the load that was asked for, so all four jobs go
    // to the same device rather than being spread.
    for (const MzPhotoInfo &j : reports.jobs)
        EXPECT_EQ(j.serverip, first);
}

TEST_F(PhotoCompressThreadTest, AtMostTenJobsAreInFlightAndTheyGoInListOrder)
{
    // The device reports itself idle all the time, so the limit of ten comes from the thread and
    // not from the load.
    s_sim->set(0, "pictureload", "0");
    setDevices({device(0)});
    MzPhotoCompressThread *t = makeThread();
    Reports reports(t, true);
    t->AddTasks(waitingJobs(12));
    t->StartThread();
    ASSERT_TRUE(waitFor([&] { return reports.jobs.size() >= 10; }, 20000));
    // The test first waits for ten jobs and then for some more cycles, so that an eleventh would
    // have time to arrive.
    QTest::qWait(300); // many cycles
    ASSERT_EQ(reports.jobs.size(), 10);
    EXPECT_EQ(guidsOf(reports.jobs), guidsOf(waitingJobs(10)));
    for (const MzPhotoInfo &j : reports.jobs) {
        // Still waiting, because Reports keeps each job as it was sent, before marking it as taken
        // up.
        EXPECT_EQ(j.status, MzPhotoStatusWaiting);
        EXPECT_EQ(j.serverip, ip(0));
        EXPECT_EQ(j.serverport, 8003);
    }
    EXPECT_EQ(logLines().filter("dispatch task compress upload dealtask=10 totaltask=12 m_dealRealCount=10").size(), 1);

    // Three end: the other two follow.
    EXPECT_EQ(t->RemoveTasks(reports.jobs.mid(0, 3)), 3);
    ASSERT_TRUE(waitFor([&] { return reports.jobs.size() == 12; }, 20000));
    EXPECT_EQ(guidsOf(reports.jobs.mid(10)), (QStringList{"job-10", "job-11"}));
    QTest::qWait(200);
    EXPECT_EQ(reports.jobs.size(), 12);
}

TEST_F(PhotoCompressThreadTest, AJobIsOfferedOnceHoweverLateTheModelTakesItUp)
{
    s_sim->set(0, "pictureload", "0");
    setDevices({device(0)});
    MzPhotoCompressThread *t = makeThread();
    // Reports does not write the jobs back, so they stay waiting in the list.
    Reports reports(t, false);
    t->AddTasks(waitingJobs(12));
    t->StartThread();
    ASSERT_TRUE(waitFor([&] { return reports.jobs.size() >= 10; }, 20000));
    QTest::qWait(500); // the model never moves them to status 1 in that time
    EXPECT_EQ(reports.jobs.size(), 10);
    const QStringList offered = guidsOf(reports.jobs);
    // The set drops repeats, so ten entries mean ten different jobs.
    EXPECT_EQ(QSet<QString>(offered.begin(), offered.end()).size(), 10);
    int assigned = 0;
    for (const MzPhotoInfo &j : t->GetTasks(MzPhotoStatusWaiting, 0))
        assigned += j.serverip.isEmpty() ? 0 : 1;
    // All twelve jobs still have the waiting status, and ten of them carry a server address. The
    // address, then, is what has to hold them back from a second offer and count towards the
    // limit.
    EXPECT_EQ(assigned, 10);
}

TEST_F(PhotoCompressThreadTest, ThirtyCyclesWithoutADeviceFailOnlyTheWaitingJobs)
{
    // The device is listed but not connected, so no cycle finds one to ask.
    setDevices({device(0, false)});
    MzPhotoCompressThread *t = makeThread(10);
    Reports reports(t, false);
    MzPhotoInfo uploading = job("uploading", MzPhotoStatusCompressing);
    uploading.serverip = "127.0.0.9";
    uploading.connection = "conn";
    // Waiting, but already given to a device. The close-down must spare it, just as it spares the
    // upload above.
    MzPhotoInfo assigned = job("assigned");
    assigned.serverip = "127.0.0.9";
    assigned.serverport = 8003;
    t->AddTasks({job("w1"), uploading, job("w2"), assigned, job("w3")});
    t->StartThread();
    ASSERT_TRUE(waitFor([&] { return reports.jobs.size() >= 3; }, 20000));
    QTest::qWait(100);
    ASSERT_EQ(guidsOf(reports.jobs), (QStringList{"w1", "w2", "w3"}));
    for (const MzPhotoInfo &j : reports.jobs) {
        EXPECT_EQ(j.status, MzPhotoStatusFailed);
        EXPECT_EQ(j.code, 1007);
    }
    EXPECT_EQ(t->GetTaskByGuid("uploading").status, MzPhotoStatusCompressing);
    EXPECT_EQ(t->GetTaskByGuid("assigned").status, MzPhotoStatusWaiting);
    EXPECT_EQ(t->GetTaskByGuid("w2").status, MzPhotoStatusFailed);

    const QStringList lines = logLines();
    // Each failed cycle logs its count once, from 1 to 29. The thirtieth closes the jobs in place
    // of logging a count. The `$` keeps a search for 2 from matching 29.
    for (int n = 1; n <= 29; ++n)
        EXPECT_EQ(lines.filter(QRegularExpression(QStringLiteral("m_sysLoadFailedCount=%1$").arg(n))).size(), 1) << n;
    EXPECT_TRUE(lines.filter("m_sysLoadFailedCount=30").isEmpty());
    ASSERT_EQ(lines.filter("no valid device node close all task dealtask=3 ").size(), 1);

    // The model closes them; new work starts counting again.
    t->RemoveTasksByGuid({"w1", "w2", "w3"});
    t->AddTasks({job("w4")});
    // The fourth report is w4 failing after a full new round of cycles.
    ASSERT_TRUE(waitFor([&] { return reports.jobs.size() == 4; }, 20000));
    const QStringList later = logLines();
    // The search starts at the first closing message, so the count of 1 found after it belongs to
    // the second round and shows that the counter was reset.
    const int closed = later.indexOf(later.filter("close all task").first());
    EXPECT_TRUE(later.mid(closed).filter(QRegularExpression("m_sysLoadFailedCount=1$")).size() >= 1);
}

TEST_F(PhotoCompressThreadTest, StoppingDuringALoadQueryToAnUnansweringDeviceReturnsAtOnce)
{
    ASSERT_TRUE(s_sim->set(0, "hang", "8003"));
    ASSERT_TRUE(s_sim->set(1, "hang", "8003"));
    setDevices({device(0), device(1)});
    // With a load time-out of 3000 ms, a stop that merely waited for the query would miss the
    // limit of 1500 ms below.
    MzPhotoCompressThread *t = makeThread(1000, 3000);
    // Atomic because the direct connection runs the lambda in the thread that is ending. A queued
    // one would need the event loop, which does not run between the stop and the check.
    std::atomic<bool> finished{false};
    QObject::connect(
        t, &QThread::finished, t, [&] { finished = true; }, Qt::DirectConnection);
    t->AddTasks(waitingJobs(1));
    t->StartThread();
    // The log entry is the sign that the loop has reached the query, so the stop does not come
    // before it.
    ASSERT_TRUE(waitFor([&] { return !logLines().filter("ImgGetSystemInfoHandle begin").isEmpty(); }, 10000));
    QTest::qWait(200); // inside the first device's query

    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE(t->StopThread());
    EXPECT_LT(clock.elapsed(), 1500);
    EXPECT_TRUE(finished);
    EXPECT_TRUE(t->isFinished());
    // The interrupted query may or may not log its end, but no second query may finish after the
    // stop.
    EXPECT_TRUE(logLines().filter("ImgGetSystemInfoHandle end").size() <= 1);
}

TEST_F(PhotoCompressThreadTest, DestroyingTheThreadEndsItsSleepAndWaitsForTheLoop)
{
    setDevices({});
    // The loop sleeps for a minute between cycles, so a destructor that let the sleep run out
    // would far exceed the limit below.
    MzPhotoCompressThread *t = makeThread(60000);
    std::atomic<bool> finished{false};
    QObject::connect(
        t, &QThread::finished, t, [&] { finished = true; }, Qt::DirectConnection);
    t->StartThread();
    // Gives the loop time to pass its first cycle and go to sleep.
    QTest::qWait(100);
    QElapsedTimer clock;
    clock.start();
    // `t` is dangling from here on. `finished` is a local of the test, so the lambda can still set
    // it while the destructor waits.
    thread.reset();
    EXPECT_LT(clock.elapsed(), 1500);
    EXPECT_TRUE(finished);
}
