#pragma once

namespace platform {

// Numeric ids of the process and the calling thread as the operating system knows them.
int processId();
int threadId();

} // namespace platform
