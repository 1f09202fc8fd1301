/*
 * Resamples and turns pictures of four bytes per pixel, alpha last. For ScaleToCover, AxisTaps
 * first works out which source pixels each destination column and row reads and with what weights;
 * ResampleRow then applies the column weights to a source row, and the row weights blend such rows
 * into a destination row. Between the two steps colours stay multiplied by alpha, which is divided
 * out when the bytes are written. Upright does no blending and copies whole pixels. Both return a
 * new texture under the source's name.
 */
#include "game/util/picture_fit.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <deque>
#include <utility>
#include <vector>

#include "engine/render/texture.h"

namespace {

// The source pixels one destination pixel of an axis reads, with their weights (summing to 1).
struct Taps {
    int first = 0;
    std::vector<float> weights;
};

// Destination pixel d of `dst` covers source coordinates [origin + d / scale, origin + (d+1) /
// scale) on an axis of `src` pixels.
std::vector<Taps> AxisTaps(int src, int dst, double scale, double origin) {
    std::vector<Taps> taps(static_cast<size_t>(dst));
    // Source pixels per destination pixel: 2 at scale 0.5. Above 1 the picture shrinks and is
    // averaged, otherwise it is interpolated.
    const double footprint = 1.0 / scale;
    for (int d = 0; d < dst; ++d) {
        Taps& t = taps[static_cast<size_t>(d)];
        if (footprint > 1.0) {
            const double a = origin + d * footprint, b = a + footprint;
            const int i0 = std::max(0, static_cast<int>(std::floor(a)));
            // With footprint 2.5 and origin 0, pixel 0 covers 0 to 2.5, so i1 is 3 - 1 = 2. The
            // overlaps 1, 1 and 0.5 become the weights 0.4, 0.4 and 0.2.
            const int i1 = std::min(src - 1, static_cast<int>(std::ceil(b)) - 1);
            t.first = i0;
            double total = 0;
            for (int i = i0; i <= i1; ++i) {
                const double w = std::min(b, i + 1.0) - std::max(a, static_cast<double>(i));
                t.weights.push_back(static_cast<float>(std::max(0.0, w)));
                total += std::max(0.0, w);
            }
            // Divides by what was really covered, not by the footprint, so a window clipped at the
            // picture's edge still sums to 1 and does not darken.
            if (total > 0)
                for (float& w : t.weights) w = static_cast<float>(w / total);
        } else {
            // Pixel centres lie at half coordinates, hence both 0.5 terms. At scale 2 and origin
            // 0, d = 1 gives c = 0.25: three quarters of pixel 0 and one quarter of pixel 1. For d
            // = 0, c is -0.25, both neighbours clamp to pixel 0 and it is read alone.
            const double c = origin + (d + 0.5) * footprint - 0.5;
            const double fl = std::floor(c);
            const float frac = static_cast<float>(c - fl);
            const int i = static_cast<int>(fl);
            const int lo = std::clamp(i, 0, src - 1), hi = std::clamp(i + 1, 0, src - 1);
            t.first = lo;
            if (hi == lo) {
                t.weights = {1.f};
            } else {
                t.weights = {1.f - frac, frac};
            }
        }
        if (t.weights.empty()) {  // a window that only grazes the edge reads the edge pixel
            t.first = std::clamp(t.first, 0, src - 1);
            t.weights = {1.f};
        }
    }
    return taps;
}

// One source row resampled horizontally into premultiplied float RGBA.
void ResampleRow(const uint8_t* row, const std::vector<Taps>& taps, std::vector<float>& out) {
    for (size_t x = 0; x < taps.size(); ++x) {
        const Taps& t = taps[x];
        float r = 0, g = 0, b = 0, a = 0;
        for (size_t k = 0; k < t.weights.size(); ++k) {
            const uint8_t* p = row + static_cast<size_t>(t.first + static_cast<int>(k)) * 4;
            // Alpha stays in 0..255 here, so the colour sums run up to 255 * 255 until
            // ScaleToCover divides by the summed alpha. A pixel with alpha 0 adds nothing to the
            // colour.
            const float wa = t.weights[k] * p[3];
            r += wa * p[0];
            g += wa * p[1];
            b += wa * p[2];
            a += wa;
        }
        out[x * 4 + 0] = r;
        out[x * 4 + 1] = g;
        out[x * 4 + 2] = b;
        out[x * 4 + 3] = a;
    }
}

uint8_t ToByte(float v) {
    // Clamping comes before the 0.5 for rounding, so the largest value is 255.5, which truncates
    // to 255 and cannot overflow the byte.
    return static_cast<uint8_t>(std::clamp(v, 0.f, 255.f) + 0.5f);
}

}  // namespace

std::shared_ptr<pw::Texture> ScaleToCover(const pw::Texture& source, int width, int height) {
    const int sw = source.Width(), sh = source.Height();
    if (sw < 1 || sh < 1 || width < 1 || height < 1) return nullptr;
    // The larger ratio makes both sides reach: 400 x 200 onto 100 x 100 has ratios 0.25 and 0.5.
    // At 0.5 the window is 200 x 200 source pixels, so ox is 100, cutting equal strips left and
    // right, and oy is 0.
    const double scale =
        std::max(static_cast<double>(width) / sw, static_cast<double>(height) / sh);
    const double ox = (sw - width / scale) * 0.5, oy = (sh - height / scale) * 0.5;
    const std::vector<Taps> xt = AxisTaps(sw, width, scale, ox);
    const std::vector<Taps> yt = AxisTaps(sh, height, scale, oy);

    auto result = std::make_shared<pw::Texture>(width, height);
    const uint8_t* src = source.Data();
    uint8_t* dst = result->Data();
    const size_t stride = static_cast<size_t>(sw) * 4;
    const size_t rowFloats = static_cast<size_t>(width) * 4;
    // Destination rows read source rows in rising order and neighbours share them, so each
    // source row is resampled across once and kept while later rows still need it.
    std::deque<std::pair<int, std::vector<float>>> rows;
    std::vector<float> acc(rowFloats);
    for (int y = 0; y < height; ++y) {
        const Taps& t = yt[static_cast<size_t>(y)];
        const int last = t.first + static_cast<int>(t.weights.size()) - 1;
        while (!rows.empty() && rows.front().first < t.first) rows.pop_front();
        // The deque holds consecutive source rows. Rows before t.first were just dropped, so the
        // front is t.first and only those after the last one held are added; the blend below needs
        // this, as it takes rows[k] for source row t.first + k.
        for (int r = rows.empty() ? t.first : rows.back().first + 1; r <= last; ++r) {
            rows.emplace_back(r, std::vector<float>(rowFloats));
            ResampleRow(src + static_cast<size_t>(r) * stride, xt, rows.back().second);
        }
        std::fill(acc.begin(), acc.end(), 0.f);
        for (size_t k = 0; k < t.weights.size(); ++k) {
            const std::vector<float>& row = rows[k].second;
            const float w = t.weights[k];
            for (size_t i = 0; i < rowFloats; ++i) acc[i] += w * row[i];
        }
        uint8_t* out = dst + static_cast<size_t>(y) * width * 4;
        for (int x = 0; x < width; ++x) {
            const float* p = &acc[static_cast<size_t>(x) * 4];
            const float a = p[3];
            // A fully transparent result has no colour to recover; 0 here avoids the division and
            // writes black with alpha 0.
            const float inv = a > 0 ? 1.f / a : 0.f;
            out[x * 4 + 3] = ToByte(a);
            for (int c = 0; c < 3; ++c) out[x * 4 + c] = ToByte(p[c] * inv);
        }
    }
    result->name = source.name;
    result->Apply();
    return result;
}

std::shared_ptr<pw::Texture> Upright(const pw::Texture& source, int orientation) {
    const int sw = source.Width(), sh = source.Height();
    if (sw < 1 || sh < 1) return nullptr;
    // These orientations exchange the axes, so a 3 x 2 source gives a 2 x 3 result. Values outside
    // 2 to 8 reach the default case below and copy the picture unchanged.
    const bool swap = orientation >= 5 && orientation <= 8;
    const int w = swap ? sh : sw, h = swap ? sw : sh;
    auto result = std::make_shared<pw::Texture>(w, h);
    const uint8_t* src = source.Data();
    uint8_t* dst = result->Data();
    // Worked in image-file coordinates (row 0 at the top), as the orientation is defined; both
    // textures hold their rows bottom first.
    for (int ty = 0; ty < h; ++ty) {
        uint8_t* out = dst + static_cast<size_t>(h - 1 - ty) * w * 4;
        for (int tx = 0; tx < w; ++tx) {
            int x = tx, y = ty;
            // Each case names the source pixel that lands on (tx, ty), so every destination pixel
            // is written exactly once. For orientation 6 on a 3 x 2 source, the top left (0, 0)
            // reads x = 0, y = 1, the source's bottom left: a quarter turn clockwise.
            switch (orientation) {
                case 2:
                    x = sw - 1 - tx;
                    break;
                case 3:
                    x = sw - 1 - tx, y = sh - 1 - ty;
                    break;
                case 4:
                    y = sh - 1 - ty;
                    break;
                case 5:
                    x = ty, y = tx;
                    break;
                case 6:
                    x = ty, y = sh - 1 - tx;
                    break;
                case 7:
                    x = sw - 1 - ty, y = sh - 1 - tx;
                    break;
                case 8:
                    x = sw - 1 - ty, y = tx;
                    break;
                default:
                    break;
            }
            // The row is flipped back to storage order for reading: y = 1 of a source 2 high is
            // stored row 0.
            std::memcpy(out + static_cast<size_t>(tx) * 4,
                        src + (static_cast<size_t>(sh - 1 - y) * sw + x) * 4, 4);
        }
    }
    result->name = source.name;
    result->Apply();
    return result;
}
