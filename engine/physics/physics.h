// 2D physics: colliders and rigid bodies on scene objects, simulated by the world's Physics2D
// system at the fixed physics rate, plus point queries for input.
//
// How objects and bodies stay together:
//   - A collider belongs to the nearest enabled RigidBody2D on its object or its parents; a
//     collider with none gets a kinematic body of its own, which follows its object. Its shape
//     follows its object's world transform: position, turn about the view axis and (lossy) world
//     scale.
//   - Objects tell the simulation when they move, get a new parent or change layer (their own
//     change or a parent's). Before every physics step, and before every query, the colliders and
//     bodies of those objects, and only those, are brought up to date, so code that places an
//     object (a clamp, a drag) moves its body and colliders with it, and a frame costs what moved.
//     A change of depth alone moves nothing in the simulation. A changed world scale rebuilds
//     the collider's shape.
//   - Shape fields (offset, isTrigger, size, radius, points) are read when the collider joins the
//     simulation. To change the shape of a live collider, use the setters, or write the fields
//     and call ShapeChanged(): either is seen by the next step or query.
//   - After the step, dynamic and kinematic bodies write their position (z kept) and their turn
//     about the view axis back to their objects.
//
// Point queries (PointCast, OverlapPoint) see every layer in the mask, triggers included, and
// ignore the per-layer collision switches. Where colliders overlap the point, the one the player
// sees on top comes first:
//   1. the highest sort key of the collider's object (SetSortKeyProvider; the game wires it to the
//      sprite's sort order),
//   2. then the smallest world z of the object (nearest the viewer),
//   3. then the object created last (highest InstanceId); two colliders on one object: the one
//      created last.
// The colliders under a point are remembered until anything in the simulation changes, so the
// many components that ask about the same touch in one frame cost one search; the order above is
// decided afresh at every query, as sort keys and depths may change in between.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/math.h"
#include "engine/core/world.h"
#include "engine/scene/registry.h"

namespace pw {

// Layer 2 is left out of point queries by default (objects that must never catch a press).
inline constexpr int kIgnoreRaycastLayer = 2;
inline constexpr uint32_t kAllLayers = 0xFFFFFFFFu;
inline constexpr uint32_t kDefaultRaycastLayers = ~(1u << kIgnoreRaycastLayer);

class Physics2D;
class RigidBody2D;

namespace detail {
struct ColliderState;
struct BodyState;
}  // namespace detail

// Base of the collider shapes. `offset` moves the shape in its object's own space (before scale).
// Triggers take part in queries but do not push other bodies.
class Collider2D : public Component {
  public:
    Vec2 offset{};
    bool isTrigger = false;

    ~Collider2D() override;

    void SetOffset(Vec2 o);
    void SetTrigger(bool trigger);
    // The shape fields were written directly: the next step or query rebuilds the shape.
    void ShapeChanged();

    // True when the point lies inside the collider as its object stands now; false while the
    // collider is not active and enabled. Layers do not matter here.
    bool OverlapPoint(Vec2 point) const;
    // The rigid body this collider moves with, or nullptr for a collider with a body of its own.
    RigidBody2D* AttachedRigidBody() const;

    void OnEnable() override;
    void OnDisable() override;
    void OnDestroy() override;

  protected:
    Collider2D() = default;
    // A copy belongs to no simulation until it is enabled.
    Collider2D(const Collider2D& o) : Component(o), offset(o.offset), isTrigger(o.isTrigger) {}

  private:
    friend class Physics2D;
    Physics2D* physics_ = nullptr;
    detail::ColliderState* state_ = nullptr;
};

class BoxCollider2D : public Collider2D {
  public:
    Vec2 size{1, 1};
    void SetSize(Vec2 s);
};

class CircleCollider2D : public Collider2D {
  public:
    // Scaled by the larger of the object's world x and y scale.
    float radius = 0.5f;
    void SetRadius(float r);
};

// A closed outline in the object's own space, in either winding. A convex outline of up to 8
// points is one shape; a longer convex one is split into a fan of convex pieces that share the
// first point; a concave one is cut into triangles (ear clipping). Pieces with no area are left
// out; an outline that has no area at all, or more than kMaxPoints points, takes no part and says
// so on the log.
class PolygonCollider2D : public Collider2D {
  public:
    // A longer outline takes no part (and says so on the log).
    static constexpr size_t kMaxPoints = 1000;
    std::vector<Vec2> points;
    void SetPoints(std::vector<Vec2> p);
};

enum class BodyType2D { Dynamic, Kinematic, Static };

// Position freezing zeroes that velocity component before and after each step, and puts the
// coordinate back if contact solving nudged it, so a frozen coordinate never drifts.
enum class Constraints2D : uint32_t {
    None = 0,
    FreezePositionX = 1,
    FreezePositionY = 2,
    FreezeRotation = 4,
    FreezePosition = FreezePositionX | FreezePositionY,
    FreezeAll = FreezePosition | FreezeRotation,
};
inline Constraints2D operator|(Constraints2D a, Constraints2D b) {
    return Constraints2D(uint32_t(a) | uint32_t(b));
}
inline Constraints2D operator&(Constraints2D a, Constraints2D b) {
    return Constraints2D(uint32_t(a) & uint32_t(b));
}
inline bool HasConstraint(Constraints2D set, Constraints2D flag) {
    return (uint32_t(set) & uint32_t(flag)) == uint32_t(flag);
}

// A body that moves its object (and the colliders on it and below it). Fields may change at any
// time; they take effect at the next physics step.
class RigidBody2D : public Component {
  public:
    BodyType2D bodyType = BodyType2D::Dynamic;
    // Exactly this mass whatever the shapes' area (non-positive reads as 1).
    float mass = 1.f;
    // Damping: each step v *= 1 / (1 + dt * drag).
    float linearDrag = 0.f;
    float angularDrag = 0.05f;
    float gravityScale = 1.f;
    bool freezeRotation = false;
    Constraints2D constraints = Constraints2D::None;

    RigidBody2D() = default;
    // A copy belongs to no simulation until it is enabled; it keeps the original's velocity.
    RigidBody2D(const RigidBody2D& o);
    ~RigidBody2D() override;

    Vec2 Velocity() const;
    void SetVelocity(Vec2 v);
    // Degrees per second, counter-clockwise.
    float AngularVelocity() const;
    void SetAngularVelocity(float degrees_per_second);
    // A force applied through the next physics step only (call it every step to keep pushing).
    void AddForce(Vec2 force);
    Vec2 Position() const;
    // Moves the object (z kept) and the body at once.
    void SetPosition(Vec2 p);

    void OnEnable() override;
    void OnDisable() override;
    void OnDestroy() override;

  private:
    friend class Physics2D;
    Physics2D* physics_ = nullptr;
    detail::BodyState* state_ = nullptr;
    Vec2 velocity_{};  // kept while no body exists
    float angular_velocity_ = 0;
};

// The world's 2D simulation (one per World).
class Physics2D : public WorldSystem {
  public:
    Physics2D();
    ~Physics2D() override;
    Physics2D(const Physics2D&) = delete;
    Physics2D& operator=(const Physics2D&) = delete;

    // The current world's system, added on first use; nullptr without a world.
    static Physics2D* Get();
    static Physics2D& For(World& world);

    Vec2 Gravity() const;
    void SetGravity(Vec2 g);

    // Sync, one simulation step (8 velocity and 3 position iterations), write-back.
    void FixedStep(float dt) override;
    // Brings the simulation up to date with what changed now (steps and queries do it
    // themselves).
    void SyncTransforms();

    // The one collider under the point by the rule at the top of this file, or nullptr.
    Collider2D* PointCast(Vec2 point, uint32_t layer_mask = kDefaultRaycastLayers);
    // Every collider under the point, topmost first.
    std::vector<Collider2D*> OverlapPoint(Vec2 point, uint32_t layer_mask = kDefaultRaycastLayers);

    // Collision switches between layers 0..31 (symmetric). Queries are not affected. Layers outside
    // 0..31 are refused with a log line; an object on such a layer counts as layer 0.
    void IgnoreLayerCollision(int a, int b, bool ignore = true);
    bool GetIgnoreLayerCollision(int a, int b) const;

    // What "drawn on top" means for point queries; the default gives 0 for every object. Shared by
    // every world.
    static void SetSortKeyProvider(std::function<int(const SceneObject&)> provider);
    static int SortKey(const SceneObject& obj);

    // Bodies in the simulation (rigid bodies and the bodies of colliders without one), for
    // diagnostics.
    size_t BodyCount() const;

  private:
    friend class Collider2D;
    friend class RigidBody2D;
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Splits a closed outline into convex pieces of at most `max_vertices` points, each wound
// counter-clockwise (see PolygonCollider2D). Repeated points and points on a straight edge are
// dropped first; an outline without area gives no pieces.
std::vector<std::vector<Vec2>> SplitIntoConvexPieces(const std::vector<Vec2>& outline,
                                                     size_t max_vertices = 8);

// Registers the collider and rigid-body components and their fields with
// ComponentRegistry::Global(): BoxCollider2D (offset, isTrigger, size), CircleCollider2D (offset,
// isTrigger, radius), PolygonCollider2D (offset, isTrigger, points), RigidBody2D (bodyType, mass,
// linearDrag, angularDrag, gravityScale, freezeRotation, constraints).
void RegisterPhysicsTypes();

// Scene files name body types "Dynamic", "Kinematic", "Static" (or 0, 1, 2).
template <>
struct FieldCodec<BodyType2D> {
    static bool Read(const Value& v, BodyType2D& out, FieldReader& r);
    static void Remap(BodyType2D&, const CloneMap&) {}
};
// Constraints: a name ("FreezePositionX", "FreezePositionY", "FreezeRotation", "FreezePosition",
// "FreezeAll", "None"), names joined by '|' ("FreezePositionX|FreezeRotation"), an array of names,
// or the flag bits as a number (X = 1, Y = 2, rotation = 4).
template <>
struct FieldCodec<Constraints2D> {
    static bool Read(const Value& v, Constraints2D& out, FieldReader& r);
    static void Remap(Constraints2D&, const CloneMap&) {}
};

}  // namespace pw
