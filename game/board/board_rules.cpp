/*
 * Does the board's arithmetic and pixel copying without any state: results depend on the arguments
 * alone. Angles should pass through NormalizedAngle first, because TurnedPivotOffset and
 * TurnToUpright compare exactly with 90, 180 and 270. PaintPiece uses the row and pixel helpers,
 * copying whole rows when a block fits its views and clipping otherwise.
 */
#include "game/board/board_rules.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

namespace board_rules {

float NormalizedAngle(float degrees) {
    // An infinite angle would never leave the loop below. The remainder is taken after the raise:
    // -90 becomes 270, and -0.000001, which rounds to 360 when raised, becomes 0.
    if (!std::isfinite(degrees)) return 0.f;
    while (degrees < 0.f) degrees += 360.f;
    return std::fmod(degrees, 360.f);
}

// For cells 2 wide and 3 high, a quarter turn puts the pivot at (2, 0), a half turn at (2, 3) and
// three quarters at (0, 3). Any other angle counts as unturned.
pw::Vec3 TurnedPivotOffset(float normalizedAngle, float dX, float dY) {
    if (normalizedAngle == 90.f) return {dX, 0, 0};
    if (normalizedAngle == 270.f) return {0, dY, 0};
    if (normalizedAngle == 180.f) return {dX, dY, 0};
    return {0, 0, 0};
}

int NearestIndex(const std::vector<pw::Vec3>& corners, pw::Vec3 p) {
    int best = -1;
    float bestDistance = std::numeric_limits<float>::infinity();
    for (size_t i = 0; i < corners.size(); ++i) {
        const float dist = pw::Distance(p.xy(), corners[i].xy());
        if (dist < bestDistance) {
            bestDistance = dist;
            best = static_cast<int>(i);
        }
    }
    return best;
}

// With 10 points over 1 second, 0.25 s gives 2.5 and so index 2, 0.75 s gives 7.5 and so 8, and
// 0.97 s gives 9.7, which rounds to 10 and is held at 9.
int WalkCurveIndex(float elapsed, int count, float duration) {
    if (count <= 0) return 0;
    // nearbyint follows the default rounding mode, which rounds halves to the even neighbour.
    const float exact = elapsed * static_cast<float>(count) / duration;
    // Written as a negation so that NaN, as from 0 / 0, also ends here, and no value too large for
    // an int reaches the cast.
    if (!(exact < static_cast<float>(count))) return count - 1;
    const int next = static_cast<int>(std::nearbyint(exact));
    if (next >= count) return count - 1;
    return next < 0 ? 0 : next;
}

int WeldSoundLevel(int count) {
    if (count <= 0) return 0;
    return count >= 4 ? 4 : count;
}

float TurnToUpright(float normalizedAngle) {
    if (normalizedAngle == 90.f) return 270.f;
    if (normalizedAngle == 270.f) return 90.f;
    if (normalizedAngle == 180.f) return 180.f;
    return 0.f;
}

namespace {

inline bool Inside(const PixelsView& v, int x, int y) {
    return x >= 0 && y >= 0 && x < v.width && y < v.height;
}

inline const uint8_t* At(const PixelsView& v, int x, int y) {
    return v.data + (static_cast<size_t>(y) * v.width + x) * 4;
}

// Colour from one row, alpha from another, four bytes a pixel; with Swap red and blue trade
// places.
template <bool Swap>
inline void ComposeRow(const uint8_t* src, const uint8_t* mask, uint8_t* dst, int n) {
    if constexpr (std::endian::native == std::endian::little) {
        // Alpha is the highest byte of a little-endian RGBA word.
        for (int i = 0; i < n; ++i) {
            uint32_t s, m;
            std::memcpy(&s, src + 4 * i, 4);
            std::memcpy(&m, mask + 4 * i, 4);
            // Keeps green in place and trades the outer two: 0xAA332211 becomes 0x00112233. The
            // source's alpha is lost here, which is harmless because the next line takes alpha
            // from the mask.
            if constexpr (Swap) s = (s & 0x0000FF00u) | ((s >> 16) & 0xFFu) | ((s & 0xFFu) << 16);
            const uint32_t d = (s & 0x00FFFFFFu) | (m & 0xFF000000u);
            std::memcpy(dst + 4 * i, &d, 4);
        }
    } else {
        for (int i = 0; i < n; ++i) {
            dst[4 * i + 0] = src[4 * i + (Swap ? 2 : 0)];
            dst[4 * i + 1] = src[4 * i + 1];
            dst[4 * i + 2] = src[4 * i + (Swap ? 0 : 2)];
            dst[4 * i + 3] = mask[4 * i + 3];
        }
    }
}

inline void ComposeRow(const uint8_t* src, const uint8_t* mask, uint8_t* dst, int n, bool swap) {
    if (swap)
        ComposeRow<true>(src, mask, dst, n);
    else
        ComposeRow<false>(src, mask, dst, n);
}

}  // namespace

void PaintPiece(PixelsView mask, int maskX, int maskY, PixelsView src, int srcX, int srcY,
                MutablePixelsView dst, int dstX, int dstY, int w, int h) {
    if (w <= 0 || h <= 0 || !dst.data) return;
    const PixelsView dstRead{dst.data, dst.width, dst.height};
    // The views are rectangles, so two opposite corners inside prove the whole block inside.
    const bool allInside = mask.data && src.data && Inside(mask, maskX, maskY) &&
                           Inside(mask, maskX + w - 1, maskY + h - 1) && Inside(src, srcX, srcY) &&
                           Inside(src, srcX + w - 1, srcY + h - 1) && Inside(dstRead, dstX, dstY) &&
                           Inside(dstRead, dstX + w - 1, dstY + h - 1);
    if (allInside) {
        for (int r = 0; r < h; ++r)
            ComposeRow(At(src, srcX, srcY + r), At(mask, maskX, maskY + r),
                       dst.Row(dstY + r) + static_cast<ptrdiff_t>(dstX) * 4, w, dst.swapRedBlue);
        return;
    }
    // A block that reaches past an edge: each row is composed whole where all three views hold
    // it, and pixel by pixel with the same clipping rules beyond (usually a short stretch).
    // Columns [lo, hi) of the block whose pixels lie inside a view's width, from the block's
    // column 0 at view column x.
    auto inside = [w](int x, int width, int& lo, int& hi) {
        // For w = 8 and a view 10 wide: x = -3 gives [3, 8), x = 6 gives [0, 4), and x = 12 gives
        // the empty [0, 0).
        lo = std::clamp(-x, 0, w);
        hi = std::clamp(width - x, lo, w);
    };
    int d0, d1;
    inside(dstX, dst.width, d0, d1);
    for (int r = 0; r < h; ++r) {
        const int dy = dstY + r;
        if (dy < 0 || dy >= dst.height || d0 >= d1) continue;
        uint8_t* row = dst.Row(dy) + static_cast<ptrdiff_t>(dstX) * 4;
        const int sy = srcY + r, my = maskY + r;
        const bool srcRow = src.data && sy >= 0 && sy < src.height;
        const bool maskRow = mask.data && my >= 0 && my < mask.height;
        // A row missing from a source keeps its empty range, so its colour or alpha is written as
        // zero.
        int s0 = 0, s1 = 0, m0 = 0, m1 = 0;
        if (srcRow) inside(srcX, src.width, s0, s1);
        if (maskRow) inside(maskX, mask.width, m0, m1);
        // The stretch all three views share, with b never below a so that the loops neither
        // overlap nor leave gaps. For d [0, 8), s [3, 8) and m [0, 6), columns 3 to 5 are copied
        // as a row and 0 to 2, 6 and 7 singly.
        const int a = std::max({d0, s0, m0}), b = std::max(a, std::min({d1, s1, m1}));
        auto one = [&](int c) {
            uint8_t* d = row + static_cast<ptrdiff_t>(c) * 4;
            if (c >= s0 && c < s1) {
                const uint8_t* p = At(src, srcX + c, sy);
                d[0] = p[dst.swapRedBlue ? 2 : 0];
                d[1] = p[1];
                d[2] = p[dst.swapRedBlue ? 0 : 2];
            } else {
                d[0] = d[1] = d[2] = 0;
            }
            d[3] = (c >= m0 && c < m1) ? At(mask, maskX + c, my)[3] : 0;
        };
        for (int c = d0; c < std::min(a, d1); ++c) one(c);
        if (a < b)
            ComposeRow(At(src, srcX + a, sy), At(mask, maskX + a, my),
                       row + static_cast<size_t>(a) * 4, b - a, dst.swapRedBlue);
        for (int c = std::max(b, d0); c < d1; ++c) one(c);
    }
}

}  // namespace board_rules
