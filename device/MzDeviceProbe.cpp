#include "MzDeviceProbe.h"

#include "MzNetworkManager.h"

namespace MzDeviceProbe {

MzDeviceInfo probe(MzDeviceInfo info)
{
    MzNetworkManager *network = MzNetworkManager::instance();
    int deviceType = MzDeviceTypeUnknown;
    info.isConnect = network->getServerStatus(info.ip, 10048, deviceType, info.errCode, info.videoIds);
    if (info.isConnect) {
        info.deviceType = deviceType;
        QString version;
        if (network->getDeviceVersion(info.ip, version, deviceType))
            info.versionText = version;
    }
    return info;
}

} // namespace MzDeviceProbe
