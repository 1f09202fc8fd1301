// Pointer queries of Utils over scripted touches and real colliders: which finger a press hands
// back, holds and releases bound to a finger, the collider on top, and the camera the layer uses.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "engine/core/application.h"
#include "engine/core/world.h"
#include "engine/input/input.h"
#include "engine/physics/physics.h"
#include "engine/render/camera.h"
#include "engine/render/sprite_renderer.h"
#include "game/util/utils.h"

using pw::Touch;
using pw::TouchPhase;
using pw::Vec2;
using pw::Vec3;

namespace {

constexpr int kW = 800, kH = 600;  // 60 pixels per world unit with the default camera

Touch T(int finger, Vec2 px, TouchPhase phase, Vec2 delta = {}) {
    return Touch{finger, px, delta, phase};
}

// Follows a finger on its own collider by the drag pattern: read the tracked finger, the press
// test, then the hold moves the object with the finger.
struct Dragger : pw::Component {
    PointerSample touch{};
    bool dragging = false;
    Vec2 grip;
    int presses = 0;
    void Update() override {
        const Vec3 at = Utils::InputPosition(touch);
        PointerSample fresh;
        if (Utils::InputDown(GetComponent<pw::Collider2D>(), fresh)) {
            touch = fresh;
            dragging = true;
            grip = Utils::InputPosition(touch).xy() - Object()->Position().xy();
            ++presses;
            return;
        }
        if (Utils::InputPressed(touch) && dragging) {
            const Vec2 to = at.xy() - grip;
            Object()->SetPosition({to.x, to.y, Object()->Position().z});
        }
        if (Utils::InputUp(touch)) dragging = false;
    }
};

// Asks once per frame whether a press landed on a collider; optionally does something first.
struct Asker : pw::Component {
    pw::Collider2D* collider = nullptr;
    std::function<void()> before;
    bool pressed = false;
    void Update() override {
        if (before) before();
        PointerSample s;
        pressed = Utils::InputDown(collider, s);
    }
};

class PointerInput : public ::testing::Test {
  protected:
    void SetUp() override {
        pw::Screen::SetSize(kW, kH);
        input = world.AddSystem(std::make_unique<pw::Input>());
        input->SetScreenSize(kW, kH);
        cam = MakeCamera("Main Camera", {0, 0, -10});
        Utils::mainCamera = nullptr;
        Utils::SetMainCamera();
    }
    void TearDown() override {
        Utils::mainCamera = nullptr;
        pw::Physics2D::SetSortKeyProvider(nullptr);
    }

    pw::Camera* MakeCamera(const char* name, Vec3 at) {
        pw::SceneObject* o = world.CreateObject(name);
        o->SetPosition(at);
        return o->AddComponent<pw::Camera>();
    }
    pw::BoxCollider2D* Box(Vec2 centre, Vec2 size, float z = 0, int sortOrder = 0) {
        pw::SceneObject* o = world.CreateObject("Box");
        o->SetPosition({centre.x, centre.y, z});
        if (sortOrder != 0) o->AddComponent<pw::SpriteRenderer>()->sortOrder = sortOrder;
        auto* b = o->AddComponent<pw::BoxCollider2D>();
        b->size = size;
        return b;
    }
    // The screen pixel that shows a world point.
    Vec2 Px(Vec2 w) const { return cam->WorldToScreenPoint({w.x, w.y, 0}, kW, kH).xy(); }
    void Frame(std::vector<Touch> touches) {
        input->PushScriptedFrame(std::move(touches));
        world.Frame(0.02f);
    }

    pw::World world;
    pw::Input* input = nullptr;
    pw::Camera* cam = nullptr;
};

TEST_F(PointerInput, TwoFingersDownOnOneColliderHandBackTheLaterInListOrder) {
    pw::BoxCollider2D* box = Box({0, 0}, {2, 2});
    // List order decides, not the finger number.
    for (auto [first, second] : {std::pair{3, 5}, std::pair{5, 3}}) {
        Frame({T(first, Px({-0.5f, 0}), TouchPhase::Began),
               T(second, Px({0.5f, 0.25f}), TouchPhase::Began)});
        PointerSample s;
        ASSERT_TRUE(Utils::InputDown(box, s));
        EXPECT_EQ(s.fingerId, second);
        EXPECT_EQ(s.position, Px({0.5f, 0.25f}));
        EXPECT_EQ(s.phase, PointerPhase::Began);
        Frame({});
    }
}

TEST_F(PointerInput, OnlyATouchThatBeganOnTheColliderIsAPress) {
    pw::BoxCollider2D* box = Box({0, 0}, {2, 2});
    const PointerSample stale{7, {1, 2}, {3, 4}, PointerPhase::Moved};
    struct Case {
        const char* what;
        Touch touch;
    } cases[] = {
        {"began beside the collider", T(1, Px({3, 0}), TouchPhase::Began)},
        {"moved over the collider", T(1, Px({0, 0}), TouchPhase::Moved, {5, 0})},
        {"stationary over the collider", T(1, Px({0, 0}), TouchPhase::Stationary)},
        {"lifted over the collider", T(1, Px({0, 0}), TouchPhase::Ended)},
    };
    for (const Case& c : cases) {
        Frame({c.touch});
        PointerSample s = stale;
        EXPECT_FALSE(Utils::InputDown(box, s)) << c.what;
        EXPECT_EQ(s, PointerSample{}) << c.what << ": a miss leaves the zero sample";
    }
    Frame({T(2, Px({0.9f, -0.9f}), TouchPhase::Began)});
    PointerSample s = stale;
    EXPECT_TRUE(Utils::InputDown(box, s));
    EXPECT_EQ(s.fingerId, 2);
    PointerSample none = stale;
    EXPECT_FALSE(Utils::InputDown(nullptr, none));
    EXPECT_EQ(none, PointerSample{});
}

TEST_F(PointerInput, AFingerThatSlidesOffItsColliderIsStillHeldAndReleased) {
    pw::BoxCollider2D* box = Box({0, 0}, {1, 1});
    Frame({T(4, Px({0, 0}), TouchPhase::Began)});
    PointerSample s;
    ASSERT_TRUE(Utils::InputDown(box, s));

    Frame({T(4, Px({3, 2}), TouchPhase::Moved, {180, 120})});
    EXPECT_TRUE(Utils::InputPressed(s));
    EXPECT_FALSE(Utils::InputUp(s));
    EXPECT_FALSE(Utils::InputPressed(box, s)) << "the collider-bound hold wants the finger on it";
    const Vec3 p = Utils::InputPosition(s);
    EXPECT_NEAR(p.x, 3.f, 1e-4f);
    EXPECT_NEAR(p.y, 2.f, 1e-4f);

    Frame({T(4, Px({3, 2}), TouchPhase::Ended)});
    EXPECT_TRUE(Utils::InputUp(s));
    EXPECT_FALSE(Utils::InputPressed(s));
    EXPECT_FALSE(Utils::InputUp(box, s));
}

TEST_F(PointerInput, OnlyTheSamplesOwnFingerCounts) {
    pw::BoxCollider2D* box = Box({0, 0}, {1, 1});
    Frame({T(1, Px({0, 0}), TouchPhase::Began)});
    PointerSample s;
    ASSERT_TRUE(Utils::InputDown(box, s));

    // Finger 1 lifts while finger 2 moves elsewhere: released, not held.
    Frame({T(2, Px({-3, 1}), TouchPhase::Moved, {4, 0}), T(1, Px({0, 0}), TouchPhase::Ended)});
    EXPECT_FALSE(Utils::InputPressed(s));
    EXPECT_TRUE(Utils::InputUp(s));

    // Finger 1 is gone: neither held nor released, and its position falls back to the first
    // listed touch.
    Frame({T(2, Px({-3, 2}), TouchPhase::Moved, {0, 60}), T(3, Px({2, 2}), TouchPhase::Began)});
    EXPECT_FALSE(Utils::InputPressed(s));
    EXPECT_FALSE(Utils::InputUp(s));
    EXPECT_NEAR(Utils::InputPosition(s).x, -3.f, 1e-4f);

    // Its own entry wins over the first one when it is listed.
    Frame({T(2, Px({-3, 2}), TouchPhase::Stationary), T(1, Px({1, -1}), TouchPhase::Began)});
    const Vec3 own = Utils::InputPosition(s);
    EXPECT_NEAR(own.x, 1.f, 1e-4f);
    EXPECT_NEAR(own.y, -1.f, 1e-4f);

    Frame({});
    EXPECT_EQ(Utils::InputPosition(s), Vec3{});
    EXPECT_FALSE(Utils::InputPressed(s));
    EXPECT_FALSE(Utils::InputUp(s));
}

TEST_F(PointerInput, EachPhaseIsHeldOrReleasedOrNeither) {
    struct Case {
        TouchPhase phase;
        bool held, released;
    } cases[] = {
        {TouchPhase::Began, false, false},     {TouchPhase::Moved, true, false},
        {TouchPhase::Stationary, true, false}, {TouchPhase::Ended, false, true},
        {TouchPhase::Canceled, false, true},
    };
    const PointerSample s{6, {}, {}, PointerPhase::Began};
    for (const Case& c : cases) {
        Frame({T(6, {100, 100}, c.phase)});
        EXPECT_EQ(Utils::InputPressed(s), c.held) << int(c.phase);
        EXPECT_EQ(Utils::InputUp(s), c.released) << int(c.phase);
        EXPECT_EQ(Utils::InputPressed(), c.held) << int(c.phase);
        EXPECT_EQ(Utils::InputUp(), c.released) << int(c.phase);
        EXPECT_EQ(Utils::InputDown(), c.phase == TouchPhase::Began) << int(c.phase);
    }
}

TEST_F(PointerInput, WhereCollidersOverlapOnlyTheOneOnTopGetsThePress) {
    pw::Physics2D::SetSortKeyProvider(pw::SortOrderOf);
    // Drawn above by sort order even though it lies farther away and was made first.
    pw::BoxCollider2D* top = Box({0, 0}, {2, 2}, 1.f, 5);
    pw::BoxCollider2D* below = Box({1, 0}, {2, 2}, -1.f, 0);

    Frame({T(1, Px({0.5f, 0}), TouchPhase::Began)});
    PointerSample a, b;
    EXPECT_TRUE(Utils::InputDown(top, a));
    EXPECT_FALSE(Utils::InputDown(below, b));
    EXPECT_EQ(b, PointerSample{});
    EXPECT_EQ(Utils::GetTouch(below), std::nullopt);

    // Beside the top one the lower collider is the one on top.
    Frame({T(1, Px({1.8f, 0}), TouchPhase::Began)});
    EXPECT_FALSE(Utils::InputDown(top, a));
    EXPECT_TRUE(Utils::InputDown(below, b));

    // Same sort order: the nearer one (smaller z) is on top.
    pw::BoxCollider2D* nearer = Box({0, 3}, {2, 2}, -2.f);
    pw::BoxCollider2D* farther = Box({0, 3}, {2, 2}, 2.f);
    Frame({T(2, Px({0, 3}), TouchPhase::Began)});
    EXPECT_TRUE(Utils::InputDown(nearer, a));
    EXPECT_FALSE(Utils::InputDown(farther, b));
}

// Components ask about the same touch one after another in a frame, and a component may move,
// make or remove colliders in between: each answer is the one a fresh look at the scene as it
// stands at that moment gives.
TEST_F(PointerInput, EachAskerSeesTheSceneAsItStandsWhenItAsks) {
    pw::Physics2D::SetSortKeyProvider(pw::SortOrderOf);
    // A dragged piece drawn above another is pulled over a point where a second finger lands.
    pw::BoxCollider2D* carried = Box({-3, 0}, {2, 2}, 0, 5);
    auto* drag = carried->Object()->AddComponent<Dragger>();
    pw::BoxCollider2D* resting = Box({3, 0}, {2, 2});
    auto* rest = resting->Object()->AddComponent<Dragger>();
    Frame({T(1, Px({-3, 0}), TouchPhase::Began)});
    ASSERT_TRUE(drag->dragging);
    Frame({T(1, Px({3, 0}), TouchPhase::Moved, Px({3, 0}) - Px({-3, 0})),
           T(2, Px({3, 0}), TouchPhase::Began)});
    EXPECT_NEAR(carried->Object()->Position().x, 3, 1e-4f);
    EXPECT_EQ(drag->presses, 1) << "it asked before it moved there";
    EXPECT_EQ(rest->presses, 0) << "it asked after the dragged piece covered the point";
    PointerSample s;
    EXPECT_TRUE(Utils::InputDown(carried, s));
    EXPECT_EQ(s.fingerId, 2);
    world.DestroyImmediate(carried->Object());
    world.DestroyImmediate(resting->Object());

    // One collider asked about before and after a change in the same frame. A cover drawn
    // above it starts over it, beside it or nowhere.
    const std::optional<Vec2> over = Vec2{0, 0}, beside = Vec2{-6, 0}, none;
    struct Case {
        const char* what;
        std::optional<Vec2> cover_at;
        std::function<void(pw::BoxCollider2D*& cover)> change;
        bool before, after;
    };
    const Case cases[] = {
        {"a cover moved over it", beside,
         [](pw::BoxCollider2D*& c) {
             c->Object()->SetPosition({0, 0, 0});
         },
         true, false},
        {"the cover moved away", over,
         [](pw::BoxCollider2D*& c) {
             c->Object()->SetPosition({9, 9, 0});
         },
         false, true},
        {"a cover made over it", none,
         [this](pw::BoxCollider2D*& c) {
             c = Box({0, 0}, {2, 2}, 0, 5);
         },
         true, false},
        {"the cover destroyed", over,
         [this](pw::BoxCollider2D*& c) {
             world.DestroyImmediate(c->Object());
             c = nullptr;
         },
         false, true},
        {"the cover deactivated", over,
         [](pw::BoxCollider2D*& c) { c->Object()->SetActive(false); }, false, true},
        {"the cover's collider disabled", over, [](pw::BoxCollider2D*& c) { c->SetEnabled(false); },
         false, true},
        {"the cover drawn below it", over,
         [](pw::BoxCollider2D*& c) {
             c->Object()->GetComponent<pw::SpriteRenderer>()->sortOrder = -1;
         },
         false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        pw::BoxCollider2D* target = Box({0, 0}, {2, 2});
        pw::BoxCollider2D* cover = c.cover_at ? Box(*c.cover_at, {2, 2}, 0, 5) : nullptr;
        auto* first = world.CreateObject("first")->AddComponent<Asker>();
        auto* second = world.CreateObject("second")->AddComponent<Asker>();
        first->collider = second->collider = target;
        second->before = [&] { c.change(cover); };
        Frame({T(3, Px({0.2f, 0.1f}), TouchPhase::Began)});
        EXPECT_EQ(first->pressed, c.before);
        EXPECT_EQ(second->pressed, c.after);
        for (pw::SceneObject* o : {first->Object(), second->Object(), target->Object()})
            world.DestroyImmediate(o);
        if (cover) world.DestroyImmediate(cover->Object());
    }
}

TEST_F(PointerInput, SetMainCameraKeepsALiveCameraAndReplacesADestroyedOne) {
    EXPECT_EQ(Utils::mainCamera.get(), cam);
    pw::Camera* other = MakeCamera("Other Camera", {50, 0, -10});
    Utils::SetMainCamera();
    EXPECT_EQ(Utils::mainCamera.get(), cam) << "a live camera stays";

    world.DestroyImmediate(cam->Object());
    EXPECT_FALSE(Utils::mainCamera);
    Utils::SetMainCamera();
    EXPECT_EQ(Utils::mainCamera.get(), other);
    Frame({T(0, {400, 300}, TouchPhase::Began)});
    EXPECT_NEAR(Utils::InputPosition().x, 50.f, 1e-4f) << "positions go through the new camera";

    // After a scene change the next call picks the new scene's camera.
    world.NewScene("next");
    pw::Camera* fresh = MakeCamera("Main Camera", {0, 20, -10});
    Utils::SetMainCamera();
    EXPECT_EQ(Utils::mainCamera.get(), fresh);
}

TEST_F(PointerInput, WithoutACameraEveryPointMissesAndPositionsAreZero) {
    pw::BoxCollider2D* box = Box({0, 0}, {20, 20});
    world.DestroyImmediate(cam->Object());
    Utils::SetMainCamera();
    ASSERT_FALSE(Utils::mainCamera);

    Frame({T(0, {400, 300}, TouchPhase::Began), T(1, {10, 10}, TouchPhase::Began)});
    PointerSample s;
    EXPECT_FALSE(Utils::InputDown(box, s));
    EXPECT_EQ(Utils::InputPosition(s), Vec3{});
    EXPECT_EQ(Utils::InputPosition(), Vec3{});
    EXPECT_FALSE(Utils::InputCollide(box)) << "not even the origin counts as touched";
    EXPECT_TRUE(Utils::MultipleInputPressed(box).empty());
    EXPECT_EQ(Utils::GetTouch(box), std::nullopt);
    // Phases need no camera.
    EXPECT_TRUE(Utils::InputDown());
}

TEST_F(PointerInput, ColliderQueriesOverEveryTouch) {
    pw::BoxCollider2D* box = Box({0, 0}, {2, 2});
    Frame({T(1, Px({5, 0}), TouchPhase::Moved, {10, 0}), T(2, Px({0.5f, 0.5f}), TouchPhase::Ended),
           T(3, Px({-0.5f, 0.25f}), TouchPhase::Stationary),
           T(4, Px({0.25f, -0.5f}), TouchPhase::Moved, {0, 30}),
           T(5, Px({0, 0}), TouchPhase::Began)});

    // Down on the collider (Began, Moved, Stationary), in list order, as (x, y, 0).
    const std::vector<Vec3> points = Utils::MultipleInputPressed(box);
    ASSERT_EQ(points.size(), 3u);
    EXPECT_NEAR(points[0].x, -0.5f, 1e-4f);
    EXPECT_NEAR(points[0].y, 0.25f, 1e-4f);
    EXPECT_NEAR(points[1].x, 0.25f, 1e-4f);
    EXPECT_NEAR(points[2].x, 0.f, 1e-4f);
    for (const Vec3& p : points) EXPECT_EQ(p.z, 0.f);

    // The first touch on the collider in any phase: the lifted one.
    const std::optional<PointerSample> first = Utils::GetTouch(box);
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->fingerId, 2);
    EXPECT_EQ(first->phase, PointerPhase::Ended);

    // Finger-bound collider tests need the finger, the phase and the collider together.
    EXPECT_TRUE(Utils::InputPressed(box, PointerSample{3, {}, {}, PointerPhase::Began}));
    EXPECT_FALSE(Utils::InputPressed(box, PointerSample{1, {}, {}, PointerPhase::Began}));
    EXPECT_FALSE(Utils::InputPressed(box, PointerSample{2, {}, {}, PointerPhase::Began}));
    EXPECT_TRUE(Utils::InputUp(box, PointerSample{2, {}, {}, PointerPhase::Began}));
    EXPECT_FALSE(Utils::InputUp(box, PointerSample{3, {}, {}, PointerPhase::Began}));

    // The first listed touch is off the collider.
    EXPECT_FALSE(Utils::InputCollide(box));
    Frame({T(1, Px({0.5f, 0}), TouchPhase::Stationary), T(2, Px({5, 0}), TouchPhase::Began)});
    EXPECT_TRUE(Utils::InputCollide(box));
}

TEST_F(PointerInput, RayCastRecordsTheHitUnderFingerZero) {
    pw::BoxCollider2D* box = Box({0, 0}, {2, 2});
    Frame({T(3, Px({5, 0}), TouchPhase::Began), T(0, Px({0.5f, 0.5f}), TouchPhase::Began)});
    Utils::DoRayCast();
    EXPECT_EQ(Utils::hitInfo.collider.get(), box);
    EXPECT_NEAR(Utils::hitInfo.point.x, 0.5f, 1e-4f);

    Frame({T(0, Px({5, 0}), TouchPhase::Moved, {270, 0})});
    Utils::DoRayCast();
    EXPECT_FALSE(Utils::hitInfo.collider);
}

}  // namespace
