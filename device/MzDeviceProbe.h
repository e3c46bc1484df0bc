#pragma once

#include "MzDeviceInfo.h"

// One device asked in the background for its status and, once it answered, its firmware version,
// as the device rows and the firmware upgrade window show it.
namespace MzDeviceProbe {

// Blocks for the two requests (a few seconds at most) and works only on the given copy: isConnect,
// errCode and videoIds of the status query; deviceType and versionText when the device answered.
MzDeviceInfo probe(MzDeviceInfo info);

} // namespace MzDeviceProbe
