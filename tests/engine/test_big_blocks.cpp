// Big blocks are touched by several threads side by side: every byte of the block is written
// (zero) and none beyond it, whatever its size against the threads' page-sized shares.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "engine/core/big_blocks.h"

namespace pw {
namespace {

TEST(BigBlocks, TouchingSideBySideZeroesTheWholeBlockAndNothingElse) {
    constexpr size_t kGuard = 64;
    for (size_t n : {size_t{1}, size_t{4095}, size_t{4097}, size_t{3 * 4096 + 5}, size_t{4 * 4096},
                     size_t{4 * 4096 + 1}, BigBlocks::kThreshold + 3}) {
        std::vector<uint8_t> bytes(n + 2 * kGuard, 0xAB);
        BigBlocks::TouchSideBySide(bytes.data() + kGuard, n);
        EXPECT_TRUE(std::all_of(bytes.begin() + kGuard, bytes.end() - kGuard, [](uint8_t b) {
            return b == 0;
        })) << n;
        EXPECT_TRUE(std::all_of(bytes.begin(), bytes.begin() + kGuard, [](uint8_t b) {
            return b == 0xAB;
        })) << n;
        EXPECT_TRUE(std::all_of(bytes.end() - kGuard, bytes.end(), [](uint8_t b) {
            return b == 0xAB;
        })) << n;
    }
}

}  // namespace
}  // namespace pw
