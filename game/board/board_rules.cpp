#include "game/board/board_rules.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

namespace board_rules {

float NormalizedAngle(float degrees) {
    if (!std::isfinite(degrees)) return 0.f;
    while (degrees < 0.f) degrees += 360.f;
    return std::fmod(degrees, 360.f);
}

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

int WalkCurveIndex(float elapsed, int count, float duration) {
    if (count <= 0) return 0;
    // nearbyint follows the default rounding mode, which rounds halves to the even neighbour.
    const float exact = elapsed * static_cast<float>(count) / duration;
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

// Colour from one row, alpha from another, four bytes a pixel.
inline void ComposeRow(const uint8_t* src, const uint8_t* mask, uint8_t* dst, int n) {
    if constexpr (std::endian::native == std::endian::little) {
        // Alpha is the highest byte of a little-endian RGBA word.
        for (int i = 0; i < n; ++i) {
            uint32_t s, m;
            std::memcpy(&s, src + 4 * i, 4);
            std::memcpy(&m, mask + 4 * i, 4);
            const uint32_t d = (s & 0x00FFFFFFu) | (m & 0xFF000000u);
            std::memcpy(dst + 4 * i, &d, 4);
        }
    } else {
        for (int i = 0; i < n; ++i) {
            dst[4 * i + 0] = src[4 * i + 0];
            dst[4 * i + 1] = src[4 * i + 1];
            dst[4 * i + 2] = src[4 * i + 2];
            dst[4 * i + 3] = mask[4 * i + 3];
        }
    }
}

}  // namespace

void PaintPiece(PixelsView mask, int maskX, int maskY, PixelsView src, int srcX, int srcY,
                MutablePixelsView dst, int dstX, int dstY, int w, int h) {
    if (w <= 0 || h <= 0 || !dst.data) return;
    const PixelsView dstRead{dst.data, dst.width, dst.height};
    const bool allInside = mask.data && src.data && Inside(mask, maskX, maskY) &&
                           Inside(mask, maskX + w - 1, maskY + h - 1) && Inside(src, srcX, srcY) &&
                           Inside(src, srcX + w - 1, srcY + h - 1) && Inside(dstRead, dstX, dstY) &&
                           Inside(dstRead, dstX + w - 1, dstY + h - 1);
    if (allInside) {
        for (int r = 0; r < h; ++r)
            ComposeRow(At(src, srcX, srcY + r), At(mask, maskX, maskY + r),
                       dst.data + (static_cast<size_t>(dstY + r) * dst.width + dstX) * 4, w);
        return;
    }
    // A block that reaches past an edge: pixel by pixel with the same clipping rules.
    for (int r = 0; r < h; ++r) {
        for (int c = 0; c < w; ++c) {
            const int dx = dstX + c, dy = dstY + r;
            if (!Inside(dstRead, dx, dy)) continue;
            uint8_t* d = dst.data + (static_cast<size_t>(dy) * dst.width + dx) * 4;
            const int sx = srcX + c, sy = srcY + r;
            if (src.data && Inside(src, sx, sy)) {
                std::memcpy(d, At(src, sx, sy), 3);
            } else {
                d[0] = d[1] = d[2] = 0;
            }
            const int mx = maskX + c, my = maskY + r;
            d[3] = (mask.data && Inside(mask, mx, my)) ? At(mask, mx, my)[3] : 0;
        }
    }
}

}  // namespace board_rules
