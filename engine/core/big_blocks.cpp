#include "engine/core/big_blocks.h"

#include <SDL.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

namespace pw {

void BigBlocks::TouchSideBySide(void* p, size_t n) {
    if (!p || n == 0) return;
    auto* bytes = static_cast<uint8_t*>(p);
    // Whole pages to each thread, so that no two threads fault the same page.
    constexpr size_t kPage = 4096;
    const size_t share = ((n + kThreads - 1) / kThreads + kPage - 1) / kPage * kPage;
    std::vector<std::thread> helpers;
    for (int i = 1; i < kThreads; ++i) {
        const size_t from = share * i;
        if (from >= n) break;
        const size_t len = std::min(share, n - from);
        helpers.emplace_back([=] { std::memset(bytes + from, 0, len); });
    }
    std::memset(bytes, 0, std::min(share, n));
    for (std::thread& t : helpers) t.join();
}

namespace {

void* SdlMalloc(size_t n) {
    void* p = std::malloc(n);
    if (n >= BigBlocks::kThreshold) BigBlocks::TouchSideBySide(p, n);
    return p;
}

void* SdlCalloc(size_t count, size_t size) {
    void* p = std::calloc(count, size);
    if (size && count >= BigBlocks::kThreshold / size) BigBlocks::TouchSideBySide(p, count * size);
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
