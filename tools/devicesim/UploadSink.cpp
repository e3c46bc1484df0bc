/*
 * Takes an upload chunk by chunk: open() starts the clock that write() paces against, and finish()
 * or discard() ends the file. The byte count and MD5 cover whatever write() took in, while the
 * file stops growing at the first overflow or failed write. write() still returns true then, and
 * finish() reports the loss.
 */
#include "UploadSink.h"

#include <chrono>
#include <thread>

UploadSink::UploadSink(const QString &path, qint64 byteBudget, int throttleKiBps, std::function<bool()> keepGoing)
    : m_file(path), m_budget(byteBudget), m_throttleKiBps(throttleKiBps), m_keepGoing(std::move(keepGoing))
{
}

UploadSink::~UploadSink()
{
    if (m_file.isOpen())
        m_file.close();
}

bool UploadSink::open()
{
    m_clock.start();
    return m_file.open(QIODevice::WriteOnly | QIODevice::Truncate);
}

bool UploadSink::write(const char *data, size_t length)
{
    if (m_keepGoing && !m_keepGoing())
        return false;
    m_received += qint64(length);
    m_md5.addData(data, int(length));
    if (m_received > m_budget)
        m_overflow = true;
    // The chunk that crosses the budget is not written at all: with a budget of 100, chunks of 60
    // and 50 leave 60 bytes until finish() removes the file.
    if (!m_overflow && !m_writeFailed && m_file.write(data, qint64(length)) != qint64(length))
        m_writeFailed = true;
    if (m_throttleKiBps > 0) {
        // Hold the pace: the bytes so far may not arrive sooner than the rate allows.
        const qint64 dueMs = m_received * 1000 / (qint64(m_throttleKiBps) * 1024);
        // At 48 KiB/s, 98304 received bytes are due at 2000 ms; naps of at most 50 ms keep
        // m_keepGoing checked.
        while (m_clock.elapsed() < dueMs) {
            if (m_keepGoing && !m_keepGoing())
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(qMin<qint64>(50, dueMs - m_clock.elapsed() + 1)));
        }
    }
    return true;
}

bool UploadSink::finish()
{
    const bool flushed = m_file.flush();
    m_file.close();
    if (m_overflow || m_writeFailed || !flushed) {
        QFile::remove(m_file.fileName());
        return false;
    }
    return true;
}

void UploadSink::discard()
{
    if (m_file.isOpen())
        m_file.close();
    QFile::remove(m_file.fileName());
}

QString UploadSink::md5Hex() const
{
    return QString::fromLatin1(m_md5.result().toHex());
}
