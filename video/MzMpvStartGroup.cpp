/*
 * Keeps the list of starting players and calls goOn() on all of them once the last one is ready or
 * the last unready one has left.
 */
#include "MzMpvStartGroup.h"

#include <algorithm>

#include "MzMpvPlayer.h"

void MzMpvStartGroup::join(MzMpvPlayer *player)
{
    leave(player);
    m_starting.push_back({player, false});
}

void MzMpvStartGroup::ready(MzMpvPlayer *player)
{
    for (Starting &starting : m_starting) {
        if (starting.player == player)
            starting.ready = true;
    }
    releaseIfAllReady();
}

void MzMpvStartGroup::leave(MzMpvPlayer *player)
{
    const auto end = std::remove_if(m_starting.begin(), m_starting.end(),
                                    [player](const Starting &starting) { return starting.player == player; });
    if (end == m_starting.end())
        return;
    m_starting.erase(end, m_starting.end());
    releaseIfAllReady();
}

void MzMpvStartGroup::releaseIfAllReady()
{
    if (m_starting.empty() ||
        !std::all_of(m_starting.begin(), m_starting.end(), [](const Starting &starting) { return starting.ready; }))
        return;
    // The list is moved out and cleared before the calls, so a player that joins or leaves from
    // within goOn() does not change the vector being walked.
    const std::vector<Starting> released = std::move(m_starting);
    m_starting.clear();
    for (const Starting &starting : released)
        starting.player->goOn();
}
