#pragma once

#include <QMutex>
#include <QObject>
#include <QString>

// The update client: fetches the manifest "config.json" and the packages under the update server's
// base address. For now it keeps the address that start-up chooses.
class OTAUpdater : public QObject
{
    Q_OBJECT
public:
    static OTAUpdater *instance();

    void setServerUrl(const QString &baseUrl);
    QString serverUrl() const;

    // The two update servers that "appSet/MzInner" chooses between.
    static QString internalServerUrl() { return QStringLiteral("http://192.168.1.10/compress"); }
    static QString publicServerUrl() { return QStringLiteral("http://update.korvane.example:8002/D1-1"); }

private:
    OTAUpdater();

    mutable QMutex m_mutex;
    QString m_baseUrl;
};
