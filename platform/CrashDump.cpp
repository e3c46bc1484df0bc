#include "CrashDump.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <execinfo.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace platform {

namespace {

constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr size_t kPathMax = 4096;
constexpr int kFrames = 64;

char g_folder[kPathMax];
size_t g_folderLength = 0;
char g_altStack[64 * 1024];

// Fixed-size text building without the C library's formatting, which is not signal-safe.
struct Text
{
    char data[kPathMax + 64];
    size_t length = 0;

    void add(const char *s, size_t n)
    {
        for (size_t i = 0; i < n && length + 1 < sizeof(data); ++i)
            data[length++] = s[i];
        data[length] = '\0';
    }
    void add(const char *s) { add(s, strlen(s)); }
    void number(unsigned long long value, int width = 0, int base = 10)
    {
        char digits[32];
        int n = 0;
        do {
            digits[n++] = "0123456789abcdef"[value % base];
            value /= base;
        } while (value != 0 && n < 32);
        while (n < width && n < 32)
            digits[n++] = '0';
        while (n > 0)
            add(&digits[--n], 1);
    }
};

void writeText(int fd, const Text &text)
{
    size_t done = 0;
    while (done < text.length) {
        const ssize_t n = write(fd, text.data + done, text.length - done);
        if (n <= 0)
            return;
        done += static_cast<size_t>(n);
    }
}

// Civil date from days since 1970-01-01 (Howard Hinnant's algorithm); gmtime is not signal-safe.
void civilFromSeconds(long long seconds, int fields[6])
{
    long long days = seconds / 86400;
    long long rest = seconds % 86400;
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    days += 719468;
    const long long era = (days >= 0 ? days : days - 146096) / 146097;
    const long long doe = days - era * 146097;
    const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const long long mp = (5 * doy + 2) / 153;
    const long long day = doy - (153 * mp + 2) / 5 + 1;
    const long long month = mp < 10 ? mp + 3 : mp - 9;
    fields[0] = static_cast<int>(yoe + era * 400 + (month <= 2 ? 1 : 0));
    fields[1] = static_cast<int>(month);
    fields[2] = static_cast<int>(day);
    fields[3] = static_cast<int>(rest / 3600);
    fields[4] = static_cast<int>(rest / 60 % 60);
    fields[5] = static_cast<int>(rest % 60);
}

void addDumpPath(Text &path, const char *folder, size_t folderLength, long long seconds)
{
    int t[6];
    civilFromSeconds(seconds, t);
    path.add(folder, folderLength);
    path.add("/mz_");
    path.number(static_cast<unsigned long long>(t[0]), 4);
    for (int i = 1; i < 6; ++i)
        path.number(static_cast<unsigned long long>(t[i]), 2);
    path.add(".dmp");
}

const char *signalName(int sig)
{
    switch (sig) {
    case SIGSEGV:
        return "SIGSEGV";
    case SIGBUS:
        return "SIGBUS";
    case SIGFPE:
        return "SIGFPE";
    case SIGILL:
        return "SIGILL";
    case SIGABRT:
        return "SIGABRT";
    default:
        return "signal";
    }
}

void writeCrashDump(int sig, siginfo_t *info, void *)
{
    const int savedErrno = errno;
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    Text path;
    addDumpPath(path, g_folder, g_folderLength, static_cast<long long>(now.tv_sec));
    const int fd = open(path.data, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd >= 0) {
        Text head;
        head.add("Korvane crash\nsignal ");
        head.number(static_cast<unsigned long long>(sig));
        head.add(" (");
        head.add(signalName(sig));
        head.add(")\naddress 0x");
        head.number(reinterpret_cast<unsigned long long>(info ? info->si_addr : nullptr), 0, 16);
        head.add("\nprocess ");
        head.number(static_cast<unsigned long long>(getpid()));
        head.add("\nthread ");
        head.number(static_cast<unsigned long long>(syscall(SYS_gettid)));
        head.add("\nbacktrace\n");
        writeText(fd, head);
        void *frames[kFrames];
        const int count = backtrace(frames, kFrames);
        backtrace_symbols_fd(frames, count, fd);
        close(fd);
    }
    // The default action follows: the process ends with this signal (and a core where enabled).
    signal(sig, SIG_DFL);
    errno = savedErrno;
    raise(sig);
}

} // namespace

void CrashDump::install(const QString &folder)
{
    const QByteArray encoded = QFile::encodeName(folder);
    g_folderLength = std::min(static_cast<size_t>(encoded.size()), kPathMax - 32);
    memcpy(g_folder, encoded.constData(), g_folderLength);
    g_folder[g_folderLength] = '\0';

    // The first backtrace() loads its unwinder, which allocates: do it now, not in the handler.
    void *frames[2];
    backtrace(frames, 2);

    // A stack of its own, so that a stack overflow can still be reported.
    stack_t stack{};
    stack.ss_sp = g_altStack;
    stack.ss_size = sizeof(g_altStack);
    sigaltstack(&stack, nullptr);

    struct sigaction action = {};
    action.sa_sigaction = writeCrashDump;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    for (const int sig : kFatalSignals)
        sigaction(sig, &action, nullptr);
}

QString CrashDump::dumpPath(const QString &folder, long long secondsSinceEpoch)
{
    const QByteArray encoded = QFile::encodeName(folder);
    Text path;
    addDumpPath(path, encoded.constData(), static_cast<size_t>(encoded.size()), secondsSinceEpoch);
    return QFile::decodeName(QByteArray(path.data, static_cast<int>(path.length)));
}

} // namespace platform
