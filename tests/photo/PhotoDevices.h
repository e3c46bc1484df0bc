#pragma once

#include <QList>

#include "MzDeviceInfo.h"

// The devices the photo dispatcher sees, as the device monitor would list them.
namespace PhotoDevices {
void use(const QList<MzDeviceInfo> &devices);
}
