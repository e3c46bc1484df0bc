#pragma once

#include <QMap>
#include <QString>

#include <curl/curl.h>

#include <cstdio>
#include <mutex>

#include "MzTransferProgress.h"

// The download-progress map and the upload-abort map of one device client, and the libcurl
// callbacks that feed and read them. Each map has its own mutex; neither is held across a
// transfer or while a signal is emitted.
class MzTransferTracker
{
public:
    // What a transfer-info callback is given: its tracker and the key of its transfer.
    struct Transfer
    {
        MzTransferTracker *tracker = nullptr;
        QString key;
    };

    // Keeps an upload key in the abort map from construction until end() or destruction.
    class UploadScope
    {
    public:
        UploadScope(MzTransferTracker &tracker, const QString &key);
        ~UploadScope() { end(); }
        UploadScope(const UploadScope &) = delete;
        UploadScope &operator=(const UploadScope &) = delete;
        void end();

    private:
        MzTransferTracker &m_tracker;
        QString m_key;
        bool m_open = true;
    };

    void beginUpload(const QString &key);
    void endUpload(const QString &key);
    int abortFlag(const QString &key) const;
    // Flags every running upload whose key begins with the prefix (case-sensitive).
    void cancelUploads(const QString &prefix);

    void beginDownload(const QString &key, qint64 total);
    void updateDownload(const QString &key, qint64 now);
    void endDownload(const QString &key);
    bool hasDownload(const QString &key) const;

    // One timer tick: handles the first entry in key order. Returns true with the key and percent
    // to report; the caller emits after the map's mutex is released.
    bool takeReport(QString &key, int &percent);

    static int downloadProgressCallback(void *transfer, curl_off_t dltotal, curl_off_t dlnow, curl_off_t ultotal,
                                        curl_off_t ulnow);
    static int uploadProgressCallback(void *transfer, curl_off_t dltotal, curl_off_t dlnow, curl_off_t ultotal,
                                      curl_off_t ulnow);
    static size_t readFileCallback(char *buffer, size_t size, size_t nitems, void *file);
    static size_t writeResponseCallback(char *data, size_t size, size_t nmemb, void *reply);

private:
    mutable std::mutex m_progressMutex;
    QMap<QString, MzTransferProgress> m_progress;
    mutable std::mutex m_abortMutex;
    QMap<QString, int> m_abort;
};
