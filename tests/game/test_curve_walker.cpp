// Curve walkers driven frame by frame through a real world: the segments each behaviour walks on
// open and closed tables, starting and pausing, turning along the curve, the sprite that follows
// the table's values, and walkers that come from scene files and templates.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/engine_types.h"
#include "engine/core/world.h"
#include "engine/render/sprite_renderer.h"
#include "engine/scene/scene_file.h"
#include "game/curves/simple_bezier_curve.h"
#include "game/curves/simple_bezier_curve_walker.h"
#include "game/curves/update_scale_color.h"
#include "game/game_types.h"

using pw::Rgba;
using pw::Vec3;
using Behaviour = SimpleBezierCurveWalkerBehaviour;
using Direction = SimpleBezierCurveWalkerDirection;

namespace {

// One frame at 60 frames per second. Where a test sets no Speed the walkers cover 5 units per
// second, so a frame moves them 5/60, about 0.083 units; most distances below follow from that.
constexpr float kDt = 1.f / 60.f;

// Compares axis by axis with EXPECT, so one call can report up to three failures and the test
// still goes on. The tolerance absorbs rounding; EXPECT_EQ is used where the object must stand
// exactly on a point.
void ExpectNear(Vec3 a, Vec3 b, float tol = 1e-4f) {
    EXPECT_NEAR(a.x, b.x, tol);
    EXPECT_NEAR(a.y, b.y, tol);
    EXPECT_NEAR(a.z, b.z, tol);
}

// The corners of a square of side 4, or their first `n`.
std::vector<Vec3> Square(int n = 4) {
    // Listed in walking order, so neighbours lie 4 units apart. `n` must stay within 0 to 4,
    // because the range below is cut without a check.
    const std::vector<Vec3> corners = {{0, 0, 0}, {4, 0, 0}, {4, 4, 0}, {0, 4, 0}};
    return {corners.begin(), corners.begin() + n};
}

// googletest builds the fixture anew for each test, so no world is shared between tests. Within
// one test each MakeWalker() call runs a frame for everything already in the world, earlier
// walkers included.
class CurveWalker : public ::testing::Test {
  protected:
    // A curve object holding `points` as its table.
    SimpleBezierCurve* MakeCurve(const std::vector<Vec3>& points, bool closed = false,
                                 Vec3 at = {}) {
        pw::SceneObject* o = world.CreateObject("curve");
        // Table points are relative to this object: point (2, 5) of a curve at (1, 1) is walked at
        // (3, 6).
        o->SetPosition(at);
        auto* c = o->AddComponent<SimpleBezierCurve>();
        for (Vec3 p : points) c->CurvePoints.push_back(SimpleBezierCurvePoint::Create(p, 0));
        c->isClosed = closed;
        return c;
    }
    // A walker on its own object that waits for WalkCurve(); the first frame sets it up.
    SimpleBezierCurveWalker* MakeWalker(SimpleBezierCurve* c, Behaviour b = Behaviour::Once,
                                        Direction d = Direction::forward, int start = 0) {
        auto* w = world.CreateObject("walker")->AddComponent<SimpleBezierCurveWalker>();
        w->curve = c;
        w->Behaviour = b;
        w->Direction = d;
        w->StartIndex = start;
        // Set before the frame below, because a walker that runs at start would already take its
        // first step there and put the tests' counts of frames and units out by one.
        w->RunAtStart = false;
        w->AllignWithCurve = false;
        world.Frame(kDt);
        return w;
    }
    // Walks up to `count` segments and names them "from>to", with "stop" when a walk ends. A
    // segment ends in the frame the object lands exactly on a table point (the points lie on
    // whole coordinates and no frame ends exactly on one mid-segment).
    std::string Segments(SimpleBezierCurveWalker* w, size_t count) {
        const std::vector<SimpleBezierCurvePoint>& table = w->curve->CurvePoints;
        std::string out;
        size_t walked = 0;
        int from = w->CurrentPositionIndex();
        // Covers walks that WalkCurve() ends at once, such as Once forward from the last point of
        // an open table: no landing follows that could add the "stop".
        if (!w->IsWalking()) return "stop";
        // The frame limit turns a walker that never lands into a short string that fails the
        // comparison, instead of an endless loop.
        for (int frame = 0; frame < 5000 && walked < count; ++frame) {
            world.Frame(0.1f);
            const Vec3 p = w->Object()->Position();
            for (size_t k = 0; k < table.size(); ++k) {
                // The comparison is exact because a landing puts the object on the point itself.
                // If two points shared a place the lower index would be named, so tables passed
                // here need distinct points.
                if (w->curve->GetCurvePointWorldPosition(static_cast<int32_t>(k)) != p) continue;
                if (!out.empty()) out += ' ';
                out += std::to_string(from);
                out += '>';
                out += std::to_string(k);
                ++walked;
                // Read again instead of taken from `k`: an open Loop that lands on 3 already
                // counts from 0, which gives "2>3 0>1" with no segment across the gap.
                from = w->CurrentPositionIndex();
                // Tested before the loop checks `count`, so a walk that ends on its last expected
                // segment still gets its "stop".
                if (!w->IsWalking()) return out + " stop";
                break;
            }
        }
        return out;
    }

    pw::World world;
};

// ---- the segments of each behaviour ---------------------------------------------------------

TEST_F(CurveWalker, SegmentsOfEachBehaviourOnOpenAndClosedTables) {
    struct Case {
        int points;
        bool closed;
        Behaviour behaviour;
        Direction direction;
        int start;
        const char* expected;
    };
    // A closed table has one more segment, between the last point and point 0. Once on a closed
    // table ends at point 0 even when it began at 2, and PingPong turns round there too: "3>0
    // 0>3". An open table turns, jumps or stops at its two ends.
    const Case cases[] = {
        {4, false, Behaviour::Once, Direction::forward, 0, "0>1 1>2 2>3 stop"},
        {4, false, Behaviour::Once, Direction::backward, 3, "3>2 2>1 1>0 stop"},
        {4, false, Behaviour::Once, Direction::forward, 3, "stop"},
        {4, false, Behaviour::Loop, Direction::forward, 0, "0>1 1>2 2>3 0>1 1>2 2>3 0>1"},
        {4, false, Behaviour::Loop, Direction::backward, 3, "3>2 2>1 1>0 3>2 2>1 1>0 3>2"},
        {3, false, Behaviour::PingPong, Direction::forward, 0, "0>1 1>2 2>1 1>0 0>1 1>2 2>1"},
        {3, false, Behaviour::PingPong, Direction::backward, 2, "2>1 1>0 0>1 1>2 2>1"},
        {4, true, Behaviour::Once, Direction::forward, 0, "0>1 1>2 2>3 3>0 stop"},
        {4, true, Behaviour::Once, Direction::backward, 0, "0>3 3>2 2>1 1>0 stop"},
        {4, true, Behaviour::Once, Direction::backward, 2, "2>1 1>0 stop"},
        {4, true, Behaviour::Loop, Direction::forward, 2, "2>3 3>0 0>1 1>2 2>3 3>0"},
        {4, true, Behaviour::Loop, Direction::backward, 0, "0>3 3>2 2>1 1>0 0>3 3>2"},
        {4, true, Behaviour::PingPong, Direction::forward, 0,
         "0>1 1>2 2>3 3>0 0>3 3>2 2>1 1>0 0>1 1>2"},
        {4, true, Behaviour::PingPong, Direction::backward, 2, "2>1 1>0 0>1 1>2 2>3 3>0 0>3"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::to_string(k.points) + (k.closed ? " closed" : " open") + " behaviour " +
                     std::to_string(int(k.behaviour)) + " direction " +
                     std::to_string(int(k.direction)) + " start " + std::to_string(k.start));
        // The curve sits away from the origin: the walk is in world positions.
        SimpleBezierCurve* c = MakeCurve(Square(k.points), k.closed, {10, -20, 0});
        SimpleBezierCurveWalker* w = MakeWalker(c, k.behaviour, k.direction, k.start);
        // 3 units per second in frames of 0.1 s is 0.3 units a frame. After 13 frames of a 4-unit
        // side the object is at 3.9, and the 14th must end on the corner instead of at 4.2.
        w->Speed = 3;
        w->WalkCurve();
        const std::string expected = k.expected;
        // The number of '>' is the number of segments to walk. For a plain "stop" it is 0, and
        // Segments() answers before its loop.
        EXPECT_EQ(Segments(w, std::count(expected.begin(), expected.end(), '>')), expected);
        // The rows share one world, so the walker and its curve go before the next row runs its
        // frames.
        world.DestroyImmediate(w->Object());
        world.DestroyImmediate(c->Object());
    }
}

TEST_F(CurveWalker, OnceEndsOnTheLastPointAndABackwardStartFromZeroNeverMoves) {
    SimpleBezierCurve* c = MakeCurve(Square());
    SimpleBezierCurveWalker* w = MakeWalker(c);
    w->WalkCurve();
    // Three sides of 4 units at 5 per second take 2.4 s, about 144 frames. The frames left over
    // show that the object stays on the last point.
    for (int i = 0; i < 200; ++i) world.Frame(kDt);
    EXPECT_FALSE(w->IsWalking());
    EXPECT_EQ(w->Object()->Position(), Vec3(0, 4, 0));

    SimpleBezierCurveWalker* back = MakeWalker(c, Behaviour::Once, Direction::backward, 0);
    // A place off the curve, so that even a jump to point 0 without any walking would show in the
    // last check.
    back->Object()->SetPosition({7, 7, 0});
    back->WalkCurve();
    // Checked before any frame runs: WalkCurve() itself finds that there is no segment to walk.
    EXPECT_FALSE(back->IsWalking());
    world.Frame(kDt);
    EXPECT_EQ(back->Object()->Position(), Vec3(7, 7, 0));
}

TEST_F(CurveWalker, StartIndexIsClampedIntoTheTable) {
    std::vector<Vec3> line;
    // Ten points give the indices 0 to 9, so 99 is taken as 9 and -4 as 0.
    for (int i = 0; i < 10; ++i) line.push_back({float(i), 0, 0});
    SimpleBezierCurve* c = MakeCurve(line);

    SimpleBezierCurveWalker* high = MakeWalker(c, Behaviour::Once, Direction::backward, 99);
    high->WalkCurve();
    EXPECT_TRUE(high->IsWalking());
    EXPECT_EQ(high->CurrentPositionIndex(), 9);
    world.Frame(kDt);
    // One frame back from point 9 is about 8.917. The two bounds show that the walk really began
    // at the clamped point and moved the right way.
    EXPECT_LT(high->Object()->Position().x, 9.f);
    EXPECT_GT(high->Object()->Position().x, 8.f);

    SimpleBezierCurveWalker* low = MakeWalker(c, Behaviour::Once, Direction::forward, -4);
    low->WalkCurve();
    EXPECT_EQ(low->CurrentPositionIndex(), 0);
    world.Frame(kDt);
    EXPECT_GT(low->Object()->Position().x, 0.f);
    EXPECT_LT(low->Object()->Position().x, 1.f);
}

TEST_F(CurveWalker, ZeroLengthSegmentIsPassedInTheFrameItBegins) {
    SimpleBezierCurve* c = MakeCurve({{0, 0, 0}, {1, 0, 0}, {1, 0, 0}, {5, 0, 0}});
    SimpleBezierCurveWalker* w = MakeWalker(c);
    w->WalkCurve();
    // The first unit takes about 12 frames. The loop leaves as soon as the index changes, and the
    // limit of 100 keeps a stuck walker from hanging the test.
    for (int i = 0; i < 100 && w->CurrentPositionIndex() == 0; ++i) world.Frame(kDt);
    // Landed on point 1; the segment 1 -> 2 has no length.
    EXPECT_EQ(w->CurrentPositionIndex(), 1);
    EXPECT_EQ(w->Object()->Position(), Vec3(1, 0, 0));
    // This frame is used up by the empty segment: the index moves on to 2 and the position stays.
    // Its travel is not carried over, so the next frame ends at 1 + 5/60, about 1.083, and not at
    // 1.167.
    world.Frame(kDt);
    EXPECT_EQ(w->CurrentPositionIndex(), 2);
    EXPECT_EQ(w->Object()->Position(), Vec3(1, 0, 0));
    world.Frame(kDt);
    EXPECT_NEAR(w->Object()->Position().x, 1.f + 5.f * kDt, 1e-5f);

    // At speed 0 it is passed too, and the walker then stands at the next segment's start
    // instead of losing its position.
    SimpleBezierCurve* stub = MakeCurve({{3, 3, 0}, {3, 3, 0}, {6, 3, 0}});
    SimpleBezierCurveWalker* still = MakeWalker(stub);
    still->Speed = 0;
    still->WalkCurve();
    // Several frames, because after 0 -> 1 has been passed the walker must stay on 1 -> 2: at
    // speed 0 it can't cover a segment that has a length, so the index stays 1.
    for (int i = 0; i < 3; ++i) world.Frame(kDt);
    EXPECT_EQ(still->CurrentPositionIndex(), 1);
    EXPECT_EQ(still->Object()->Position(), Vec3(3, 3, 0));
}

TEST_F(CurveWalker, SinglePointTablesHoldTheObjectAndEmptyOnesLeaveIt) {
    SimpleBezierCurve* dot = MakeCurve({{2, 5, 0}}, false, {1, 1, 0});
    SimpleBezierCurveWalker* w = MakeWalker(dot, Behaviour::PingPong);
    w->WalkCurve();
    for (int i = 0; i < 5; ++i) world.Frame(kDt);
    // PingPong has no last point to stop at, so the walk stays on although there is no segment,
    // and the object is held at (2, 5) + (1, 1).
    EXPECT_TRUE(w->IsWalking());
    EXPECT_EQ(w->Object()->Position(), Vec3(3, 6, 0));

    SimpleBezierCurveWalker* none = MakeWalker(MakeCurve({}));
    // Away from the origin and from the curve object, so that any move made for an empty table
    // would be noticed.
    none->Object()->SetPosition({9, 9, 0});
    none->WalkCurve();
    world.Frame(kDt);
    EXPECT_FALSE(none->IsWalking());
    EXPECT_EQ(none->Object()->Position(), Vec3(9, 9, 0));
}

// ---- pausing and restarting -----------------------------------------------------------------

TEST_F(CurveWalker, PauseHoldsTheObjectAndResumeContinuesTheSegment) {
    SimpleBezierCurve* c = MakeCurve({{0, 0, 0}, {10, 0, 0}});
    SimpleBezierCurveWalker* w = MakeWalker(c);
    w->WalkCurve();
    for (int i = 0; i < 30; ++i) world.Frame(kDt);
    const Vec3 held = w->Object()->Position();
    // 30 frames are half a second, and half a second at 5 units per second is 2.5 units.
    EXPECT_NEAR(held.x, 2.5f, 1e-4f);

    // With an argument IsWalking() sets the state, without one it reads it. Unlike WalkCurve() it
    // keeps the place on the segment.
    w->IsWalking(false);
    for (int i = 0; i < 30; ++i) world.Frame(kDt);
    EXPECT_EQ(w->Object()->Position(), held);

    w->IsWalking(true);
    world.Frame(kDt);
    // The paused half second must not be made up for: the first frame after it adds 5/60 and gives
    // about 2.583, where counting the pause would give about 5.083.
    EXPECT_NEAR(w->Object()->Position().x, 2.5f + 5.f * kDt, 1e-4f);
}

TEST_F(CurveWalker, WalkCurveRestartsFromStartIndexMidWalkAndAfterTheEnd) {
    SimpleBezierCurve* c = MakeCurve(Square());
    SimpleBezierCurveWalker* w = MakeWalker(c, Behaviour::Once);
    // Set after the walker's set-up frame, which is enough because WalkCurve() takes StartIndex as
    // it stands when called.
    w->StartIndex = 1;
    w->WalkCurve();
    for (int i = 0; i < 60; ++i) world.Frame(kDt);  // 5 units: on 2 -> 3
    EXPECT_EQ(w->CurrentPositionIndex(), 2);

    w->WalkCurve();
    // The index is back at 1 as soon as WalkCurve() returns, while the object itself moves in the
    // next frame.
    EXPECT_EQ(w->CurrentPositionIndex(), 1);
    world.Frame(kDt);
    ExpectNear(w->Object()->Position(), {4, 5.f * kDt, 0});

    // From point 1 to the end are 8 units, about 96 frames, so 200 surely finish the walk that the
    // restart below needs to find ended.
    for (int i = 0; i < 200; ++i) world.Frame(kDt);
    ASSERT_FALSE(w->IsWalking());
    w->WalkCurve();
    EXPECT_TRUE(w->IsWalking());
    world.Frame(kDt);
    ExpectNear(w->Object()->Position(), {4, 5.f * kDt, 0});
}

// ---- facing along the curve -----------------------------------------------------------------

TEST_F(CurveWalker, FacesAlongA2DCurveInWorldDegrees) {
    struct Case {
        std::vector<Vec3> table;
        Direction direction;
        int start;
        bool canWalkBackward;
        float angle;
    };
    // The angle is that of the direction in the x-y plane, counted from +x within one turn: (-4,
    // -4) gives 225 and not -135. The two backward rows walk the same way, from x = 0 towards x =
    // 4; with canWalkBackward the object keeps the curve's own forward, 180, and without it faces
    // its motion, 0.
    const Case cases[] = {
        {{{0, 0, 0}, {4, 0, 0}}, Direction::forward, 0, true, 0},
        {{{0, 0, 0}, {0, 4, 0}}, Direction::forward, 0, true, 90},
        {{{0, 0, 0}, {-4, -4, 0}}, Direction::forward, 0, true, 225},
        // Walking backward along +x: the curve's own forward is -x.
        {{{4, 0, 0}, {0, 0, 0}}, Direction::backward, 1, true, 180},
        {{{4, 0, 0}, {0, 0, 0}}, Direction::backward, 1, false, 0},
        // Depth is ignored on a 2D curve.
        {{{0, 0, 0}, {0, 4, 9}}, Direction::forward, 0, true, 90},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.angle);
        SimpleBezierCurve* c = MakeCurve(k.table);
        c->is2D = true;
        SimpleBezierCurveWalker* w = MakeWalker(c, Behaviour::Loop, k.direction, k.start);
        // Under a turned parent: the angle is the object's world angle.
        pw::SceneObject* parent = world.CreateObject("parent");
        // Writing the angle as a local rotation would show here as 30 degrees too many, 120
        // instead of 90 in the second row.
        parent->SetRotation(pw::Quat::AngleZ(30));
        w->Object()->SetParent(parent);
        w->AllignWithCurve = true;
        w->AllignWithCurveCanWalkBackward = k.canWalkBackward;
        // 1000 / 60 is about 16.7, more than a whole turn's share, and the angles expected below
        // hold only if the share is limited to 1 and doesn't overshoot.
        w->AllignWithCurveSmoothing = 1000;  // turn all the way in one frame
        // A frame covers just 1/60 unit, so the object is still on its first segment when the
        // angle is read.
        w->Speed = 1;
        w->WalkCurve();
        world.Frame(kDt);
        EXPECT_NEAR(w->Object()->AngleZ(), k.angle, 1e-3f);
        // Guards the row with depth 9, where the direction of the segment in space would tilt the
        // object out of the plane.
        EXPECT_TRUE(w->Object()->Rotation().IsFlat());
        world.DestroyImmediate(parent);
    }
}

TEST_F(CurveWalker, TurnsAlongTheArcAtTheSmoothingRate) {
    // 40 units long, so that the walk is still on this one segment after all 302 frames, which
    // cover about 25 units.
    SimpleBezierCurve* c = MakeCurve({{0, 0, 0}, {0, 40, 0}});
    c->is2D = true;
    SimpleBezierCurveWalker* w = MakeWalker(c);
    w->AllignWithCurve = true;
    w->WalkCurve();
    // Smoothing 5 at 60 frames per second: a twelfth of the remaining quarter turn per frame.
    world.Frame(kDt);
    EXPECT_NEAR(w->Object()->AngleZ(), 90.f / 12.f, 1e-3f);
    world.Frame(kDt);
    // The first frame turns 7.5 degrees, the second a twelfth of the 82.5 left, 6.875, which makes
    // 14.375.
    EXPECT_NEAR(w->Object()->AngleZ(), 90.f / 12.f + (90.f - 90.f / 12.f) / 12.f, 1e-3f);
    // The turn settles exactly on the quarter turn.
    for (int i = 0; i < 300; ++i) world.Frame(kDt);
    EXPECT_EQ(w->Object()->AngleZ(), 90.f);
}

TEST_F(CurveWalker, FacesAlongA3DCurveWithItsDepthAxis) {
    SimpleBezierCurve* c = MakeCurve({{0, 0, 0}, {3, 0, 4}, {3, 5, 4}});
    SimpleBezierCurveWalker* w = MakeWalker(c);
    w->AllignWithCurve = true;
    w->AllignWithCurveSmoothing = 1000;
    w->WalkCurve();
    world.Frame(kDt);
    const pw::Quat q = w->Object()->Rotation();
    // The first segment is 5 units long, so its direction is (3, 0, 4) / 5. The object's z axis
    // must point that way while its y axis stays upright.
    ExpectNear(q.Rotate({0, 0, 1}), {0.6f, 0, 0.8f});
    ExpectNear(q.Rotate({0, 1, 0}), {0, 1, 0});
    // Straight up: the depth axis still follows the motion.
    for (int i = 0; i < 100 && w->CurrentPositionIndex() == 0; ++i) world.Frame(kDt);
    // One frame more, because the loop ends in the frame that lands on point 1, and the new
    // direction is to be read on the segment 1 -> 2.
    world.Frame(kDt);
    // Only the z axis is checked: when the motion is parallel to the upright axis, that axis no
    // longer settles the roll about it.
    ExpectNear(w->Object()->Rotation().Rotate({0, 0, 1}), {0, 1, 0});
}

// ---- the sprite that follows the table ------------------------------------------------------

TEST_F(CurveWalker, SpriteEasesTowardsTheSegmentStartsValues) {
    struct Case {
        bool ignoreAlpha;
        float alpha;  // after one frame
    };
    // Point 0 has alpha 0. Without IgnoreAlpha the sprite fades from 0.5 towards it, to about
    // 0.458 after one frame; with it the alpha heads for 1 and reaches about 0.542.
    for (const Case& k : {Case{true, 0.5f + 0.5f / 12.f}, Case{false, 0.5f - 0.5f / 12.f}}) {
        SCOPED_TRACE(k.ignoreAlpha);
        // Point 0 as a Discrete table leaves it between control points: transparent black.
        SimpleBezierCurve* c = MakeCurve({{0, 0, 0}, {1, 0, 0}});
        // The float value multiplies the scale the object started with: (2, 2, 1) heads for (4, 4,
        // 2) at point 0 and for (6, 6, 3) at point 1.
        c->CurvePoints[0].FloatValue = 2;
        c->CurvePoints[1].FloatValue = 3;
        c->CurvePoints[1].ColorValue = Rgba(0, 1, 0, 1);
        SimpleBezierCurveWalker* w = MakeWalker(c);

        pw::SceneObject* o = world.CreateObject("dot");
        // Given before the first frame and different on z, so the checks show that the object's
        // own scale is the base and not (1, 1, 1).
        o->SetLocalScale({2, 2, 1});
        auto* sprite = o->AddComponent<pw::SpriteRenderer>();
        sprite->color = Rgba(1, 1, 1, 0.5f);
        auto* follow = o->AddComponent<UpdateScaleColor>();
        follow->curveWalker = w;
        follow->IgnoreAlpha = k.ignoreAlpha;

        // Smoothing 5 at 60 frames per second: a twelfth of the remaining change per frame.
        world.Frame(kDt);
        // The walker was never started, yet the sprite already follows point 0, the point its
        // index stands on.
        EXPECT_NEAR(sprite->color.r, 1.f - 1.f / 12.f, 1e-6f);
        EXPECT_NEAR(sprite->color.a, k.alpha, 1e-6f);
        ExpectNear(o->LocalScale(), {2 + 2 / 12.f, 2 + 2 / 12.f, 1 + 1 / 12.f}, 1e-6f);

        // Once the walker reaches point 1 the sprite heads for its values instead.
        w->Behaviour = Behaviour::Loop;
        // Backward from 1 on a two-point open Loop walks 1 -> 0 over and over, so the index stays
        // 1 and the sprite has one steady target throughout.
        w->StartIndex = 1;
        w->Direction = Direction::backward;
        w->WalkCurve();
        // Ten seconds of easing by twelfths leave a remainder far below the tolerances used here.
        for (int i = 0; i < 600; ++i) world.Frame(kDt);
        EXPECT_NEAR(sprite->color.g, 1.f, 1e-4f);
        EXPECT_NEAR(sprite->color.r, 0.f, 1e-4f);
        ExpectNear(o->LocalScale(), {6, 6, 3});
        world.DestroyImmediate(o);
    }
}

TEST_F(CurveWalker, SpriteStaysAsItIsWithoutAWalkerOrATable) {
    SimpleBezierCurveWalker* empty = MakeWalker(MakeCurve({}));
    SimpleBezierCurveWalker* unset = MakeWalker(nullptr);
    // The three ways to have no values: an empty table, a walker without a curve, and no walker.
    // The cast gives the null the same type as the others, without which the list's type could not
    // be deduced.
    for (SimpleBezierCurveWalker* w :
         {empty, unset, static_cast<SimpleBezierCurveWalker*>(nullptr)}) {
        pw::SceneObject* o = world.CreateObject("dot");
        auto* sprite = o->AddComponent<pw::SpriteRenderer>();
        // Four different channels and none at 0 or 1, so that a change towards any default colour
        // would fail the exact comparison.
        sprite->color = Rgba(0.2f, 0.4f, 0.6f, 0.8f);
        o->AddComponent<UpdateScaleColor>()->curveWalker = w;
        world.Frame(kDt);
        EXPECT_EQ(sprite->color, Rgba(0.2f, 0.4f, 0.6f, 0.8f));
        EXPECT_EQ(o->LocalScale(), Vec3(1, 1, 1));
    }
}

// ---- from scene files and templates ---------------------------------------------------------

class CurveWalkerScene : public ::testing::Test {
  protected:
    // Scene text names component types as strings, so both registrations have to come before the
    // first load.
    void SetUp() override {
        pw::RegisterEngineTypes();
        RegisterGameTypes();
    }
    pw::World world;
};

TEST_F(CurveWalkerScene, WalkersFromAFileAndFromTemplatesKeepTheirReferences) {
    // Names and numbers are mixed on purpose: "PingPong", "loop", "backward" and 1 must all be
    // understood. Runner names no curve, and the template's references point at ids inside the
    // template itself.
    const std::string text = R"({
      "templates": [
        { "id": "trail", "name": "Trail",
          "components": [ { "type": "SimpleBezierCurve", "is2D": true,
              "CurvePoints": [ {"position": [0, 0]}, {"position": [0, 6], "FloatValue": 3} ] } ],
          "children": [
            { "id": "spark", "name": "Spark", "components": [
                { "type": "SpriteRenderer" },
                { "type": "SimpleBezierCurveWalker", "curve": {"ref": "trail"},
                  "Behaviour": "PingPong", "Direction": 1, "Speed": 6 },
                { "type": "UpdateScaleColor", "curveWalker": {"ref": "spark"},
                  "IgnoreAlpha": false, "smoothing": 2 } ] } ] }
      ],
      "objects": [
        { "name": "Path", "position": [100, 0],
          "components": [ { "type": "SimpleBezierCurve", "isClosed": true,
              "CurvePoints": [ {"position": [0, 0]}, {"position": [3, 0]}, {"position": [6, 4]} ] } ],
          "children": [
            { "name": "Runner", "components": [
                { "type": "SimpleBezierCurveWalker", "Behaviour": "loop", "Direction": "backward",
                  "StartIndex": 2, "Speed": 60, "AllignWithCurve": false } ] } ] }
      ]
    })";
    std::string error;
    std::unique_ptr<pw::Scene> scene = pw::LoadSceneFromText(text, "walkers.json", error);
    ASSERT_NE(scene, nullptr) << error;
    world.ActivateScene(std::move(scene));

    // In the file: the curve is found on the parent at set-up, and the walk runs at start.
    auto* runner = world.FindByName("Runner")->GetComponent<SimpleBezierCurveWalker>();
    ASSERT_NE(runner, nullptr);
    EXPECT_EQ(runner->Behaviour, Behaviour::Loop);
    EXPECT_EQ(runner->Direction, Direction::backward);
    world.Frame(kDt);  // 1 unit of the 5-unit segment from point 2 towards point 1
    // Read after the frame, since the file leaves `curve` unset and the set-up fills it in.
    EXPECT_EQ(runner->curve.get(), world.FindByName("Path")->GetComponent<SimpleBezierCurve>());
    EXPECT_TRUE(runner->IsWalking());
    EXPECT_EQ(runner->CurrentPositionIndex(), 2);
    // Point 2 is at (106, 4) in the world and point 1 at (103, 0), so one unit of the way is
    // (-0.6, -0.8).
    ExpectNear(runner->Object()->Position(), {106 - 0.6f, 4 - 0.8f, 0});

    // Two copies of the template: each walker walks its own curve and drives its own sprite.
    const pw::SceneObject* trail = world.ActiveScene().FindTemplate("Trail");
    ASSERT_NE(trail, nullptr);
    pw::SceneObject* a = world.Instantiate(*trail);
    pw::SceneObject* b = world.Instantiate(*trail);
    // Moved before its first frame. Its curve moves with it, so its walker must run along x = -50
    // while the other copy's runs along x = 0.
    b->SetPosition({-50, 0, 0});
    for (pw::SceneObject* copy : {a, b}) {
        pw::SceneObject* spark = copy->Child(0);
        auto* walker = spark->GetComponent<SimpleBezierCurveWalker>();
        auto* follow = spark->GetComponent<UpdateScaleColor>();
        ASSERT_NE(walker, nullptr);
        ASSERT_NE(follow, nullptr);
        // The ids have to be resolved inside each copy. A reference left on the template or on the
        // other copy would fail here.
        EXPECT_EQ(walker->curve.get(), copy->GetComponent<SimpleBezierCurve>());
        EXPECT_EQ(follow->curveWalker.get(), walker);
        EXPECT_EQ(walker->Behaviour, Behaviour::PingPong);
        EXPECT_FALSE(follow->IgnoreAlpha);
        EXPECT_EQ(follow->smoothing, 2.f);
    }
    // 1 unit per second along the 6-unit trail.
    for (int i = 0; i < 2; ++i) world.Frame(0.25f);
    ExpectNear(a->Child(0)->Position(), {0, 3, 0});
    ExpectNear(b->Child(0)->Position(), {-50, 3, 0});
    for (int i = 0; i < 4; ++i) world.Frame(0.25f);
    // Past point 1 and on the way back: a ping-pong walk.
    EXPECT_EQ(a->Child(0)->GetComponent<SimpleBezierCurveWalker>()->CurrentPositionIndex(), 1);
    // The end is at y = 6, and 4.5 is one frame's 1.5 units back from it.
    ExpectNear(b->Child(0)->Position(), {-50, 4.5f, 0});
    // The scene text never sets `sprite`, so it must have been filled with the renderer on the
    // same object.
    for (pw::SceneObject* copy : {a, b})
        EXPECT_EQ(copy->Child(0)->GetComponent<UpdateScaleColor>()->sprite.get(),
                  copy->Child(0)->GetComponent<pw::SpriteRenderer>());
}

TEST_F(CurveWalkerScene, UnknownBehaviourOrDirectionStopsTheLoadWithAReason) {
    // An unknown name, numbers outside the accepted values and a value of the wrong type. Each is
    // paired with a part of the message that tells the scene's author what was wrong.
    const std::pair<const char*, const char*> bad[] = {
        {R"("Behaviour": "Sideways")", "unknown walker behaviour \"Sideways\""},
        {R"("Behaviour": 3)", "walker behaviour 3"},
        {R"("Direction": 0)", "walker direction 0"},
        {R"("Direction": true)", "expected a walker direction"},
    };
    for (auto [field, message] : bad) {
        // The field goes in as the component's last member; the text after it closes the
        // component, its list, the object and the document.
        const std::string text = std::string(R"({"objects": [{"components": [
            {"type": "SimpleBezierCurveWalker", )") +
                                 field + "}]}]}";
        std::string error;
        // A refused field must give no scene at all, not one with a default in its place.
        EXPECT_EQ(pw::LoadSceneFromText(text, "bad.json", error), nullptr) << field;
        EXPECT_NE(error.find(message), std::string::npos) << error;
    }
}

}  // namespace
