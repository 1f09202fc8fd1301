// 2D physics: which collider a press reaches, colliders that follow their objects, bodies against
// the closed form of force, drag and gravity, constraints, layer switches, and the scene-file
// fields of the physics components.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/core/check.h"
#include "engine/core/log.h"
#include "engine/core/world.h"
#include "engine/physics/physics.h"
#include "engine/render/sprite_renderer.h"
#include "engine/scene/scene_file.h"

namespace pw {
namespace {

constexpr float kDt = 0.02f;

class PhysicsTest : public ::testing::Test {
  protected:
    PhysicsTest() : physics(world.AddSystem(std::make_unique<Physics2D>())) {
        Physics2D::SetSortKeyProvider(SortOrderOf);
    }
    ~PhysicsTest() override { Physics2D::SetSortKeyProvider(nullptr); }

    SceneObject* Object(const std::string& name, Vec3 pos, SceneObject* parent = nullptr) {
        SceneObject* o = world.CreateObject(name, parent);
        o->SetPosition(pos);
        return o;
    }
    BoxCollider2D* Box(const std::string& name, Vec3 pos, Vec2 size = {1, 1},
                       SceneObject* parent = nullptr) {
        auto* b = Object(name, pos, parent)->AddComponent<BoxCollider2D>();
        b->size = size;
        return b;
    }
    // A dynamic unit box with a body.
    RigidBody2D* Body(const std::string& name, Vec3 pos, int layer = 0) {
        BoxCollider2D* box = Box(name, pos);
        box->Object()->SetLayer(layer);
        return box->Object()->AddComponent<RigidBody2D>();
    }

    World world;
    Physics2D* physics;
};

// ---- which collider a press reaches -------------------------------------------------------------

// Box2D asserts on a pose that is no number or beyond its range: an object put there (a damaged
// scene file, a broken drag) must not reach it. Such a body waits out of reach of every touch; its
// object keeps its place, and comes back to physics once it has a usable one.
TEST_F(PhysicsTest, PosesPhysicsCannotTakeNeverReachIt) {
    const float kNan = std::nanf("");
    const Vec3 bad[] = {{3e38f, 0, 0}, {0, -3e38f, 0}, {kNan, 0, 0}, {INFINITY, 1, 0}};
    LogCapture log;
    for (Vec3 p : bad) {
        SCOPED_TRACE(::testing::PrintToString(std::vector<float>{p.x, p.y}));
        auto run = [&] {
            BoxCollider2D* still = Box("still", p);
            RigidBody2D* moving = Body("moving", {0, 0, 0});
            world.Frame(kDt);
            moving->Object()->SetPosition(p);
            world.Frame(kDt);
            moving->SetPosition({p.x, p.y});
            world.Frame(kDt);
            still->size = {2, 2};
            world.Frame(kDt);
            return physics->PointCast({0, 0}) == nullptr;
        };
        // A pose can come from outside (a scene file's positions and scales multiplied down its
        // tree), so it is refused with a line in every build, before any check sees it.
        EXPECT_TRUE(run());
        EXPECT_GE(log.Count(Log::Level::Error, "beyond the simulation's reach"), 1u);
        EXPECT_EQ(log.Count(Log::Level::Error, "check failed"), 0u);
        // Back to a usable place: found there again.
        for (Collider2D* c : world.FindObjectsOfType<Collider2D>())
            c->Object()->SetPosition({5, 5, 0});
        world.Frame(kDt);
        EXPECT_NE(physics->PointCast({5, 5}), nullptr);
        for (Collider2D* c : world.FindObjectsOfType<Collider2D>())
            world.DestroyImmediate(c->Object());
    }
}

TEST_F(PhysicsTest, PointCastPicksTheColliderDrawnOnTop) {
    struct Case {
        int sort_first, sort_second;
        float z_first, z_second;
        bool first_wins;
    };
    const Case cases[] = {
        {5, 1, 0, 0, true},    // higher sort order, though created earlier
        {1, 5, 0, 0, false},   //
        {3, 3, -1, 0, true},   // equal sort order: nearer the viewer (smaller z)
        {3, 3, 2, 0, false},   //
        {0, 0, 0, 0, false},   // all equal: created last
        {7, -2, 9, -9, true},  // sort order beats depth
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.sort_first << "/" << c.sort_second << " z "
                                        << c.z_first << "/" << c.z_second);
        world.NewScene("cast");
        BoxCollider2D* first = Box("first", {0, 0, c.z_first}, {2, 2});
        BoxCollider2D* second = Box("second", {0.5f, 0, c.z_second}, {2, 2});
        first->Object()->AddComponent<SpriteRenderer>()->sortOrder = c.sort_first;
        second->Object()->AddComponent<SpriteRenderer>()->sortOrder = c.sort_second;
        Collider2D* top = c.first_wins ? first : second;
        Collider2D* below = c.first_wins ? second : first;

        EXPECT_EQ(physics->PointCast({0.25f, 0.1f}), top);
        EXPECT_EQ(physics->OverlapPoint({0.25f, 0.1f}), (std::vector<Collider2D*>{top, below}));
        // Where only one lies, that one, whatever the order.
        EXPECT_EQ(physics->PointCast({-0.8f, 0}), first);
        EXPECT_EQ(physics->PointCast({1.3f, 0}), second);
        EXPECT_EQ(physics->PointCast({3, 3}), nullptr);
        EXPECT_TRUE(physics->OverlapPoint({3, 3}).empty());
    }
}

TEST_F(PhysicsTest, WithoutASortKeyProviderEveryObjectCountsAsZero) {
    Physics2D::SetSortKeyProvider(nullptr);
    BoxCollider2D* a = Box("a", {0, 0, 0});
    Box("b", {0, 0, 1});
    a->Object()->AddComponent<SpriteRenderer>()->sortOrder = -5;
    EXPECT_EQ(physics->PointCast({0, 0}), a);  // decided by depth alone
}

TEST_F(PhysicsTest, PointQueriesFollowTheLayerMask) {
    BoxCollider2D* plain = Box("plain", {0, 0, 0});
    BoxCollider2D* hidden = Box("hidden", {0, 0, -1});  // nearer, but on Ignore Raycast
    BoxCollider2D* tray = Box("tray", {0, 0, 1});
    hidden->Object()->SetLayer(kIgnoreRaycastLayer);
    tray->Object()->SetLayer(8);
    tray->isTrigger = true;

    EXPECT_EQ(physics->PointCast({0, 0}), plain);
    EXPECT_EQ(physics->PointCast({0, 0}, kAllLayers), hidden);
    EXPECT_EQ(physics->PointCast({0, 0}, 1u << 8), tray);  // triggers are found too
    EXPECT_EQ(physics->OverlapPoint({0, 0}, (1u << 8) | (1u << 2)),
              (std::vector<Collider2D*>{hidden, tray}));
    EXPECT_EQ(physics->PointCast({0, 0}, 1u << 5), nullptr);
    // A layer change at run time counts at once.
    plain->Object()->SetLayer(5);
    EXPECT_EQ(physics->PointCast({0, 0}, 1u << 5), plain);
}

TEST_F(PhysicsTest, DisabledInactiveAndDestroyedCollidersAreNotFound) {
    BoxCollider2D* box = Box("box", {0, 0, 0});
    ASSERT_EQ(physics->PointCast({0, 0}), box);
    const size_t bodies = physics->BodyCount();

    box->SetEnabled(false);
    EXPECT_EQ(physics->PointCast({0, 0}), nullptr);
    EXPECT_FALSE(box->OverlapPoint({0, 0}));
    EXPECT_EQ(physics->BodyCount(), bodies - 1);
    box->SetEnabled(true);
    EXPECT_EQ(physics->PointCast({0, 0}), box);

    box->Object()->SetActive(false);
    EXPECT_EQ(physics->PointCast({0, 0}), nullptr);
    box->Object()->SetActive(true);
    EXPECT_TRUE(box->OverlapPoint({0, 0}));

    world.Destroy(box->Object());
    world.Frame(kDt);
    EXPECT_EQ(physics->PointCast({0, 0}), nullptr);
    EXPECT_EQ(physics->BodyCount(), bodies - 1);
}

// ---- what changed reaches the queries ----------------------------------------------------------

// What a point query must answer, worked out from the objects alone: the box colliders whose
// rectangle (in their object's own space) holds the point, drawn-on-top first. Sets `ambiguous`
// when the point lies too near an edge for float rounding to decide.
std::vector<Collider2D*> BoxesUnder(World& world, Vec2 p, uint32_t mask, bool& ambiguous) {
    struct Hit {
        Collider2D* c;
        int key;
        float z;
    };
    std::vector<Hit> hits;
    for (BoxCollider2D* b : world.FindObjectsOfType<BoxCollider2D>()) {
        const SceneObject* o = b->Object();
        if (!b->Enabled() || !((mask >> o->Layer()) & 1u)) continue;
        const Vec3 local = o->InverseTransformPoint({p.x, p.y, o->Position().z});
        const float mx = b->size.x / 2 - std::fabs(local.x - b->offset.x);
        const float my = b->size.y / 2 - std::fabs(local.y - b->offset.y);
        const float margin = std::min(mx, my);
        if (std::fabs(margin) < 1e-3f) ambiguous = true;
        if (margin > 0) hits.push_back({b, SortOrderOf(*o), o->Position().z});
    }
    std::sort(hits.begin(), hits.end(), [](const Hit& a, const Hit& b) {
        if (a.key != b.key) return a.key > b.key;
        if (a.z != b.z) return a.z < b.z;
        if (a.c->Object() != b.c->Object())
            return a.c->Object()->InstanceId() > b.c->Object()->InstanceId();
        return a.c->InstanceId() > b.c->InstanceId();
    });
    std::vector<Collider2D*> out;
    for (const Hit& h : hits) out.push_back(h.c);
    return out;
}

TEST_F(PhysicsTest, QueriesAgreeWithTheObjectsWhateverChangedBetweenThem) {
    std::mt19937 rng(7);
    auto uniform = [&rng](float a, float b) {
        return std::uniform_real_distribution<float>(a, b)(rng);
    };
    // Parents turn and scale uniformly; the boxes themselves may stretch.
    std::vector<SceneObject*> parents;
    for (int i = 0; i < 3; ++i) {
        SceneObject* p = Object("parent" + std::to_string(i), {uniform(-2, 2), uniform(-2, 2), 0});
        p->SetRotation(Quat::AngleZ(uniform(0, 360)));
        parents.push_back(p);
    }
    std::vector<Ref<BoxCollider2D>> boxes;  // some are destroyed on the way
    auto add_box = [&](SceneObject* parent) {
        BoxCollider2D* b = Box("box" + std::to_string(boxes.size()),
                               {uniform(-4, 4), uniform(-4, 4), std::floor(uniform(-1, 2))},
                               {uniform(0.5f, 2.5f), uniform(0.5f, 2.5f)}, parent);
        b->Object()->SetRotation(Quat::AngleZ(uniform(0, 360)));
        b->Object()->SetLocalScale({uniform(0.6f, 1.6f), uniform(0.6f, 1.6f), 1});
        b->Object()->AddComponent<SpriteRenderer>()->sortOrder = static_cast<int>(rng() % 3);
        boxes.push_back(b);
        return b;
    };
    for (int i = 0; i < 18; ++i) add_box(i % 3 == 0 ? nullptr : parents[i % 3 == 1 ? 0 : 1]);
    boxes[4]->Object()->SetLayer(kIgnoreRaycastLayer);
    boxes[5]->Object()->SetLayer(5);
    // A body that the steps move.
    RigidBody2D* faller = Body("faller", {-3, 3, 0});
    faller->gravityScale = 0;

    // Points on the boxes that the changes below touch are asked about before each change and
    // again after it, as the components of one frame would; then a grid of points, each asked
    // twice.
    std::vector<Vec2> probes;
    auto ask_probes = [&] {
        probes = {
            {0, 0}, faller->Position(), boxes[12]->Object()->TransformPoint({1.9f, 0, 0}).xy()};
        for (int k : {3, 7, 8, 9, 10})
            if (BoxCollider2D* b = boxes[k].get()) probes.push_back(b->Object()->Position().xy());
        for (Vec2 p : probes) physics->PointCast(p);
    };
    int compared = 0;
    auto check = [&](const std::string& what) {
        SCOPED_TRACE(what);
        std::vector<Vec2> points = probes;
        for (float x = -6; x <= 6; x += 0.37f)
            for (float y = -6; y <= 6; y += 0.41f) points.push_back({x, y});
        for (Vec2 p : points)
            for (uint32_t mask : {kDefaultRaycastLayers, kAllLayers}) {
                bool ambiguous = false;
                const std::vector<Collider2D*> want = BoxesUnder(world, p, mask, ambiguous);
                if (ambiguous) continue;
                for (int again = 0; again < 2; ++again) {
                    ASSERT_EQ(physics->OverlapPoint(p, mask), want) << p.x << ", " << p.y;
                    ASSERT_EQ(physics->PointCast(p, mask), want.empty() ? nullptr : want.front())
                        << p.x << ", " << p.y;
                }
                ++compared;
            }
    };

    const std::vector<std::pair<std::string, std::function<void()>>> changes = {
        {"nothing", [] {}},
        {"a box moved",
         [&] {
             boxes[0]->Object()->SetPosition({0.3f, -0.2f, 0});
         }},
        {"a parent turned", [&] { parents[0]->SetRotation(Quat::AngleZ(33)); }},
        {"a parent grew",
         [&] {
             parents[1]->SetLocalScale({1.4f, 1.4f, 1});
         }},
        {"a box nearer the viewer",
         [&] {
             boxes[3]->Object()->SetPosition({0, 0, -3});
         }},
        {"a sort order raised",
         [&] { boxes[7]->Object()->GetComponent<SpriteRenderer>()->sortOrder = 9; }},
        {"a box under another parent, which then moves",
         [&] {
             boxes[2]->Object()->SetParent(parents[2]);
             parents[2]->SetPosition({1, 1, 0});
         }},
        {"a box created",
         [&] {
             add_box(parents[0])->Object()->SetPosition({0, 0, 0});
         }},
        {"a box destroyed at once", [&] { world.DestroyImmediate(boxes[8]->Object()); }},
        {"a box destroyed at the frame's end",
         [&] {
             world.Destroy(boxes[9]->Object());
             world.Frame(kDt);
         }},
        {"a box deactivated", [&] { boxes[10]->Object()->SetActive(false); }},
        {"a parent deactivated", [&] { parents[1]->SetActive(false); }},
        {"the parent back", [&] { parents[1]->SetActive(true); }},
        {"a collider disabled", [&] { boxes[11]->SetEnabled(false); }},
        {"a layer changed", [&] { boxes[4]->Object()->SetLayer(0); }},
        {"a box resized",
         [&] {
             boxes[12]->SetSize({4, 0.5f});
         }},
        {"a move, then a physics step",
         [&] {
             boxes[13]->Object()->SetPosition({-1, 2, 0});
             world.Frame(kDt);
         }},
        {"a step that moves a body",
         [&] {
             faller->SetVelocity({0, -50});
             world.Frame(kDt);
         }},
    };
    for (const auto& [what, change] : changes) {
        ask_probes();
        change();
        check(what);
    }
    EXPECT_GT(compared, 10000);
}

TEST_F(PhysicsTest, ABodyOnAColliderThatCodeMovesIsCarried) {
    // A lone collider gets a body that follows its object. A box comes to rest (asleep) on it;
    // then code lifts the platform, and later pulls it away.
    BoxCollider2D* platform = Box("platform", {0, 0, 0}, {6, 1});
    RigidBody2D* box = Body("box", {0, 1.2f, 0});
    for (int i = 0; i < 100; ++i) world.Frame(kDt);
    ASSERT_NEAR(box->Position().y, 1.0f, 0.02f);
    ASSERT_NEAR(box->Velocity().y, 0, 1e-3);

    for (int i = 1; i <= 20; ++i) {
        platform->Object()->SetPosition({0, 0.05f * i, 0});
        world.Frame(kDt);
    }
    EXPECT_NEAR(box->Position().y, 2.0f, 0.1f) << "the box rides up with the platform";
    EXPECT_EQ(physics->PointCast({2.9f, 1.4f}), platform);
    EXPECT_EQ(platform->AttachedRigidBody(), nullptr);

    platform->Object()->SetPosition({20, 0, 0});
    for (int i = 0; i < 10; ++i) world.Frame(kDt);
    EXPECT_LT(box->Velocity().y, -1) << "without the platform the box falls";
    EXPECT_EQ(physics->PointCast({0, 0.5f}), nullptr);
    EXPECT_EQ(physics->PointCast({20, 0.4f}), platform);

    // Moved into the path of a body between two steps, it stops the body at its new place.
    RigidBody2D* ball = Body("ball", {30, 5, 0});
    ball->gravityScale = 0;
    ball->SetVelocity({0, -10});
    world.Frame(kDt);
    platform->Object()->SetPosition({30, 3, 0});
    for (int i = 0; i < 20; ++i) world.Frame(kDt);
    EXPECT_GT(ball->Position().y, 3.9f);
}

// ---- colliders follow their objects -------------------------------------------------------------

TEST_F(PhysicsTest, ColliderFollowsItsObjectAndItsParents) {
    SceneObject* parent = Object("parent", {0, 0, 0});
    BoxCollider2D* child = Box("child", {1, 0, 0}, {1, 1}, parent);
    auto found = [&](Vec2 p) { return physics->PointCast(p) == child; };
    ASSERT_TRUE(found({1, 0}));

    child->Object()->SetPosition({3, 0, 0});
    EXPECT_TRUE(found({3, 0}));
    EXPECT_FALSE(found({1, 0}));

    child->Object()->SetLocalPosition({1, 0, 0});
    parent->SetPosition({10, 0, 0});
    EXPECT_TRUE(found({11, 0}));
    EXPECT_FALSE(found({1, 0}));

    parent->SetRotation(Quat::AngleZ(90));
    EXPECT_TRUE(found({10, 1}));
    EXPECT_FALSE(found({11, 0}));

    parent->SetLocalScale({2, 2, 1});
    EXPECT_TRUE(found({10, 2}));
    EXPECT_TRUE(found({10.9f, 2.9f}));  // the box is 2 x 2 now
    EXPECT_FALSE(found({10, 0.8f}));
    EXPECT_TRUE(child->OverlapPoint({9.1f, 1.1f}));

    // The same after a physics step (the step pushes transforms too).
    parent->SetPosition({-5, 0, 0});
    physics->FixedStep(kDt);
    EXPECT_TRUE(child->OverlapPoint({-5, 2}));
    EXPECT_FALSE(child->OverlapPoint({10, 2}));
}

TEST_F(PhysicsTest, ShapeFollowsRotationScaleOffsetAndFieldChanges) {
    BoxCollider2D* bar = Box("bar", {0, 0, 0}, {4, 1});
    bar->Object()->SetRotation(Quat::AngleZ(90));
    EXPECT_TRUE(bar->OverlapPoint({0, 1.5f}));
    EXPECT_FALSE(bar->OverlapPoint({1.5f, 0}));

    bar->Object()->SetLocalScale({1, 3, 1});  // along the world x after the turn
    EXPECT_TRUE(bar->OverlapPoint({1.2f, 1.5f}));
    EXPECT_FALSE(bar->OverlapPoint({1.2f, 2.5f}));

    bar->SetOffset({2, 0});  // in the object's own space: turned and scaled with it
    EXPECT_TRUE(bar->OverlapPoint({0, 3.5f}));
    EXPECT_FALSE(bar->OverlapPoint({0, -1.5f}));
    bar->SetSize({1, 1});
    EXPECT_FALSE(bar->OverlapPoint({0, 3.5f}));
    EXPECT_TRUE(bar->OverlapPoint({1.4f, 2.4f}));

    auto* circle = Object("circle", {10, 0, 0})->AddComponent<CircleCollider2D>();
    circle->Object()->SetLocalScale({2, 0.5f, 1});  // the larger scale grows the radius
    EXPECT_TRUE(circle->OverlapPoint({10, 0.95f}));
    EXPECT_FALSE(circle->OverlapPoint({10, 1.05f}));
    // A field written in place counts once the collider is told.
    circle->radius = 1;
    circle->ShapeChanged();
    EXPECT_TRUE(circle->OverlapPoint({11.9f, 0}));
    EXPECT_EQ(physics->PointCast({11.9f, 0}), circle);
}

TEST_F(PhysicsTest, PolygonCollidersTakeConcaveAndLongOutlines) {
    // An L: the notch at the upper right is empty.
    auto* ell = Object("ell", {0, 0, 0})->AddComponent<PolygonCollider2D>();
    ell->points = {{0, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 2}, {0, 2}};
    EXPECT_TRUE(ell->OverlapPoint({0.5f, 1.5f}));
    EXPECT_TRUE(ell->OverlapPoint({1.5f, 0.5f}));
    EXPECT_FALSE(ell->OverlapPoint({1.5f, 1.5f}));

    // Sixteen points round a circle (clockwise): more than one convex piece of at most eight.
    auto* disc = Object("disc", {10, 0, 0})->AddComponent<PolygonCollider2D>();
    for (int i = 0; i < 16; ++i) {
        float a = -static_cast<float>(i) * 2 * 3.14159265f / 16;
        disc->points.push_back({std::cos(a), std::sin(a)});
    }
    for (Vec2 p : {Vec2{10, 0}, Vec2{10.9f, 0}, Vec2{10, -0.9f}, Vec2{9.36f, 0.63f}})
        EXPECT_TRUE(disc->OverlapPoint(p)) << p.x << "," << p.y;
    EXPECT_FALSE(disc->OverlapPoint({10.72f, 0.72f}));

    LogCapture log;
    auto* flat = Object("flat", {20, 0, 0})->AddComponent<PolygonCollider2D>();
    flat->points = {{0, 0}, {1, 1}, {2, 2}};
    EXPECT_FALSE(flat->OverlapPoint({21, 1}));
    EXPECT_EQ(log.Count(Log::Level::Warn, "flat"), 1u);
}

TEST(ConvexPieces, PiecesAreConvexSmallAndCoverTheOutline) {
    std::vector<Vec2> star;
    for (int i = 0; i < 10; ++i) {
        float a = static_cast<float>(i) * 2 * 3.14159265f / 10;
        float r = i % 2 ? 0.4f : 1.f;
        star.push_back({r * std::cos(a), r * std::sin(a)});
    }
    std::vector<Vec2> ring20;
    for (int i = 0; i < 20; ++i) {
        float a = static_cast<float>(i) * 2 * 3.14159265f / 20;
        ring20.push_back({std::cos(a), std::sin(a)});
    }
    auto area = [](const std::vector<Vec2>& p) {
        double s = 0;
        for (size_t i = 0; i < p.size(); ++i) {
            Vec2 a = p[i], b = p[(i + 1) % p.size()];
            s += double(a.x) * b.y - double(a.y) * b.x;
        }
        return s / 2;
    };
    struct Case {
        const char* name;
        std::vector<Vec2> outline;
        size_t pieces;  // 0: any number above one
    };
    const std::vector<Case> cases = {
        {"square", {{0, 0}, {1, 0}, {1, 1}, {0, 1}}, 1},
        {"clockwise square with a repeat and a point on an edge",
         {{0, 0}, {0, 1}, {1, 1}, {1, 1}, {1, 0.5f}, {1, 0}},
         1},
        {"ring of twenty", ring20, 3},
        {"L", {{0, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 2}, {0, 2}}, 0},
        {"star", star, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto pieces = SplitIntoConvexPieces(c.outline);
        if (c.pieces)
            EXPECT_EQ(pieces.size(), c.pieces);
        else
            EXPECT_GT(pieces.size(), 1u);
        double total = 0;
        for (const auto& q : pieces) {
            EXPECT_GE(q.size(), 3u);
            EXPECT_LE(q.size(), 8u);
            for (size_t i = 0; i < q.size(); ++i) {
                Vec2 a = q[i], b = q[(i + 1) % q.size()], d = q[(i + 2) % q.size()];
                EXPECT_GT((b.x - a.x) * (d.y - b.y) - (b.y - a.y) * (d.x - b.x), 0)
                    << "piece not convex and counter-clockwise";
            }
            total += area(q);
        }
        EXPECT_NEAR(total, std::fabs(area(c.outline)), 1e-5);
    }
    EXPECT_TRUE(SplitIntoConvexPieces({{0, 0}, {1, 1}, {2, 2}}).empty());
    EXPECT_TRUE(SplitIntoConvexPieces({{0, 0}, {1, 1}}).empty());
}

// ---- bodies -------------------------------------------------------------------------------------

TEST_F(PhysicsTest, ForceAndDragFollowTheClosedForm) {
    physics->SetGravity({0, 0});
    const float drag = 0.8f, force = 30.f, mass = 2.f;
    RigidBody2D* body = Body("small", {0, 0, 4});
    // A larger shape with the same mass must move the same: mass is the field, not the area.
    RigidBody2D* big = Body("big", {0, 50, 4});
    big->Object()->GetComponent<BoxCollider2D>()->size = {3, 3};
    for (RigidBody2D* b : {body, big}) {
        b->mass = mass;
        b->linearDrag = drag;
        b->AddForce({force, 0});
    }

    world.Frame(kDt);  // exactly one physics step
    double v = kDt * force / mass / (1 + kDt * drag);
    double x = kDt * v;
    EXPECT_NEAR(body->Velocity().x, v, 1e-5);
    EXPECT_NEAR(big->Velocity().x, v, 1e-5);
    for (int k = 1; k <= 25; ++k) {
        world.Frame(kDt);
        v /= 1 + kDt * drag;
        x += kDt * v;
        ASSERT_NEAR(body->Velocity().x, v, 1e-5) << "step " << k;
    }
    EXPECT_NEAR(big->Velocity().x, v, 1e-5);
    EXPECT_NEAR(body->Velocity().y, 0, 1e-6);
    // The object carries the body's position; its depth stays.
    Vec3 p = body->Object()->Position();
    EXPECT_NEAR(p.x, x, 1e-4);
    EXPECT_NEAR(p.y, 0, 1e-5);
    EXPECT_EQ(p.z, 4);
    EXPECT_NEAR(body->Position().x, x, 1e-4);
}

TEST_F(PhysicsTest, GravityScalesPerBody) {
    const float scales[] = {1, 0.5f, 0, -1};
    std::vector<RigidBody2D*> bodies;
    for (int i = 0; i < 4; ++i) {
        bodies.push_back(Body(std::to_string(i), {3.f * i, 0, 0}));
        bodies.back()->gravityScale = scales[i];
    }
    const int steps = 30;
    for (int i = 0; i < steps; ++i) physics->FixedStep(kDt);
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(scales[i]);
        double v = -9.81 * scales[i] * kDt * steps;
        double y = -9.81 * scales[i] * kDt * kDt * steps * (steps + 1) / 2;  // semi-implicit Euler
        EXPECT_NEAR(bodies[i]->Velocity().y, v, 1e-4);
        EXPECT_NEAR(bodies[i]->Object()->Position().y, y, 1e-4);
    }
    physics->SetGravity({2, 0});
    EXPECT_EQ(physics->Gravity(), (Vec2{2, 0}));
    physics->FixedStep(kDt);
    EXPECT_NEAR(bodies[2]->Velocity().x, 0, 1e-6);
    EXPECT_NEAR(bodies[1]->Velocity().x, 0.5 * 2 * kDt, 1e-6);
}

TEST_F(PhysicsTest, PlacingTheObjectMovesTheBody) {
    physics->SetGravity({0, 0});
    RigidBody2D* body = Body("b", {0, 0, 1});
    body->SetVelocity({5, 0});
    world.Frame(kDt);
    EXPECT_NEAR(body->Object()->Position().x, 0.1f, 1e-5);

    // A clamp in game code: the body goes on from where the object was put.
    body->Object()->SetPosition({-3, 2, 1});
    world.Frame(kDt);
    EXPECT_NEAR(body->Position().x, -2.9f, 1e-5);
    EXPECT_NEAR(body->Position().y, 2, 1e-5);
    EXPECT_NEAR(body->Velocity().x, 5, 1e-5);

    // SetPosition is immediate for the body, the object and queries.
    body->SetPosition({7, 7});
    EXPECT_EQ(body->Position(), (Vec2{7, 7}));
    EXPECT_EQ(body->Object()->Position(), (Vec3{7, 7, 1}));
    EXPECT_EQ(physics->PointCast({7.4f, 7.4f}), body->Object()->GetComponent<Collider2D>());
    world.Frame(kDt);
    EXPECT_NEAR(body->Position().x, 7.1f, 1e-5);
}

TEST_F(PhysicsTest, ChildCollidersMoveAndTurnWithTheirBody) {
    physics->SetGravity({0, 0});
    SceneObject* root = Object("root", {0, 0, 0});
    // Two arms keep the centre of mass on the root, so the body turns about it.
    BoxCollider2D* arm = Box("arm", {2, 0, 0}, {1, 1}, root);
    Box("other arm", {-2, 0, 0}, {1, 1}, root);
    RigidBody2D* body = root->AddComponent<RigidBody2D>();
    body->angularDrag = 0;
    EXPECT_EQ(arm->AttachedRigidBody(), body);

    body->SetAngularVelocity(90 / (kDt * 10));  // a quarter turn in ten steps
    for (int i = 0; i < 10; ++i) world.Frame(kDt);
    EXPECT_NEAR(root->AngleZ(), 90, 1e-3);
    EXPECT_TRUE(arm->OverlapPoint({0, 2}));
    EXPECT_FALSE(arm->OverlapPoint({2, 0}));
    EXPECT_EQ(physics->PointCast({0, 2}), arm);

    // Without the body the collider stays where its object is, as a static collider.
    body->SetEnabled(false);
    EXPECT_EQ(arm->AttachedRigidBody(), nullptr);
    world.Frame(kDt);
    EXPECT_TRUE(arm->OverlapPoint({0, 2}));
    EXPECT_NEAR(root->AngleZ(), 90, 1e-3);
}

TEST_F(PhysicsTest, ConstraintsAndBodyTypes) {
    physics->SetGravity({0, -10});
    RigidBody2D* slider = Body("slider", {0, 0, 0});
    slider->constraints = Constraints2D::FreezePositionX;
    slider->SetVelocity({3, 0});
    RigidBody2D* spinner = Body("spinner", {5, 0, 0});
    spinner->freezeRotation = true;
    spinner->gravityScale = 0;
    spinner->SetAngularVelocity(200);
    RigidBody2D* carried = Body("carried", {10, 0, 0});
    carried->bodyType = BodyType2D::Kinematic;
    carried->SetVelocity({0, 1});
    RigidBody2D* fixed = Body("fixed", {15, 0, 0});
    fixed->bodyType = BodyType2D::Static;

    // A body thrown at the slider's side must not push it along x.
    RigidBody2D* ball = Body("ball", {-3, -0.2f, 0});
    ball->gravityScale = 0;
    ball->SetVelocity({20, 0});

    for (int i = 0; i < 25; ++i) world.Frame(kDt);
    EXPECT_EQ(slider->Object()->Position().x, 0);
    EXPECT_EQ(slider->Velocity().x, 0);
    EXPECT_LT(slider->Object()->Position().y, -0.1f);  // friction with the ball slows it
    EXPECT_LT(ball->Object()->Position().x, 0);        // it hit the slider
    EXPECT_EQ(spinner->Object()->AngleZ(), 0);
    EXPECT_NEAR(carried->Object()->Position().y, 0.5f, 1e-5);  // kinematic: no gravity
    EXPECT_EQ(fixed->Object()->Position(), (Vec3{15, 0, 0}));

    // A field changed at run time takes effect at the next step.
    slider->constraints = Constraints2D::FreezeAll;
    float y = slider->Object()->Position().y;
    world.Frame(kDt);
    EXPECT_EQ(slider->Object()->Position().y, y);
}

TEST_F(PhysicsTest, LayerSwitchesDecideWhichBodiesCollide) {
    physics->SetGravity({0, 0});
    struct Case {
        const char* name;
        int layer_a, layer_b;
        bool ignore_0_8;
        bool collide;
    };
    const Case cases[] = {
        {"switched off", 0, 8, true, false},
        {"on by default", 0, 8, false, true},
        {"other layers still collide", 8, 8, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        world.NewScene(c.name);
        physics->IgnoreLayerCollision(0, 8, c.ignore_0_8);
        EXPECT_EQ(physics->GetIgnoreLayerCollision(8, 0), c.ignore_0_8);
        RigidBody2D* a = Body("a", {-2, 0, 0}, c.layer_a);
        RigidBody2D* b = Body("b", {2, 0, 0}, c.layer_b);
        a->SetVelocity({10, 0});
        for (int i = 0; i < 50; ++i) world.Frame(kDt);
        if (c.collide) {
            EXPECT_GT(b->Velocity().x, 1);
            EXPECT_LT(a->Object()->Position().x, b->Object()->Position().x);
        } else {
            EXPECT_EQ(b->Velocity().x, 0);
            EXPECT_GT(a->Object()->Position().x, 4);
        }
        // Queries ignore the switches.
        EXPECT_EQ(physics->PointCast(a->Position()), a->Object()->GetComponent<Collider2D>());
        EXPECT_EQ(physics->PointCast(b->Position()), b->Object()->GetComponent<Collider2D>());
    }
    physics->IgnoreLayerCollision(0, 8, false);

    // Switching on while the bodies overlap: they push apart from the next step.
    world.NewScene("overlap");
    physics->IgnoreLayerCollision(3, 4);
    RigidBody2D* a = Body("a", {0, 0, 0}, 3);
    RigidBody2D* b = Body("b", {0.5f, 0, 0}, 4);
    for (int i = 0; i < 5; ++i) world.Frame(kDt);
    EXPECT_EQ(b->Position().x, 0.5f);
    physics->IgnoreLayerCollision(3, 4, false);
    for (int i = 0; i < 20; ++i) world.Frame(kDt);
    EXPECT_GT(b->Position().x - a->Position().x, 0.9f);

    LogCapture log;
    physics->IgnoreLayerCollision(0, 32);
    EXPECT_EQ(log.Count(Log::Level::Warn, "IgnoreLayerCollision"), 1u);
    EXPECT_FALSE(physics->GetIgnoreLayerCollision(0, 32));
}

TEST_F(PhysicsTest, ColliderAddedBeforeItsBodyJoinsIt) {
    physics->SetGravity({0, -10});
    BoxCollider2D* box = Box("box", {0, 0, 0});
    ASSERT_EQ(physics->PointCast({0, 0}), box);
    const size_t static_bodies = physics->BodyCount();
    RigidBody2D* body = box->Object()->AddComponent<RigidBody2D>();
    world.Frame(kDt);
    EXPECT_EQ(box->AttachedRigidBody(), body);
    EXPECT_EQ(physics->BodyCount(), static_bodies);  // the collider's static body is gone
    EXPECT_LT(body->Position().y, 0);
    EXPECT_TRUE(box->OverlapPoint(body->Position()));
}

TEST_F(PhysicsTest, AColliderGivenANewParentJoinsItsBodyAndLeavesItAgain) {
    physics->SetGravity({0, 0});
    RigidBody2D* body = Body("carrier", {0, 0, 0});
    BoxCollider2D* box = Box("box", {3, 0, 0});
    ASSERT_EQ(box->AttachedRigidBody(), nullptr);

    // Placed exactly where it is: the new parent alone changes nothing of its transform.
    box->Object()->SetParent(body->Object(), false);
    box->Object()->SetLocalPosition({3, 0, 0});
    EXPECT_EQ(box->AttachedRigidBody(), body);
    body->SetVelocity({5, 0});
    for (int i = 0; i < 10; ++i) world.Frame(kDt);
    EXPECT_EQ(physics->PointCast({4, 0}), box);

    box->Object()->SetParent(nullptr);
    EXPECT_EQ(box->AttachedRigidBody(), nullptr);
    for (int i = 0; i < 10; ++i) world.Frame(kDt);
    EXPECT_EQ(physics->PointCast({4, 0}), box) << "left behind where it was let go";
    EXPECT_NE(physics->PointCast({2, 0}), box);
}

TEST(PhysicsSystem, GetAddsTheSystemToTheCurrentWorld) {
    World world;
    EXPECT_EQ(world.GetSystem<Physics2D>(), nullptr);
    auto* box = world.CreateObject("box")->AddComponent<BoxCollider2D>();
    Physics2D* physics = world.GetSystem<Physics2D>();
    ASSERT_NE(physics, nullptr);
    EXPECT_EQ(Physics2D::Get(), physics);
    EXPECT_EQ(physics->PointCast({0, 0}), box);
    EXPECT_EQ(physics->Gravity(), (Vec2{0, -9.81f}));
}

// ---- scene files --------------------------------------------------------------------------------

TEST(PhysicsFields, SceneFilesSetEveryField) {
    RegisterPhysicsTypes();
    std::string error;
    auto scene = LoadSceneFromText(R"({"objects": [
        {"name": "Tray", "position": [4, 0],
         "components": [
            {"type": "BoxCollider2D", "size": [2, 6], "offset": [0.5, 0], "isTrigger": true},
            {"type": "RigidBody2D", "mass": 3, "linearDrag": 2.5, "angularDrag": 1,
             "gravityScale": 0, "freezeRotation": true, "bodyType": "Kinematic",
             "constraints": "FreezePositionX | FreezeRotation"}]},
        {"name": "Ball", "components": [
            {"type": "CircleCollider2D", "radius": 2},
            {"type": "RigidBody2D", "bodyType": 2, "constraints": ["FreezePosition"]}]},
        {"name": "Wedge", "components": [
            {"type": "PolygonCollider2D", "points": [[0, 0], [1, 0], [0, 1]]},
            {"type": "RigidBody2D", "constraints": 5}]}
    ]})",
                                   "physics.json", error);
    ASSERT_TRUE(scene) << error;
    auto* box = scene->Root(0)->GetComponent<BoxCollider2D>();
    auto* tray = scene->Root(0)->GetComponent<RigidBody2D>();
    EXPECT_EQ(box->size, (Vec2{2, 6}));
    EXPECT_EQ(box->offset, (Vec2{0.5f, 0}));
    EXPECT_TRUE(box->isTrigger);
    EXPECT_EQ(tray->mass, 3);
    EXPECT_EQ(tray->linearDrag, 2.5f);
    EXPECT_EQ(tray->angularDrag, 1);
    EXPECT_EQ(tray->gravityScale, 0);
    EXPECT_TRUE(tray->freezeRotation);
    EXPECT_EQ(tray->bodyType, BodyType2D::Kinematic);
    EXPECT_EQ(tray->constraints, Constraints2D::FreezePositionX | Constraints2D::FreezeRotation);
    EXPECT_EQ(scene->Root(1)->GetComponent<CircleCollider2D>()->radius, 2);
    EXPECT_EQ(scene->Root(1)->GetComponent<RigidBody2D>()->bodyType, BodyType2D::Static);
    EXPECT_EQ(scene->Root(1)->GetComponent<RigidBody2D>()->constraints,
              Constraints2D::FreezePosition);
    EXPECT_EQ(scene->Root(2)->GetComponent<PolygonCollider2D>()->points.size(), 3u);
    EXPECT_EQ(scene->Root(2)->GetComponent<RigidBody2D>()->constraints,
              Constraints2D::FreezePositionX | Constraints2D::FreezeRotation);

    // The loaded scene runs, and a copy is a body of its own.
    World world;
    world.ActivateScene(std::move(scene));
    Physics2D* physics = Physics2D::Get();
    EXPECT_EQ(physics->PointCast({4.9f, 2.9f}), box);
    SceneObject* copy = world.Instantiate(*box->Object());
    copy->SetPosition({20, 0, 0});
    EXPECT_EQ(physics->PointCast({20.5f, 0}), copy->GetComponent<BoxCollider2D>());
    EXPECT_EQ(physics->PointCast({4.5f, 0}), box);
}

TEST(PhysicsFields, BadValuesAreOneLineErrors) {
    RegisterPhysicsTypes();
    struct Case {
        const char* component;
        const char* message;
    };
    const Case cases[] = {
        {R"({"type": "RigidBody2D", "bodyType": "Floating"})", "Floating"},
        {R"({"type": "RigidBody2D", "bodyType": 3})", "bodyType"},
        {R"({"type": "RigidBody2D", "constraints": "FreezePositionZ"})", "FreezePositionZ"},
        {R"({"type": "RigidBody2D", "constraints": 9})", "constraints"},
        {R"({"type": "RigidBody2D", "constraints": true})", "constraints"},
        {R"({"type": "BoxCollider2D", "size": 2})", "size"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.component);
        std::string error;
        SceneFileOptions quiet;
        quiet.log_errors = false;
        std::string text = R"({"objects": [{"components": [)";
        text.append(c.component).append("]}]}");
        auto scene = LoadSceneFromText(text, "bad.json", error, quiet);
        EXPECT_FALSE(scene);
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
        EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    }
}

// ---- what Box2D is never handed ---------------------------------------------------------------

// An object placed (or scaled) beyond the simulation's reach, finite or not, stays out of Box2D,
// which would abort the game on it: one line on the log, the other bodies simulate on, and the
// object is in the simulation again once it is back within reach.
TEST(PhysicsReach, PosesAndShapesBeyondReachStayOutOfTheSimulation) {
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* what;
        Vec3 position;
        Vec3 scale;
        bool own_body;  // a collider without a rigid body
    } cases[] = {
        {"a huge position", {3e38f, 0, 0}, {1, 1, 1}, false},
        {"a huge position, lone collider", {0, -3e38f, 0}, {1, 1, 1}, true},
        {"an infinite position", {inf, 0, 0}, {1, 1, 1}, false},
        {"a NaN position", {std::nanf(""), 0, 0}, {1, 1, 1}, true},
        {"a huge scale", {0, 0, 0}, {3e38f, 3e38f, 1}, false},
        {"an infinite scale, lone collider", {0, 0, 0}, {inf, 1, 1}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        World w;
        auto* p = w.AddSystem(std::make_unique<Physics2D>());
        SceneObject* faller = w.CreateObject("Faller");
        faller->AddComponent<BoxCollider2D>();
        auto* falling = faller->AddComponent<RigidBody2D>();
        SceneObject* far = w.CreateObject("Far");
        far->SetPosition(c.position);
        far->SetLocalScale(c.scale);
        far->AddComponent<CircleCollider2D>();
        if (!c.own_body) far->AddComponent<RigidBody2D>();
        LogCapture log;
        for (int i = 0; i < 5; ++i) p->FixedStep(kDt);
        EXPECT_LT(falling->Velocity().y, 0.f) << "the other bodies simulate on";
        EXPECT_EQ(log.Count(Log::Level::Error, "beyond the simulation's reach"), 1u);
        EXPECT_EQ(log.Lines().size(), 1u);
        EXPECT_EQ(p->PointCast({0.f, 0.f}), faller->GetComponent<BoxCollider2D>());

        far->SetPosition({5, 5, 0});
        far->SetLocalScale({1, 1, 1});
        p->FixedStep(kDt);
        EXPECT_NE(p->PointCast(far->Position().xy()), nullptr) << "back within reach";
    }
}

}  // namespace
}  // namespace pw
