#pragma once

#include <QString>

namespace platform {

// On a fatal signal (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT) writes "mz_YYYYMMDDhhmmss.dmp" (UTC)
// into the folder with the signal, the fault address, the process and thread ids and a backtrace,
// then lets the signal's default action end the process. The handler only makes
// async-signal-safe calls; everything else is prepared here.
class CrashDump
{
public:
    // Installs the handler for the life of the process; calling it again changes the folder.
    static void install(const QString &folder);
    // The path the dump of a crash at that time (seconds since the epoch, UTC) would get.
    static QString dumpPath(const QString &folder, long long secondsSinceEpoch);
};

} // namespace platform
