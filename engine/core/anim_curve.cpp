/*
 * Builds keyframe curves, evaluates them and reads them from parsed data. Inline scene fields and
 * asset files share one parser, ParseAnimationCurve, which hands its keys to the sorting
 * constructor. Evaluate searches by bisection, so it depends on the time order that the
 * constructor sets up and AddKey keeps. Error text grows on its way out: the key's index is put in
 * front first, then the file's path.
 */
#include "engine/core/anim_curve.h"

#include <algorithm>
#include <cmath>

#include "engine/io/streaming_assets.h"

namespace pw {

AnimationCurve::AnimationCurve(std::vector<Keyframe> keys) : keys_(std::move(keys)) {
    // The sort is stable so that keys sharing a time keep their given order. Two such keys inside
    // a curve make a jump: Evaluate heads for the first one before that time and starts from the
    // last one at it.
    std::stable_sort(keys_.begin(), keys_.end(),
                     [](const Keyframe& a, const Keyframe& b) { return a.time < b.time; });
}

AnimationCurve AnimationCurve::Linear(float t0, float v0, float t1, float v1) {
    // Equal times would divide by zero, so the slope falls back to 0. From (0, 0) to (2, 10) it is
    // 5, and giving both keys that slope makes the cubic a straight line.
    float slope = t1 != t0 ? (v1 - v0) / (t1 - t0) : 0.f;
    return AnimationCurve({{t0, v0, slope, slope}, {t1, v1, slope, slope}});
}

AnimationCurve AnimationCurve::EaseInOut(float t0, float v0, float t1, float v1) {
    return AnimationCurve({{t0, v0, 0, 0}, {t1, v1, 0, 0}});
}

AnimationCurve AnimationCurve::Constant(float t0, float t1, float v) {
    return AnimationCurve({{t0, v, 0, 0}, {t1, v, 0, 0}});
}

void AnimationCurve::AddKey(const Keyframe& key) {
    auto it = std::lower_bound(keys_.begin(), keys_.end(), key.time,
                               [](const Keyframe& k, float t) { return k.time < t; });
    // The search lands on the first key not earlier than the new one, so inserting there keeps the
    // order. Where several keys share the time, only the first is replaced.
    if (it != keys_.end() && it->time == key.time)
        *it = key;
    else
        keys_.insert(it, key);
}

float AnimationCurve::Evaluate(float t) const {
    if (keys_.empty()) return 0.f;
    // NaN fails both range tests below and would send the search to end(), which is then
    // dereferenced.
    if (std::isnan(t)) return keys_.front().value;
    if (t <= keys_.front().time) return keys_.front().value;
    if (t >= keys_.back().time) return keys_.back().value;
    // Here t lies strictly between the first and last times, so `hi` is neither begin() nor end()
    // and `hi - 1` is valid.
    auto hi = std::upper_bound(keys_.begin(), keys_.end(), t,
                               [](float x, const Keyframe& k) { return x < k.time; });
    const Keyframe& k1 = *hi;
    const Keyframe& k0 = *(hi - 1);
    float dt = k1.time - k0.time;
    if (dt <= 0.f) return k1.value;
    float s = (t - k0.time) / dt;
    float s2 = s * s, s3 = s2 * s;
    // Tangents are slopes per unit of time while s runs from 0 to 1, hence their factor dt.
    // EaseInOut(0, 0, 2, 10) at t = 0.5 has s = 0.25 and h01 = 0.15625, giving 1.5625.
    float h00 = 2 * s3 - 3 * s2 + 1;
    float h10 = s3 - 2 * s2 + s;
    float h01 = -2 * s3 + 3 * s2;
    float h11 = s3 - s2;
    return h00 * k0.value + h10 * dt * k0.outTangent + h01 * k1.value + h11 * dt * k1.inTangent;
}

namespace {

bool ReadFloat(const Value& v, float& out) {
    if (!v.IsFloat()) return false;
    out = static_cast<float>(v.AsNumber());
    return true;
}

bool ParseKey(const Value& v, size_t index, Keyframe& key, std::string& error) {
    std::string where = "key " + std::to_string(index) + ": ";
    if (v.IsArray()) {
        const auto& items = v.Items();
        // Trailing tangents may be left out and keep the 0 of a fresh Keyframe: [1, 5] is a flat
        // key of value 5 at time 1.
        if (items.size() < 2 || items.size() > 4) {
            error = where + "expected [time, value, inTangent, outTangent]";
            return false;
        }
        float* slots[4] = {&key.time, &key.value, &key.inTangent, &key.outTangent};
        for (size_t i = 0; i < items.size(); ++i)
            if (!ReadFloat(items[i], *slots[i])) {
                error = where + "expected a number, found " + items[i].KindName();
                return false;
            }
        return true;
    }
    if (v.IsObject()) {
        const Value* t = v.Find("time");
        const Value* val = v.Find("value");
        if (!t || !val || !ReadFloat(*t, key.time) || !ReadFloat(*val, key.value)) {
            error = where + "needs numbers \"time\" and \"value\"";
            return false;
        }
        const Value* in = v.Find("inTangent");
        const Value* out = v.Find("outTangent");
        // An absent tangent is skipped, but one that is present with the wrong type fails the
        // whole key.
        if ((in && !ReadFloat(*in, key.inTangent)) || (out && !ReadFloat(*out, key.outTangent))) {
            error = where + "tangents must be numbers";
            return false;
        }
        return true;
    }
    error = where + "expected an array or an object, found " + v.KindName();
    return false;
}

bool ReadCurveFile(const std::string& path, Value& v, std::string& error) {
    std::vector<uint8_t> bytes;
    if (!StreamingAssets::ReadAll(path, bytes)) {
        error = "cannot read curve '" + path + "'";
        return false;
    }
    std::string text(bytes.begin(), bytes.end());
    if (!Value::Parse(text, v, error)) {
        error = path + ": " + error;
        return false;
    }
    return true;
}

}  // namespace

bool ParseAnimationCurve(const Value& v, AnimationCurve& out, std::string& error) {
    const Value* list = &v;
    if (v.IsObject()) {
        list = v.Find("keys");
        if (!list) {
            error = "a curve needs \"keys\"";
            return false;
        }
    }
    if (!list->IsArray()) {
        error = "expected an array of keys, found " + list->KindName();
        return false;
    }
    std::vector<Keyframe> keys(list->Items().size());
    for (size_t i = 0; i < keys.size(); ++i)
        if (!ParseKey(list->Items()[i], i, keys[i], error)) return false;
    // Parsing into a local vector keeps `out` intact when a later key is bad. The constructor
    // sorts, so the data may list keys in any order; an empty list gives a curve that is 0
    // everywhere.
    out = AnimationCurve(std::move(keys));
    return true;
}

std::shared_ptr<AnimationCurve> LoadAnimationCurveAsset(AssetDatabase&, const std::string& path,
                                                        std::string& error) {
    Value v;
    if (!ReadCurveFile(path, v, error)) return nullptr;
    auto curve = std::make_shared<AnimationCurve>();
    if (!ParseAnimationCurve(v, *curve, error)) {
        error = path + ": " + error;
        return nullptr;
    }
    return curve;
}

bool FieldCodec<AnimationCurve>::Read(const Value& v, AnimationCurve& out, FieldReader& r) {
    if (v.IsString()) {
        std::string error;
        auto asset = r.Assets().Load<AnimationCurve>(v.AsString(), error);
        if (!asset) {
            r.Error(error);
            return false;
        }
        // The field gets its own copy, so a later AddKey on it does not change the loaded asset.
        out = *asset;
        return true;
    }
    std::string error;
    if (!ParseAnimationCurve(v, out, error)) {
        r.Error(error);
        return false;
    }
    return true;
}

}  // namespace pw
