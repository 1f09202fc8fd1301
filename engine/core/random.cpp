#include "engine/core/random.h"

#include <chrono>
#include <mutex>

namespace pw {

namespace {

// SplitMix64 finaliser: spreads the clock's low-entropy bits over the whole seed.
uint64_t Mix(uint64_t z) {
    z += 0x9E3779B97F4A7C15ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

struct Shared {
    std::mutex mutex;
    Rng rng;
};

// A function-local static, so other files' static initialisers may already draw.
Shared& TheShared() {
    static Shared shared;
    return shared;
}

}  // namespace

Rng Rng::TimeSeeded() {
    uint64_t entropy = 0;
    try {
        std::random_device device;
        entropy = (static_cast<uint64_t>(device()) << 32) | device();
    } catch (...) {
        // No entropy source on this platform: the clock alone still differs per run.
    }
    const auto ticks =
        static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    const uint64_t seed = Mix(entropy ^ Mix(ticks));
    return Rng(static_cast<uint32_t>(seed ^ (seed >> 32)));
}

int Rng::Range(int min, int max) {
    if (max <= min) return min;
    // Lemire's multiply-and-reject: unbiased, and the same on every standard library.
    const uint32_t span = static_cast<uint32_t>(static_cast<int64_t>(max) - min);
    uint64_t m = static_cast<uint64_t>(NextU32()) * span;
    uint32_t low = static_cast<uint32_t>(m);
    if (low < span) {
        const uint32_t threshold = (0u - span) % span;
        while (low < threshold) {
            m = static_cast<uint64_t>(NextU32()) * span;
            low = static_cast<uint32_t>(m);
        }
    }
    return static_cast<int>(static_cast<int64_t>(min) + static_cast<int64_t>(m >> 32));
}

float Rng::Value() {
    // 24 bits fill a float's mantissa exactly, so the result is never rounded up to 1.
    return static_cast<float>(NextU32() >> 8) * (1.0f / 16777216.0f);
}

void Random::Seed(uint32_t seed) {
    Shared& s = TheShared();
    std::lock_guard lock(s.mutex);
    s.rng.Seed(seed);
}

int Random::Range(int min, int max) {
    Shared& s = TheShared();
    std::lock_guard lock(s.mutex);
    return s.rng.Range(min, max);
}

float Random::Value() {
    Shared& s = TheShared();
    std::lock_guard lock(s.mutex);
    return s.rng.Value();
}

float Random::Range(float min, float max) {
    Shared& s = TheShared();
    std::lock_guard lock(s.mutex);
    return s.rng.Range(min, max);
}

}  // namespace pw
