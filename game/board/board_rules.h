// The board's rules over plain numbers and pixel buffers: angle normalisation, where a turned
// piece's pivot lies in its cell, the nearest cell, the seam walk's point index, the weld sound
// for a pass, the turn that rights a block, and the byte kernel that cuts a piece out of the
// picture. Kept free of scene objects so the rules are tested and measured on their own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/core/math.h"

namespace board_rules {

// Degrees into [0, 360): raised by 360 while negative, then the remainder of division by 360.
float NormalizedAngle(float degrees);

// Where the pivot of a piece turned by `normalizedAngle` lies relative to the bottom-left corner
// of the cell it fills: a turn about the piece's centre moves the pivot to another corner.
pw::Vec3 TurnedPivotOffset(float normalizedAngle, float dX, float dY);

// Index of the cell corner nearest to `p` in x and y (strictly nearer wins, so of equal distances
// the earlier entry wins); -1 for an empty list.
int NearestIndex(const std::vector<pw::Vec3>& corners, pw::Vec3 p);

// Grid order: by row, then by column.
inline bool GridBefore(int ax, int ay, int bx, int by) {
    return ay != by ? ay < by : ax < bx;
}

// The seam walk's next point after `elapsed` seconds of a walk of `duration` seconds over
// `count` points: elapsed * count / duration rounded half to even, at most count - 1.
int WalkCurveIndex(float elapsed, int count, float duration);

// The weld sound of a pass with `count` welds: 0 none, 1 single, 2 double, 3 triple, 4 and more
// quadruple.
int WeldSoundLevel(int count);

// The relative turn that brings a piece at `normalizedAngle` back to 0 (0 when it is upright).
float TurnToUpright(float normalizedAngle);

// A read-only or writable view of RGBA8 pixels, bottom row first.
struct PixelsView {
    const uint8_t* data = nullptr;
    int width = 0;
    int height = 0;
};
struct MutablePixelsView {
    uint8_t* data = nullptr;  // the bottom row
    int width = 0;
    int height = 0;
    // Bytes from a row to the one above it (negative when rows run downwards in memory); 0 for
    // rows packed one after the other.
    ptrdiff_t stride = 0;
    // Pixels are written blue, green, red, alpha.
    bool swapRedBlue = false;
    uint8_t* Row(int y) const {
        return data + static_cast<ptrdiff_t>(y) * (stride ? stride : ptrdiff_t{width} * 4);
    }
};

// Writes a w x h block at (dstX, dstY) of `dst` whose colour comes from the block at
// (srcX, srcY) of `src` and whose alpha comes from the block at (maskX, maskY) of `mask`. Pixels
// outside a source read as zero and pixels outside `dst` are not written, exactly as reading and
// writing the blocks as float colours would do; the bytes are copied as they are (red and blue
// trading places when `dst` asks for it).
void PaintPiece(PixelsView mask, int maskX, int maskY, PixelsView src, int srcX, int srcY,
                MutablePixelsView dst, int dstX, int dstY, int w, int h);

}  // namespace board_rules
