#pragma once

class MzDeviceStatusManager;

// Shows the monitor's reboot notice as a modal countdown box, naming the devices that refused
// the reboot once their answers are in.
class MzRebootNotice
{
public:
    static void install(MzDeviceStatusManager *monitor);
};
