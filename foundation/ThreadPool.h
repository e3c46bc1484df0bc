#pragma once

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <queue>
#include <stdexcept>
#include <thread>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

// The process-wide pool of worker threads. Jobs start in the order they were submitted, up to one
// per worker at a time; the queue has no bound and no priorities.
class ThreadPool
{
public:
    // The pool of 64 workers, created on the first call (from the GUI thread at start-up) and never
    // deleted: its threads end with the process.
    static ThreadPool *instance();

    explicit ThreadPool(std::size_t threads);
    // Only pools made by their owners (tests) are destroyed: queued jobs still run, then the workers end.
    ~ThreadPool();

    ThreadPool(const ThreadPool &) = delete;
    ThreadPool &operator=(const ThreadPool &) = delete;

    // Queues the job and returns at once. The future carries the job's result or its exception;
    // a dropped future never waits for the job. A job that throws is also logged at ERROR.
    template <class F, class... Args>
    auto enqueue(F &&f, Args &&...args) -> std::future<std::invoke_result_t<std::decay_t<F>, std::decay_t<Args>...>>;

private:
    void workerLoop();
    static void logJobException(std::exception_ptr error);

    std::vector<std::thread> workers;
    std::queue<std::function<void()>> tasks;
    std::mutex queueMutex;
    std::condition_variable condition;
    bool stop;
};

template <class F, class... Args>
auto ThreadPool::enqueue(F &&f, Args &&...args)
    -> std::future<std::invoke_result_t<std::decay_t<F>, std::decay_t<Args>...>>
{
    using Result = std::invoke_result_t<std::decay_t<F>, std::decay_t<Args>...>;
    auto job = [fn = std::forward<F>(f), params = std::make_tuple(std::forward<Args>(args)...)]() mutable -> Result {
        try {
            return std::apply(fn, std::move(params));
        } catch (...) {
            logJobException(std::current_exception());
            throw;
        }
    };
    auto task = std::make_shared<std::packaged_task<Result()>>(std::move(job));
    std::future<Result> result = task->get_future();
    {
        std::unique_lock<std::mutex> lock(queueMutex);
        if (stop)
            throw std::runtime_error("enqueue on stopped ThreadPool");
        tasks.emplace([task]() { (*task)(); });
    }
    condition.notify_one();
    return result;
}
