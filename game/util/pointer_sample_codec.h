// Scene-file codec of a stored pointer sample, so that components keeping one can register it:
//   {"fingerId": 1, "position": [x, y], "deltaPosition": [x, y], "phase": "Moved"}
// every member optional; the phase by name (Began, Moved, Stationary, Ended, Canceled) or number.
#pragma once

#include "engine/scene/registry.h"
#include "game/util/pointer_sample.h"

namespace pw {

template <>
struct FieldCodec<PointerSample> {
    static bool Read(const Value& v, PointerSample& out, FieldReader& r);
    static void Remap(PointerSample&, const CloneMap&) {}
};

}  // namespace pw
