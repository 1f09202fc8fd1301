// Backdrops, the tray column, panels, buttons and the small effect sprites.
#include <algorithm>
#include <cmath>
#include <vector>

#include "tools/artgen/art.h"
#include "tools/artgen/noise.h"
#include "tools/artgen/paint.h"

namespace artgen {
namespace {

// Paints the backdrops, tray, panel, pill buttons and small white sprites pixel by pixel in
// floating-point colour. Positions are taken at pixel centres with y growing upwards, so a
// vertical fraction t is 0 at the bottom and 1 at the top. Backdrops stack full-image layers whose
// settings come from a table, while the interface shapes turn a signed distance into coverage and
// shading. Each painter builds and returns its own image and shares no state, so they can run in
// any order.
struct Glow {
    // x and radius scale with the image width but y with its height: {0.5, 0.55, 0.6} on 960 x 540
    // is centred at (480, 297) with a radius of 576 pixels.
    float x, y, radius;  // fractions of the width
    Color colour;        // alpha is the strength at the centre
};

struct BackdropLook {
    Color top, bottom;
    // Must hold at least one glow when bokeh is above zero, because the first one tints the discs.
    // Later glows are mixed over earlier ones.
    std::vector<Glow> glows;
    int bokeh;  // number of soft out-of-focus discs
    float vignette;
    // Feeds both the disc placement and the cloud noise, so changing it alters both.
    uint32_t seed;
};

BackdropLook Look(Backdrop which) {
    switch (which) {
        case Backdrop::Play:
            // Deep teal to ink: calm, dark enough for bright pieces to stand out.
            return {Hex(0x1f4456),
                    Hex(0x0f1e28),
                    {{0.18f, 0.85f, 0.55f, Hex(0x5fb3c4, 0.22f)},
                     {0.85f, 0.15f, 0.45f, Hex(0xd9a066, 0.10f)},
                     {0.55f, 0.55f, 0.7f, Hex(0x2c6a7a, 0.18f)}},
                    10,
                    0.35f,
                    101};
        case Backdrop::Menu:
            // Dusk: plum at the top, a warm glow, night blue below.
            return {Hex(0x4a3568),
                    Hex(0x142544),
                    {{0.72f, 0.92f, 0.5f, Hex(0xffb37a, 0.32f)},
                     {0.15f, 0.2f, 0.55f, Hex(0x3f8fb0, 0.22f)},
                     {0.45f, 0.6f, 0.35f, Hex(0xe27aa0, 0.12f)}},
                    22,
                    0.40f,
                    202};
        // Serves Loading and also any value without its own case, so every path returns a look.
        default:
            return {Hex(0x213a4a),
                    Hex(0x0a131a),
                    {{0.5f, 0.55f, 0.6f, Hex(0x4f9bb0, 0.30f)},
                     {0.5f, 0.55f, 0.2f, Hex(0xbfe6ee, 0.10f)}},
                    8,
                    0.55f,
                    303};
    }
}

}  // namespace

// Layers go on in a fixed order: gradient, glows, discs, clouds, vignette. The two multiplying
// steps come last so that they shade the glows and discs as well as the gradient.
ImageF PaintBackdrop(Backdrop which) {
    const int W = 960, H = 540;
    const BackdropLook look = Look(which);
    ImageF img(W, H);
    struct Disc {
        float x, y, r, a;
        Color c;
    };
    std::vector<Disc> discs;
    for (int k = 0; k < look.bokeh; ++k) {
        // The second argument separates the four values drawn for one disc; reusing a number would
        // tie, say, its size to its position.
        float fx = pwtools::Hash01(uint32_t(k), 1, look.seed),
              fy = pwtools::Hash01(uint32_t(k), 2, look.seed);
        float fr = pwtools::Hash01(uint32_t(k), 3, look.seed),
              fa = pwtools::Hash01(uint32_t(k), 4, look.seed);
        Color c = pwtools::Mix(Hex(0xffffff), look.glows[0].colour, 0.5f);
        // Squaring fr favours small discs: 0.5 gives a radius of 35.5 pixels, where a linear scale
        // would give 53.
        discs.push_back({fx * W, fy * H, 18.f + fr * fr * 70.f, 0.025f + 0.045f * fa, c});
    }
    for (int iy = 0; iy < H; ++iy)
        for (int ix = 0; ix < W; ++ix) {
            float x = ix + 0.5f, y = iy + 0.5f;
            float t = y / H;
            Color c = pwtools::Mix(look.bottom, look.top, pwtools::SmoothStep(0.f, 1.f, t));
            for (const Glow& g : look.glows) {
                // Both offsets are divided by W, which keeps the glow round on a wide image.
                float dx = x / W - g.x, dy = (y - g.y * H) / W;
                float d2 = (dx * dx + dy * dy) / (g.radius * g.radius);
                // At one radius from the centre exp(-2.2) still leaves about 11% of the strength,
                // so the glow has no visible edge.
                float k = g.colour.a * std::exp(-d2 * 2.2f);
                c = pwtools::Mix(c, WithAlpha(g.colour, 1), k);
            }
            for (const Disc& d : discs) {
                // A cheap box test ahead of the square root. It loses nothing, since the falloff
                // below is already zero at d.r.
                if (std::abs(x - d.x) > d.r || std::abs(y - d.y) > d.r) continue;
                float r = std::hypot(x - d.x, y - d.y);
                // Flat out to 82% of the radius, then a short fade. The second factor rises from
                // 0.75 at the centre towards 1 at the rim, as in a lens blur.
                float k = d.a * (1.f - pwtools::SmoothStep(d.r * 0.82f, d.r, r)) *
                          (0.75f + 0.25f * r / d.r);
                c = pwtools::Mix(c, WithAlpha(d.c, 1), k);
            }
            // A faint cloudy texture, so large flat areas do not look synthetic.
            float n = Fbm(x * 0.004f, y * 0.004f, 4, look.seed);
            c = Multiply(c, 1.f + 0.05f * n);
            // Each axis is divided by its own size, so the darkening is an ellipse that follows
            // the frame. In a corner the scaled length is about 0.88, past the 0.75 limit, so a
            // vignette of 0.35 leaves 65% of the brightness.
            float vx = x / W - 0.5f, vy = y / H - 0.5f;
            float v = 1.f - look.vignette * pwtools::SmoothStep(
                                                0.25f, 0.75f, std::sqrt(vx * vx + vy * vy) * 1.25f);
            c = Multiply(c, v);
            img.at(ix, iy) = WithAlpha(c, 1.f);
        }
    return img;
}

ImageF PaintTray() {
    const int W = 300, H = 1000;
    const float r = 30.f, inset = 4.f;
    ImageF img(W, H, {1, 1, 1, 0});
    for (int iy = 0; iy < H; ++iy)
        for (int ix = 0; ix < W; ++ix) {
            float x = ix + 0.5f, y = iy + 0.5f;
            float d = RoundedRectDistance(x, y, W * 0.5f, H * 0.5f, W * 0.5f - inset,
                                          H * 0.5f - inset, r);
            float cover = Coverage(d);
            // Skipped pixels keep the transparent white the image was filled with.
            if (cover <= 0.f) continue;
            float t = y / H;
            // Frosted glass: a little brighter at the top, a thin bright rim, a soft inner shade.
            float a = 0.10f + 0.07f * t;
            Color c = pwtools::Mix(Hex(0xdfeff5), Hex(0xffffff), t);
            // Peaks 1.2 pixels inside the edge and is gone 1.6 pixels to either side of that.
            float rim = 1.f - pwtools::SmoothStep(0.f, 1.6f, std::abs(d + 1.2f));
            float inner = std::exp((d + 1.f) / 14.f);  // d is negative inside
            a = a + 0.06f * inner + (0.22f + 0.2f * t) * rim;
            // Near the top of the rim the parts add up to about 0.17 + 0.06 + 0.42 = 0.65.
            // Coverage multiplies last so that the edge stays anti-aliased.
            img.at(ix, iy) = WithAlpha(c, std::min(1.f, a) * cover);
        }
    return img;
}

namespace {

// A soft drop shadow under a rounded rectangle, offset downwards.
float ShadowAlpha(float x, float y, float cx, float cy, float hw, float hh, float r, float blur,
                  float drop) {
    // Adding drop to y samples the shape higher up, which moves the shadow down by that many
    // pixels.
    float d = RoundedRectDistance(x, y + drop, cx, cy, hw, hh, r);
    return 1.f - pwtools::SmoothStep(-blur * 0.5f, blur, d);
}

}  // namespace

ImageF PaintPanel() {
    const int W = 640, H = 420;
    const float margin = 24.f, r = 34.f;
    const float cx = W * 0.5f, cy = H * 0.5f, hw = W * 0.5f - margin, hh = H * 0.5f - margin;
    ImageF img(W, H);
    for (int iy = 0; iy < H; ++iy)
        for (int ix = 0; ix < W; ++ix) {
            float x = ix + 0.5f, y = iy + 0.5f;
            // The shadow is written before the coverage test, so pixels outside the body keep it
            // and the body's soft edge blends over it.
            img.at(ix, iy) =
                WithAlpha(Hex(0x0b1218), 0.38f * ShadowAlpha(x, y, cx, cy, hw, hh, r, 20.f, 8.f));
            float d = RoundedRectDistance(x, y, cx, cy, hw, hh, r);
            float cover = Coverage(d);
            if (cover <= 0.f) continue;
            // Measured over the body, not the image: y from 24 to 396 maps to 0 to 1.
            float t = (y - (cy - hh)) / (2 * hh);
            Color c = pwtools::Mix(Hex(0xefe6d6), Hex(0xfcf9f3), pwtools::SmoothStep(0.f, 1.f, t));
            // A thin darker outline and a bright bevel just inside it, brighter at the top.
            float outline = 1.f - pwtools::SmoothStep(0.f, 1.5f, -d);
            float bevel =
                (1.f - pwtools::SmoothStep(1.5f, 4.5f, -d)) * pwtools::SmoothStep(0.3f, 1.f, t);
            c = pwtools::Mix(c, Hex(0xffffff), 0.8f * bevel);
            // Must follow the bevel, which is also at full strength in the outermost 1.5 pixels
            // and would whiten the outline.
            c = pwtools::Mix(c, Hex(0xcbbda2), 0.9f * outline);
            img.Blend(ix, iy, WithAlpha(c, cover));
        }
    return img;
}

namespace {

// A glossy pill: gradient body, darker lower rim, bright gloss on the upper half, drop shadow.
ImageF Pill(int W, int H, float margin, float r, Color top, Color bottom, Color rim) {
    // The margin leaves room for the shadow. r should not exceed hw or hh, or the corner arcs no
    // longer fit the body.
    const float cx = W * 0.5f, cy = H * 0.5f, hw = W * 0.5f - margin, hh = H * 0.5f - margin;
    ImageF img(W, H);
    for (int iy = 0; iy < H; ++iy)
        for (int ix = 0; ix < W; ++ix) {
            float x = ix + 0.5f, y = iy + 0.5f;
            img.at(ix, iy) =
                WithAlpha(Hex(0x0b1218), 0.35f * ShadowAlpha(x, y, cx, cy, hw, hh, r, 10.f, 5.f));
            float d = RoundedRectDistance(x, y, cx, cy, hw, hh, r);
            float cover = Coverage(d);
            if (cover <= 0.f) continue;
            float t = (y - (cy - hh)) / (2 * hh);
            Color c = pwtools::Mix(bottom, top, pwtools::SmoothStep(0.f, 1.f, t));
            // The lower rim: the body seen from slightly above.
            float body = RoundedRectDistance(x, y - 4.f, cx, cy, hw, hh - 2.f, r - 2.f);
            // The shifted shape starts 6 pixels above the pill's bottom and ends 2 pixels beyond
            // its top, so the rim colour shows as a band along the bottom only.
            float lip = pwtools::SmoothStep(-1.f, 1.f, body);
            c = pwtools::Mix(c, rim, lip);
            // Gloss: an inset rounded band across the upper half.
            float gloss_d = RoundedRectDistance(x, y, cx, cy + hh * 0.45f, hw - 8.f, hh * 0.42f,
                                                std::max(4.f, r * 0.6f));
            float gloss = (1.f - pwtools::SmoothStep(-2.f, 2.f, gloss_d)) * (0.12f + 0.16f * t);
            c = pwtools::Mix(c, Hex(0xffffff), gloss);
            float edge = 1.f - pwtools::SmoothStep(0.f, 1.4f, -d);
            c = pwtools::Mix(c, rim, 0.6f * edge);
            img.Blend(ix, iy, WithAlpha(c, cover));
        }
    return img;
}

}  // namespace

ImageF PaintButton() {
    // Half the height less the margin is 60 - 12 = 48, equal to the radius, so the ends are full
    // half circles.
    return Pill(360, 120, 12.f, 48.f, Hex(0xffbf5a), Hex(0xf28a2e), Hex(0xb85a18));
}

ImageF PaintRoundButton() {
    // Both half sizes are 64 - 12 = 52, the same as the radius, which makes the pill a circle.
    return Pill(128, 128, 12.f, 52.f, Hex(0x5cc7d6), Hex(0x2b8fa8), Hex(0x1b5f73));
}

ImageF PaintSpark() {
    return WhiteMask(64, [](float x, float y) {
        float r = std::hypot(x, y);
        // A bright core inside a wide halo, reaching zero before the border.
        float core = std::exp(-r * r / (2.f * 4.f * 4.f));
        float halo = std::exp(-r / 9.f);
        // The halo alone would still be near 0.017 at 31.5 pixels, so this fade brings it to zero
        // before the border at 32 and no square outline shows.
        float a = (0.65f * core + 0.55f * halo) * (1.f - pwtools::SmoothStep(24.f, 31.5f, r));
        // Core and halo sum to 1.2 at the centre, hence the cap.
        return std::min(1.f, a);
    });
}

ImageF PaintSeamDot() {
    return WhiteMask(16, [](float x, float y) {
        float r = std::hypot(x, y);
        // The Gaussian is still about 0.07 at 6 pixels, so it too is faded out, just inside the
        // 8-pixel half size.
        return std::exp(-r * r / (2.f * 2.6f * 2.6f)) * (1.f - pwtools::SmoothStep(6.f, 7.8f, r));
    });
}

ImageF PaintWhite() {
    return ImageF(4, 4, {1, 1, 1, 1});
}

}  // namespace artgen
