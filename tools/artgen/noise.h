// Smooth procedural noise for the generated artwork: 2D gradient noise and its fractal sum.
#pragma once

#include <cmath>
#include <cstdint>

namespace artgen {

inline uint32_t HashInt(int32_t x, int32_t y, uint32_t seed) {
    uint32_t h = uint32_t(x) * 0x8da6b343u + uint32_t(y) * 0xd8163841u + seed * 0xcb1ab31fu;
    h ^= h >> 15;
    h *= 0x2c1b3c6du;
    h ^= h >> 12;
    h *= 0x297a2d39u;
    h ^= h >> 15;
    return h;
}

// Gradient noise in about [-1, 1], smooth (quintic fade), zero at integer lattice points.
inline float Noise(float x, float y, uint32_t seed = 0) {
    float fx = std::floor(x), fy = std::floor(y);
    int32_t ix = int32_t(fx), iy = int32_t(fy);
    float tx = x - fx, ty = y - fy;
    // Sixteen evenly spaced unit gradients.
    static constexpr float kGx[16] = {1.f,      0.9239f,  0.7071f, 0.3827f,  0.f,      -0.3827f,
                                      -0.7071f, -0.9239f, -1.f,    -0.9239f, -0.7071f, -0.3827f,
                                      0.f,      0.3827f,  0.7071f, 0.9239f};
    static constexpr float kGy[16] = {0.f,     0.3827f,  0.7071f,  0.9239f,  1.f,      0.9239f,
                                      0.7071f, 0.3827f,  0.f,      -0.3827f, -0.7071f, -0.9239f,
                                      -1.f,    -0.9239f, -0.7071f, -0.3827f};
    auto grad = [&](int32_t gx, int32_t gy, float dx, float dy) {
        uint32_t k = HashInt(gx, gy, seed) >> 28;
        return kGx[k] * dx + kGy[k] * dy;
    };
    float n00 = grad(ix, iy, tx, ty), n10 = grad(ix + 1, iy, tx - 1, ty);
    float n01 = grad(ix, iy + 1, tx, ty - 1), n11 = grad(ix + 1, iy + 1, tx - 1, ty - 1);
    auto fade = [](float t) { return t * t * t * (t * (t * 6 - 15) + 10); };
    float u = fade(tx), v = fade(ty);
    float a = n00 + (n10 - n00) * u, b = n01 + (n11 - n01) * u;
    return (a + (b - a) * v) * 1.41f;
}

// Fractal sum of `octaves` noise layers, each twice the frequency and `gain` the amplitude of the
// previous, normalised to about [-1, 1].
inline float Fbm(float x, float y, int octaves, uint32_t seed = 0, float gain = 0.5f) {
    float sum = 0, amp = 1, norm = 0;
    for (int o = 0; o < octaves; ++o) {
        sum += Noise(x, y, seed + uint32_t(o) * 101u) * amp;
        norm += amp;
        amp *= gain;
        // A rotation between octaves hides the lattice.
        float nx = x * 1.6f - y * 1.2f, ny = x * 1.2f + y * 1.6f;
        x = nx + 17.1f;
        y = ny + 3.7f;
    }
    return sum / norm;
}

}  // namespace artgen
