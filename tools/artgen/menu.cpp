// Menu and loading-screen art: soft shadows under cards and thumbnails, the scrim that lets a
// category's name read over its cover, the round icon buttons, the loading spinner and bar, and
// the white mount of the loading screen's picture. Sizes are the pixels they are drawn at in a
// 1920 x 1080 window (100 pixels per world unit), so nothing is scaled up or down there.
#include <algorithm>
#include <cmath>

#include "tools/artgen/art.h"
#include "tools/artgen/paint.h"

namespace artgen {
namespace {

constexpr float kPi = 3.14159265f;

// A soft, slightly dropped shadow of a rounded rectangle that fills the image but for `blur`
// pixels on each side.
ImageF SoftShadow(int W, int H, float blur, float radius, float strength) {
    ImageF img(W, H, {0, 0, 0, 0});
    const float cx = W * 0.5f, cy = H * 0.5f;
    const float hw = W * 0.5f - blur, hh = H * 0.5f - blur;
    for (int iy = 0; iy < H; ++iy)
        for (int ix = 0; ix < W; ++ix) {
            float d = RoundedRectDistance(ix + 0.5f, iy + 0.5f, cx, cy, hw, hh, radius);
            // A smooth fall from inside the shape to nothing at the image border.
            float a = 1.f - pwtools::SmoothStep(-blur * 0.6f, blur, d);
            img.at(ix, iy) = WithAlpha(Hex(0x05080f), strength * a * a);
        }
    return img;
}

// A glassy disc: a dark translucent body, a bright rim and a faint gloss on its upper half, with
// a soft shadow; `icon` gives the icon's coverage at a point relative to the centre (pixels, y up).
template <class Icon>
ImageF RoundIconButton(int S, Icon icon) {
    ImageF img(S, S);
    const float c = S * 0.5f, r = S * 0.5f - 6.f;
    for (int iy = 0; iy < S; ++iy)
        for (int ix = 0; ix < S; ++ix) {
            float x = ix + 0.5f - c, y = iy + 0.5f - c;
            float d = std::hypot(x, y + 2.f) - r;
            img.at(ix, iy) =
                WithAlpha(Hex(0x05080f), 0.35f * (1.f - pwtools::SmoothStep(-3.f, 5.f, d)));
            float body = std::hypot(x, y) - r;
            float cover = Coverage(body);
            if (cover <= 0.f) continue;
            float t = (y + r) / (2 * r);
            Color col = pwtools::Mix(Hex(0x1b2a44), Hex(0x3b4f74), t);
            float gloss =
                (1.f - pwtools::SmoothStep(-1.f, 1.f, std::hypot(x, y - r * 0.55f) - r * 0.75f)) *
                0.10f;
            col = pwtools::Mix(col, Hex(0xffffff), gloss);
            float rim = 1.f - pwtools::SmoothStep(0.f, 1.8f, -body);
            col = pwtools::Mix(col, Hex(0xf6e7cf), 0.55f * rim);
            img.Blend(ix, iy, WithAlpha(col, 0.92f * cover));
            float ic = icon(x, y);
            if (ic > 0.f) img.Blend(ix, iy, WithAlpha(Hex(0xfff6e6), ic * cover));
        }
    return img;
}

float Capsule(float x, float y, float ax, float ay, float bx, float by, float radius) {
    float dx = bx - ax, dy = by - ay;
    float t = std::clamp(((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy), 0.f, 1.f);
    return Coverage(std::hypot(x - ax - dx * t, y - ay - dy * t) - radius);
}

}  // namespace

ImageF PaintCardShadow() {
    return SoftShadow(622, 436, 32.f, 26.f, 0.55f);
}

ImageF PaintThumbShadow() {
    return SoftShadow(372, 264, 24.f, 18.f, 0.5f);
}

ImageF PaintScrim() {
    // Over the lower part of a 558 x 372 cover with 22-pixel corners: clear at the top, dark at
    // the bottom, its lower corners rounded like the cover's.
    const int W = 558, H = 170;
    const float r = 22.f;
    ImageF img(W, H);
    for (int iy = 0; iy < H; ++iy)
        for (int ix = 0; ix < W; ++ix) {
            float x = ix + 0.5f, y = iy + 0.5f;
            float d = RoundedRectDistance(x, y, W * 0.5f, H * 0.5f + r, W * 0.5f, H * 0.5f + r, r);
            float t = 1.f - y / H;  // 0 at the top, 1 at the bottom
            float a = 0.78f * pwtools::SmoothStep(0.f, 1.f, t);
            img.at(ix, iy) = WithAlpha(Hex(0x080b14), a * Coverage(d));
        }
    return img;
}

ImageF PaintCategoriesButton() {
    // Four rounded squares: the categories at a glance.
    return RoundIconButton(96, [](float x, float y) {
        float cover = 0.f;
        for (int i = 0; i < 4; ++i) {
            float sx = (i % 2 ? 1.f : -1.f) * 9.5f, sy = (i / 2 ? 1.f : -1.f) * 9.5f;
            cover = std::max(cover, Coverage(RoundedRectDistance(x, y, sx, sy, 7.5f, 7.5f, 3.f)));
        }
        return cover;
    });
}

ImageF PaintPauseButton() {
    return RoundIconButton(96, [](float x, float y) {
        return std::max(Capsule(x, y, -8.f, -13.f, -8.f, 13.f, 4.5f),
                        Capsule(x, y, 8.f, -13.f, 8.f, 13.f, 4.5f));
    });
}

ImageF PaintSettingsButton() {
    // A cog: eight rounded teeth round a ring with a hole.
    return RoundIconButton(96, [](float x, float y) {
        const float r = std::hypot(x, y), a = std::atan2(y, x);
        const float tooth = std::clamp((std::cos(8.f * a) + 0.15f) * 2.2f, 0.f, 1.f);
        const float outer = 13.5f + 5.f * tooth;
        return Coverage(r - outer) * (1.f - Coverage(r - 6.f));
    });
}

ImageF PaintPreviewButton() {
    // An eye: the almond where two discs overlap, outlined, with its pupil.
    return RoundIconButton(96, [](float x, float y) {
        const float lid = std::max(std::hypot(x, y - 15.f), std::hypot(x, y + 15.f)) - 25.f;
        const float outline = Coverage(std::abs(lid) - 2.f);
        const float pupil = Coverage(std::hypot(x, y) - 7.f);
        return std::max(outline, pupil);
    });
}

ImageF PaintEdgesButton() {
    // A three-by-three grid of pieces: the eight round the border solid, the middle one faint.
    return RoundIconButton(96, [](float x, float y) {
        float cover = 0.f;
        for (int i = -1; i <= 1; ++i)
            for (int j = -1; j <= 1; ++j) {
                const float c =
                    Coverage(RoundedRectDistance(x, y, i * 10.f, j * 10.f, 4.f, 4.f, 1.5f));
                cover = std::max(cover, (i == 0 && j == 0) ? 0.3f * c : c);
            }
        return cover;
    });
}

ImageF PaintKnob() {
    // A cream disc with a soft shadow and a light top: the handle of a volume slider.
    const int S = 64;
    ImageF img(S, S);
    const float c = S * 0.5f, r = 22.f;
    for (int iy = 0; iy < S; ++iy)
        for (int ix = 0; ix < S; ++ix) {
            const float x = ix + 0.5f - c, y = iy + 0.5f - c;
            const float shadow = std::hypot(x, y + 3.f) - r;
            img.at(ix, iy) =
                WithAlpha(Hex(0x05080f), 0.4f * (1.f - pwtools::SmoothStep(-4.f, 6.f, shadow)));
            const float body = std::hypot(x, y) - r;
            const float cover = Coverage(body);
            if (cover <= 0.f) continue;
            const float t = (y + r) / (2 * r);
            Color col = pwtools::Mix(Hex(0xe6d9c2), Hex(0xfffaf0), t);
            const float rim = 1.f - pwtools::SmoothStep(0.f, 2.f, -body);
            col = pwtools::Mix(col, Hex(0xc7a46a), 0.7f * rim);
            img.Blend(ix, iy, WithAlpha(col, cover));
        }
    return img;
}

ImageF PaintSpinner() {
    // Twelve dots around a ring, fading along it: turned, it reads as a comet chasing its tail.
    return WhiteMask(56, [](float x, float y) {
        float a = 0.f;
        for (int k = 0; k < 12; ++k) {
            float ang = kPi * 0.5f - k * (2.f * kPi / 12.f);
            float px = std::cos(ang) * 21.f, py = std::sin(ang) * 21.f;
            float dot = Coverage(std::hypot(x - px, y - py) - (4.2f - 0.17f * k));
            a = std::max(a, dot * (1.f - k / 13.f));
        }
        return a;
    });
}

ImageF PaintBar() {
    // A white rounded bar; tinted, it is both the track and the fill of the loading bar.
    const int W = 400, H = 14;
    ImageF img(W, H, {1, 1, 1, 0});
    for (int iy = 0; iy < H; ++iy)
        for (int ix = 0; ix < W; ++ix)
            img.at(ix, iy) = {1, 1, 1,
                              Coverage(RoundedRectDistance(ix + 0.5f, iy + 0.5f, W * 0.5f, H * 0.5f,
                                                           W * 0.5f, H * 0.5f, H * 0.5f))};
    return img;
}

ImageF PaintMount() {
    // A cream mount for a 600 x 400 picture: a 14-pixel border, rounded, with its own shadow.
    const int W = 676, H = 476;
    const float margin = 24.f, r = 14.f;
    const float cx = W * 0.5f, cy = H * 0.5f, hw = W * 0.5f - margin, hh = H * 0.5f - margin;
    ImageF img(W, H);
    for (int iy = 0; iy < H; ++iy)
        for (int ix = 0; ix < W; ++ix) {
            float x = ix + 0.5f, y = iy + 0.5f;
            float sd = RoundedRectDistance(x, y + 8.f, cx, cy, hw, hh, r);
            img.at(ix, iy) =
                WithAlpha(Hex(0x020409), 0.5f * (1.f - pwtools::SmoothStep(-10.f, 22.f, sd)));
            float d = RoundedRectDistance(x, y, cx, cy, hw, hh, r);
            float cover = Coverage(d);
            if (cover <= 0.f) continue;
            float t = (y - (cy - hh)) / (2 * hh);
            Color c = pwtools::Mix(Hex(0xe9dfcc), Hex(0xfbf6ec), t);
            img.Blend(ix, iy, WithAlpha(c, cover));
        }
    return img;
}

}  // namespace artgen
