// SDL's pixel blocks (textures, surfaces, the off-screen picture) are megabytes that SDL clears as
// soon as it has them. Fresh memory reaches the process a 4-KiB page at a time, each page a trap
// into the system on first touch, so clearing a new texture on one thread was most of the cost of
// the first frame's uploads. Blocks from a few megabytes up are touched first by several threads
// side by side, and SDL's own clearing then runs over memory that is already there.
#pragma once

#include <cstddef>

namespace pw {

struct BigBlocks {
    // Blocks at least this large are touched side by side.
    static constexpr size_t kThreshold = size_t{2} << 20;
    static constexpr int kThreads = 4;
    // Writes zeros over [p, p + n) on up to kThreads threads (the caller's among them).
    static void TouchSideBySide(void* p, size_t n);
    // Routes SDL's allocations through the C library, touching big blocks side by side. Call
    // first thing in main, before any other SDL call.
    static void UseForSdl();
};

}  // namespace pw
