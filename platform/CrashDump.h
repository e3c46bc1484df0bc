#pragma once

#include <QString>

namespace platform {

// On a fatal signal (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT) writes "mz_YYYYMMDDhhmmss.dmp" (UTC)
// into the folder with the signal, the fault address, the process id, the crashing thread's id
// and name, its frames from the faulting instruction on (function+offset and library+offset, by
// libunwind through the signal frame), every thread's id and name, and the loaded libraries' code
// mappings; then lets the signal's default action end the process. The handler only makes
// async-signal-safe calls (libunwind's local unwinding included); everything else is prepared here.
// Function names are as the symbol tables hold them (C++ names mangled: c++filt reads them).
class CrashDump
{
public:
    // Installs the handler for the life of the process; calling it again changes the folder.
    static void install(const QString &folder);
    // The path the dump of a crash at that time (seconds since the epoch, UTC) would get.
    static QString dumpPath(const QString &folder, long long secondsSinceEpoch);
};

} // namespace platform
