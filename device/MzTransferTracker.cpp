/*
 * Keeps the cancel flags of uploads and the byte counts of downloads by transfer key, where
 * libcurl's callbacks and the client's own calls meet. A cancel only sets a flag; the upload's
 * progress callback reads it and ends the transfer. Download callbacks store the count, which
 * takeReport later turns into a percent. A key has to be registered first: a cancel finds only
 * registered uploads, and a count without a total is not reported.
 */
#include "MzTransferTracker.h"

#include <QByteArray>

#include <new>

#include "MzDeviceReply.h"

MzTransferTracker::UploadScope::UploadScope(MzTransferTracker &tracker, const QString &key)
    : m_tracker(tracker), m_key(key)
{
    m_tracker.beginUpload(m_key);
}

void MzTransferTracker::UploadScope::end()
{
    if (!m_open)
        return;
    // Cleared first so that the destructor, which calls this again, leaves alone an entry a later
    // upload may have made under the same key.
    m_open = false;
    m_tracker.endUpload(m_key);
}

void MzTransferTracker::beginUpload(const QString &key)
{
    std::lock_guard<std::mutex> lock(m_abortMutex);
    // Replaces a flag left under the same key, so a reused key starts out not cancelled.
    m_abort.insert(key, 0);
}

void MzTransferTracker::endUpload(const QString &key)
{
    std::lock_guard<std::mutex> lock(m_abortMutex);
    m_abort.remove(key);
}

int MzTransferTracker::abortFlag(const QString &key) const
{
    std::lock_guard<std::mutex> lock(m_abortMutex);
    return m_abort.value(key, 0);
}

void MzTransferTracker::cancelUploads(const QString &prefix)
{
    std::lock_guard<std::mutex> lock(m_abortMutex);
    for (auto it = m_abort.begin(); it != m_abort.end(); ++it) {
        if (it.key().startsWith(prefix, Qt::CaseSensitive))
            it.value() = 1;
    }
}

void MzTransferTracker::beginDownload(const QString &key, qint64 total)
{
    std::lock_guard<std::mutex> lock(m_progressMutex);
    m_progress.insert(key, MzTransferProgress{total, 0});
}

void MzTransferTracker::updateDownload(const QString &key, qint64 now)
{
    std::lock_guard<std::mutex> lock(m_progressMutex);
    // An entry the tick has already dropped comes back with total 0 and is dropped again unreported.
    m_progress[key].now = now;
}

void MzTransferTracker::endDownload(const QString &key)
{
    std::lock_guard<std::mutex> lock(m_progressMutex);
    m_progress.remove(key);
}

bool MzTransferTracker::hasDownload(const QString &key) const
{
    std::lock_guard<std::mutex> lock(m_progressMutex);
    return m_progress.contains(key);
}

bool MzTransferTracker::takeReport(QString &key, int &percent)
{
    std::lock_guard<std::mutex> lock(m_progressMutex);
    if (m_progress.isEmpty())
        return false;
    auto first = m_progress.begin();
    const MzTransferProgress entry = first.value();
    if (entry.total <= 0) {
        m_progress.erase(first);
        return false;
    }
    percent = static_cast<int>(static_cast<double>(entry.now) / static_cast<double>(entry.total) * 100);
    if (percent > 100)
        percent = 100;
    key = first.key();
    // From 96 percent on, this is the key's last report: 490 of 500 bytes gives 98 and drops the
    // entry, 450 gives 90 and keeps it for the next tick.
    if (percent >= 96)
        m_progress.erase(first);
    return true;
}

int MzTransferTracker::downloadProgressCallback(void *transfer, curl_off_t, curl_off_t dlnow, curl_off_t, curl_off_t)
{
    const auto *t = static_cast<const Transfer *>(transfer);
    t->tracker->updateDownload(t->key, dlnow);
    return 0;
}

int MzTransferTracker::uploadProgressCallback(void *transfer, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    const auto *t = static_cast<const Transfer *>(transfer);
    // libcurl ends a transfer when this callback returns anything but 0, so a flag of 1 stops the
    // upload at the next call.
    return t->tracker->abortFlag(t->key);
}

size_t MzTransferTracker::readFileCallback(char *buffer, size_t size, size_t nitems, void *file)
{
    return std::fread(buffer, size, nitems, static_cast<FILE *>(file));
}

size_t MzTransferTracker::writeResponseCallback(char *data, size_t size, size_t nmemb, void *reply)
{
    const size_t length = size * nmemb;
    auto *body = static_cast<QByteArray *>(reply);
    // A device's JSON reply is small: past the bound the transfer stops with a write error.
    if (static_cast<size_t>(body->size()) + length > static_cast<size_t>(MzDeviceReply::MaxJsonBytes))
        return 0;
    // An exception must not pass through libcurl's C frames, so a failed allocation is reported as
    // 0 bytes taken, which ends the transfer too.
    try {
        body->append(data, static_cast<int>(length));
    } catch (const std::bad_alloc &) {
        return 0;
    }
    return length;
}
