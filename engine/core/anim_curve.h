// An animation curve: keyframes with tangents, evaluated as cubic Hermite segments. Used for eased
// motion (a piece flying to its place, a fade) and loaded from data files or scene fields.
//
// Data form, in a scene field or an asset file ("curves/ease.json"):
//   {"keys": [[time, value, inTangent, outTangent], ...]}   or just   [[t, v, in, out], ...]
// A key may also be an object {"time":..,"value":..,"inTangent":..,"outTangent":..}; missing
// tangents are 0. In a scene field a string is the path of a curve asset.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/scene/registry.h"
#include "engine/scene/value.h"

namespace pw {

struct Keyframe {
    float time = 0;
    float value = 0;
    float inTangent = 0;   // slope arriving at the key
    float outTangent = 0;  // slope leaving the key
};

class AnimationCurve {
  public:
    AnimationCurve() = default;
    // Keys are kept sorted by time.
    explicit AnimationCurve(std::vector<Keyframe> keys);

    // A straight line from (t0, v0) to (t1, v1).
    static AnimationCurve Linear(float t0, float v0, float t1, float v1);
    // Flat tangents at both ends: slow start, slow finish.
    static AnimationCurve EaseInOut(float t0, float v0, float t1, float v1);
    static AnimationCurve Constant(float t0, float t1, float v);

    // Hermite interpolation between the neighbouring keys; outside the key range the first or
    // last value; one key gives its value everywhere, no keys give 0.
    float Evaluate(float t) const;

    const std::vector<Keyframe>& Keys() const { return keys_; }
    size_t Length() const { return keys_.size(); }
    // Inserts in time order; a key at the time of an existing one replaces it.
    void AddKey(const Keyframe& key);
    // Time of the last key (0 without keys).
    float Duration() const { return keys_.empty() ? 0.f : keys_.back().time; }

  private:
    std::vector<Keyframe> keys_;
};

// Reads either data form. On failure returns false with `error` set and leaves `out` as it was.
bool ParseAnimationCurve(const Value& v, AnimationCurve& out, std::string& error);

// Loader for curve asset files, registered by RegisterRenderTypes().
std::shared_ptr<AnimationCurve> LoadAnimationCurveAsset(AssetDatabase& db, const std::string& path,
                                                        std::string& error);

template <>
struct FieldCodec<AnimationCurve> {
    static bool Read(const Value& v, AnimationCurve& out, FieldReader& r);
    static void Remap(AnimationCurve&, const CloneMap&) {}
};

}  // namespace pw
