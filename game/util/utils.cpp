// Transform and animation helpers of Utils.
#include "game/util/utils.h"

#include <cmath>

#include "engine/core/log.h"
#include "engine/core/object.h"
#include "engine/core/world.h"
#include "engine/scene/scene.h"

using pw::Quat;
using pw::SceneObject;
using pw::Vec3;

namespace {

// Only the x and y parts set the angle: (0, 1, 0) gives 90 degrees. The whole rotation is
// replaced, so a tilt about another axis is lost.
void FaceAlong(SceneObject* t, Vec3 d) {
    const Vec3 n = d.Normalized();
    const float angle = std::atan2(n.y, n.x) * pw::kRad2Deg;
    t->SetRotation(Quat::AngleZ(angle));
}

// Falls back to the current world when the object has no scene or its scene has no world. The
// result can still be null, so callers must check it.
pw::World* WorldOf(const SceneObject* o) {
    if (pw::Scene* s = o->GetScene())
        if (pw::World* w = s->GetWorld()) return w;
    return pw::World::Current();
}

// Without a current world the step is 0, so a running animation makes no progress.
float FrameDelta() {
    pw::World* w = pw::World::Current();
    return w ? w->DeltaTime() : 0.f;
}

// The tasks keep a weak reference: an object destroyed mid-animation ends its task quietly.
pw::Task ScaleTask(pw::Ref<SceneObject> target, Vec3 ScaleFrom, Vec3 ScaleTo, float scalePeriod) {
    float t = 0;
    while (t < scalePeriod) {
        // Looked up again after each wait, because a raw pointer kept across the co_await could
        // dangle.
        SceneObject* o = target.get();
        if (!o) co_return;
        t += FrameDelta();
        o->SetLocalScale(pw::Lerp(ScaleFrom, ScaleTo, t / scalePeriod));
        co_await pw::WaitFrame();
    }
}

pw::Task TransformTask(pw::Ref<SceneObject> target, Vec3 ScaleFrom, Vec3 ScaleTo, float scalePeriod,
                       Quat rotationFrom, Quat rotationTo, Vec3 positionFrom, Vec3 positionTo) {
    float t = 0;
    while (t < scalePeriod) {
        SceneObject* o = target.get();
        if (!o) co_return;
        t += FrameDelta();
        // The last frame usually overshoots: steps of 0.3 over a period of 1 end at 1.2, and the
        // clamp makes that final write land on the targets.
        const float f = pw::Clamp01(t / scalePeriod);
        o->SetLocalScale(pw::Lerp(ScaleFrom, ScaleTo, f));
        o->SetRotation(pw::Nlerp(rotationFrom, rotationTo, f));
        o->SetPosition(pw::Lerp(positionFrom, positionTo, f));
        co_await pw::WaitFrame();
    }
}

}  // namespace

void Utils::LookAt2D(SceneObject* t, Vec3 point) {
    if (!t) return;
    const Vec3 here = t->Position();
    // A zero offset has no direction and would turn the object to angle 0.
    if (pw::SamePosition(point, here)) return;
    FaceAlong(t, point - here);
}

void Utils::LookAt2DDirection(SceneObject* t, Vec3 diretion) {
    if (t) FaceAlong(t, diretion);
}

void Utils::Shuffle(std::vector<int>& array) {
    // Sattolo's variant: the partner range excludes i, so the result is one single cycle.
    pw::Rng rng = pw::Rng::TimeSeeded();
    // For [1, 2, 3], i = 2 swaps with index 0 or 1, then i = 1 with 0, giving [2, 3, 1] or [3, 1,
    // 2]. The cast comes before the subtraction, so an empty array starts at -1 and skips the
    // loop.
    for (int i = static_cast<int>(array.size()) - 1; i >= 1; --i) {
        const int j = rng.Range(0, i);
        std::swap(array[i], array[j]);
    }
}

pw::Vec2 Utils::GetPivot(const pw::Sprite& sprite) {
    // A pivot of 50 in an extent of 200 gives 0.25; an empty extent gives 0 instead of a division
    // by zero.
    auto fraction = [](float pivot, float extent) { return extent != 0 ? pivot / extent : 0.f; };
    return {fraction(sprite.pivot.x, sprite.rect.w), fraction(sprite.pivot.y, sprite.rect.h)};
}

void Utils::ClearChilds(SceneObject* parent) {
    if (!parent) return;
    pw::World* world = WorldOf(parent);
    if (!world) {
        pw::Log::Error("Utils::ClearChilds: " + parent->Name() + " is in no world");
        return;
    }
    // Collected first: destroying a child reorders the parent's list.
    const size_t count = parent->ChildCount();
    // Weak references, since destroying one child may take another listed one with it; the second
    // loop skips those.
    std::vector<pw::Ref<SceneObject>> doomed;
    doomed.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        SceneObject* child = parent->Child(i);
        // From here a search by the child's former name no longer matches it.
        child->SetName("ClearChilds");
        doomed.emplace_back(child);
    }
    for (auto& child : doomed)
        if (SceneObject* o = child.get()) world->DestroyImmediate(o);
}

SceneObject* Utils::GetChildByName(SceneObject* root, const std::string& name) {
    if (!root) return nullptr;
    if (root->Name() == name) return root;
    // Each child's whole subtree is searched before the next sibling, so a deep match under the
    // first child wins over a direct second child.
    for (size_t i = 0; i < root->ChildCount(); ++i)
        if (SceneObject* found = GetChildByName(root->Child(i), name)) return found;
    return nullptr;
}

float Utils::ConvertToAngle180(float input) {
    // An infinity would never leave the loops below.
    if (!std::isfinite(input)) return 0.f;
    // Steps of 360 are exact below 2^26, so a remainder gives what the loops below would, without
    // walking a huge angle down one turn at a time.
    if (std::fabs(input) > 720.f) input = std::fmod(input, 360.f);
    while (input > 360.f) input -= 360.f;
    while (input < -360.f) input += 360.f;
    // The value now lies within one turn of zero, so a single correction is enough: 190 becomes
    // -170.
    if (input > 180.f) input -= 360.f;
    if (input < -180.f) input += 360.f;
    return input;
}

pw::Task Utils::AnimateScale(SceneObject* target, Vec3 ScaleFrom, Vec3 ScaleTo, float scalePeriod) {
    return ScaleTask(pw::Ref<SceneObject>(target), ScaleFrom, ScaleTo, scalePeriod);
}

pw::Task Utils::AnimateTransform(SceneObject* target, Vec3 positionFrom, Vec3 positionTo,
                                 Vec3 ScaleFrom, Vec3 ScaleTo, Quat rotationFrom, Quat rotationTo,
                                 float scalePeriod) {
    // The task takes scale first, then rotation, then position. The scale and position pairs share
    // a type, so a mix-up here would still compile.
    return TransformTask(pw::Ref<SceneObject>(target), ScaleFrom, ScaleTo, scalePeriod,
                         rotationFrom, rotationTo, positionFrom, positionTo);
}
