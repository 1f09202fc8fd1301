// Board frames: a mitred moulding lit from the upper left, its height profile and surface detail
// turned into normals, over a material (varnished wood, slate, linen with a gold bead).
#include <algorithm>
#include <cmath>
#include <vector>

#include "tools/artgen/art.h"
#include "tools/artgen/noise.h"
#include "tools/artgen/paint.h"

namespace artgen {
namespace {

constexpr int kW = 1320, kH = 920, kBorder = 60;
constexpr float kOuterRadius = 14.f;

// Where a point of the border lies on the moulding: which side (0 bottom, 1 right, 2 top,
// 3 left), how far along that side and how far in from the outer edge.
struct Place {
    int side;
    float along, across;
    float joint;  // distance to the mitre, in pixels
};

Place Locate(float x, float y) {
    float d[4] = {y, kW - x, kH - y, x};
    int side = int(std::min_element(d, d + 4) - d);
    float second = 1e9f;
    for (int k = 0; k < 4; ++k)
        if (k != side) second = std::min(second, d[k]);
    float along = (side == 0 || side == 2) ? x : y;
    return {side, along, d[side], second - d[side]};
}

struct Surface {
    float height;  // pixels
    Color albedo;
    float specular, shininess;
    Color specular_colour;
};

float Step(float e0, float e1, float v) {
    return pwtools::SmoothStep(e0, e1, v);
}
float RoundOver(float v, float width, float height) {
    float t = std::min(v / width, 1.f);
    return height * std::sqrt(std::max(0.f, 1.f - (1.f - t) * (1.f - t)));
}

Surface Wood(float x, float y, const Place& p) {
    const uint32_t seed = 11 + uint32_t(p.side) * 7;
    const float a = p.along, b = p.across;
    float warp = Fbm(a * 0.0028f, b * 0.025f + p.side * 13.f, 4, seed);
    float rings = b * 0.1f + a * 0.0007f + warp * 1.5f + p.side * 0.37f;
    float stripe = 0.5f + 0.5f * std::sin(rings * 6.2831853f);
    float late = std::pow(stripe, 3.f);
    float fibre =
        Noise(a * 0.02f, b * 0.9f, seed + 5) * 0.5f + Noise(a * 0.06f, b * 1.8f, seed + 9) * 0.25f;
    float broad = Fbm(a * 0.002f, b * 0.012f, 3, seed + 3);
    Color c = pwtools::Mix(Hex(0xb97b47), Hex(0x6a3a1e), 0.75f * late);
    c = Multiply(c, 1.f + 0.07f * fibre + 0.09f * broad);
    // Moulding: round-over, a gently swelling face, a cove down to a lip, a chamfer into the board.
    float v = b;
    float h = RoundOver(v, 9.f, 8.f) +
              3.f * std::sin(3.14159f * std::clamp((v - 9.f) / 30.f, 0.f, 1.f)) -
              4.f * Step(39.f, 45.f, v) - 4.f * Step(52.f, 60.f, v);
    h += -0.35f * late + 0.12f * fibre;
    // The lip is a little darker and the joints a thin dark line, as on a real mitred frame.
    if (v > 44.f) c = Multiply(c, 0.88f);
    c = Multiply(c, 1.f - 0.45f * (1.f - Step(0.f, 1.3f, p.joint)));
    return {h, c, 0.32f, 36.f, Hex(0xfff1dc)};
}

Surface Slate(float x, float y, const Place& p) {
    const uint32_t seed = 41;
    const float a = p.along, b = p.across;
    float mottle = Fbm(x * 0.011f, y * 0.011f, 5, seed);
    float streak = Fbm(a * 0.0022f, b * 0.09f + p.side * 5.f, 3, seed + 7);
    float grain = Noise(x * 0.4f, y * 0.4f, seed + 11) * 0.6f +
                  (pwtools::Hash01(uint32_t(x), uint32_t(y), 3) - 0.5f);
    Color c = pwtools::Mix(Hex(0x2a3037), Hex(0x3b434c), 0.5f + 0.5f * mottle);
    c = Multiply(c, 1.f + 0.10f * streak + 0.045f * grain);
    float v = b;
    // Round-over, a flat face, a raised silver bead near the board, a bevel down into it.
    float bead = std::clamp((v - 45.f) / 6.f, 0.f, 1.f);
    float h = RoundOver(v, 7.f, 5.f) + 1.8f * std::sin(3.14159f * bead) - 5.f * Step(52.f, 60.f, v);
    h += 0.25f * mottle + 0.08f * grain;
    if (bead > 0.f && bead < 1.f)
        c = pwtools::Mix(c, Hex(0x9aa5b1), 0.75f * std::sin(3.14159f * bead));
    c = Multiply(c, 1.f - 0.4f * (1.f - Step(0.f, 1.2f, p.joint)));
    float gloss = (bead > 0.f && bead < 1.f) ? 0.55f : 0.14f;
    return {h, c, gloss, bead > 0.f && bead < 1.f ? 40.f : 10.f, Hex(0xdfe8f2)};
}

Surface Linen(float x, float y, const Place& p) {
    const uint32_t seed = 71;
    // Threads as a sum of a warp and a weft profile (a product would beat into diagonals), each
    // thread a little thicker or thinner than its neighbours.
    auto thread = [&](float t, float wobble, uint32_t salt) {
        float u = t / 3.4f + 0.35f * wobble;
        float k = std::floor(u);
        float shade = 0.6f + 0.8f * pwtools::Hash01(uint32_t(int32_t(k) + 100000), salt, seed);
        return shade * (0.5f + 0.5f * std::cos(6.2831853f * (u - k)));
    };
    float weave = thread(x, Noise(y * 0.03f, x * 0.004f, seed), 1) +
                  thread(y, Noise(x * 0.03f, y * 0.004f, seed + 1), 2) - 1.f;
    float slub = Noise(x * 0.012f, y * 0.7f, seed + 2) + Noise(x * 0.7f, y * 0.012f, seed + 3);
    float cloud = Fbm(x * 0.006f, y * 0.006f, 3, seed + 4);
    Color c = Multiply(Hex(0xefe6d1), 1.f + 0.025f * weave + 0.02f * slub + 0.03f * cloud);
    float v = p.across;
    // Round-over, a flat linen face, a raised gold bead, a narrow linen lip, a chamfer.
    float gold = std::clamp((v - 41.f) / 5.f, 0.f, 1.f);
    bool on_gold = gold > 0.f && gold < 1.f;
    float h = RoundOver(v, 7.f, 4.f) + 1.4f * std::sin(3.14159f * gold) - 4.f * Step(54.f, 60.f, v);
    h += on_gold ? 0.f : 0.12f * weave + 0.08f * slub;
    Color spec_colour = Hex(0xffffff);
    float gloss = 0.06f, shine = 8.f;
    if (on_gold) {
        c = pwtools::Mix(Hex(0xb88a35), Hex(0xe2bd63),
                         0.5f + 0.5f * Noise(p.along * 0.05f, 0.f, seed + 5));
        gloss = 0.9f, shine = 28.f, spec_colour = Hex(0xfff1c4);
    }
    if (v > 54.f) c = Multiply(c, 0.93f);
    c = Multiply(c, 1.f - 0.18f * (1.f - Step(0.f, 1.0f, p.joint)));
    return {h, c, gloss, shine, spec_colour};
}

Surface SurfaceAt(FrameStyle style, float x, float y) {
    Place p = Locate(x, y);
    switch (style) {
        case FrameStyle::Wood:
            return Wood(x, y, p);
        case FrameStyle::Slate:
            return Slate(x, y, p);
        default:
            return Linen(x, y, p);
    }
}

struct BoardLook {
    Color tint;
    float alpha;
    float shadow;  // strength of the frame's shadow on the board
};

BoardLook Board(FrameStyle style) {
    switch (style) {
        case FrameStyle::Wood:
            return {Hex(0x1e140d), 0.40f, 0.55f};
        case FrameStyle::Slate:
            return {Hex(0x0b0f13), 0.45f, 0.6f};
        default:
            return {Hex(0x3a3027), 0.30f, 0.45f};
    }
}

}  // namespace

ImageF PaintFrame(FrameStyle style) {
    ImageF img(kW, kH);
    const Vec3f light = LightDirection();
    const Vec3f half = Normalize({light.x, light.y, light.z + 1.f});
    const BoardLook board = Board(style);
    auto outer_distance = [](float x, float y) {
        return -RoundedRectDistance(x, y, kW * 0.5f, kH * 0.5f, kW * 0.5f, kH * 0.5f, kOuterRadius);
    };
    auto in_border = [](int ix, int iy) {
        return ix < kBorder || iy < kBorder || ix >= kW - kBorder || iy >= kH - kBorder;
    };
    // Heights at pixel corners, so each pixel's slope comes from its own four corners.
    std::vector<float> corner(size_t(kW + 1) * (kH + 1), 0.f);
    for (int cy = 0; cy <= kH; ++cy)
        for (int cx = 0; cx <= kW; ++cx) {
            if (!in_border(std::min(cx, kW - 1), std::min(cy, kH - 1)) &&
                !in_border(std::max(cx - 1, 0), std::max(cy - 1, 0)))
                continue;
            float x = float(cx), y = float(cy);
            float h = SurfaceAt(style, x, y).height;
            // Near the rounded outer corner the round-over follows the corner, not the side.
            float od = outer_distance(x, y);
            if (od < 9.f) {
                float k = 1.f - pwtools::Clamp01(od / 9.f);
                h = h * (1.f - k) + k * 2.5f * od;
            }
            corner[size_t(cy) * (kW + 1) + size_t(cx)] = h;
        }
    for (int iy = 0; iy < kH; ++iy)
        for (int ix = 0; ix < kW; ++ix) {
            float x = ix + 0.5f, y = iy + 0.5f;
            if (!in_border(ix, iy)) {
                // The board: a faint tint and the frame's shadow, falling down and to the right.
                float from_top = (kH - kBorder) - y, from_left = x - kBorder;
                float from_bottom = y - kBorder, from_right = (kW - kBorder) - x;
                float s = std::max({std::exp(-from_top / 12.f), std::exp(-from_left / 12.f),
                                    0.45f * std::exp(-from_bottom / 6.f),
                                    0.45f * std::exp(-from_right / 6.f)});
                s *= board.shadow;
                Color c = board.tint;
                float a = board.alpha + s * (1.f - board.alpha);
                c = pwtools::Mix(c, Hex(0x000000), s / std::max(a, 1e-4f));
                img.at(ix, iy) = WithAlpha(c, a);
                continue;
            }
            float outer = outer_distance(x, y);
            float cover = pwtools::Clamp01(outer + 0.5f);
            if (cover <= 0.f) continue;
            Surface s = SurfaceAt(style, x, y);
            auto h = [&](int cx, int cy) { return corner[size_t(cy) * (kW + 1) + size_t(cx)]; };
            float hx = 0.5f * ((h(ix + 1, iy) + h(ix + 1, iy + 1)) - (h(ix, iy) + h(ix, iy + 1)));
            float hy = 0.5f * ((h(ix, iy + 1) + h(ix + 1, iy + 1)) - (h(ix, iy) + h(ix + 1, iy)));
            Vec3f n = Normalize({-hx, -hy, 1.f});
            float diffuse = std::max(0.f, Dot(n, light));
            float gloss = std::pow(std::max(0.f, Dot(n, half)), s.shininess) * s.specular;
            float ao = 0.82f + 0.18f * pwtools::Clamp01(outer / 6.f);  // the outer edge darkens
            Color c = Multiply(s.albedo, (0.42f + 1.0f * diffuse) * ao) +
                      WithAlpha(s.specular_colour, 0) * gloss;
            img.at(ix, iy) = WithAlpha(c, cover);
        }
    return img;
}

}  // namespace artgen
