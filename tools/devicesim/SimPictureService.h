#pragma once

class SimRouter;

// The picture service of both families on port 8003 under "/pictureCompress/".
class SimPictureService
{
public:
    static void install(SimRouter &router);
};
