/*
 * Decodes one stored pointer sample from a scene-file object. Each member is read into a local
 * sample, which reaches the caller only once the whole object has decoded, so a failed read leaves
 * the output as it was. The first unknown or unreadable member ends the read.
 */
#include "game/util/pointer_sample_codec.h"

#include <cmath>
#include <string>

namespace pw {

namespace {

bool ReadPhase(const Value& v, PointerPhase& out, FieldReader& r) {
    static constexpr const char* kNames[] = {"Began", "Moved", "Stationary", "Ended", "Canceled"};
    for (int i = 0; i < 5; ++i)
        if (v.IsString() && v.AsString() == kNames[i]) {
            // The index becomes the enum value, so the names must keep the order of PointerPhase.
            out = static_cast<PointerPhase>(i);
            return true;
        }
    // Only whole numbers pass: 2 gives Stationary, while 2.5, 5 and NaN fall through to the error.
    if (v.IsNumber() && v.AsNumber() == std::floor(v.AsNumber()) && v.AsNumber() >= 0 &&
        v.AsNumber() <= 4) {
        out = static_cast<PointerPhase>(static_cast<int>(v.AsNumber()));
        return true;
    }
    r.Error("expected a pointer phase (Began, Moved, Stationary, Ended, Canceled or 0..4)");
    return false;
}

}  // namespace

bool FieldCodec<PointerSample>::Read(const Value& v, PointerSample& out, FieldReader& r) {
    if (!v.IsObject()) {
        r.Error("expected a pointer sample object, found " + v.KindName());
        return false;
    }
    PointerSample s;
    for (const auto& [key, value] : v.Members()) {
        bool ok = false;
        if (key == "fingerId")
            ok = FieldCodec<int32_t>::Read(value, s.fingerId, r);
        else if (key == "position")
            ok = FieldCodec<Vec2>::Read(value, s.position, r);
        else if (key == "deltaPosition")
            ok = FieldCodec<Vec2>::Read(value, s.deltaPosition, r);
        else if (key == "phase")
            ok = ReadPhase(value, s.phase, r);
        else
            r.Error("unknown member \"" + key + "\" of a pointer sample");
        if (!ok) return false;
    }
    out = s;
    return true;
}

}  // namespace pw
