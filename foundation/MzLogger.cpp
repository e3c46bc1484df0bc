/*
 * Appends log lines to one file that is opened on first use and moved aside when it grows long.
 * writeLog passes its text on to logPrint, which filters by level, rotates, opens the file if
 * needed and flushes each line. All of this state, the text buffers included, is shared between
 * threads under one mutex, and setLogConfig changes it under the same lock.
 */
#include "MzLogger.h"

#include <QDateTime>
#include <QDebug>
#include <QFile>
#include <QFileInfo>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>

#include "LocalEncoding.h"
#include "MzUtil.h"
#include "ProcessInfo.h"

namespace {

// Indexed by level; the range check in logPrint must come before this lookup.
const char *const kLevelNames[] = {"ALL", "DEBUG", "INFO", "WARN", "ERROR"};

// Everything below is guarded by g_mutex. The mutex is not recursive: nothing called under it
// may log.
std::mutex g_mutex;
LogConfig g_config;
FILE *g_file = nullptr;
long long g_lineCount = 0;
const long long kRotateLines = 50000;
char g_timeBuf[100];
char g_headerBuf[400];
char g_msgBuf[40960];

void rotateLogFile()
{
    // After 50000 lines the next accepted call rotates before it writes, so that line goes to the
    // newly opened file.
    if (g_lineCount < kRotateLines || g_config.path.empty())
        return;
    if (g_file) {
        std::fclose(g_file);
        g_file = nullptr;
    }
    const QString current = platform::fromLocalPath(QByteArray::fromStdString(g_config.path));
    const QString rotated = QFileInfo(current).path() + QStringLiteral("/Log_") +
                            QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh.mm")) +
                            QStringLiteral(".log");
    // QFile::rename never replaces an existing file; when it fails logging goes on in log.log.
    QFile::rename(current, rotated);
    // An empty path makes logPrint ask MzUtil for the log file again, even where setLogConfig had
    // given another one.
    g_config.path.clear();
}

} // namespace

int currentThreadId()
{
    return platform::threadId();
}

void logPrint(int level, const char *format, ...)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    if (level < g_config.level || level < LOG_ALL || level > LOG_ERROR)
        return;
    rotateLogFile();

    std::time_t now = std::time(nullptr);
    std::tm local {};
    localtime_r(&now, &local);
    std::strftime(g_timeBuf, sizeof(g_timeBuf), "%Y-%m-%d %H:%M:%S", &local);
    std::snprintf(g_headerBuf, sizeof(g_headerBuf), "[%s][%s][%s][%d][%d]", "MzVideoCompress", kLevelNames[level],
                  g_timeBuf, platform::processId(), currentThreadId());

    if (!g_config.enabled)
        return;
    if (!g_file) {
        if (g_config.path.empty())
            g_config.path = platform::localPath(MzUtil::getLogFilePath()).toStdString();
        g_file = std::fopen(g_config.path.c_str(), "a+");
        // Counts the lines written since this open, so a failed rename is tried again only after
        // another 50000.
        g_lineCount = 0;
    }
    if (!g_file)
        return;

    va_list args;
    va_start(args, format);
    // A message longer than 40959 bytes is cut off here, not overrun.
    std::vsnprintf(g_msgBuf, sizeof(g_msgBuf), format, args);
    va_end(args);
    std::fwrite(g_headerBuf, 1, std::strlen(g_headerBuf), g_file);
    std::fwrite(g_msgBuf, 1, std::strlen(g_msgBuf), g_file);
    std::fwrite("\n", 1, 1, g_file);
    std::fflush(g_file);
    ++g_lineCount;
}

void setLogConfig(const LogConfig &config)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    if (config.enabled && config.path != g_config.path && g_file) {
        std::fclose(g_file);
        g_file = nullptr;
    }
    g_config.level = config.level;
    g_config.path = config.path;
    g_config.enabled = config.enabled;
}

void writeLog(const QString &text, int level)
{
    qDebug().noquote() << text;
    const int mapped = (level >= LOG_DEBUG && level <= LOG_ERROR) ? level : LOG_ALL;
    // Passed as an argument, so a percent sign in the text is not read as a format.
    logPrint(mapped, "%s", text.toStdString().c_str());
}
