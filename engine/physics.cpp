/*
 * Runs 2D physics on a Box2D world and keeps it in step with the scene objects. Components
 * register when enabled, which creates bookkeeping records; Sync then creates or moves the Box2D
 * bodies, hangs each collider's fixtures on the nearest rigid body above it or on a static body of
 * its own, and applies masses. A step syncs, simulates and writes the new poses back to the
 * objects, while point queries sync first and then ask Box2D. Hashes of the transform chain tell
 * whether an object was moved from outside, so unchanged bodies and shapes are left alone.
 * Components and records point at each other, so each side clears the link when it goes.
 */
#include "engine/physics.h"

#include <box2d/box2d.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>

#include "engine/log.h"
#include "engine/scene.h"

namespace pw {

namespace detail {

// The simulation side of a body: a rigid body's, or the static body of a lone collider.
struct BodyState {
    // Belongs to the b2World, which creates and destroys it. For a rigid body it stays null from
    // enabling until EnsureBody runs.
    b2Body* body = nullptr;
    SceneObject* object = nullptr;
    RigidBody2D* rb = nullptr;  // null for a lone collider's static body
    // A difference from the current chain signature means game code moved the object, so its pose
    // must be pushed to Box2D.
    uint64_t signature = 0;     // of the object's transform chain when last pushed or read
    Vec3 scale{1, 1, 1};        // the object's world scale the attached shapes were built for
    std::vector<ColliderState*> colliders;
    // Set when fixtures come or go, or when the type, fixed rotation or mass changes; Sync clears
    // it through ApplyMass for rigid bodies. Static bodies of lone colliders never get there.
    bool mass_dirty = true;
    float applied_mass = 0;
    // The pose just before world.Step, used to hold frozen axes and to see whether the step moved
    // the body.
    b2Vec2 before_position{};
    float before_angle = 0;
};

struct ColliderState {
    Collider2D* collider = nullptr;
    // Not owned: it points either at a rigid body's record or at `own` below.
    BodyState* body = nullptr;       // the body the fixtures hang on
    std::unique_ptr<BodyState> own;  // the static body while no rigid body takes the collider
    std::vector<b2Fixture*> fixtures;
    uint64_t signature = 0;           // of the collider object's transform chain
    // Stays the same when the whole body moves, which is how a moving compound body avoids
    // rebuilding its fixtures.
    uint64_t relative_signature = 0;  // of the chain between the collider and its body's object
    Vec3 body_scale{1, 1, 1};
    std::vector<float> key;  // shape fields the fixtures were built from
    int layer = 0;
    // Asks the next sync to look for a body again; needs_build asks it to make the fixtures again
    // on whatever body that is.
    bool needs_attach = true;
    bool needs_build = true;
};

}  // namespace detail

using detail::BodyState;
using detail::ColliderState;

namespace {

// Scrambles the bits so that small differences spread over the whole word. Each step can be
// undone, so two different inputs never give the same result here.
uint64_t Mix(uint64_t h) {
    h ^= h >> 30;
    h *= 0xbf58476d1ce4e5b9ull;
    h ^= h >> 27;
    h *= 0x94d049bb133111ebull;
    h ^= h >> 31;
    return h;
}

// Changes whenever the world transform of `o` may have changed: any local transform on the way
// to the root, or a new parent.
uint64_t ChainSignature(const SceneObject* o, const SceneObject* stop = nullptr) {
    // `stop` itself is left out of the walk, so its own transform does not count; with a null
    // `stop` the walk goes up to the root. Object addresses are mixed in along with the versions,
    // so a new parent shows even if its version number is equal.
    uint64_t h = 0x9e3779b97f4a7c15ull;
    for (; o && o != stop; o = o->Parent()) {
        h = Mix(h ^ reinterpret_cast<uintptr_t>(o));
        h = Mix(h ^ o->TransformVersion());
    }
    return Mix(h ^ reinterpret_cast<uintptr_t>(stop));
}

int LayerOf(const SceneObject& o) {
    int l = o.Layer();
    // Layers outside 0..31 fall back to 0: the result indexes the 32-entry ignore table and is
    // used as a shift count.
    return l >= 0 && l < 32 ? l : 0;
}

b2BodyType ToBox2D(BodyType2D t) {
    switch (t) {
        case BodyType2D::Kinematic:
            return b2_kinematicBody;
        case BodyType2D::Static:
            return b2_staticBody;
        case BodyType2D::Dynamic:
            break;
    }
    // Dynamic leaves the switch and lands here, and so would a value outside the enum.
    return b2_dynamicBody;
}

b2Vec2 ToB2(Vec2 v) {
    return {v.x, v.y};
}
Vec2 FromB2(b2Vec2 v) {
    return {v.x, v.y};
}

float WorldAngleRadians(const SceneObject& o) {
    return o.AngleZ() * kDeg2Rad;
}

std::function<int(const SceneObject&)>& SortKeyProvider() {
    // One provider for the whole process, shared by all Physics2D systems; being a local static,
    // it is built on first use whatever the start-up order.
    static std::function<int(const SceneObject&)> provider;
    return provider;
}

float Cross(Vec2 a, Vec2 b) {
    return a.x * b.y - a.y * b.x;
}

// Positive for counterclockwise outlines, negative for clockwise ones. The unit square (0,0),
// (1,0), (1,1), (0,1) sums the cross products 0 + 1 + 1 + 0 = 2, giving an area of 1.
float SignedArea(const std::vector<Vec2>& p) {
    float a = 0;
    for (size_t i = 0; i < p.size(); ++i) a += Cross(p[i], p[(i + 1) % p.size()]);
    return a * 0.5f;
}

// Box2D welds points closer than half its linear slop and cannot take a piece without area.
constexpr float kWeldDistance = 0.005f;
// In square units. Pieces below it are dropped both after splitting and again after mapping into
// the body's frame, where scale may have shrunk them.
constexpr float kMinPieceArea = 1e-6f;

// Drops repeated points and points on a straight line between their neighbours.
std::vector<Vec2> CleanOutline(std::vector<Vec2> p, float area_scale) {
    bool changed = true;
    while (changed && p.size() >= 3) {
        changed = false;
        for (size_t i = 0; i < p.size() && p.size() >= 3; ++i) {
            Vec2 prev = p[(i + p.size() - 1) % p.size()];
            Vec2 next = p[(i + 1) % p.size()];
            bool repeated = Distance(p[i], prev) < 1e-6f;
            // The cross product grows with the square of the outline's size, so the tolerance does
            // too: an extent of 10 gives an area_scale of 100 and a limit of 1e-5.
            bool straight = std::fabs(Cross(p[i] - prev, next - p[i])) <= 1e-7f * area_scale;
            if (repeated || straight) {
                p.erase(p.begin() + static_cast<long>(i));
                changed = true;
                // Start over after an erase: the neighbours of the remaining points have changed,
                // and a point that was a corner may now lie on a straight line.
                break;
            }
        }
    }
    if (p.size() < 3) p.clear();
    return p;
}

// Needs a counterclockwise triangle. Points on an edge count as inside, so an ear that merely
// touches another vertex is refused.
bool PointInTriangle(Vec2 p, Vec2 a, Vec2 b, Vec2 c) {
    return Cross(b - a, p - a) >= 0 && Cross(c - b, p - b) >= 0 && Cross(a - c, p - c) >= 0;
}

}  // namespace

// Returns counterclockwise pieces, or nothing when the outline has no usable area. A convex
// outline becomes a fan of pieces with up to max_vertices points; any other is cut into triangles.
std::vector<std::vector<Vec2>> SplitIntoConvexPieces(const std::vector<Vec2>& outline,
                                                     size_t max_vertices) {
    std::vector<std::vector<Vec2>> pieces;
    // Below 3 the fan's step of max_vertices - 2 would be zero or wrap around.
    max_vertices = std::max<size_t>(max_vertices, 3);
    float extent = 0;
    for (Vec2 v : outline) extent = std::max({extent, std::fabs(v.x), std::fabs(v.y)});
    // The floor keeps the straightness tolerance above zero for tiny outlines.
    std::vector<Vec2> p = CleanOutline(outline, std::max(extent * extent, 1e-12f));
    if (p.size() < 3 || std::fabs(SignedArea(p)) < kMinPieceArea) return pieces;
    // The convexity test, the ear test and the final area filter all expect counterclockwise
    // order.
    if (SignedArea(p) < 0) std::reverse(p.begin(), p.end());

    const size_t n = p.size();
    bool convex = true;
    // Every corner must turn left; one right or straight turn sends the outline to ear clipping.
    for (size_t i = 0; i < n && convex; ++i)
        convex = Cross(p[(i + 1) % n] - p[i], p[(i + 2) % n] - p[(i + 1) % n]) > 0;
    if (convex) {
        // A fan from the first point: every piece of a convex outline is convex.
        for (size_t start = 1; start + 1 < n; start += max_vertices - 2) {
            // Neighbouring pieces share p[0] and one more point. With ten points and max_vertices
            // 8 the first piece is points 0 to 7; the next start is 1 + 6 = 7, so the second is 0,
            // 7, 8, 9.
            std::vector<Vec2> piece{p[0]};
            for (size_t i = start; i < n && piece.size() < max_vertices; ++i) piece.push_back(p[i]);
            pieces.push_back(std::move(piece));
        }
        return pieces;
    }

    // Ear clipping. An outline that crosses itself can run out of ears; the rest is fanned so
    // that it still catches presses.
    std::vector<Vec2> ring = p;
    while (ring.size() > 3) {
        const size_t m = ring.size();
        bool clipped = false;
        for (size_t i = 0; i < m; ++i) {
            Vec2 a = ring[(i + m - 1) % m], b = ring[i], c = ring[(i + 1) % m];
            // A corner that turns right or runs straight lies in a notch, or has no area, and
            // cannot be an ear.
            if (Cross(b - a, c - b) <= 0) continue;
            bool empty = true;
            for (size_t j = 0; j < m && empty; ++j) {
                if (j == i || j == (i + m - 1) % m || j == (i + 1) % m) continue;
                // Another vertex at the same place as a corner of the ear, as where an outline
                // touches itself, must not block the cut.
                if (ring[j] == a || ring[j] == b || ring[j] == c) continue;
                empty = !PointInTriangle(ring[j], a, b, c);
            }
            if (!empty) continue;
            pieces.push_back({a, b, c});
            ring.erase(ring.begin() + static_cast<long>(i));
            clipped = true;
            break;
        }
        if (!clipped) {
            // Clipping a self-crossing outline can leave a ring that winds the other way; it is
            // turned round so the larger share of the fan has positive area.
            if (SignedArea(ring) < 0) std::reverse(ring.begin(), ring.end());
            for (size_t i = 1; i + 1 < ring.size(); ++i)
                pieces.push_back({ring[0], ring[i], ring[i + 1]});
            ring.clear();
        }
    }
    if (ring.size() == 3) pieces.push_back(ring);
    // Also removes fan triangles that came out clockwise, since their signed area is negative.
    std::erase_if(pieces, [](const std::vector<Vec2>& q) { return SignedArea(q) < kMinPieceArea; });
    return pieces;
}

// ---- the simulation ---------------------------------------------------------------------------

struct Physics2D::Impl {
    class LayerFilter : public b2ContactFilter {
      public:
        // Keeps a pointer to Impl's table rather than a copy, so changes by IgnoreLayerCollision
        // count from the next filtering on.
        explicit LayerFilter(const uint32_t* ignore) : ignore_(ignore) {}
        bool ShouldCollide(b2Fixture* a, b2Fixture* b) override {
            auto* ca = reinterpret_cast<ColliderState*>(a->GetUserData().pointer);
            auto* cb = reinterpret_cast<ColliderState*>(b->GetUserData().pointer);
            // Looking at one direction is enough because IgnoreLayerCollision writes both bits of
            // a pair. Pairs that are not ignored still go through Box2D's own filter.
            if (ca && cb && (ignore_[ca->layer] >> cb->layer) & 1u) return false;
            return b2ContactFilter::ShouldCollide(a, b);
        }

      private:
        const uint32_t* ignore_;
    };

    // The world keeps the address of `filter`, and the filter that of `ignore`, so an Impl must
    // stay where it was built.
    Impl() : world(b2Vec2(0.f, -9.81f)), filter(ignore) { world.SetContactFilter(&filter); }

    b2World world;
    uint32_t ignore[32] = {};
    LayerFilter filter;
    // Held by unique_ptr so that a record's address survives growth of the vector: components,
    // fixtures and other records keep raw pointers to it.
    std::vector<std::unique_ptr<ColliderState>> colliders;  // in order of enabling
    std::vector<std::unique_ptr<BodyState>> bodies;         // rigid bodies, in order of enabling
    // Set when the set of usable rigid bodies changes. Any collider may then have a new nearest
    // body, so the next Sync searches for all of them.
    bool reattach_all = false;
    // Kept between calls so that building a shape key per collider per sync does not allocate each
    // time.
    std::vector<float> scratch_key;

    // --- registration ---
    void AddCollider(Collider2D* c) {
        // Only registers the collider; needs_attach and needs_build start out true, so the next
        // Sync gives it a body and fixtures.
        auto cs = std::make_unique<ColliderState>();
        cs->collider = c;
        c->state_ = cs.get();
        colliders.push_back(std::move(cs));
    }

    void RemoveCollider(Collider2D* c) {
        ColliderState* cs = c->state_;
        if (!cs) return;
        // Must come before the static body is destroyed: cs.body may be that very body, and Detach
        // destroys fixtures through it.
        Detach(*cs);
        if (cs->own) {
            if (cs->own->body) world.DestroyBody(cs->own->body);
            cs->own.reset();
        }
        c->state_ = nullptr;
        // Frees the record, so it comes last; the component's pointer has already been cleared.
        std::erase_if(colliders, [cs](const auto& p) { return p.get() == cs; });
    }

    // Creates no Box2D body yet. That happens in EnsureBody, at the next Sync or sooner if a
    // setter needs the body.
    void AddBody(RigidBody2D* rb) {
        auto bs = std::make_unique<BodyState>();
        bs->rb = rb;
        bs->object = rb->Object();
        rb->state_ = bs.get();
        bodies.push_back(std::move(bs));
        reattach_all = true;
    }

    void RemoveBody(RigidBody2D* rb) {
        BodyState* bs = rb->state_;
        if (!bs) return;
        if (bs->body) {
            // Saved on the component, so that enabling it again carries on with the same motion:
            // EnsureBody starts the new body from these fields.
            rb->velocity_ = FromB2(bs->body->GetLinearVelocity());
            rb->angular_velocity_ = bs->body->GetAngularVelocity() * kRad2Deg;
            // The fixtures go with the body; the colliders find a new home at the next sync.
            for (ColliderState* cs : bs->colliders) {
                cs->fixtures.clear();
                cs->body = nullptr;
                // The rebuild follows by itself: SyncCollider finds a target that differs from the
                // null body, and the Detach it then calls sets needs_build.
                cs->needs_attach = true;
            }
            world.DestroyBody(bs->body);
        }
        rb->state_ = nullptr;
        std::erase_if(bodies, [bs](const auto& p) { return p.get() == bs; });
        reattach_all = true;
    }

    // Takes the collider's fixtures off its body.
    void Detach(ColliderState& cs) {
        if (cs.body) {
            // Destroy the fixtures while the Box2D body still exists; afterwards the record
            // forgets them and asks for a rebuild.
            if (cs.body->body)
                for (b2Fixture* f : cs.fixtures) cs.body->body->DestroyFixture(f);
            std::erase(cs.body->colliders, &cs);
            cs.body->mass_dirty = true;
        }
        cs.fixtures.clear();
        cs.body = nullptr;
        cs.needs_build = true;
    }

    // --- bodies ---
    void EnsureBody(BodyState& bs) {
        // Safe to call repeatedly: it does nothing once the body exists. It reads rb, so it is
        // meant for rigid bodies and not for a lone collider's static body, whose rb is null.
        if (bs.body) return;
        RigidBody2D& rb = *bs.rb;
        b2BodyDef def;
        def.type = ToBox2D(rb.bodyType);
        def.position = ToB2(bs.object->Position().xy());
        def.angle = WorldAngleRadians(*bs.object);
        def.linearVelocity = ToB2(rb.velocity_);
        def.angularVelocity = rb.angular_velocity_ * kDeg2Rad;
        def.userData.pointer = reinterpret_cast<uintptr_t>(&bs);
        bs.body = world.CreateBody(&def);
        // Records the pose just given to Box2D, so the next SyncRigidBody does not push it a
        // second time.
        bs.signature = ChainSignature(bs.object);
        bs.scale = bs.object->LossyScale();
        bs.mass_dirty = true;
        ApplySettings(bs);
        // NearestRigidBody passes over rigid bodies without a Box2D body, so from here on
        // colliders may find this one where they did not before.
        reattach_all = true;
    }

    void ApplySettings(BodyState& bs) {
        RigidBody2D& rb = *bs.rb;
        b2Body* b = bs.body;
        b2BodyType type = ToBox2D(rb.bodyType);
        // Changed only on a difference: SetType and SetFixedRotation recompute the mass from the
        // shapes, which undoes ApplyMass and has to be followed by it.
        if (b->GetType() != type) {
            b->SetType(type);
            bs.mass_dirty = true;
        }
        bool fixed =
            rb.freezeRotation || HasConstraint(rb.constraints, Constraints2D::FreezeRotation);
        if (b->IsFixedRotation() != fixed) {
            b->SetFixedRotation(fixed);
            bs.mass_dirty = true;
        }
        // Negative drag would speed the body up, so it is clamped to zero.
        b->SetLinearDamping(std::max(0.f, rb.linearDrag));
        b->SetAngularDamping(std::max(0.f, rb.angularDrag));
        b->SetGravityScale(rb.gravityScale);
        if (rb.mass != bs.applied_mass) bs.mass_dirty = true;
    }

    // The mass is the body's own field, not the shapes' area: scale the shapes' mass data to it.
    void ApplyMass(BodyState& bs) {
        bs.mass_dirty = false;
        bs.applied_mass = bs.rb->mass;
        b2Body* b = bs.body;
        // Box2D ignores mass data for other types. If the body turns dynamic later, ApplySettings
        // marks the mass dirty again.
        if (b->GetType() != b2_dynamicBody) return;
        float mass = bs.rb->mass;
        if (!(mass > 0.f) || !std::isfinite(mass)) {
            Log::Warn("RigidBody2D on " + bs.object->Name() + ": mass " + std::to_string(mass) +
                      " is not positive; using 1");
            mass = 1.f;
        }
        // Brings back the mass data of the fixtures themselves, which have density 1, or 0 for
        // triggers; without it the values set here last time would be scaled again.
        b->ResetMassData();
        b2MassData shapes;
        b->GetMassData(&shapes);
        b2MassData md;
        md.mass = mass;
        if (shapes.mass > 0.f) {
            md.center = shapes.center;
            float c2 = b2Dot(shapes.center, shapes.center);
            float about_center = (shapes.I - shapes.mass * c2) * (mass / shapes.mass);
            md.I = about_center + mass * c2;
        } else {
            // No solid shape: turn like a unit square.
            md.center.SetZero();
            // A square of side 1 has the inertia mass * (1 + 1) / 12.
            md.I = mass / 6.f;
        }
        b->SetMassData(&md);
    }

    void PushPose(BodyState& bs) {
        b2Body* b = bs.body;
        b->SetTransform(ToB2(bs.object->Position().xy()), WorldAngleRadians(*bs.object));
        // A sleeping body would otherwise hang where it was put, for example in mid-air.
        if (b->GetType() == b2_dynamicBody) b->SetAwake(true);
    }

    void SyncRigidBody(BodyState& bs) {
        if (!bs.body) {
            EnsureBody(bs);
        } else {
            uint64_t sig = ChainSignature(bs.object);
            // A move made by game code wins over the simulated pose. Step records a new signature
            // after its own write-backs, so those do not end up here.
            if (sig != bs.signature) {
                bs.signature = sig;
                PushPose(bs);
                Vec3 scale = bs.object->LossyScale();
                if (!(scale == bs.scale)) {
                    bs.scale = scale;
                    // Box2D bodies have no scale; it is baked into the fixtures, which must be
                    // made again. A move or turn alone needs no rebuild.
                    for (ColliderState* cs : bs.colliders) cs->needs_build = true;
                }
            }
            ApplySettings(bs);
        }
    }

    // Starts at the object itself, so a rigid body beside the collider comes before one on a
    // parent. Bodies that are disabled, not yet created or in another Physics2D's world are passed
    // over, and the search goes on upwards.
    RigidBody2D* NearestRigidBody(const SceneObject* o) const {
        for (; o; o = o->Parent())
            for (size_t i = 0; i < o->ComponentCount(); ++i)
                if (auto* rb = dynamic_cast<RigidBody2D*>(o->ComponentAt(i)))
                    if (rb->state_ && rb->state_->body && rb->state_->body->GetWorld() == &world)
                        return rb;
        return nullptr;
    }

    // A new static body is made at the object's current pose, so `moved` matters only for one that
    // already exists.
    BodyState& OwnBody(ColliderState& cs, bool moved) {
        SceneObject* o = cs.collider->Object();
        if (!cs.own) {
            cs.own = std::make_unique<BodyState>();
            cs.own->object = o;
            b2BodyDef def;
            def.type = b2_staticBody;
            def.position = ToB2(o->Position().xy());
            def.angle = WorldAngleRadians(*o);
            def.userData.pointer = reinterpret_cast<uintptr_t>(cs.own.get());
            cs.own->body = world.CreateBody(&def);
        } else if (moved) {
            PushPose(*cs.own);
        }
        return *cs.own;
    }

    // --- colliders ---
    static void ShapeKey(const Collider2D& c, std::vector<float>& key) {
        // Flattens the fields that shape the fixtures into numbers, so one vector comparison finds
        // any edit. A box of 2 by 3 without offset and not a trigger gives 0, 0, 0, 1, 2, 3; the
        // fourth number tells the collider types apart.
        key.clear();
        key.push_back(c.offset.x);
        key.push_back(c.offset.y);
        key.push_back(c.isTrigger ? 1.f : 0.f);
        if (auto* box = dynamic_cast<const BoxCollider2D*>(&c)) {
            key.push_back(1);
            key.push_back(box->size.x);
            key.push_back(box->size.y);
        } else if (auto* circle = dynamic_cast<const CircleCollider2D*>(&c)) {
            key.push_back(2);
            key.push_back(circle->radius);
        } else if (auto* poly = dynamic_cast<const PolygonCollider2D*>(&c)) {
            key.push_back(3);
            for (Vec2 p : poly->points) {
                key.push_back(p.x);
                key.push_back(p.y);
            }
        }
    }

    void SyncCollider(ColliderState& cs) {
        SceneObject* o = cs.collider->Object();
        uint64_t sig = ChainSignature(o);
        bool moved = sig != cs.signature;
        // An unmoved, attached collider skips the search up its parents and goes straight to the
        // field checks.
        if (reattach_all || cs.needs_attach || moved || !cs.body) {
            RigidBody2D* rb = NearestRigidBody(o);
            BodyState& target = rb ? *rb->state_ : OwnBody(cs, moved);
            if (&target != cs.body) {
                Detach(cs);
                cs.body = &target;
                target.colliders.push_back(&cs);
            }
            // The static body is no longer needed under a rigid body. The Detach above has already
            // taken the fixtures off it, so none are left pointing into it.
            if (rb && cs.own) {
                world.DestroyBody(cs.own->body);
                cs.own.reset();
            }
            if (moved || cs.needs_build) {
                uint64_t rel = ChainSignature(o, target.object);
                Vec3 scale = target.object->LossyScale();
                // When a rigid body falls, its colliders' chains change too, but the part below
                // the body does not, so their fixtures stay. Moving the collider within the body
                // or rescaling the body does force a rebuild.
                if (rel != cs.relative_signature || !(scale == cs.body_scale)) {
                    cs.relative_signature = rel;
                    cs.body_scale = scale;
                    cs.needs_build = true;
                }
            }
            cs.signature = sig;
            cs.needs_attach = false;
        }
        ShapeKey(*cs.collider, scratch_key);
        bool shape_changed = scratch_key != cs.key;
        if (shape_changed) {
            // Swapping stores the new key and leaves the old buffer for reuse.
            cs.key.swap(scratch_key);
            cs.needs_build = true;
        }
        int layer = LayerOf(*o);
        if (layer != cs.layer) {
            // Store the new layer before Refilter, because LayerFilter reads it from this record
            // when Box2D filters the contacts again.
            cs.layer = layer;
            for (b2Fixture* f : cs.fixtures) f->Refilter();
        }
        if (cs.needs_build) Build(cs, shape_changed);
    }

    // The collider's shapes in the frame of its body: through the local transforms between the
    // collider's object and the body's object, then the body object's world scale.
    static Vec2 ToBodyFrame(const SceneObject* o, const BodyState& body, Vec2 local) {
        // Each object below the body's applies its scale, then rotation, then position. Example
        // without rotation: point (1, 0) on a child placed at (2, 0) becomes (3, 0), and a body
        // object with world scale 3 makes that (9, 0). The body's own position and rotation are
        // left to Box2D.
        Vec3 p(local, 0);
        for (const SceneObject* x = o; x && x != body.object; x = x->Parent())
            p = x->LocalPosition() + x->LocalRotation().Rotate(Scale(x->LocalScale(), p));
        return Scale(body.object->LossyScale(), p).xy();
    }

    bool AddPolygon(ColliderState& cs, const std::vector<Vec2>& pts, const b2FixtureDef& base) {
        // Box2D cannot take a piece with welded points or without area: check before it does.
        b2Vec2 v[b2_maxPolygonVertices];
        int n = 0;
        for (Vec2 p : pts) {
            bool near = false;
            for (int j = 0; j < n && !near; ++j) near = b2Distance(v[j], ToB2(p)) < kWeldDistance;
            // Skips points that Box2D would weld and any beyond the fixed array. The distance is
            // measured after mapping, since a small scale can bring distant corners together.
            if (!near && n < b2_maxPolygonVertices) v[n++] = ToB2(p);
        }
        if (n < 3) return false;
        float area = 0;
        for (int i = 0; i < n; ++i) area += b2Cross(v[i], v[(i + 1) % n]);
        // The absolute value is taken because a negative scale on one axis mirrors the piece and
        // makes it clockwise.
        if (std::fabs(area) * 0.5f < kMinPieceArea) return false;
        b2PolygonShape shape;
        shape.Set(v, n);
        // A copy of the base definition, as `shape` lives only in this call; CreateFixture clones
        // the shape it is given.
        b2FixtureDef def = base;
        def.shape = &shape;
        cs.fixtures.push_back(cs.body->body->CreateFixture(&def));
        return true;
    }

    // Makes the fixtures afresh from the collider's fields and the current transforms. It needs
    // cs.body to be set, which SyncCollider sees to beforehand.
    void Build(ColliderState& cs, bool shape_changed) {
        cs.needs_build = false;
        BodyState& body = *cs.body;
        for (b2Fixture* f : cs.fixtures) body.body->DestroyFixture(f);
        cs.fixtures.clear();
        body.mass_dirty = true;

        const Collider2D& c = *cs.collider;
        const SceneObject* o = c.Object();
        b2FixtureDef def;
        def.isSensor = c.isTrigger;
        // Triggers weigh nothing, so they shift neither the centre of mass nor the inertia that
        // ApplyMass works out.
        def.density = c.isTrigger ? 0.f : 1.f;
        def.friction = 0.4f;
        def.userData.pointer = reinterpret_cast<uintptr_t>(&cs);

        if (auto* box = dynamic_cast<const BoxCollider2D*>(&c)) {
            Vec2 h = box->size * 0.5f;
            std::vector<Vec2> corners;
            for (Vec2 s : {Vec2{-1, -1}, Vec2{1, -1}, Vec2{1, 1}, Vec2{-1, 1}})
                corners.push_back(ToBodyFrame(o, body, c.offset + Vec2{h.x * s.x, h.y * s.y}));
            AddPolygon(cs, corners, def);
        } else if (auto* circle = dynamic_cast<const CircleCollider2D*>(&c)) {
            Vec3 s = o->LossyScale();
            // A circle stays a circle under uneven scale and takes the larger axis: radius 0.5 at
            // scale (2, 3) becomes 1.5. The absolute values allow mirrored objects.
            float r = circle->radius * std::max(std::fabs(s.x), std::fabs(s.y));
            if (r > 0.f && std::isfinite(r)) {
                b2CircleShape shape;
                shape.m_p = ToB2(ToBodyFrame(o, body, c.offset));
                shape.m_radius = r;
                def.shape = &shape;
                cs.fixtures.push_back(body.body->CreateFixture(&def));
            }
        } else if (auto* poly = dynamic_cast<const PolygonCollider2D*>(&c)) {
            std::vector<Vec2> outline;
            for (Vec2 p : poly->points) outline.push_back(p + c.offset);
            // Split in the collider's own space, then map each piece: scale, rotation and offset
            // keep a convex piece convex.
            for (const auto& piece : SplitIntoConvexPieces(outline)) {
                std::vector<Vec2> mapped;
                for (Vec2 p : piece) mapped.push_back(ToBodyFrame(o, body, p));
                AddPolygon(cs, mapped, def);
            }
        }
        // Tied to a change of the shape fields, so that an empty collider does not repeat the
        // warning at each rebuild caused by movement or scale.
        if (cs.fixtures.empty() && shape_changed)
            Log::Warn("physics: the collider of " + o->Name() +
                      " has no area; it takes no part in collisions or point queries");
        // A resting body has to react when its shapes change, for instance when its support
        // shrinks.
        if (body.body->GetType() == b2_dynamicBody) body.body->SetAwake(true);
    }

    void Sync() {
        // The order matters: colliders can attach only to bodies that exist in Box2D, and masses
        // need the finished fixtures.
        for (auto& bs : bodies) SyncRigidBody(*bs);
        for (auto& cs : colliders) SyncCollider(*cs);
        // Cleared once every collider has seen it; clearing it earlier would leave later colliders
        // on their old bodies.
        reattach_all = false;
        for (auto& bs : bodies)
            if (bs->mass_dirty) ApplyMass(*bs);
    }

    static void ZeroFrozenVelocity(BodyState& bs) {
        b2Body* b = bs.body;
        Constraints2D k = bs.rb->constraints;
        b2Vec2 v = b->GetLinearVelocity();
        if (HasConstraint(k, Constraints2D::FreezePositionX)) v.x = 0;
        if (HasConstraint(k, Constraints2D::FreezePositionY)) v.y = 0;
        b->SetLinearVelocity(v);
        // A fixed rotation only stops torques; a velocity set by code would still turn the body.
        if (b->IsFixedRotation()) b->SetAngularVelocity(0);
    }

    void Step(float dt) {
        // Takes in object moves and field edits since the last step; it also guarantees that each
        // rigid body has a Box2D body for the loops below.
        Sync();
        for (auto& bs : bodies) {
            bs->before_position = bs->body->GetPosition();
            bs->before_angle = bs->body->GetAngle();
            // Done before the step, so a frozen axis starts without speed, and again after it,
            // since gravity and contacts may have added some.
            if (bs->body->GetType() == b2_dynamicBody) ZeroFrozenVelocity(*bs);
        }
        // 8 velocity and 3 position iterations of the Box2D solver.
        world.Step(dt, 8, 3);
        std::vector<BodyState*> moved;
        for (auto& bs : bodies) {
            b2Body* b = bs->body;
            if (b->GetType() == b2_staticBody) continue;
            if (b->GetType() == b2_dynamicBody) {
                ZeroFrozenVelocity(*bs);
                Constraints2D k = bs->rb->constraints;
                b2Vec2 p = b->GetPosition();
                // Contacts can push a body along a frozen axis even at zero speed, so the
                // coordinate from before the step is put back.
                if (HasConstraint(k, Constraints2D::FreezePositionX)) p.x = bs->before_position.x;
                if (HasConstraint(k, Constraints2D::FreezePositionY)) p.y = bs->before_position.y;
                if (p != b->GetPosition()) b->SetTransform(p, b->GetAngle());
            }
            b2Vec2 p = b->GetPosition();
            float a = b->GetAngle();
            bool move = p != bs->before_position;
            bool turn = a != bs->before_angle;
            // A body at rest writes nothing, so its object's transform version, and with it the
            // signatures of everything below, stays the same.
            if (!move && !turn) continue;
            SceneObject* o = bs->object;
            // The simulation knows no z, so the object's own depth is kept.
            if (move) o->SetPosition({p.x, p.y, o->Position().z});
            if (turn) o->SetRotation(Quat::AngleZ(a * kRad2Deg));
            moved.push_back(bs.get());
        }
        // After all write-backs: a body below another moved with its parent's write-back too.
        for (BodyState* bs : moved) bs->signature = ChainSignature(bs->object);
    }

    // Colliders under the point, topmost first.
    std::vector<Collider2D*> Overlap(Vec2 point, uint32_t mask) {
        Sync();
        struct Query : b2QueryCallback {
            b2Vec2 p;
            uint32_t mask = 0;
            std::vector<ColliderState*> hits;
            bool ReportFixture(b2Fixture* f) override {
                auto* cs = reinterpret_cast<ColliderState*>(f->GetUserData().pointer);
                // Returning true tells Box2D to go on with the query, so a fixture that is skipped
                // does not end the search.
                if (!cs || !((mask >> cs->layer) & 1u)) return true;
                // A collider split into several pieces can be met more than once and is listed
                // once.
                if (std::find(hits.begin(), hits.end(), cs) != hits.end()) return true;
                // The query compares bounding boxes, so the exact shape is tested here; a point in
                // the empty corner of a circle's box is no hit.
                if (f->TestPoint(p)) hits.push_back(cs);
                return true;
            }
        } q;
        q.p = ToB2(point);
        q.mask = mask;
        b2AABB box;
        box.lowerBound = q.p - b2Vec2(1e-5f, 1e-5f);
        box.upperBound = q.p + b2Vec2(1e-5f, 1e-5f);
        world.QueryAABB(&q, box);

        struct Ranked {
            Collider2D* c;
            int key;
            float z;
            uint64_t object_id;
        };
        std::vector<Ranked> ranked;
        for (ColliderState* cs : q.hits) {
            Collider2D* c = cs->collider;
            const SceneObject* o = c->Object();
            ranked.push_back({c, SortKey(*o), o->Position().z, o->InstanceId()});
        }
        // Higher sort key first, then smaller z, then the larger object id, then the larger
        // component id. The ids settle ties, so the order does not depend on how Box2D walks its
        // tree.
        std::sort(ranked.begin(), ranked.end(), [](const Ranked& a, const Ranked& b) {
            if (a.key != b.key) return a.key > b.key;
            if (a.z != b.z) return a.z < b.z;
            if (a.object_id != b.object_id) return a.object_id > b.object_id;
            return a.c->InstanceId() > b.c->InstanceId();
        });
        std::vector<Collider2D*> out;
        for (auto& r : ranked) out.push_back(r.c);
        return out;
    }
};

// ---- Physics2D --------------------------------------------------------------------------------

Physics2D::Physics2D() : impl_(std::make_unique<Impl>()) {}

Physics2D::~Physics2D() {
    // Components that outlive the system forget it; the bodies go with the Box2D world.
    for (auto& cs : impl_->colliders) {
        // Components unregister through physics_ in OnDisable and in their destructors; with it
        // null they do not reach into a system that is gone.
        cs->collider->state_ = nullptr;
        cs->collider->physics_ = nullptr;
    }
    for (auto& bs : impl_->bodies) {
        bs->rb->state_ = nullptr;
        bs->rb->physics_ = nullptr;
    }
}

Physics2D* Physics2D::Get() {
    World* w = World::Current();
    return w ? &For(*w) : nullptr;
}

// Creates the system on first use and hands it to the world, so each world has its own simulation.
Physics2D& Physics2D::For(World& world) {
    if (Physics2D* p = world.GetSystem<Physics2D>()) return *p;
    return *world.AddSystem(std::make_unique<Physics2D>());
}

Vec2 Physics2D::Gravity() const {
    return FromB2(impl_->world.GetGravity());
}

void Physics2D::SetGravity(Vec2 g) {
    impl_->world.SetGravity(ToB2(g));
    // Box2D does not move sleeping bodies, so a resting one would not notice the new gravity.
    for (b2Body* b = impl_->world.GetBodyList(); b; b = b->GetNext()) b->SetAwake(true);
}

void Physics2D::FixedStep(float dt) {
    impl_->Step(dt);
}

void Physics2D::SyncTransforms() {
    impl_->Sync();
}

// The first of the ordered hits, or null when nothing lies under the point.
Collider2D* Physics2D::PointCast(Vec2 point, uint32_t layer_mask) {
    auto all = impl_->Overlap(point, layer_mask);
    return all.empty() ? nullptr : all.front();
}

std::vector<Collider2D*> Physics2D::OverlapPoint(Vec2 point, uint32_t layer_mask) {
    return impl_->Overlap(point, layer_mask);
}

void Physics2D::IgnoreLayerCollision(int a, int b, bool ignore) {
    if (a < 0 || a >= 32 || b < 0 || b >= 32) {
        Log::Warn("IgnoreLayerCollision: layers must lie in 0..31 (got " + std::to_string(a) +
                  ", " + std::to_string(b) + ")");
        return;
    }
    if (ignore) {
        // Both directions are stored to keep the table symmetric: ignoring layers 3 and 5 sets bit
        // 5 in row 3 and bit 3 in row 5. The range check above keeps the indexes and shifts valid.
        impl_->ignore[a] |= 1u << b;
        impl_->ignore[b] |= 1u << a;
    } else {
        impl_->ignore[a] &= ~(1u << b);
        impl_->ignore[b] &= ~(1u << a);
    }
    // Contacts that exist are filtered again; pairs that overlap are found again.
    for (auto& cs : impl_->colliders)
        if (cs->layer == a || cs->layer == b)
            for (b2Fixture* f : cs->fixtures) f->Refilter();
}

bool Physics2D::GetIgnoreLayerCollision(int a, int b) const {
    if (a < 0 || a >= 32 || b < 0 || b >= 32) return false;
    return (impl_->ignore[a] >> b) & 1u;
}

void Physics2D::SetSortKeyProvider(std::function<int(const SceneObject&)> provider) {
    SortKeyProvider() = std::move(provider);
}

int Physics2D::SortKey(const SceneObject& obj) {
    auto& p = SortKeyProvider();
    // Without a provider every key is 0 and the z coordinate decides first.
    return p ? p(obj) : 0;
}

size_t Physics2D::BodyCount() const {
    return static_cast<size_t>(impl_->world.GetBodyCount());
}

// ---- components -------------------------------------------------------------------------------

namespace {
Physics2D* PhysicsOf(const Component& c) {
    const SceneObject* o = c.Object();
    // The world of the component's own scene comes first; the current world is a fallback for an
    // object without a scene or a scene without a world.
    World* w = o && o->GetScene() && o->GetScene()->GetWorld() ? o->GetScene()->GetWorld()
                                                               : World::Current();
    return w ? &Physics2D::For(*w) : nullptr;
}
}  // namespace

Collider2D::~Collider2D() {
    if (physics_) physics_->impl_->RemoveCollider(this);
}

void Collider2D::OnEnable() {
    // Already registered: a second enable must not add a second record.
    if (physics_) return;
    physics_ = PhysicsOf(*this);
    if (physics_) physics_->impl_->AddCollider(this);
}

void Collider2D::OnDisable() {
    if (!physics_) return;
    physics_->impl_->RemoveCollider(this);
    physics_ = nullptr;
}

void Collider2D::OnDestroy() {
    OnDisable();
}

bool Collider2D::OverlapPoint(Vec2 point) const {
    if (!physics_) return false;
    // Brings the fixtures up to date with the current transforms before they are tested. Layers
    // play no part here.
    physics_->impl_->Sync();
    if (!state_) return false;
    for (b2Fixture* f : state_->fixtures)
        if (f->TestPoint(ToB2(point))) return true;
    return false;
}

RigidBody2D* Collider2D::AttachedRigidBody() const {
    if (!physics_) return nullptr;
    physics_->impl_->Sync();
    // A lone collider hangs on a static body whose rb is null, so it gives null like an
    // unregistered one.
    return state_ && state_->body ? state_->body->rb : nullptr;
}

// Velocities are read through the accessors, so copying a simulated body takes its live motion and
// not the older stored fields. The link to the physics system is absent from the list: a copy
// registers itself when enabled.
RigidBody2D::RigidBody2D(const RigidBody2D& o)
    : Component(o),
      bodyType(o.bodyType),
      mass(o.mass),
      linearDrag(o.linearDrag),
      angularDrag(o.angularDrag),
      gravityScale(o.gravityScale),
      freezeRotation(o.freezeRotation),
      constraints(o.constraints),
      velocity_(o.Velocity()),
      angular_velocity_(o.AngularVelocity()) {}

RigidBody2D::~RigidBody2D() {
    if (physics_) physics_->impl_->RemoveBody(this);
}

void RigidBody2D::OnEnable() {
    if (physics_) return;
    physics_ = PhysicsOf(*this);
    if (physics_) physics_->impl_->AddBody(this);
}

void RigidBody2D::OnDisable() {
    if (!physics_) return;
    physics_->impl_->RemoveBody(this);
    physics_ = nullptr;
}

void RigidBody2D::OnDestroy() {
    OnDisable();
}

Vec2 RigidBody2D::Velocity() const {
    return state_ && state_->body ? FromB2(state_->body->GetLinearVelocity()) : velocity_;
}

void RigidBody2D::SetVelocity(Vec2 v) {
    // Stored even when simulated, and first: EnsureBody starts a new body from this field, and a
    // disabled body keeps it for later.
    velocity_ = v;
    if (!state_) return;
    physics_->impl_->EnsureBody(*state_);
    state_->body->SetLinearVelocity(ToB2(v));
}

float RigidBody2D::AngularVelocity() const {
    return state_ && state_->body ? state_->body->GetAngularVelocity() * kRad2Deg
                                  : angular_velocity_;
}

void RigidBody2D::SetAngularVelocity(float degrees_per_second) {
    // The component works in degrees per second, Box2D in radians per second.
    angular_velocity_ = degrees_per_second;
    if (!state_) return;
    physics_->impl_->EnsureBody(*state_);
    state_->body->SetAngularVelocity(degrees_per_second * kDeg2Rad);
}

void RigidBody2D::AddForce(Vec2 force) {
    // A force on a disabled body is dropped, not saved. Otherwise it acts at the centre of mass,
    // wakes the body and adds up with others until the next step.
    if (!state_) return;
    physics_->impl_->EnsureBody(*state_);
    state_->body->ApplyForceToCenter(ToB2(force), true);
}

Vec2 RigidBody2D::Position() const {
    // Reads Box2D without syncing, so a move of the object made since the last Sync does not show
    // yet.
    if (state_ && state_->body) return FromB2(state_->body->GetPosition());
    return Object() ? Object()->Position().xy() : Vec2{};
}

void RigidBody2D::SetPosition(Vec2 p) {
    SceneObject* o = Object();
    if (!o) return;
    // The object moves first, so that a body created by EnsureBody below already starts at the new
    // place.
    o->SetPosition({p.x, p.y, o->Position().z});
    if (!state_) return;
    physics_->impl_->EnsureBody(*state_);
    b2Body* b = state_->body;
    b->SetTransform(ToB2(p), b->GetAngle());
    if (b->GetType() == b2_dynamicBody) b->SetAwake(true);
    state_->signature = ChainSignature(o);
}

// ---- scene-file fields ------------------------------------------------------------------------

bool FieldCodec<BodyType2D>::Read(const Value& v, BodyType2D& out, FieldReader& r) {
    static const std::pair<const char*, BodyType2D> kNames[] = {
        {"Dynamic", BodyType2D::Dynamic},
        {"Kinematic", BodyType2D::Kinematic},
        {"Static", BodyType2D::Static}};
    if (v.IsString()) {
        // Names must match exactly, including case.
        for (auto& [name, type] : kNames)
            if (v.AsString() == name) {
                out = type;
                return true;
            }
        r.Error("unknown body type \"" + v.AsString() + "\" (Dynamic, Kinematic or Static)");
        return false;
    }
    if (v.IsNumber()) {
        double d;
        if (!ReadWholeNumber(v, 0, 3, d, r)) return false;
        out = static_cast<BodyType2D>(static_cast<int>(d));
        return true;
    }
    r.Error("expected a body type name or number, found " + v.KindName());
    return false;
}

namespace {
bool ConstraintByName(const std::string& name, Constraints2D& out) {
    static const std::pair<const char*, Constraints2D> kNames[] = {
        {"None", Constraints2D::None},
        {"FreezePositionX", Constraints2D::FreezePositionX},
        {"FreezePositionY", Constraints2D::FreezePositionY},
        {"FreezeRotation", Constraints2D::FreezeRotation},
        {"FreezePosition", Constraints2D::FreezePosition},
        {"FreezeAll", Constraints2D::FreezeAll}};
    for (auto& [n, c] : kNames)
        if (name == n) {
            out = c;
            return true;
        }
    return false;
}

std::string Trimmed(const std::string& s) {
    // Removes spaces and tabs at both ends. For " A " both positions are 1, so the length is 1 - 1
    // + 1 = 1; text with nothing else in it becomes empty.
    size_t a = s.find_first_not_of(" \t"), b = s.find_last_not_of(" \t");
    return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}
}  // namespace

bool FieldCodec<Constraints2D>::Read(const Value& v, Constraints2D& out, FieldReader& r) {
    std::vector<std::string> names;
    if (v.IsNumber()) {
        double d;
        if (!ReadWholeNumber(v, 0, 8, d, r)) return false;
        out = static_cast<Constraints2D>(static_cast<uint32_t>(d));
        return true;
    } else if (v.IsString()) {
        std::stringstream ss(v.AsString());
        // Spaces around the bar are allowed, as in "FreezePositionX | FreezeRotation". Names given
        // as an array are taken as they stand, without trimming.
        for (std::string part; std::getline(ss, part, '|');) names.push_back(Trimmed(part));
    } else if (v.IsArray()) {
        for (const Value& item : v.Items()) {
            if (!item.IsString()) {
                r.Error("expected constraint names, found " + item.KindName());
                return false;
            }
            names.push_back(item.AsString());
        }
    } else {
        r.Error("expected constraint names or flag bits, found " + v.KindName());
        return false;
    }
    // Collected apart from `out`, so an unknown name halfway through leaves the field unchanged.
    Constraints2D all = Constraints2D::None;
    for (const std::string& n : names) {
        Constraints2D c;
        if (!ConstraintByName(n, c)) {
            r.Error("unknown constraint \"" + n +
                    "\" (None, FreezePositionX, FreezePositionY, FreezeRotation, FreezePosition, "
                    "FreezeAll)");
            return false;
        }
        all = all | c;
    }
    out = all;
    return true;
}

namespace {
// &BoxCollider2D::offset has the type of a member of Collider2D, where the field is declared. The
// conversion on return makes it a member pointer of T, to match the TypeBuilder<T> it is passed
// to.
template <class T, class F>
F T::*Inherited(F Collider2D::*member) {
    return member;
}

// Registers the fields shared by the colliders and returns the builder, so the caller can add
// those of the shape.
template <class T>
TypeBuilder<T> RegisterCollider(const char* name) {
    auto b = ComponentRegistry::Global().Register<T>(name);
    b.Field("offset", Inherited<T>(&Collider2D::offset))
        .Field("isTrigger", Inherited<T>(&Collider2D::isTrigger));
    return b;
}
}  // namespace

// Links the type and field names to the members. The velocities are not among the fields, so they
// are not set by this route.
void RegisterPhysicsTypes() {
    RegisterCollider<BoxCollider2D>("BoxCollider2D").Field("size", &BoxCollider2D::size);
    RegisterCollider<CircleCollider2D>("CircleCollider2D")
        .Field("radius", &CircleCollider2D::radius);
    RegisterCollider<PolygonCollider2D>("PolygonCollider2D")
        .Field("points", &PolygonCollider2D::points);
    ComponentRegistry::Global()
        .Register<RigidBody2D>("RigidBody2D")
        .Field("bodyType", &RigidBody2D::bodyType)
        .Field("mass", &RigidBody2D::mass)
        .Field("linearDrag", &RigidBody2D::linearDrag)
        .Field("angularDrag", &RigidBody2D::angularDrag)
        .Field("gravityScale", &RigidBody2D::gravityScale)
        .Field("freezeRotation", &RigidBody2D::freezeRotation)
        .Field("constraints", &RigidBody2D::constraints);
}

}  // namespace pw
