#pragma once

#include <httplib.h>

#include <QMap>
#include <QString>

#include <condition_variable>
#include <mutex>

// The routes of the update server: the manifest "config.json" and the packages beside it, served
// from one folder below a path prefix, with switches for the faults a client must survive.
//   manifest: ok | notjson | array | 404 | 500 | stall
//   package:  ok | cut | stall | slow | 404 | 500
//   digests:  as-is (the manifest as written) | auto (a SHA-256 key beside each file name whose
//             file is in the folder) | wrong (as auto, every digest off by one digit)
class UpdateService
{
public:
    UpdateService(QString root, QString prefix, int stallSeconds);

    // False with a reason when the key or its value is unknown.
    bool set(const QString &key, const QString &value, QString *error);
    void install(httplib::Server &server);
    // Ends every stalled answer, so that the server can stop.
    void shutdown();

private:
    QString value(const QString &key) const;
    void serveManifest(httplib::Response &res);
    void servePackage(const std::string &name, httplib::Response &res);
    QByteArray manifest() const;
    // Waits until shutdown or the stall time has passed.
    void stall();
    void count(const QString &what);

    const QString m_root;
    const QString m_prefix;
    const int m_stallSeconds;
    mutable std::mutex m_mutex;
    std::condition_variable m_stopped;
    bool m_stopping = false;
    QMap<QString, QString> m_switches;
    QMap<QString, int> m_requests;
};
