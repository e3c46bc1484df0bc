#pragma once

#include <httplib.h>

#include <memory>
#include <vector>

class SimDevice;

// The emulator's own HTTP service on its control port: read device state, set and clear switches, reboot.
class SimControlService
{
public:
    static void install(httplib::Server &server, const std::vector<std::unique_ptr<SimDevice>> &devices);
};
