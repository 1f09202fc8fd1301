// The simulation behind Physics2D: bodies and fixtures kept up to date with the objects that
// moved, the step and its write-back, point queries, and the components' side of it.
#include "engine/physics/physics.h"

#include <box2d/box2d.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <string>

#include "engine/core/check.h"
#include "engine/core/log.h"
#include "engine/physics/physics_internal.h"
#include "engine/scene/scene.h"

namespace pw {

namespace detail {

// What the objects' watchers found changed since the last sync.
struct ChangeQueue {
    std::vector<ColliderState*> colliders;
    std::vector<BodyState*> bodies;
};

// The simulation side of a body: a rigid body's, or the kinematic body of a lone collider.
struct BodyState : ObjectWatcher {
    ChangeQueue* queue = nullptr;  // set for rigid bodies, which watch their object
    b2Body* body = nullptr;
    SceneObject* object = nullptr;
    RigidBody2D* rb = nullptr;  // null for a lone collider's own body
    Vec3 scale{1, 1, 1};        // the object's world scale the attached shapes were built for
    std::vector<ColliderState*> colliders;
    bool mass_dirty = true;
    float applied_mass = 0;
    bool queued = false;
    b2Vec2 before_position{};
    float before_angle = 0;
    bool pose_refused = false;  // logged once: the object stands out of the simulation's reach

    void ObjectChanged(SceneObject&, ObjectChange change) override {
        if (!HasChange(change, ObjectChange::Moved | ObjectChange::Reparented) || queued) return;
        queued = true;
        queue->bodies.push_back(this);
    }
};

struct ColliderState : ObjectWatcher {
    ChangeQueue* queue = nullptr;
    Collider2D* collider = nullptr;
    BodyState* body = nullptr;       // the body the fixtures hang on
    std::unique_ptr<BodyState> own;  // the kinematic body while no rigid body takes the collider
    std::vector<b2Fixture*> fixtures;
    uint64_t relative_signature = 0;  // of the chain between the collider and its body's object
    Vec3 body_scale{1, 1, 1};
    std::vector<float> key;  // shape fields the fixtures were built from
    int layer = 0;
    size_t index = 0;      // in Impl::colliders
    bool refused = false;  // logged once: a shape out of the simulation's reach
    bool queued = false;
    // What the next sync must look at.
    bool moved = true;
    bool needs_attach = true;
    bool needs_key = true;
    bool needs_build = true;
    bool layer_changed = true;

    void ObjectChanged(SceneObject&, ObjectChange change) override {
        if (HasChange(change, ObjectChange::Moved)) moved = true;
        if (HasChange(change, ObjectChange::Reparented)) moved = needs_attach = true;
        if (HasChange(change, ObjectChange::Layer)) layer_changed = true;
        Queue();
    }
    void Queue() {
        if (queued) return;
        queued = true;
        queue->colliders.push_back(this);
    }
};

}  // namespace detail

using detail::BodyState;
using detail::ColliderState;
using physics_detail::kMinPieceArea;
using physics_detail::kWeldDistance;

namespace {

// Box2D takes only finite poses, and its broad phase only coordinates well inside float range (it
// asserts otherwise). A body whose object has no such pose waits at the edge of that range, far
// from anything a touch or another body can reach, until the object has one again.
constexpr float kMaxCoordinate = 1e7f;
const b2Vec2 kParking{kMaxCoordinate, kMaxCoordinate};

bool UsablePose(b2Vec2 p, float angle) {
    return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(angle) &&
           std::fabs(p.x) <= kMaxCoordinate && std::fabs(p.y) <= kMaxCoordinate;
}

std::string PoseText(const SceneObject& o, b2Vec2 p) {
    return "\"" + o.Name() + "\" at (" + std::to_string(p.x) + ", " + std::to_string(p.y) + ")";
}

uint64_t Mix(uint64_t h) {
    h ^= h >> 30;
    h *= 0xbf58476d1ce4e5b9ull;
    h ^= h >> 27;
    h *= 0x94d049bb133111ebull;
    h ^= h >> 31;
    return h;
}

// Changes whenever the transform of `o` relative to `stop` (an ancestor, or nullptr for the world)
// may have changed: any local transform on the way, or a new parent.
uint64_t ChainSignature(const SceneObject* o, const SceneObject* stop = nullptr) {
    uint64_t h = 0x9e3779b97f4a7c15ull;
    for (; o && o != stop; o = o->Parent()) {
        h = Mix(h ^ reinterpret_cast<uintptr_t>(o));
        h = Mix(h ^ o->TransformVersion());
    }
    return Mix(h ^ reinterpret_cast<uintptr_t>(stop));
}

int LayerOf(const SceneObject& o) {
    int l = o.Layer();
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
    return b2_dynamicBody;
}

b2Vec2 ToB2(Vec2 v) {
    return {v.x, v.y};
}

// What can come from outside (a scene file's positions and scales, multiplied down a tree) and
// lies beyond kMaxCoordinate is kept out of the simulation before the checks below see it.
bool InReach(float x) {
    return x >= -kMaxCoordinate && x <= kMaxCoordinate;
}
bool InReach(b2Vec2 p) {
    return InReach(p.x) && InReach(p.y);
}
float FiniteOr(float x, float fallback) {
    return std::isfinite(x) ? x : fallback;
}
std::string PointText(b2Vec2 p) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "(%g, %g)", static_cast<double>(p.x), static_cast<double>(p.y));
    return buf;
}
Vec2 FromB2(b2Vec2 v) {
    return {v.x, v.y};
}

float WorldAngleRadians(const SceneObject& o) {
    return o.AngleZ() * kDeg2Rad;
}

// Get() is asked for on every query of the game's pointer layer: the last world's system is kept
// (a system lives as long as its world, and forgets itself here when it goes).
World* g_cached_world = nullptr;
Physics2D* g_cached_physics = nullptr;

std::function<int(const SceneObject&)>& SortKeyProvider() {
    static std::function<int(const SceneObject&)> provider;
    return provider;
}

}  // namespace

// ---- the simulation ---------------------------------------------------------------------------

namespace {
// The physics of the world a component's object lives in (the current world's for one not in a
// scene).
Physics2D* PhysicsOf(const Component& c) {
    const SceneObject* o = c.Object();
    World* w = o && o->GetScene() && o->GetScene()->GetWorld() ? o->GetScene()->GetWorld()
                                                               : World::Current();
    return w ? &Physics2D::For(*w) : nullptr;
}
}  // namespace

struct Physics2D::Impl {
    class LayerFilter : public b2ContactFilter {
      public:
        explicit LayerFilter(const uint32_t* ignore) : ignore_(ignore) {}
        bool ShouldCollide(b2Fixture* a, b2Fixture* b) override {
            auto* ca = reinterpret_cast<ColliderState*>(a->GetUserData().pointer);
            auto* cb = reinterpret_cast<ColliderState*>(b->GetUserData().pointer);
            if (ca && cb && (ignore_[ca->layer] >> cb->layer) & 1u) return false;
            return b2ContactFilter::ShouldCollide(a, b);
        }

      private:
        const uint32_t* ignore_;
    };

    // The colliders found under one point, valid while nothing in the simulation has changed.
    struct CastMemo {
        b2Vec2 point{};
        uint32_t mask = 0;
        uint64_t version = 0;  // 0: empty
        std::vector<ColliderState*> hits;
    };

    Impl() : world(b2Vec2(0.f, -9.81f)), filter(ignore) { world.SetContactFilter(&filter); }

    b2World world;
    uint32_t ignore[32] = {};
    LayerFilter filter;
    std::vector<std::unique_ptr<ColliderState>> colliders;
    std::vector<std::unique_ptr<BodyState>> bodies;  // rigid bodies, in order of enabling
    detail::ChangeQueue changes;
    std::vector<float> scratch_key;
    // Grows with every change that can change what a point query finds.
    uint64_t version = 1;
    // One per finger that a frame's components ask about.
    std::array<CastMemo, 8> memos;
    size_t next_memo = 0;

    // --- registration ---
    // A collider or a body joins its world's physics when enabled and leaves it when disabled.
    template <class C>
    static void Join(C& c) {
        if (c.physics_) return;
        c.physics_ = PhysicsOf(c);
        if (c.physics_) c.physics_->impl_->Add(&c);
    }

    template <class C>
    static void Leave(C& c) {
        if (!c.physics_) return;
        c.physics_->impl_->Remove(&c);
        c.physics_ = nullptr;
    }

    void Add(Collider2D* c) {
        auto cs = std::make_unique<ColliderState>();
        cs->queue = &changes;
        cs->collider = c;
        cs->index = colliders.size();
        c->state_ = cs.get();
        c->Object()->AddWatcher(cs.get());
        cs->Queue();
        colliders.push_back(std::move(cs));
    }

    void Remove(Collider2D* c) {
        ColliderState* cs = c->state_;
        if (!cs) return;
        Detach(*cs);
        if (cs->own) {
            if (cs->own->body) world.DestroyBody(cs->own->body);
            cs->own.reset();
        }
        if (cs->queued) std::erase(changes.colliders, cs);
        c->Object()->RemoveWatcher(cs);
        c->state_ = nullptr;
        ++version;
        // The last entry takes the leaving one's place.
        const size_t i = cs->index;
        if (i + 1 != colliders.size()) {
            colliders[i] = std::move(colliders.back());
            colliders[i]->index = i;
        }
        colliders.pop_back();
    }

    void Add(RigidBody2D* rb) {
        auto bs = std::make_unique<BodyState>();
        bs->queue = &changes;
        bs->rb = rb;
        bs->object = rb->Object();
        rb->state_ = bs.get();
        bs->object->AddWatcher(bs.get());
        bs->queued = true;
        changes.bodies.push_back(bs.get());
        bodies.push_back(std::move(bs));
    }

    void Remove(RigidBody2D* rb) {
        BodyState* bs = rb->state_;
        if (!bs) return;
        if (bs->body) {
            rb->velocity_ = FromB2(bs->body->GetLinearVelocity());
            rb->angular_velocity_ = bs->body->GetAngularVelocity() * kRad2Deg;
            // The fixtures go with the body; the colliders find a new home at the next sync.
            for (ColliderState* cs : bs->colliders) {
                cs->fixtures.clear();
                cs->body = nullptr;
                cs->needs_attach = cs->needs_build = true;
                cs->Queue();
            }
            world.DestroyBody(bs->body);
        }
        if (bs->queued) std::erase(changes.bodies, bs);
        bs->object->RemoveWatcher(bs);
        rb->state_ = nullptr;
        ++version;
        std::erase_if(bodies, [bs](const auto& p) { return p.get() == bs; });
    }

    // Takes the collider's fixtures off its body.
    void Detach(ColliderState& cs) {
        if (cs.body) {
            if (cs.body->body)
                for (b2Fixture* f : cs.fixtures) cs.body->body->DestroyFixture(f);
            std::erase(cs.body->colliders, &cs);
            cs.body->mass_dirty = true;
        }
        cs.fixtures.clear();
        cs.body = nullptr;
        cs.needs_build = true;
        ++version;
    }

    // --- bodies ---
    // Where the object stands, for its body; false (logged once for the body) when that is out
    // of the simulation's reach: the body is then disabled (no collisions, no queries) until its
    // object is back within reach.
    static bool ObjectPose(BodyState& bs, b2Vec2& p, float& a) {
        p = ToB2(bs.object->Position().xy());
        a = WorldAngleRadians(*bs.object);
        const bool ok = InReach(p) && std::isfinite(a);
        if (!ok && !bs.pose_refused)
            Log::Error("physics: " + bs.object->Name() + " stands at " + PointText(p) +
                       ", beyond the simulation's reach; its body takes no part until it is back");
        bs.pose_refused = !ok;
        return ok;
    }

    void EnsureBody(BodyState& bs) {
        if (bs.body) return;
        RigidBody2D& rb = *bs.rb;
        b2BodyDef def;
        def.type = ToBox2D(rb.bodyType);
        if (!ObjectPose(bs, def.position, def.angle)) {
            def.position.SetZero();
            def.angle = 0;
            def.enabled = false;
        }
        def.linearVelocity = ToB2(rb.velocity_);
        def.angularVelocity = rb.angular_velocity_ * kDeg2Rad;
        if (!InReach(def.linearVelocity) || !InReach(def.angularVelocity)) {
            def.linearVelocity.SetZero();
            def.angularVelocity = 0;
        }
        def.userData.pointer = reinterpret_cast<uintptr_t>(&bs);
        if (!PW_CHECK(UsablePose(def.position, def.angle),
                      "no physics pose for " + PoseText(*bs.object, def.position))) {
            def.position = kParking;
            def.angle = 0;
        }
        bs.body = world.CreateBody(&def);
        bs.scale = bs.object->LossyScale();
        bs.mass_dirty = true;
        ApplySettings(bs);
        // The colliders at and below the body's object may now belong to it.
        QueueSubtreeColliders(bs.object);
    }

    void QueueSubtreeColliders(SceneObject* o) {
        for (size_t i = 0; i < o->ComponentCount(); ++i)
            if (auto* c = dynamic_cast<Collider2D*>(o->ComponentAt(i)))
                if (c->state_ && c->physics_ && c->physics_->impl_.get() == this) {
                    c->state_->needs_attach = true;
                    c->state_->Queue();
                }
        for (size_t i = 0; i < o->ChildCount(); ++i) QueueSubtreeColliders(o->Child(i));
    }

    void ApplySettings(BodyState& bs) {
        RigidBody2D& rb = *bs.rb;
        b2Body* b = bs.body;
        b2BodyType type = ToBox2D(rb.bodyType);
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
        b->SetLinearDamping(std::max(0.f, FiniteOr(rb.linearDrag, 0.f)));
        b->SetAngularDamping(std::max(0.f, FiniteOr(rb.angularDrag, 0.f)));
        b->SetGravityScale(FiniteOr(rb.gravityScale, 1.f));
        if (rb.mass != bs.applied_mass) bs.mass_dirty = true;
    }

    // The mass is the body's own field, not the shapes' area: scale the shapes' mass data to it.
    void ApplyMass(BodyState& bs) {
        bs.mass_dirty = false;
        bs.applied_mass = bs.rb->mass;
        b2Body* b = bs.body;
        if (b->GetType() != b2_dynamicBody) return;
        float mass = bs.rb->mass;
        if (!(mass > 0.f) || !std::isfinite(mass)) {
            Log::Warn("RigidBody2D on " + bs.object->Name() + ": mass " + std::to_string(mass) +
                      " is not positive; using 1");
            mass = 1.f;
        }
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
            md.I = mass / 6.f;
        }
        b->SetMassData(&md);
    }

    // Puts the body where its object is now, when that is somewhere else.
    void PushPose(BodyState& bs) {
        b2Body* b = bs.body;
        b2Vec2 p;
        float a;
        if (!ObjectPose(bs, p, a)) {
            if (b->IsEnabled()) {
                b->SetEnabled(false);
                ++version;
            }
            return;
        }
        if (p == b->GetPosition() && a == b->GetAngle() && b->IsEnabled()) return;
        b->SetTransform(p, a);
        b->SetEnabled(true);
        ++version;
        if (b->GetType() == b2_dynamicBody) {
            b->SetAwake(true);
        } else {
            // A body resting on it must notice that it moved, even if it had fallen asleep.
            for (b2ContactEdge* e = b->GetContactList(); e; e = e->next)
                if (e->other->GetType() == b2_dynamicBody) e->other->SetAwake(true);
        }
    }

    void SyncRigidBody(BodyState& bs) {
        if (!bs.body) {
            EnsureBody(bs);
            return;
        }
        PushPose(bs);
        Vec3 scale = bs.object->LossyScale();
        if (!(scale == bs.scale)) {
            bs.scale = scale;
            for (ColliderState* cs : bs.colliders) {
                cs->needs_build = true;
                cs->Queue();
            }
        }
    }

    RigidBody2D* NearestRigidBody(const SceneObject* o) const {
        for (; o; o = o->Parent())
            for (size_t i = 0; i < o->ComponentCount(); ++i)
                if (auto* rb = dynamic_cast<RigidBody2D*>(o->ComponentAt(i)))
                    if (rb->state_ && rb->state_->body && rb->state_->body->GetWorld() == &world)
                        return rb;
        return nullptr;
    }

    BodyState& OwnBody(ColliderState& cs) {
        if (cs.own) return *cs.own;
        SceneObject* o = cs.collider->Object();
        cs.own = std::make_unique<BodyState>();
        cs.own->object = o;
        b2BodyDef def;
        // Kinematic: it follows its object wherever code puts it, and Box2D neither collides
        // it with the other bodies that no rigid body moves nor keeps it awake for nothing.
        def.type = b2_kinematicBody;
        def.awake = false;
        if (!ObjectPose(*cs.own, def.position, def.angle)) {
            def.position.SetZero();
            def.angle = 0;
            def.enabled = false;
        }
        def.userData.pointer = reinterpret_cast<uintptr_t>(cs.own.get());
        if (!PW_CHECK(UsablePose(def.position, def.angle),
                      "no physics pose for " + PoseText(*o, def.position))) {
            def.position = kParking;
            def.angle = 0;
        }
        cs.own->body = world.CreateBody(&def);
        return *cs.own;
    }

    // --- colliders ---
    static void ShapeKey(const Collider2D& c, std::vector<float>& key) {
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
        if (cs.needs_attach || !cs.body) {
            cs.needs_attach = false;
            RigidBody2D* rb = NearestRigidBody(o);
            BodyState& target = rb ? *rb->state_ : OwnBody(cs);
            if (&target != cs.body) {
                Detach(cs);
                cs.body = &target;
                target.colliders.push_back(&cs);
                cs.moved = true;
            }
            if (rb && cs.own) {
                world.DestroyBody(cs.own->body);
                cs.own.reset();
            }
        }
        BodyState& body = *cs.body;
        if (cs.moved) {
            cs.moved = false;
            if (&body == cs.own.get()) PushPose(body);
            uint64_t rel = ChainSignature(o, body.object);
            Vec3 scale = body.object->LossyScale();
            if (rel != cs.relative_signature || !(scale == cs.body_scale)) {
                cs.relative_signature = rel;
                cs.body_scale = scale;
                cs.needs_build = true;
            }
        }
        bool shape_changed = false;
        if (cs.needs_key) {
            cs.needs_key = false;
            ShapeKey(*cs.collider, scratch_key);
            if (scratch_key != cs.key) {
                cs.key.swap(scratch_key);
                cs.needs_build = shape_changed = true;
            }
        }
        if (cs.layer_changed) {
            cs.layer_changed = false;
            int layer = LayerOf(*o);
            if (layer != cs.layer) {
                cs.layer = layer;
                for (b2Fixture* f : cs.fixtures) f->Refilter();
                ++version;
            }
        }
        if (cs.needs_build) Build(cs, shape_changed);
    }

    // The collider's shapes in the frame of its body: through the local transforms between the
    // collider's object and the body's object, then the body object's world scale.
    static Vec2 ToBodyFrame(const SceneObject* o, const BodyState& body, Vec2 local) {
        Vec3 p(local, 0);
        for (const SceneObject* x = o; x && x != body.object; x = x->Parent())
            p = x->LocalPosition() + x->LocalRotation().Rotate(Scale(x->LocalScale(), p));
        return Scale(body.object->LossyScale(), p).xy();
    }

    // False (logged once for the collider) for a shape point beyond the simulation's reach.
    static bool ShapeInReach(ColliderState& cs, b2Vec2 p, float extent = 0) {
        if (InReach(p) && InReach(extent)) return true;
        if (!cs.refused)
            Log::Error("physics: the collider of " + cs.collider->Object()->Name() + " reaches " +
                       PointText(p) + ", beyond the simulation's reach; it takes no part");
        cs.refused = true;
        return false;
    }

    bool AddPolygon(ColliderState& cs, const std::vector<Vec2>& pts, const b2FixtureDef& base) {
        for (Vec2 p : pts)
            if (!ShapeInReach(cs, ToB2(p))) return false;
        // Box2D cannot take a piece with welded points or without area: check before it does.
        b2Vec2 v[b2_maxPolygonVertices];
        int n = 0;
        const bool usable =
            std::all_of(pts.begin(), pts.end(), [](Vec2 p) { return UsablePose(ToB2(p), 0.f); });
        if (!PW_CHECK(usable, "a collider of \"" + cs.collider->Object()->Name() +
                                  "\" has a corner that is not a usable number"))
            return false;
        for (Vec2 p : pts) {
            bool near = false;
            for (int j = 0; j < n && !near; ++j) near = b2Distance(v[j], ToB2(p)) < kWeldDistance;
            if (!near && n < b2_maxPolygonVertices) v[n++] = ToB2(p);
        }
        if (n < 3) return false;
        float area = 0;
        for (int i = 0; i < n; ++i) area += b2Cross(v[i], v[(i + 1) % n]);
        if (std::fabs(area) * 0.5f < kMinPieceArea) return false;
        b2PolygonShape shape;
        shape.Set(v, n);
        b2FixtureDef def = base;
        def.shape = &shape;
        cs.fixtures.push_back(cs.body->body->CreateFixture(&def));
        return true;
    }

    void Build(ColliderState& cs, bool shape_changed) {
        cs.needs_build = false;
        ++version;
        BodyState& body = *cs.body;
        for (b2Fixture* f : cs.fixtures) body.body->DestroyFixture(f);
        cs.fixtures.clear();
        body.mass_dirty = true;

        const Collider2D& c = *cs.collider;
        const SceneObject* o = c.Object();
        b2FixtureDef def;
        def.isSensor = c.isTrigger;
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
            float r = circle->radius * std::max(std::fabs(s.x), std::fabs(s.y));
            const b2Vec2 centre = ToB2(ToBodyFrame(o, body, c.offset));
            if (r > 0.f && ShapeInReach(cs, centre, r)) {
                b2CircleShape shape;
                shape.m_p = centre;
                shape.m_radius = r;
                def.shape = &shape;
                cs.fixtures.push_back(body.body->CreateFixture(&def));
            }
        } else if (auto* poly = dynamic_cast<const PolygonCollider2D*>(&c);
                   poly && poly->points.size() > PolygonCollider2D::kMaxPoints) {
            // Cutting an outline into pieces takes time that grows much faster than its length.
            if (!cs.refused)
                Log::Error("physics: the outline of " + o->Name() + " has " +
                           std::to_string(poly->points.size()) + " points, more than the " +
                           std::to_string(PolygonCollider2D::kMaxPoints) +
                           " an outline may have; it takes no part");
            cs.refused = true;
        } else if (poly) {
            std::vector<Vec2> outline;
            for (Vec2 p : poly->points) outline.push_back(p + c.offset);
            for (const auto& piece : SplitIntoConvexPieces(outline)) {
                std::vector<Vec2> mapped;
                for (Vec2 p : piece) mapped.push_back(ToBodyFrame(o, body, p));
                AddPolygon(cs, mapped, def);
            }
        }
        if (!cs.fixtures.empty()) cs.refused = false;
        if (cs.fixtures.empty() && shape_changed && !cs.refused)
            Log::Warn("physics: the collider of " + o->Name() +
                      " has no area; it takes no part in collisions or point queries");
        if (body.body->GetType() == b2_dynamicBody) body.body->SetAwake(true);
    }

    // Brings what changed since the last sync into the simulation: the bodies and colliders
    // whose objects moved, got a new parent or layer, new shapes, new and lost bodies.
    void Sync() {
        // Bodies first: a collider may be about to join one that does not exist yet.
        for (size_t i = 0; i < changes.bodies.size(); ++i) {
            BodyState* bs = changes.bodies[i];
            bs->queued = false;
            SyncRigidBody(*bs);
        }
        changes.bodies.clear();
        for (size_t i = 0; i < changes.colliders.size(); ++i) {
            ColliderState* cs = changes.colliders[i];
            cs->queued = false;
            SyncCollider(*cs);
        }
        changes.colliders.clear();
        for (auto& bs : bodies)
            if (bs->mass_dirty) ApplyMass(*bs);
    }

    // Only a velocity that changes is written: Box2D wakes a body at every write, and a body
    // that is woken at every step never falls asleep.
    static void ZeroFrozenVelocity(BodyState& bs) {
        b2Body* b = bs.body;
        Constraints2D k = bs.rb->constraints;
        b2Vec2 v = b->GetLinearVelocity();
        if (HasConstraint(k, Constraints2D::FreezePositionX)) v.x = 0;
        if (HasConstraint(k, Constraints2D::FreezePositionY)) v.y = 0;
        if (v != b->GetLinearVelocity()) b->SetLinearVelocity(v);
        // A fixed rotation only stops torques; a velocity set by code would still turn the body.
        if (b->IsFixedRotation() && b->GetAngularVelocity() != 0) b->SetAngularVelocity(0);
    }

    void Step(float dt) {
        // Field changes of the rigid bodies take effect at the step.
        for (auto& bs : bodies)
            if (bs->body) ApplySettings(*bs);
        Sync();
        for (auto& bs : bodies) {
            bs->before_position = bs->body->GetPosition();
            bs->before_angle = bs->body->GetAngle();
            if (bs->body->GetType() == b2_dynamicBody) ZeroFrozenVelocity(*bs);
        }
        world.Step(dt, 8, 3);
        std::vector<BodyState*> moved;
        for (auto& bs : bodies) {
            b2Body* b = bs->body;
            if (b->GetType() == b2_staticBody) continue;
            if (b->GetType() == b2_dynamicBody) {
                ZeroFrozenVelocity(*bs);
                Constraints2D k = bs->rb->constraints;
                b2Vec2 p = b->GetPosition();
                if (HasConstraint(k, Constraints2D::FreezePositionX)) p.x = bs->before_position.x;
                if (HasConstraint(k, Constraints2D::FreezePositionY)) p.y = bs->before_position.y;
                if (p != b->GetPosition()) b->SetTransform(p, b->GetAngle());
            }
            b2Vec2 p = b->GetPosition();
            float a = b->GetAngle();
            bool move = p != bs->before_position;
            bool turn = a != bs->before_angle;
            if (!move && !turn) continue;
            SceneObject* o = bs->object;
            if (move) o->SetPosition({p.x, p.y, o->Position().z});
            if (turn) o->SetRotation(Quat::AngleZ(a * kRad2Deg));
            moved.push_back(bs.get());
        }
        if (!moved.empty()) ++version;
        // After all write-backs: a body below another moved with its parent's write-back too,
        // and a body is where the simulation put it, so its own write-back needs no push.
        for (BodyState* bs : moved)
            if (bs->queued) {
                bs->queued = false;
                std::erase(changes.bodies, bs);
            }
    }

    // Where a collider stands in the order of "drawn on top" (see the header).
    struct Ranked {
        Collider2D* c;
        int key;
        float z;
        uint64_t object_id;

        explicit Ranked(ColliderState* cs) : c(cs->collider) {
            const SceneObject* o = c->Object();
            key = SortKey(*o);
            z = o->Position().z;
            object_id = o->InstanceId();
        }
        bool Above(const Ranked& b) const {
            if (key != b.key) return key > b.key;
            if (z != b.z) return z < b.z;
            if (object_id != b.object_id) return object_id > b.object_id;
            return c->InstanceId() > b.c->InstanceId();
        }
    };

    // Colliders under the point, topmost first.
    std::vector<Collider2D*> Overlap(Vec2 point, uint32_t mask) {
        Sync();
        const std::vector<ColliderState*>& hits = Hits(ToB2(point), mask);
        std::vector<Ranked> ranked(hits.begin(), hits.end());
        std::sort(ranked.begin(), ranked.end(),
                  [](const Ranked& a, const Ranked& b) { return a.Above(b); });
        std::vector<Collider2D*> out;
        out.reserve(ranked.size());
        for (auto& r : ranked) out.push_back(r.c);
        return out;
    }

    // The topmost collider under the point. One collider there needs no ranking, which keeps
    // the many queries of one press (one per component that asks) cheap.
    Collider2D* Top(Vec2 point, uint32_t mask) {
        Sync();
        const std::vector<ColliderState*>& hits = Hits(ToB2(point), mask);
        if (hits.empty()) return nullptr;
        if (hits.size() == 1) return hits.front()->collider;
        Ranked best(hits.front());
        for (size_t i = 1; i < hits.size(); ++i) {
            Ranked r(hits[i]);
            if (r.Above(best)) best = r;
        }
        return best.c;
    }

    // The colliders under the point in no order: remembered from an earlier query at the same
    // point while nothing has changed since, otherwise searched for.
    const std::vector<ColliderState*>& Hits(b2Vec2 at, uint32_t mask) {
        for (CastMemo& m : memos)
            if (m.version == version && m.mask == mask && m.point == at) return m.hits;
        CastMemo& m = memos[next_memo];
        next_memo = (next_memo + 1) % memos.size();
        m.point = at;
        m.mask = mask;
        m.version = version;
        m.hits.clear();
        if (!InReach(at)) return m.hits;

        struct Query : b2QueryCallback {
            b2Vec2 p;
            uint32_t mask = 0;
            std::vector<ColliderState*>* hits = nullptr;
            bool ReportFixture(b2Fixture* f) override {
                auto* cs = reinterpret_cast<ColliderState*>(f->GetUserData().pointer);
                if (!cs || !((mask >> cs->layer) & 1u)) return true;
                if (std::find(hits->begin(), hits->end(), cs) != hits->end()) return true;
                if (f->TestPoint(p)) hits->push_back(cs);
                return true;
            }
        } q;
        q.p = at;
        q.mask = mask;
        q.hits = &m.hits;
        b2AABB box;
        box.lowerBound = at - b2Vec2(1e-5f, 1e-5f);
        box.upperBound = at + b2Vec2(1e-5f, 1e-5f);
        world.QueryAABB(&q, box);
        return m.hits;
    }
};

// ---- Physics2D --------------------------------------------------------------------------------

Physics2D::Physics2D() : impl_(std::make_unique<Impl>()) {}

Physics2D::~Physics2D() {
    if (g_cached_physics == this) {
        g_cached_world = nullptr;
        g_cached_physics = nullptr;
    }
    // Components that outlive the system forget it; the bodies go with the Box2D world.
    for (auto& cs : impl_->colliders) {
        cs->collider->Object()->RemoveWatcher(cs.get());
        cs->collider->state_ = nullptr;
        cs->collider->physics_ = nullptr;
    }
    for (auto& bs : impl_->bodies) {
        bs->object->RemoveWatcher(bs.get());
        bs->rb->state_ = nullptr;
        bs->rb->physics_ = nullptr;
    }
}

Physics2D* Physics2D::Get() {
    World* w = World::Current();
    if (!w) return nullptr;
    if (w != g_cached_world || !g_cached_physics) {
        g_cached_physics = &For(*w);
        g_cached_world = w;
    }
    return g_cached_physics;
}

Physics2D& Physics2D::For(World& world) {
    if (Physics2D* p = world.GetSystem<Physics2D>()) return *p;
    return *world.AddSystem(std::make_unique<Physics2D>());
}

Vec2 Physics2D::Gravity() const {
    return FromB2(impl_->world.GetGravity());
}

void Physics2D::SetGravity(Vec2 g) {
    impl_->world.SetGravity(ToB2(g));
    for (b2Body* b = impl_->world.GetBodyList(); b; b = b->GetNext()) b->SetAwake(true);
}

void Physics2D::FixedStep(float dt) {
    impl_->Step(dt);
}

void Physics2D::SyncTransforms() {
    impl_->Sync();
}

Collider2D* Physics2D::PointCast(Vec2 point, uint32_t layer_mask) {
    return impl_->Top(point, layer_mask);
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
    return p ? p(obj) : 0;
}

size_t Physics2D::BodyCount() const {
    return static_cast<size_t>(impl_->world.GetBodyCount());
}

// ---- components -------------------------------------------------------------------------------

Collider2D::~Collider2D() {
    Physics2D::Impl::Leave(*this);
}

void Collider2D::OnEnable() {
    Physics2D::Impl::Join(*this);
}

void Collider2D::OnDisable() {
    Physics2D::Impl::Leave(*this);
}

void Collider2D::OnDestroy() {
    OnDisable();
}

void Collider2D::ShapeChanged() {
    if (!state_) return;
    state_->needs_key = true;
    state_->Queue();
}

void Collider2D::SetOffset(Vec2 o) {
    offset = o;
    ShapeChanged();
}

void Collider2D::SetTrigger(bool trigger) {
    isTrigger = trigger;
    ShapeChanged();
}

void BoxCollider2D::SetSize(Vec2 s) {
    size = s;
    ShapeChanged();
}

void CircleCollider2D::SetRadius(float r) {
    radius = r;
    ShapeChanged();
}

void PolygonCollider2D::SetPoints(std::vector<Vec2> p) {
    points = std::move(p);
    ShapeChanged();
}

bool Collider2D::OverlapPoint(Vec2 point) const {
    if (!physics_) return false;
    physics_->impl_->Sync();
    if (!state_) return false;
    for (b2Fixture* f : state_->fixtures)
        if (f->TestPoint(ToB2(point))) return true;
    return false;
}

RigidBody2D* Collider2D::AttachedRigidBody() const {
    if (!physics_) return nullptr;
    physics_->impl_->Sync();
    return state_ && state_->body ? state_->body->rb : nullptr;
}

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
    Physics2D::Impl::Leave(*this);
}

void RigidBody2D::OnEnable() {
    Physics2D::Impl::Join(*this);
}

void RigidBody2D::OnDisable() {
    Physics2D::Impl::Leave(*this);
}

void RigidBody2D::OnDestroy() {
    OnDisable();
}

Vec2 RigidBody2D::Velocity() const {
    return state_ && state_->body ? FromB2(state_->body->GetLinearVelocity()) : velocity_;
}

void RigidBody2D::SetVelocity(Vec2 v) {
    if (!InReach(ToB2(v))) return;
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
    if (!InReach(degrees_per_second)) return;
    angular_velocity_ = degrees_per_second;
    if (!state_) return;
    physics_->impl_->EnsureBody(*state_);
    state_->body->SetAngularVelocity(degrees_per_second * kDeg2Rad);
}

void RigidBody2D::AddForce(Vec2 force) {
    if (!state_ || !InReach(ToB2(force))) return;
    physics_->impl_->EnsureBody(*state_);
    state_->body->ApplyForceToCenter(ToB2(force), true);
}

Vec2 RigidBody2D::Position() const {
    if (state_ && state_->body) return FromB2(state_->body->GetPosition());
    return Object() ? Object()->Position().xy() : Vec2{};
}

void RigidBody2D::SetPosition(Vec2 p) {
    SceneObject* o = Object();
    if (!o) return;
    o->SetPosition({p.x, p.y, o->Position().z});
    if (!state_) return;
    Physics2D::Impl& impl = *physics_->impl_;
    impl.EnsureBody(*state_);
    b2Body* b = state_->body;
    b2Vec2 at;
    float angle;
    if (!Physics2D::Impl::ObjectPose(*state_, at, angle)) {
        b->SetEnabled(false);
        ++impl.version;
        return;
    }
    b->SetTransform(at, b->GetAngle());
    b->SetEnabled(true);
    if (b->GetType() == b2_dynamicBody) b->SetAwake(true);
    ++impl.version;
}

}  // namespace pw
