// Large blocks (pictures, textures, the window's copies of them) are written whole soon after
// they are allocated. Fresh memory reaches the process one 4-KiB page at a time, each page a trap
// into the kernel, and at start-up those traps were a third of the time to the first frame; blocks
// of a few megabytes or more are therefore asked to be backed by 2-MiB pages where the system
// offers them (Linux's transparent huge pages), which takes one trap per 2 MiB. Smaller blocks and
// other systems are left as they are.
#pragma once

#include <cstddef>

namespace pw {

struct BigBlocks {
    // Blocks at least this large are advised.
    static constexpr size_t kThreshold = size_t{4} << 20;
    // Asks for huge pages over the whole 2-MiB pages inside [p, p + n) when n reaches the
    // threshold; harmless when the system has none. Call before the block is first written.
    static void Advise(void* p, size_t n);
    // Routes SDL's allocations through the C library with the advice above. Call first thing in
    // main, before any other SDL call.
    static void UseForSdl();
};

}  // namespace pw
