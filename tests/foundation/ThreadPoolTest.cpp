/*
 * Tests the order, capacity, error handling and nesting of jobs in ThreadPool. Jobs report back
 * through the futures that enqueue returns, and a pool with a single worker makes the order of
 * events certain. The shared instance is tested with jobs held at a gate, so that all its workers
 * are busy at once.
 */
#include <QFile>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "LocalEncoding.h"
#include "MzLogger.h"
#include "TempWorkDir.h"
#include "ThreadPool.h"

namespace {

// Holds jobs until opened.
class Gate
{
public:
    void wait()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        // The condition covers wake-ups without cause and jobs that arrive after open; the gate
        // never closes again.
        m_cv.wait(lock, [this] { return m_open; });
    }
    void open()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_open = true;
        }
        m_cv.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_open = false;
};

bool isReady(const std::future<void> &f, int ms)
{
    return f.wait_for(std::chrono::milliseconds(ms)) == std::future_status::ready;
}

} // namespace

TEST(ThreadPool, StartsJobsInSubmissionOrder)
{
    // With one worker, the order in which jobs start is also the order in which they write.
    ThreadPool pool(1);
    std::mutex mutex;
    std::vector<int> order;
    std::vector<std::future<void>> done;
    for (int i = 0; i < 200; ++i) {
        // i is copied, as the loop changes it before the job runs; the rest is shared and outlives
        // the jobs, which are awaited below.
        done.push_back(pool.enqueue([&, i] {
            std::lock_guard<std::mutex> lock(mutex);
            order.push_back(i);
        }));
    }
    for (auto &f : done)
        f.get();
    ASSERT_EQ(order.size(), 200u);
    for (int i = 0; i < 200; ++i)
        EXPECT_EQ(order[i], i);
}

// The instance runs 64 jobs at once; the 65th waits for a free worker and enqueue never blocks.
TEST(ThreadPool, InstanceRunsSixtyFourAtOnceAndQueuesTheRest)
{
    ThreadPool *pool = ThreadPool::instance();
    ASSERT_EQ(pool, ThreadPool::instance());
    Gate gate;
    std::atomic<int> running{0};
    std::vector<std::future<void>> blocked;
    for (int i = 0; i < 64; ++i) {
        blocked.push_back(pool->enqueue([&] {
            ++running;
            gate.wait();
        }));
    }
    // Waits up to 10 s (1000 times 10 ms) for all 64 jobs to be running.
    for (int i = 0; i < 1000 && running < 64; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(running.load(), 64);

    std::future<void> next = pool->enqueue([] {});
    EXPECT_FALSE(isReady(next, 100));
    gate.open();
    EXPECT_TRUE(isReady(next, 10000));
    for (auto &f : blocked)
        f.get();
}

TEST(ThreadPool, ThrowingJobIsLoggedAndLeavesWorkerAlive)
{
    TempWorkDir work;
    const QString logPath = work.filePath("pool.log");
    LogConfig config;
    config.level = LOG_ERROR;
    config.path = platform::localPath(logPath).toStdString();
    setLogConfig(config);

    ThreadPool pool(1);
    std::future<void> failing = pool.enqueue([] { throw std::runtime_error("disk on fire"); });
    std::future<int> after = pool.enqueue([] { return 7; });
    // The same worker runs this job after the one that threw, so an answer shows it survived.
    EXPECT_EQ(after.get(), 7);
    EXPECT_THROW(failing.get(), std::runtime_error);
    pool.enqueue([] { throw 42; }); // dropped future: nothing reaches the submitter
    // Waiting for this later job ensures that the throw before it has been dealt with when the log
    // is read.
    EXPECT_EQ(pool.enqueue([](int a, int b) { return a + b; }, 2, 3).get(), 5);

    // The log settings are global, so they are reset before the file is read and the folder goes.
    setLogConfig(LogConfig());
    QFile log(logPath);
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QByteArray text = log.readAll();
    EXPECT_TRUE(text.contains("[ERROR]")) << text.toStdString();
    EXPECT_TRUE(text.contains("[ThreadPool] workerLoop job failed: disk on fire")) << text.toStdString();
    EXPECT_TRUE(text.contains("unknown exception")) << text.toStdString();
}

// With a single worker, a job that waited for its child would never end.
TEST(ThreadPool, JobMaySubmitAnotherJob)
{
    ThreadPool pool(1);
    // The outer job hands back the inner future without waiting for it, which frees the only
    // worker to run the inner job.
    std::future<std::future<int>> outer = pool.enqueue([&pool] { return pool.enqueue([] { return 42; }); });
    std::future<int> inner = outer.get();
    EXPECT_EQ(inner.get(), 42);
}
