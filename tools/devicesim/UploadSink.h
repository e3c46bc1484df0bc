#pragma once

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QString>

#include <functional>

// Streams one uploaded body (or one multipart file part) to disk: never more than a chunk in memory.
// Keeps the MD5 of what arrived, paces the reading for the slow-upload fault and, when the device's
// disk is full, keeps draining the body so the client still gets an answer.
class UploadSink
{
public:
    UploadSink(const QString &path, qint64 byteBudget, int throttleKiBps, std::function<bool()> keepGoing);
    ~UploadSink();

    bool open();
    // False stops the transfer: the device went away.
    bool write(const char *data, size_t length);
    // Closes the file; false when the file could not be written whole.
    bool finish();
    void discard();

    qint64 received() const { return m_received; }
    bool overflowed() const { return m_overflow; }
    QString md5Hex() const;
    QString path() const { return m_file.fileName(); }

private:
    QFile m_file;
    QCryptographicHash m_md5{QCryptographicHash::Md5};
    qint64 m_budget;
    int m_throttleKiBps;
    std::function<bool()> m_keepGoing;
    QElapsedTimer m_clock;
    qint64 m_received = 0;
    bool m_overflow = false;
    bool m_writeFailed = false;
};
