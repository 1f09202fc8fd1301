// Shape and light helpers for the generated artwork.
#pragma once

#include <algorithm>
#include <cmath>
#include <string>

#include "tools/common/image.h"

namespace artgen {

using pwtools::Color;
using pwtools::Hex;
using pwtools::ImageF;

// Signed distance to a rounded rectangle centred at (cx, cy) with half sizes (hw, hh) and corner
// radius r: negative inside.
inline float RoundedRectDistance(float x, float y, float cx, float cy, float hw, float hh,
                                 float r) {
    float qx = std::abs(x - cx) - (hw - r), qy = std::abs(y - cy) - (hh - r);
    float ox = std::max(qx, 0.f), oy = std::max(qy, 0.f);
    return std::sqrt(ox * ox + oy * oy) + std::min(std::max(qx, qy), 0.f) - r;
}

// Anti-aliased coverage of the inside of a signed distance (one pixel of soft edge).
inline float Coverage(float distance) {
    return pwtools::Clamp01(0.5f - distance);
}

struct Vec3f {
    float x, y, z;
};

inline Vec3f Normalize(Vec3f v) {
    float l = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return l > 0 ? Vec3f{v.x / l, v.y / l, v.z / l} : Vec3f{0, 0, 1};
}
inline float Dot(Vec3f a, Vec3f b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

// Light from the upper left, slightly in front: the convention of the whole interface.
inline Vec3f LightDirection() {
    return Normalize({-0.55f, 0.6f, 0.58f});
}

inline Color Multiply(Color c, float k) {
    return {c.r * k, c.g * k, c.b * k, c.a};
}
inline Color AddLight(Color c, float k) {
    return {c.r + k, c.g + k, c.b + k, c.a};
}
inline Color WithAlpha(Color c, float a) {
    return {c.r, c.g, c.b, a};
}

// Premultiplied accumulation into a straight-alpha image is what Blend does; this paints a layer
// function over the whole image.
template <class F>
void PaintLayer(ImageF& img, F colour_at) {
    for (int y = 0; y < img.h; ++y)
        for (int x = 0; x < img.w; ++x) img.Blend(x, y, colour_at(x + 0.5f, y + 0.5f));
}

// A size x size white image whose alpha `alpha_at` gives from a pixel centre's offset from the
// middle: the soft glows and dots the effects tint.
template <class F>
ImageF WhiteMask(int size, F alpha_at) {
    ImageF img(size, size, {1, 1, 1, 0});
    const float c = size * 0.5f;
    for (int iy = 0; iy < size; ++iy)
        for (int ix = 0; ix < size; ++ix)
            img.at(ix, iy) = {1, 1, 1, alpha_at(ix + 0.5f - c, iy + 0.5f - c)};
    return img;
}

}  // namespace artgen
