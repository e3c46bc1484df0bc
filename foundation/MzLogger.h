#pragma once

#include <QString>

#include <string>

// LogLevel: 0 ALL, 1 DEBUG, 2 INFO, 3 WARN, 4 ERROR. Any other value is never written.
enum LogLevel : int {
    LOG_ALL = 0,
    LOG_DEBUG = 1,
    LOG_INFO = 2,
    LOG_WARN = 3,
    LOG_ERROR = 4,
};

struct LogConfig
{
    int level = LOG_ERROR;
    std::string path; // local 8-bit encoding; empty means the default log file
    bool enabled = true;
};

// Writes one line "[MzVideoCompress][LEVEL][time][pid][tid]" + message. The format must be a
// string constant; outside text goes in as an argument ("%s"), never as the format.
void logPrint(int level, const char *format, ...) __attribute__((format(printf, 2, 3)));

void setLogConfig(const LogConfig &config);

// The operating system's id of the calling thread.
int currentThreadId();

// Logs a finished text (the photo sources build their messages as QString).
void writeLog(const QString &text, int level);
