// Random numbers: the engine's shared generator (`Random`, seeded for reproducible headless runs)
// and independent generators (`Rng`). Draws depend only on the seed, not on the standard library.
#pragma once

#include <cstdint>
#include <random>

namespace pw {

class Rng {
  public:
    static constexpr uint32_t kDefaultSeed = 5489u;

    Rng() : Rng(kDefaultSeed) {}
    explicit Rng(uint32_t seed) : engine_(seed) {}
    // A generator seeded from the system's entropy source mixed with the clock.
    static Rng TimeSeeded();

    void Seed(uint32_t seed) { engine_.seed(seed); }
    uint32_t NextU32() { return static_cast<uint32_t>(engine_()); }
    // Uniform integer in [min, max); min when max <= min.
    int Range(int min, int max);
    // Uniform in [0, 1).
    float Value();
    // min + (max - min) * Value(); rounding can make it equal max.
    float Range(float min, float max) { return min + (max - min) * Value(); }

  private:
    std::mt19937 engine_;
};

// The shared generator. Safe to call from several threads; the sequence is reproducible only when
// one thread draws.
class Random {
  public:
    static void Seed(uint32_t seed);
    static int Range(int min, int max);
    static float Value();
    static float Range(float min, float max);
};

}  // namespace pw
