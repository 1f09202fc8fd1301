// SnapPosition: the home cell of one piece, recorded by the board at set-up before any piece is
// turned, so `position` is always the unrotated bottom-left corner of the cell.
#pragma once

#include <cstdint>

#include "engine/core/math.h"

struct SnapPosition {
    pw::Vec3 position;  // world position of the cell's bottom-left corner
    int32_t Index_x = 0;
    int32_t Index_y = 0;
};
