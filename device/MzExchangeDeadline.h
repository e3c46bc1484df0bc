#pragma once

#include <chrono>
#include <functional>
#include <memory>

// A time limit for one whole exchange with a device (connection, request and every byte of the
// reply), however slowly the device sends: once it has passed, the stop function is called (and
// called again every 50 ms until the guard goes, in case the exchange had not yet opened its
// socket). One watcher thread serves every guard of the process.
class MzExchangeDeadline
{
public:
    MzExchangeDeadline(std::function<void()> stop, std::chrono::milliseconds allowance);
    // Returns only once no stop call for this guard runs any more.
    ~MzExchangeDeadline();
    MzExchangeDeadline(const MzExchangeDeadline &) = delete;
    MzExchangeDeadline &operator=(const MzExchangeDeadline &) = delete;

    bool passed() const;

    struct Entry;

private:
    std::shared_ptr<Entry> m_entry;
};
