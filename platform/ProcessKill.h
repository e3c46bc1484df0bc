#pragma once

#include <QtGlobal>

namespace platform {

// Ends a process at once (SIGKILL) and waits until it is gone or has become a zombie. False only
// when it is still there after the time limit; an id of 0 or less is never signalled.
bool killProcess(qint64 pid, int timeoutMs);

} // namespace platform
