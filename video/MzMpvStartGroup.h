#pragma once

#include <vector>

class MzMpvPlayer;

// Players that start together show their first frames together. Each loads its file paused and
// joins the group; once every player that is starting has its first frame ready, all go on at
// once. A player with sound takes longer to be ready than a muted one, and without this the two
// panes of the side-by-side window would run a few frames apart. GUI thread only.
class MzMpvStartGroup
{
public:
    MzMpvStartGroup() = default;
    MzMpvStartGroup(const MzMpvStartGroup &) = delete;
    MzMpvStartGroup &operator=(const MzMpvStartGroup &) = delete;

    void join(MzMpvPlayer *player);
    void ready(MzMpvPlayer *player);
    // A player that stops, fails or goes away no longer holds the others back.
    void leave(MzMpvPlayer *player);

private:
    struct Starting
    {
        MzMpvPlayer *player;
        bool ready;
    };

    void releaseIfAllReady();

    std::vector<Starting> m_starting;
};
