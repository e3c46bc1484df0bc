#pragma once

#include <QLockFile>
#include <QObject>
#include <QString>

#include <memory>

class QLocalServer;

namespace platform {

// One running copy per user: a lock file and a local socket in the user's runtime folder. The copy
// that holds the lock listens on the socket; a later start asks it to bring its window to the front.
class SingleInstance : public QObject
{
    Q_OBJECT
public:
    explicit SingleInstance(const QString &name, QObject *parent = nullptr);
    ~SingleInstance() override;

    // True when this process is now the only copy (it holds the lock and listens); false when
    // another copy runs.
    bool acquire();

    // Asks the running copy to show its window; true when it answered that it did.
    bool activateRunning(int timeoutMs = 3000);

    // Where the lock and the socket live: $XDG_RUNTIME_DIR, else a per-user folder in the
    // temporary folder when it belongs to this user and no one else may enter it, else a folder
    // in the user's cache folder.
    static QString runtimeDir();
    // Makes the folder when missing (mode 0700); true when it is a real folder of this user's that
    // only the user may enter (a wider mode is narrowed).
    static bool isPrivateDir(const QString &dir);
    QString lockPath() const;
    QString socketPath() const;

signals:
    // A later start asked for the window; the answer goes back once the receivers have run.
    void activationRequested();

private:
    void onNewConnection();

    QString m_name;
    std::unique_ptr<QLockFile> m_lock;
    QLocalServer *m_server = nullptr;
};

} // namespace platform
