/*
 * Keeps one device list behind a mutex, so a reader on another thread gets a complete copy, old or
 * new.
 */
#include "PhotoDevices.h"

#include <QMutexLocker>

void PhotoDevices::use(const QList<MzDeviceInfo> &devices)
{
    QMutexLocker lock(&m_mutex);
    m_devices = devices;
}

QList<MzDeviceInfo> PhotoDevices::list() const
{
    QMutexLocker lock(&m_mutex);
    return m_devices;
}

std::function<QList<MzDeviceInfo>()> PhotoDevices::source() const
{
    return [this] { return list(); };
}
