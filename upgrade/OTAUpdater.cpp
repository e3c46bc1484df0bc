#include "OTAUpdater.h"

#include <QMutexLocker>

OTAUpdater *OTAUpdater::instance()
{
    static OTAUpdater *const updater = new OTAUpdater();
    return updater;
}

OTAUpdater::OTAUpdater() : QObject(nullptr) {}

void OTAUpdater::setServerUrl(const QString &baseUrl)
{
    QMutexLocker lock(&m_mutex);
    m_baseUrl = baseUrl;
}

QString OTAUpdater::serverUrl() const
{
    QMutexLocker lock(&m_mutex);
    return m_baseUrl;
}
