// Images for the content tools: float RGBA while painting, RGBA8 when written. Rows count from the
// bottom row up (pixel (0, 0) is the bottom-left corner), the same convention as the game's
// textures, so rectangles written to sprite sheets can be read straight off these images.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace pwtools {

struct Color {
    float r = 0, g = 0, b = 0, a = 0;
    Color operator+(Color o) const { return {r + o.r, g + o.g, b + o.b, a + o.a}; }
    Color operator-(Color o) const { return {r - o.r, g - o.g, b - o.b, a - o.a}; }
    Color operator*(float s) const { return {r * s, g * s, b * s, a * s}; }
};

inline Color Mix(Color a, Color b, float t) {
    return a + (b - a) * t;
}
inline float Clamp01(float v) {
    return v < 0.f ? 0.f : (v > 1.f ? 1.f : v);
}
inline float SmoothStep(float e0, float e1, float x) {
    float t = Clamp01((x - e0) / (e1 - e0));
    return t * t * (3.f - 2.f * t);
}
// 0xRRGGBB with an alpha.
inline Color Hex(uint32_t rgb, float a = 1.f) {
    return {((rgb >> 16) & 255) / 255.f, ((rgb >> 8) & 255) / 255.f, (rgb & 255) / 255.f, a};
}

// Straight (not premultiplied) alpha, like the PNG files written from it.
struct ImageF {
    int w = 0, h = 0;
    std::vector<Color> px;
    ImageF() = default;
    ImageF(int width, int height, Color fill = {}) : w(width), h(height), px(size_t(w) * h, fill) {}
    Color& at(int x, int y) { return px[size_t(y) * w + x]; }
    const Color& at(int x, int y) const { return px[size_t(y) * w + x]; }
    // Source-over blend of a straight-alpha colour.
    void Blend(int x, int y, Color c) {
        if (x < 0 || y < 0 || x >= w || y >= h || c.a <= 0.f) return;
        Color& d = at(x, y);
        float a = c.a + d.a * (1.f - c.a);
        if (a <= 0.f) {
            d = {};
            return;
        }
        float k = d.a * (1.f - c.a);
        d = {(c.r * c.a + d.r * k) / a, (c.g * c.a + d.g * k) / a, (c.b * c.a + d.b * k) / a, a};
    }
};

struct Image8 {
    int w = 0, h = 0;
    std::vector<uint8_t> rgba;  // 4 bytes per pixel, bottom row first
    Image8() = default;
    Image8(int width, int height) : w(width), h(height), rgba(size_t(w) * h * 4, 0) {}
    uint8_t* at(int x, int y) { return &rgba[(size_t(y) * w + x) * 4]; }
    const uint8_t* at(int x, int y) const { return &rgba[(size_t(y) * w + x) * 4]; }
};

// A cheap stable hash of a pixel position, in [0, 1).
inline float Hash01(uint32_t x, uint32_t y, uint32_t seed = 0) {
    uint32_t h = x * 0x8da6b343u ^ y * 0xd8163841u ^ seed * 0xcb1ab31fu;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    h ^= h >> 15;
    return (h & 0xffffff) / 16777216.f;
}

// Rounds to bytes with a faint triangular dither, so soft gradients do not band.
inline Image8 ToImage8(const ImageF& src, bool dither = true) {
    Image8 out(src.w, src.h);
    for (int y = 0; y < src.h; ++y) {
        for (int x = 0; x < src.w; ++x) {
            const Color& c = src.at(x, y);
            float d = dither ? (Hash01(x, y, 7) + Hash01(x, y, 11) - 1.f) : 0.f;
            uint8_t* o = out.at(x, y);
            float a = Clamp01(c.a);
            o[0] = uint8_t(std::lround(std::clamp(Clamp01(c.r) * 255.f + d, 0.f, 255.f)));
            o[1] = uint8_t(std::lround(std::clamp(Clamp01(c.g) * 255.f + d, 0.f, 255.f)));
            o[2] = uint8_t(std::lround(std::clamp(Clamp01(c.b) * 255.f + d, 0.f, 255.f)));
            // Faint alpha is not dithered, so a glow that fades out stays exactly 0 at its rim.
            float da = a * 255.f < 2.f || a >= 1.f ? 0.f : d;
            o[3] = uint8_t(std::lround(std::clamp(a * 255.f + da, 0.f, 255.f)));
        }
    }
    return out;
}

}  // namespace pwtools
