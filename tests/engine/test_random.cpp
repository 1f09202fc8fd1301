// The generators: reproducible from a seed on any standard library, unbiased, inside their ranges.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <random>
#include <vector>

#include "engine/core/random.h"

namespace pw {
namespace {

TEST(Random, SameSeedSameSequenceAndReseedRestarts) {
    Rng a(1234), b(1234), c(1235);
    std::vector<int> first;
    bool differs = false;
    for (int i = 0; i < 200; ++i) {
        const int va = a.Range(-50, 50);
        EXPECT_EQ(va, b.Range(-50, 50));
        differs |= va != c.Range(-50, 50);
        first.push_back(va);
    }
    EXPECT_TRUE(differs);
    a.Seed(1234);
    for (int i = 0; i < 200; ++i) EXPECT_EQ(first[i], a.Range(-50, 50));

    Random::Seed(99);
    const float v1 = Random::Value();
    const int r1 = Random::Range(0, 1000);
    Random::Seed(99);
    EXPECT_EQ(v1, Random::Value());
    EXPECT_EQ(r1, Random::Range(0, 1000));
}

// For a power-of-two span the draw is fixed by the generator's raw output alone (the top bits,
// never a rejection), so these values hold on every platform that implements mt19937.
TEST(Random, DrawsFollowTheRawMersenneTwisterOutput) {
    std::mt19937 raw(42);
    Rng rng(42);
    for (int i = 0; i < 100; ++i) {
        const uint32_t x = raw();
        switch (i % 3) {
            case 0:
                EXPECT_EQ(rng.Range(0, 256), static_cast<int>(x >> 24));
                break;
            case 1:
                EXPECT_EQ(rng.Range(-8, 8), -8 + static_cast<int>(x >> 28));
                break;
            default:
                EXPECT_EQ(rng.Value(), static_cast<float>(x >> 8) / 16777216.0f);
        }
    }
    // The standard fixes the 10000th output of the default-seeded engine.
    Rng standard;
    uint32_t v = 0;
    for (int i = 0; i < 10000; ++i) v = standard.NextU32();
    EXPECT_EQ(v, 4123659995u);
}

TEST(Random, IntegerRangeBounds) {
    struct Case {
        int min, max;
    };
    const Case cases[] = {{0, 1},
                          {5, 6},
                          {-3, 4},
                          {0, 7},
                          {INT_MIN, 0},
                          {0, INT_MAX},
                          {INT_MIN, INT_MAX},
                          {-1, 1},
                          {INT_MAX - 1, INT_MAX},
                          {INT_MIN, INT_MIN + 1}};
    Rng rng(7);
    for (const Case& c : cases) {
        for (int i = 0; i < 2000; ++i) {
            const int v = rng.Range(c.min, c.max);
            ASSERT_GE(v, c.min) << c.min << ".." << c.max;
            ASSERT_LT(v, c.max) << c.min << ".." << c.max;
        }
    }
    // An empty or inverted range gives min, without drawing.
    Rng a(3), b(3);
    EXPECT_EQ(a.Range(10, 10), 10);
    EXPECT_EQ(a.Range(10, -10), 10);
    EXPECT_EQ(a.NextU32(), b.NextU32());
    EXPECT_EQ(Random::Range(4, 4), 4);
}

TEST(Random, SmallRangeIsUniform) {
    Rng rng(2024);
    int counts[6] = {};
    const int n = 60000;
    for (int i = 0; i < n; ++i) ++counts[rng.Range(0, 6)];
    double chi2 = 0;
    for (int c : counts) chi2 += (c - n / 6.0) * (c - n / 6.0) / (n / 6.0);
    // 5 degrees of freedom: above 20.5 happens by chance once in a thousand runs.
    EXPECT_LT(chi2, 20.5);
    for (int c : counts) EXPECT_GT(c, 0);
}

// A span of 3 * 2^30 is where a draw by modulo goes wrong: its lowest third would come up half
// of the time instead of a third.
TEST(Random, WideRangeIsUnbiased) {
    Rng rng(11);
    const int min = INT_MIN;
    const int max = static_cast<int>(int64_t{INT_MIN} + 3 * (int64_t{1} << 30));
    const int lowest_third_end = INT_MIN + (1 << 30);
    int low = 0;
    const int n = 30000;
    for (int i = 0; i < n; ++i) low += rng.Range(min, max) < lowest_third_end;
    EXPECT_NEAR(static_cast<double>(low) / n, 1.0 / 3.0, 0.015);
}

TEST(Random, FloatsStayInRange) {
    Rng rng(5);
    double sum = 0;
    float lo = 1, hi = 0;
    for (int i = 0; i < 50000; ++i) {
        const float v = rng.Value();
        ASSERT_GE(v, 0.f);
        ASSERT_LT(v, 1.f);
        lo = std::min(lo, v);
        hi = std::max(hi, v);
        sum += v;
        const float r = rng.Range(-2.5f, 4.f);
        ASSERT_GE(r, -2.5f);
        ASSERT_LE(r, 4.f);
    }
    EXPECT_NEAR(sum / 50000, 0.5, 0.01);
    EXPECT_LT(lo, 0.001f);
    EXPECT_GT(hi, 0.999f);
    EXPECT_EQ(rng.Range(3.f, 3.f), 3.f);
}

TEST(Random, TimeSeededGeneratorsDiffer) {
    Rng a = Rng::TimeSeeded();
    Rng b = Rng::TimeSeeded();
    bool differs = false;
    for (int i = 0; i < 4; ++i) differs |= a.NextU32() != b.NextU32();
    EXPECT_TRUE(differs);
}

}  // namespace
}  // namespace pw
