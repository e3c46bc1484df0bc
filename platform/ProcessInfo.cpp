#include "ProcessInfo.h"

#include <sys/syscall.h>
#include <unistd.h>

namespace platform {

int processId()
{
    return static_cast<int>(::getpid());
}

int threadId()
{
    return static_cast<int>(::syscall(SYS_gettid));
}

} // namespace platform
