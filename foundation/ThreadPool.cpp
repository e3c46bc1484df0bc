#include "ThreadPool.h"

#include "MzLogger.h"

ThreadPool *ThreadPool::instance()
{
    static ThreadPool *pool = new ThreadPool(64);
    return pool;
}

ThreadPool::ThreadPool(std::size_t threads) : stop(false)
{
    workers.reserve(threads);
    for (std::size_t i = 0; i < threads; ++i)
        workers.emplace_back([this] { workerLoop(); });
}

ThreadPool::~ThreadPool()
{
    {
        std::unique_lock<std::mutex> lock(queueMutex);
        stop = true;
    }
    condition.notify_all();
    for (std::thread &worker : workers)
        worker.join();
}

void ThreadPool::workerLoop()
{
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock<std::mutex> lock(queueMutex);
            condition.wait(lock, [this] { return stop || !tasks.empty(); });
            if (stop && tasks.empty())
                return;
            task = std::move(tasks.front());
            tasks.pop();
        }
        // The packaged task keeps the job's exception for its future; this only guards the worker.
        try {
            task();
        } catch (...) {
            logJobException(std::current_exception());
        }
    }
}

// Nobody waits on the futures of most jobs, so a failing job must at least leave a trace.
void ThreadPool::logJobException(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        logPrint(LOG_ERROR, "[ThreadPool] workerLoop job failed: %s", e.what());
    } catch (...) {
        logPrint(LOG_ERROR, "[ThreadPool] workerLoop job failed with an unknown exception");
    }
}
