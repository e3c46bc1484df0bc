#pragma once

#include <QList>
#include <QMutex>

#include <functional>

#include "MzDeviceInfo.h"

// The devices the photo dispatcher sees, as the device monitor would list them: set on the test's
// thread, read on the dispatcher's.
class PhotoDevices
{
public:
    void use(const QList<MzDeviceInfo> &devices);
    QList<MzDeviceInfo> list() const;
    // For MzPhotoCompressThread::Options::devices; this object must outlive the dispatcher.
    std::function<QList<MzDeviceInfo>()> source() const;

private:
    mutable QMutex m_mutex;
    QList<MzDeviceInfo> m_devices;
};
