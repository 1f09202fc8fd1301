/*
 * Turning and flashing run as tasks that wait between frames, while touch checks and the fill
 * sweep run in Update. A touch goes from screen position through the main camera to a world point,
 * where a physics query decides whether the flash starts. Registration ties the components to
 * string names, and main calls it before loading the first scene.
 */
#include "demo_components.h"

#include "engine/core/world.h"
#include "engine/input/input.h"
#include "engine/physics/physics.h"
#include "engine/render/camera.h"
#include "engine/render/sprite_renderer.h"
#include "engine/scene/registry.h"
#include "game/curves/simple_bezier_curve_particles_follow.h"
#include "game/ui/debug_text.h"

#include <cmath>
#include <numbers>
#include <string>

void DemoSpinner::Start() {
    StartTask(Spin());
}

pw::Task DemoSpinner::Spin() {
    for (;;) {
        pw::SceneObject* o = Object();
        // Scaling by the frame time keeps the speed the same at any frame rate: 90 degrees per
        // second over 1/60 s adds 1.5 degrees.
        o->SetLocalRotation(pw::Quat::AngleZ(degreesPerSecond * pw::World::Current()->DeltaTime()) *
                            o->LocalRotation());
        co_await pw::WaitFrame();
    }
}

void DemoTouchFlash::Update() {
    pw::Input* input = pw::Input::Get();
    pw::Camera* cam = pw::Camera::Main();
    auto* collider = GetComponent<pw::Collider2D>();
    if (!input || !cam || !collider) return;
    for (const pw::Touch& t : input->Touches()) {
        if (t.phase != pw::TouchPhase::Began) continue;
        pw::Vec3 w = cam->ScreenToWorldPoint({t.position.x, t.position.y, 0});
        // A touch where the query returns some other collider is passed over.
        if (pw::Physics2D::Get()->PointCast({w.x, w.y}) == collider) {
            ++flashes;
            StartTask(Flash());
            // Without a label in the world the touch still counts and flashes.
            if (auto* debug = pw::World::Current()->FindObjectOfType<DebugText>())
                debug->Debug("touch " + std::to_string(flashes) + " at " +
                             std::to_string(static_cast<int>(t.position.x)) + ", " +
                             std::to_string(static_cast<int>(t.position.y)));
        }
    }
}

pw::Task DemoTouchFlash::Flash() {
    auto* sprite = GetComponent<pw::SpriteRenderer>();
    if (!sprite) co_return;
    pw::Rgba rest = sprite->color;
    sprite->color = flashColor;
    co_await pw::WaitSeconds(flashSeconds);
    sprite->color = rest;
}

void DemoFillSweep::Update() {
    auto* follow = GetComponent<SimpleBezierCurveParticlesFollow>();
    // This also keeps the division below from meeting a zero period.
    if (!follow || period <= 0.f) return;
    const double phase = pw::World::Current()->Time() / period * 2.0 * std::numbers::pi;
    // With a period of 4 the fill is 0 at 0 s, 0.5 at 1 s, 1 at 2 s and 0 again at 4 s.
    follow->FillAmount = static_cast<float>(0.5 - 0.5 * std::cos(phase));
}

void RegisterDemoTypes() {
    pw::ComponentRegistry::Global()
        .Register<DemoSpinner>("DemoSpinner")
        .Field("degreesPerSecond", &DemoSpinner::degreesPerSecond);
    pw::ComponentRegistry::Global()
        .Register<DemoTouchFlash>("DemoTouchFlash")
        .Field("flashColor", &DemoTouchFlash::flashColor)
        .Field("flashSeconds", &DemoTouchFlash::flashSeconds);
    pw::ComponentRegistry::Global()
        .Register<DemoFillSweep>("DemoFillSweep")
        .Field("period", &DemoFillSweep::period);
}
