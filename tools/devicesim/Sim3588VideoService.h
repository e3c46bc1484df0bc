#pragma once

class SimRouter;

// The RK3588 family's video service on port 10048 under "/fileCompress/".
class Sim3588VideoService
{
public:
    static void install(SimRouter &router);
};
