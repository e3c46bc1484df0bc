#include "MzExchangeDeadline.h"

#include <condition_variable>
#include <list>
#include <mutex>
#include <thread>

using Clock = std::chrono::steady_clock;

struct MzExchangeDeadline::Entry
{
    std::function<void()> stop;
    Clock::time_point due;
    bool passed = false;
};

namespace {

constexpr std::chrono::milliseconds kRepeat(50);

// The watcher lives until the process ends; it is never destroyed, so no exit order can stop a
// guard that still runs.
class Watcher
{
public:
    static Watcher &instance()
    {
        static Watcher *const watcher = new Watcher();
        return *watcher;
    }

    void add(const std::shared_ptr<MzExchangeDeadline::Entry> &entry)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_entries.push_back(entry);
        m_changed.notify_one();
    }

    // The stop calls run under the mutex: once this has returned, none runs for the entry.
    void remove(const std::shared_ptr<MzExchangeDeadline::Entry> &entry)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_entries.remove(entry);
    }

    bool passed(const std::shared_ptr<MzExchangeDeadline::Entry> &entry)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return entry->passed;
    }

private:
    Watcher()
    {
        std::thread([this] { run(); }).detach();
    }

    void run()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;) {
            if (m_entries.empty()) {
                m_changed.wait(lock);
                continue;
            }
            const Clock::time_point now = Clock::now();
            Clock::time_point next = Clock::time_point::max();
            for (const auto &entry : m_entries) {
                if (entry->due <= now) {
                    entry->passed = true;
                    entry->due = now + kRepeat;
                    entry->stop();
                }
                next = std::min(next, entry->due);
            }
            m_changed.wait_until(lock, next);
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::list<std::shared_ptr<MzExchangeDeadline::Entry>> m_entries;
};

} // namespace

MzExchangeDeadline::MzExchangeDeadline(std::function<void()> stop, std::chrono::milliseconds allowance)
    : m_entry(std::make_shared<Entry>())
{
    m_entry->stop = std::move(stop);
    m_entry->due = Clock::now() + allowance;
    Watcher::instance().add(m_entry);
}

MzExchangeDeadline::~MzExchangeDeadline()
{
    Watcher::instance().remove(m_entry);
}

bool MzExchangeDeadline::passed() const
{
    return Watcher::instance().passed(m_entry);
}
