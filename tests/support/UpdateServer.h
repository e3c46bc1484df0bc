#pragma once

#include <QJsonObject>
#include <QString>

#include <memory>

class QProcess;
class QTemporaryDir;

// Runs korvane-updateserver for a test: a manifest and packages served from a folder of its own on
// 127.0.0.1 at a free port, below the path prefix. Stops the server when destroyed; start it from
// a thread that outlives it (the main thread).
class UpdateServer
{
public:
    UpdateServer();
    ~UpdateServer();

    UpdateServer(const UpdateServer &) = delete;
    UpdateServer &operator=(const UpdateServer &) = delete;

    // Switches as "key=value" (see tools/updateserver/README.md). Returns once the server answers.
    // With tls the server speaks https with a self-signed certificate made for the run, which no
    // client trusts.
    bool start(const QString &prefix = QStringLiteral("/compress"), const QStringList &switches = {},
               bool tls = false);
    void stop();

    // The folder served; config.json and the packages go here.
    QString root() const;
    // "http://127.0.0.1:port/prefix", the base the updater is given.
    QString baseUrl() const { return m_baseUrl; }

    // Writes config.json from the object.
    bool writeManifest(const QJsonObject &manifest) const;
    // Writes a package of the given size with varying bytes; returns its SHA-256 digest (hex).
    QString writePackage(const QString &name, qint64 size) const;

    // A fault switch at run time; false when the server refused it.
    bool set(const QString &key, const QString &value);
    // How many requests of a kind ("manifest", "package") the server has had.
    int requests(const QString &kind) const;

    QString lastError() const { return m_error; }
    static QString programPath();

private:
    std::unique_ptr<QProcess> m_process;
    std::unique_ptr<QTemporaryDir> m_root;
    std::unique_ptr<QTemporaryDir> m_tlsDir;
    QString m_baseUrl;
    QString m_error;
};
