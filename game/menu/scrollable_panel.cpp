#include "game/menu/scrollable_panel.h"

#include <algorithm>
#include <cmath>

#include "engine/core/game_time.h"
#include "engine/core/scene_object.h"
#include "engine/physics/physics.h"
#include "game/menu/thumb_tap.h"
#include "game/util/utils.h"

using pw::Vec3;

namespace {

// Pages sit on layer 8 and must not push each other or anything on the default layer, while
// point queries still see them.
constexpr int kDefaultLayer = 0;
constexpr int kPageLayer = 8;

}  // namespace

void ScrollablePanel::Start() {
    rb = GetComponent<pw::RigidBody2D>();
    if (pw::Physics2D* physics = pw::Physics2D::Get()) {
        physics->IgnoreLayerCollision(kDefaultLayer, kPageLayer);
        physics->IgnoreLayerCollision(kPageLayer, kPageLayer);
    }
    collider2d = GetComponent<pw::Collider2D>();
    Utils::SetMainCamera();
}

void ScrollablePanel::Update() {
    prevPosition = mousePos;
    mousePos = Utils::InputPosition(touch);
    const Vec3 delta = mousePos - prevPosition;
    PointerSample fresh;
    if (Utils::InputDown(collider2d.get(), fresh)) {
        touch = fresh;
        dragging = true;
        dragEndPosition = mousePos.xy();
        // The finger point stays the one read with the old sample until the next frame.
        OnStartDrag();
    }
    if (Utils::InputPressed(touch) && dragging && Utils::MostlyVertical(delta))
        OnWhileDrag(delta.y);
    // A lift of the stored finger ends the drag wherever it began.
    if (Utils::InputUp(touch)) {
        if (Utils::MostlyVertical(delta) && delta.y != 0) OnEndDrag(delta.y);
        dragging = false;
    }
    ScrollByWheel();
    Clamp();
}

void ScrollablePanel::FixedUpdate() {
    pw::RigidBody2D* body = rb.get();
    if (!body) return;
    body->AddForce({0, force});
    force = 0;
}

void ScrollablePanel::OnStartDrag() {
    dragStartPosition = mousePos.xy();
    dragStartTime = dragEndTime = static_cast<float>(pw::GameTime::Now());
    if (pw::RigidBody2D* body = rb.get()) body->SetVelocity({0, 0});
    force = 0;
}

void ScrollablePanel::OnWhileDrag(float x) {
    force = 0;
    Object()->SetPosition(Object()->Position() + Vec3{0, x, 0});
    Clamp();
}

void ScrollablePanel::OnEndDrag(float /*delta*/) {
    dragEndPosition = mousePos.xy();
    dragEndTime = static_cast<float>(pw::GameTime::Now());
    const float dt = dragEndTime - dragStartTime;
    const float dy = dragEndPosition.y - dragStartPosition.y;
    force = dt > kFlingMinSeconds && std::fabs(dy) > kFlingMinDistance ? dy / dt * kFlingGain : 0.f;
}

void ScrollablePanel::Clamp() {
    Vec3 p = Object()->Position();
    // Not std::clamp: crossed bounds must not be undefined; the lower bound then wins.
    const float y = std::max(std::min(p.y, maxPosition), minPosition);
    if (y == p.y) return;
    p.y = y;
    // The body keeps its velocity: a fling that reaches a bound presses on until drag uses it up.
    Object()->SetPosition(p);
}

void ScrollablePanel::ScrollByWheel() {
    pw::Collider2D* under = nullptr;
    const float d = Utils::InputWheel(under);
    // The page under the pointer: its own collider or one of something lying on it.
    if (d == 0.f || !under || under->Object()->GetComponentInParent<ScrollablePanel>() != this)
        return;
    // Like a finger taking hold: a sliding page stops first.
    if (pw::RigidBody2D* body = rb.get()) body->SetVelocity({0, 0});
    OnWhileDrag(d);
}
