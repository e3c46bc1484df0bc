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

#define UNW_LOCAL_ONLY
#include <libunwind.h>

namespace platform {

namespace {

constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr size_t kPathMax = 4096;
constexpr int kFrames = 128;

char g_folder[kPathMax];
size_t g_folderLength = 0;
char g_altStack[256 * 1024];
// /proc/self/maps as read in the handler: the libraries listed and the frames' modules.
char g_maps[512 * 1024];
size_t g_mapsLength = 0;
char g_dirents[16 * 1024];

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

// Reads a whole small file (at most size - 1 bytes) with plain system calls; its length.
size_t readFile(const char *path, char *buffer, size_t size)
{
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    size_t length = 0;
    while (length + 1 < size) {
        const ssize_t n = read(fd, buffer + length, size - 1 - length);
        if (n <= 0)
            break;
        length += static_cast<size_t>(n);
    }
    close(fd);
    buffer[length] = '\0';
    return length;
}

unsigned long long parseHex(const char *&p, const char *end)
{
    unsigned long long value = 0;
    for (; p < end; ++p) {
        const char c = *p;
        const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
        if (digit < 0)
            break;
        value = value * 16 + static_cast<unsigned long long>(digit);
    }
    return value;
}

// One line of /proc/self/maps: "start-end perms offset dev inode path".
struct Mapping
{
    unsigned long long start = 0, end = 0, offset = 0;
    bool executable = false;
    const char *path = nullptr;
    size_t pathLength = 0;
};

bool parseMapping(const char *line, const char *end, Mapping &m)
{
    const char *p = line;
    m.start = parseHex(p, end);
    if (p >= end || *p != '-')
        return false;
    ++p;
    m.end = parseHex(p, end);
    if (p + 5 >= end)
        return false;
    m.executable = p[3] == 'x';
    p += 6;
    m.offset = parseHex(p, end);
    // dev and inode, then the path (absent for anonymous memory).
    for (int field = 0; field < 2; ++field) {
        while (p < end && *p == ' ')
            ++p;
        while (p < end && *p != ' ')
            ++p;
    }
    while (p < end && *p == ' ')
        ++p;
    m.path = p;
    m.pathLength = static_cast<size_t>(end - p);
    return true;
}

// Calls visit(mapping, line, lineEnd) for each line until it returns false.
template <class Visit> void eachMapping(Visit visit)
{
    const char *line = g_maps;
    const char *const end = g_maps + g_mapsLength;
    while (line < end) {
        const char *lineEnd = line;
        while (lineEnd < end && *lineEnd != '\n')
            ++lineEnd;
        Mapping m;
        if (parseMapping(line, lineEnd, m) && !visit(m, line, lineEnd))
            return;
        line = lineEnd + 1;
    }
}

void addModule(Text &text, unsigned long long pc)
{
    eachMapping([&](const Mapping &m, const char *, const char *) {
        if (pc < m.start || pc >= m.end)
            return true;
        text.add(" (");
        text.add(m.pathLength > 0 ? m.path : "?", m.pathLength > 0 ? m.pathLength : 1);
        text.add("+0x");
        text.number(pc - m.start + m.offset, 0, 16);
        text.add(")");
        return false;
    });
}

// The crashing thread's frames, from the interrupted instruction on (through the signal frame).
void writeBacktrace(int fd, void *ucontext)
{
    unw_cursor_t cursor;
    unw_context_t context;
    bool ready = false;
    if (ucontext)
        ready = unw_init_local2(&cursor, static_cast<unw_context_t *>(ucontext), UNW_INIT_SIGNAL_FRAME) == 0;
    if (!ready && unw_getcontext(&context) == 0)
        ready = unw_init_local(&cursor, &context) == 0;
    if (!ready) {
        void *frames[kFrames];
        backtrace_symbols_fd(frames, backtrace(frames, kFrames), fd);
        return;
    }
    int index = 0;
    do {
        unw_word_t pc = 0;
        if (unw_get_reg(&cursor, UNW_REG_IP, &pc) != 0 || pc == 0)
            break;
        Text line;
        line.add("#");
        line.number(static_cast<unsigned long long>(index), 2);
        line.add(" 0x");
        line.number(pc, 16, 16);
        char name[256];
        unw_word_t offset = 0;
        if (unw_get_proc_name(&cursor, name, sizeof(name), &offset) == 0) {
            line.add(" ");
            line.add(name);
            line.add("+0x");
            line.number(offset, 0, 16);
        } else {
            line.add(" ??");
        }
        addModule(line, pc);
        line.add("\n");
        writeText(fd, line);
    } while (++index < kFrames && unw_step(&cursor) > 0);
}

// Every thread of the process with its name; the crashing one is marked.
void writeThreads(int fd, long crashing)
{
    const int dir = open("/proc/self/task", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0)
        return;
    struct Dirent
    {
        unsigned long long ino;
        long long off;
        unsigned short reclen;
        unsigned char type;
        char name[1];
    };
    for (;;) {
        const long n = syscall(SYS_getdents64, dir, g_dirents, sizeof(g_dirents));
        if (n <= 0)
            break;
        for (long at = 0; at < n;) {
            const auto *entry = reinterpret_cast<const Dirent *>(g_dirents + at);
            at += entry->reclen;
            if (entry->name[0] < '0' || entry->name[0] > '9')
                continue;
            Text path;
            path.add("/proc/self/task/");
            path.add(entry->name);
            path.add("/comm");
            char comm[64];
            size_t length = readFile(path.data, comm, sizeof(comm));
            while (length > 0 && comm[length - 1] == '\n')
                --length;
            Text line;
            long tid = 0;
            for (const char *c = entry->name; *c >= '0' && *c <= '9'; ++c)
                tid = tid * 10 + (*c - '0');
            line.add(tid == crashing ? "* " : "  ");
            line.add(entry->name);
            line.add(" ");
            line.add(comm, length);
            line.add("\n");
            writeText(fd, line);
        }
    }
    close(dir);
}

// The loaded libraries' code: address range, offset in the file and the file.
void writeLibraries(int fd)
{
    eachMapping([fd](const Mapping &m, const char *line, const char *lineEnd) {
        if (!m.executable)
            return true;
        Text text;
        text.add(line, static_cast<size_t>(lineEnd - line));
        text.add("\n");
        writeText(fd, text);
        return true;
    });
}

void writeCrashDump(int sig, siginfo_t *info, void *ucontext)
{
    const int savedErrno = errno;
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    Text path;
    addDumpPath(path, g_folder, g_folderLength, static_cast<long long>(now.tv_sec));
    const int fd = open(path.data, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd >= 0) {
        const long tid = syscall(SYS_gettid);
        char comm[64];
        size_t commLength = readFile("/proc/thread-self/comm", comm, sizeof(comm));
        while (commLength > 0 && comm[commLength - 1] == '\n')
            --commLength;
        g_mapsLength = readFile("/proc/self/maps", g_maps, sizeof(g_maps));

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
        head.number(static_cast<unsigned long long>(tid));
        head.add(" ");
        head.add(comm, commLength);
        head.add("\nbacktrace\n");
        writeText(fd, head);
        writeBacktrace(fd, ucontext);
        Text section;
        section.add("threads\n");
        writeText(fd, section);
        writeThreads(fd, tid);
        section.length = 0;
        section.add("libraries\n");
        writeText(fd, section);
        writeLibraries(fd);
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

    // The unwinders set themselves up on first use, which may allocate: do it now, not in the
    // handler.
    void *frames[2];
    backtrace(frames, 2);
    unw_context_t context;
    unw_cursor_t cursor;
    if (unw_getcontext(&context) == 0 && unw_init_local(&cursor, &context) == 0) {
        char name[64];
        unw_word_t offset = 0;
        unw_get_proc_name(&cursor, name, sizeof(name), &offset);
        unw_step(&cursor);
    }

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
