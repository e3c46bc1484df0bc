#pragma once

class SimRouter;

// The 3531 family's video service on port 10048 and its system service (version, reboot, firmware) on 8080.
class Sim3531VideoService
{
public:
    static void installVideo(SimRouter &router);
    static void installSystem(SimRouter &router);
};
