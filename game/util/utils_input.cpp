// Pointer input of Utils: press, hold and release queries over the engine's touch list.
//
// There is no separate mouse path. On the desktop the engine already lists the left mouse button
// as finger 0 (and drops the mouse events that touches synthesise), so every public query reads
// touches only and a mouse press behaves exactly like a finger.
//
// Every piece asks about every new touch in each frame. The hit test is the engine's point cast,
// which remembers what lies under a point until something in the simulation changes: the pieces
// asking about one touch cost one search between them, and a piece that another component moved,
// made or removed earlier in the frame is seen as it now stands.
#include <vector>

#include "engine/input/input.h"
#include "engine/physics/physics.h"
#include "engine/render/camera.h"
#include "game/util/utils.h"

using pw::Collider2D;
using pw::Touch;
using pw::TouchPhase;
using pw::Vec2;
using pw::Vec3;

pw::Ref<pw::Camera> Utils::mainCamera;
PointerHit Utils::hitInfo;

namespace {

const std::vector<Touch>& Touches() {
    static const std::vector<Touch> kNone;
    const pw::Input* input = pw::Input::Get();
    return input ? input->Touches() : kNone;
}

PointerSample ToSample(const Touch& touch) {
    return {touch.fingerId, touch.position, touch.deltaPosition,
            static_cast<PointerPhase>(touch.phase)};
}

bool IsDown(TouchPhase p) {
    return p == TouchPhase::Moved || p == TouchPhase::Stationary;
}
bool IsLifted(TouchPhase p) {
    return p == TouchPhase::Ended || p == TouchPhase::Canceled;
}

// Screen pixels to world through the main camera; nothing without one.
std::optional<Vec3> WorldPoint(Vec2 screen) {
    pw::Camera* cam = Utils::mainCamera.get();
    if (!cam) return std::nullopt;
    return cam->ScreenToWorldPoint(Vec3{screen.x, screen.y, 0.f});
}

// The zero-direction ray cast: the one collider the engine reports on top at the point.
Collider2D* ColliderAt(Vec2 world) {
    pw::Physics2D* physics = pw::Physics2D::Get();
    return physics ? physics->PointCast(world) : nullptr;
}

bool Hits(const std::optional<Vec3>& point, const Collider2D* c) {
    return c && point && ColliderAt(point->xy()) == c;
}

bool Hits(const Touch& touch, const Collider2D* c) {
    return Hits(WorldPoint(touch.position), c);
}

Vec2 ConvertedDelta(const Touch& touch) {
    const std::optional<Vec3> d = WorldPoint(touch.deltaPosition);
    return d ? d->xy() : Vec2{};
}

}  // namespace

void Utils::SetMainCamera() {
    if (!mainCamera) mainCamera = pw::Camera::Main();
}

// ---- queries with a sample ----------------------------------------------------------------------

bool Utils::InputDown(Collider2D* c, PointerSample& t) {
    return InputDownTouch(c, t);
}
bool Utils::InputPressed(const PointerSample& t) {
    return InputPressedTouch(t);
}
bool Utils::InputUp(const PointerSample& t) {
    return InputUpTouch(t);
}
Vec3 Utils::InputPosition(const PointerSample& t) {
    return InputPositionTouch(t);
}

bool Utils::InputDownTouch(Collider2D* c, PointerSample& t) {
    t = PointerSample{};
    bool any = false;
    for (const Touch& touch : Touches()) {
        if (touch.phase != TouchPhase::Began || !Hits(touch, c)) continue;
        t = ToSample(touch);
        any = true;
    }
    return any;
}

bool Utils::InputPressedTouch(const PointerSample& t) {
    for (const Touch& touch : Touches())
        if (touch.fingerId == t.fingerId && IsDown(touch.phase)) return true;
    return false;
}

bool Utils::InputUpTouch(const PointerSample& t) {
    for (const Touch& touch : Touches())
        if (touch.fingerId == t.fingerId && IsLifted(touch.phase)) return true;
    return false;
}

Vec3 Utils::InputPositionTouch(const PointerSample& t) {
    const std::vector<Touch>& touches = Touches();
    if (touches.empty()) return {};
    const Touch* chosen = &touches.front();
    for (const Touch& touch : touches)
        if (touch.fingerId == t.fingerId) chosen = &touch;
    return WorldPoint(chosen->position).value_or(Vec3{});
}

// ---- the rest of the family ---------------------------------------------------------------------

bool Utils::InputDown() {
    const auto& touches = Touches();
    return !touches.empty() && touches.front().phase == TouchPhase::Began;
}

bool Utils::InputPressed() {
    const auto& touches = Touches();
    return !touches.empty() && IsDown(touches.front().phase);
}

bool Utils::InputUp() {
    const auto& touches = Touches();
    return !touches.empty() && IsLifted(touches.front().phase);
}

Vec3 Utils::InputPosition() {
    const auto& touches = Touches();
    if (touches.empty()) return {};
    return WorldPoint(touches.front().position).value_or(Vec3{});
}

bool Utils::InputPressed(Collider2D* c, const PointerSample& t) {
    for (const Touch& touch : Touches())
        if (IsDown(touch.phase) && touch.fingerId == t.fingerId && Hits(touch, c)) return true;
    return false;
}

bool Utils::InputUp(Collider2D* c, const PointerSample& t) {
    for (const Touch& touch : Touches())
        if (IsLifted(touch.phase) && touch.fingerId == t.fingerId && Hits(touch, c)) return true;
    return false;
}

Vec2 Utils::InputDrag() {
    const auto& touches = Touches();
    if (touches.empty() || touches.front().phase != TouchPhase::Moved) return {};
    return ConvertedDelta(touches.front());
}

Vec2 Utils::InputDrag(Collider2D* c) {
    for (const Touch& touch : Touches())
        if (touch.phase == TouchPhase::Moved && Hits(touch, c)) return ConvertedDelta(touch);
    return {};
}

bool Utils::InputCollide(Collider2D* c) {
    // With no touch listed this tests the world origin, the point InputPosition() reports then.
    if (!mainCamera) return false;
    return Hits(std::optional<Vec3>(InputPosition()), c);
}

std::optional<PointerSample> Utils::GetTouch(Collider2D* c) {
    for (const Touch& touch : Touches())
        if (Hits(touch, c)) return ToSample(touch);
    return std::nullopt;
}

std::vector<Vec3> Utils::MultipleInputPressed(Collider2D* c) {
    std::vector<Vec3> points;
    for (const Touch& touch : Touches()) {
        if (IsLifted(touch.phase)) continue;
        const std::optional<Vec3> p = WorldPoint(touch.position);
        if (Hits(p, c)) points.push_back({p->x, p->y, 0.f});
    }
    return points;
}

void Utils::DoRayCast() {
    hitInfo = PointerHit{};
    for (const Touch& touch : Touches()) {
        if (touch.fingerId != 0) continue;
        const std::optional<Vec3> p = WorldPoint(touch.position);
        if (!p) continue;
        if (Collider2D* hit = ColliderAt(p->xy())) hitInfo = PointerHit{hit, p->xy()};
    }
}

float Utils::InputWheel(Collider2D*& under) {
    under = nullptr;
    const pw::Input* input = pw::Input::Get();
    const float pixels = input ? input->WheelDelta() : 0.f;
    if (pixels == 0.f) return 0.f;
    const Vec2 at = input->WheelPosition();
    const std::optional<Vec3> from = WorldPoint(at), to = WorldPoint(at + Vec2{0, pixels});
    if (!from || !to) return 0.f;
    under = ColliderAt(from->xy());
    return to->y - from->y;
}
