/*
 * Eases an object's look towards values stored in the curve table, using the walker's current
 * start index to pick the entry. Start records the rest scale that Update multiplies, so it must
 * run before the first Update.
 */
#include "game/curves/update_scale_color.h"

#include <cstdint>

#include "engine/core/world.h"
#include "engine/render/sprite_renderer.h"
#include "game/curves/simple_bezier_curve_walker.h"

namespace {

float FrameSeconds() {
    const pw::World* world = pw::World::Current();
    return world ? world->DeltaTime() : 0.f;
}

}  // namespace

void UpdateScaleColor::Start() {
    sprite = GetComponent<pw::SpriteRenderer>();
    originalScale = Object()->LocalScale();
}

void UpdateScaleColor::Update() {
    const SimpleBezierCurveWalker* walker = curveWalker.get();
    const SimpleBezierCurve* c = walker ? walker->curve.get() : nullptr;
    if (!c || c->CurvePoints.empty()) return;
    const int32_t i = walker->CurrentPositionIndex();
    // The index dates from when the segment began, and the table may have become shorter since.
    if (i < 0 || static_cast<size_t>(i) >= c->CurvePoints.size()) return;

    const SimpleBezierCurvePoint& p = c->CurvePoints[i];
    const pw::Rgba targetColor(p.ColorValue.r, p.ColorValue.g, p.ColorValue.b,
                               IgnoreAlpha ? 1.f : p.ColorValue.a);
    // Scaling starts from the rest scale, not the current one, so repeated frames do not compound:
    // a rest scale of 0.5 and a FloatValue of 2 aim at 1.
    const pw::Vec3 targetScale = originalScale * p.FloatValue;
    // Clamped so that a long frame lands on the target instead of passing it: at smoothing 5, 0.02
    // s gives 0.1, and 0.3 s gives 1 rather than 1.5.
    const float k = pw::Clamp01(FrameSeconds() * smoothing);
    if (pw::SpriteRenderer* r = sprite.get()) r->color = pw::Lerp(r->color, targetColor, k);
    pw::SceneObject* o = Object();
    o->SetLocalScale(pw::Lerp(o->LocalScale(), targetScale, k));
}
