#pragma once

#include <functional>

// Runs the event loop until condition holds or timeoutMs have passed; true when it held. For
// results that arrive by queued signals, without betting on how long they take.
bool waitFor(const std::function<bool()> &condition, int timeoutMs = 30000);
