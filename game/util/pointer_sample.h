// PointerSample: one touch of the current frame as the game's components hold it. A component
// binds itself to a finger by keeping the sample its press query handed back; the all-zero
// sample (finger 0, phase Began) is what it holds before its first press.
#pragma once

#include <cstdint>

#include "engine/core/math.h"

// The numbers are part of the contract: the zero sample is in phase Began.
enum class PointerPhase : int32_t { Began = 0, Moved = 1, Stationary = 2, Ended = 3, Canceled = 4 };

struct PointerSample {
    int32_t fingerId = 0;    // the only field the queries match samples by
    pw::Vec2 position;       // screen pixels, y up
    pw::Vec2 deltaPosition;  // screen pixels moved since the previous frame
    PointerPhase phase = PointerPhase::Began;

    bool operator==(const PointerSample&) const = default;
};
