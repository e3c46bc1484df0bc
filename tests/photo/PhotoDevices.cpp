#include "PhotoDevices.h"

#include "MzPhotoCompressThread.h"

namespace PhotoDevices {

void use(const QList<MzDeviceInfo> &devices)
{
    dq::MzPhotoCompressThread::deviceSource() = [devices] { return devices; };
}

} // namespace PhotoDevices
