#include "engine/core/big_blocks.h"

#include <SDL.h>

#include <cstdint>
#include <cstdlib>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace pw {

void BigBlocks::Advise(void* p, size_t n) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    if (!p || n < kThreshold) return;
    constexpr uintptr_t kHuge = uintptr_t{2} << 20;
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(p) + kHuge - 1) & ~(kHuge - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(p) + n) & ~(kHuge - 1);
    // A refusal (no huge pages configured, a block not backed by its own mapping) only means
    // ordinary pages, so the result is not looked at.
    if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
    (void)p;
    (void)n;
#endif
}

namespace {

void* SdlMalloc(size_t n) {
    void* p = std::malloc(n);
    BigBlocks::Advise(p, n);
    return p;
}

void* SdlCalloc(size_t count, size_t size) {
    void* p = std::calloc(count, size);
    if (size && count <= SIZE_MAX / size) BigBlocks::Advise(p, count * size);
    return p;
}

void* SdlRealloc(void* old, size_t n) {
    return std::realloc(old, n);
}

void SdlFree(void* p) {
    std::free(p);
}

}  // namespace

void BigBlocks::UseForSdl() {
    // The same C library allocator as SDL's own, so a block from before the switch frees alike.
    SDL_SetMemoryFunctions(SdlMalloc, SdlCalloc, SdlRealloc, SdlFree);
}

}  // namespace pw
