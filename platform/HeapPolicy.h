#pragma once

namespace platform {

// Blocks of 256 KiB and more (decoded video frames, packet buffers) get mappings of their own,
// which go back to the system as soon as they are freed. Left to itself the allocator raises that
// bound after the first such free and then keeps frames in its per-thread arenas, where they stay
// after a player has closed. Called at the start of main, before any thread runs.
void mapLargeBlocksApart();

// Hands the heap's free pages back to the system, after a large, short-lived user has gone.
void returnFreePages();

} // namespace platform
