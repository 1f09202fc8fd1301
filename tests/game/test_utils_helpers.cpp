/*
 * Checks the Utils helpers for shuffling, angles, sprite pivots, the scene graph and coroutine
 * animations. Random results are judged by statistics under fixed seeds, or by cycle structure
 * where just some orders are allowed. The scene and animation tests build a small World of their
 * own and step it by hand with Frame, so the time a task sees is set by the test. Animation tasks
 * mostly start from a Starter component's first Update, which puts their first step inside the
 * first Frame call.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/core/random.h"
#include "engine/core/world.h"
#include "engine/render/sprite.h"
#include "game/util/utils.h"

using pw::Quat;
using pw::SceneObject;
using pw::Vec3;

namespace {

// Number of cycles of a permutation given as the image of each index.
int CycleCount(const std::vector<int>& perm) {
    // The values must be a permutation of 0 to size - 1, since they are used as indices. Each
    // unseen index opens a new cycle and the inner walk marks all of it: {1, 2, 0} gives 1, {1, 0,
    // 2} gives 2, and an empty list gives 0.
    std::vector<bool> seen(perm.size(), false);
    int cycles = 0;
    for (size_t i = 0; i < perm.size(); ++i) {
        if (seen[i]) continue;
        ++cycles;
        for (size_t j = i; !seen[j]; j = static_cast<size_t>(perm[j])) seen[j] = true;
    }
    return cycles;
}

std::vector<int> Iota(int n) {
    std::vector<int> v(n);
    for (int i = 0; i < n; ++i) v[i] = i;
    return v;
}

// Pearson's statistic of observed counts against equal expected counts.
double ChiSquare(const std::map<std::vector<int>, int>& counts, int outcomes, int trials) {
    const double expected = double(trials) / outcomes;
    // The map holds no entry for an order that never came up, yet each such order owes (0 -
    // expected)² / expected, which is just expected. Without this term a shuffle that misses
    // orders would score too well.
    double chi = (outcomes - double(counts.size())) * expected;  // outcomes never seen
    // With 24000 trials over 24 orders expected is 1000, so an order seen 1050 times adds 2500 /
    // 1000 = 2.5.
    for (const auto& [perm, n] : counts) chi += (n - expected) * (n - expected) / expected;
    return chi;
}

// How far the object's world angle is from `expected`, the short way round (so 180 and -180 meet).
float AngleOff(const SceneObject* o, float expected) {
    // The difference is folded after subtracting, so 180 against -180 gives 360, which folds to 0.
    // Comparing the raw angles would report a full turn.
    return std::fabs(Utils::ConvertToAngle180(o->AngleZ() - expected));
}

}  // namespace

// ---- shuffles -------------------------------------------------------------------------------

TEST(UtilsShuffle, GenericShuffleIsUniformOverAllOrders) {
    pw::Random::Seed(12345);
    const int trials = 24000;
    std::map<std::vector<int>, int> counts;
    for (int t = 0; t < trials; ++t) {
        std::vector<int> v = Iota(4);
        // The explicit <int> asks for the template. The plain call on a vector<int>, tested
        // further down, is held to a different rule: one cycle instead of any order.
        std::vector<int>& same = Utils::Shuffle<int>(v);
        // The shuffle works in place and returns its own argument, so counting v below counts the
        // shuffled order.
        ASSERT_EQ(&same, &v);
        ++counts[v];
    }
    EXPECT_EQ(counts.size(), 24u);
    // 23 degrees of freedom: a fair shuffle stays far below 60 (p < 1e-4); the usual faults
    // (partners from the whole list, or never the element itself) land in the hundreds.
    EXPECT_LT(ChiSquare(counts, 24, trials), 60.0);
}

TEST(UtilsShuffle, GenericShuffleOfTwoSwapsHalfTheTime) {
    pw::Random::Seed(777);
    const int trials = 4000;
    int swapped = 0;
    for (int t = 0; t < trials; ++t) {
        std::vector<std::string> v = {"a", "b"};
        Utils::Shuffle(v);
        // Once the list is known to hold one of the two legal orders, looking at v[0] alone is
        // enough to tell a swap.
        ASSERT_TRUE((v == std::vector<std::string>{"a", "b"}) ||
                    (v == std::vector<std::string>{"b", "a"}));
        if (v[0] == "b") ++swapped;
    }
    // Five standard deviations (sd = 31.6) either side of 2000.
    EXPECT_GT(swapped, 2000 - 160);
    EXPECT_LT(swapped, 2000 + 160);
}

TEST(UtilsShuffle, ShortListsDrawNothing) {
    pw::Random::Seed(99);
    // Notes the first draw after seeding. The same seed is then set again, so any draw made by the
    // two shuffles would move the sequence on and change the value compared at the end.
    const int first = pw::Random::Range(0, 1 << 30);
    pw::Random::Seed(99);
    std::vector<double> empty;
    std::vector<double> one = {4.5};
    Utils::Shuffle(empty);
    Utils::Shuffle(one);
    EXPECT_EQ(one, std::vector<double>{4.5});
    EXPECT_EQ(pw::Random::Range(0, 1 << 30), first) << "the shared generator was drawn from";
}

TEST(UtilsShuffle, IntegerShuffleAlwaysMakesOneCycle) {
    for (int t = 0; t < 50; ++t) {
        std::vector<int> two = Iota(2);
        Utils::Shuffle(two);
        // Two elements form a single cycle only when swapped, so the unchanged order must never
        // appear.
        ASSERT_EQ(two, (std::vector<int>{1, 0}));
    }

    std::set<std::vector<int>> seen;
    for (int t = 0; t < 300; ++t) {
        std::vector<int> three = Iota(3);
        Utils::Shuffle(three);
        // Of the six orders of three elements, only these two are single cycles; the others leave
        // at least one element in place.
        ASSERT_TRUE(three == (std::vector<int>{1, 2, 0}) || three == (std::vector<int>{2, 0, 1}))
            << three[0] << three[1] << three[2];
        seen.insert(three);
    }
    // If each call started from the same seed, all 300 results would be equal and the set would
    // hold one entry.
    EXPECT_EQ(seen.size(), 2u) << "each call should get a freshly seeded generator";

    for (int n : {5, 9, 16}) {
        for (int t = 0; t < 100; ++t) {
            std::vector<int> v = Iota(n);
            Utils::Shuffle(v);
            // The list starts as the identity, so its contents afterwards are the permutation
            // itself and can go straight to CycleCount.
            ASSERT_EQ(CycleCount(v), 1) << "n = " << n;
        }
    }

    std::vector<int> one = {7};
    Utils::Shuffle(one);
    EXPECT_EQ(one, std::vector<int>{7});
}

// ---- angles ---------------------------------------------------------------------------------

TEST(UtilsAngles, ConvertToAngle180Folds) {
    // Both ends of the range are kept, and the sign of a half turn survives: 540 gives 180 but
    // -540 gives -180. The large case is 10000020 = 27777 * 360 + 300, and 300 folds to -60; a
    // float still holds that number exactly.
    const std::pair<float, float> cases[] = {
        {0, 0},          {180, 180},  {-180, -180}, {360, 0},    {-360, 0},    {720, 0},
        {-720, 0},       {181, -179}, {-181, 179},  {190, -170}, {540, 180},   {-540, -180},
        {359.5f, -0.5f}, {90, 90},    {-90, -90},   {3610, 10},  {-3610, -10}, {1e7f + 20, -60},
    };
    for (auto [in, out] : cases) EXPECT_FLOAT_EQ(Utils::ConvertToAngle180(in), out) << in;
    // Angles far beyond any turn count end in range instead of looping for ever.
    const float huge = Utils::ConvertToAngle180(3e20f);
    EXPECT_GE(huge, -180.f);
    EXPECT_LE(huge, 180.f);
    EXPECT_EQ(Utils::ConvertToAngle180(std::numeric_limits<float>::infinity()), 0.f);
}

TEST(UtilsAngles, LookAt2DTurnsTheXAxisTowardsThePoint) {
    pw::World world;
    SceneObject* parent = world.CreateObject("parent");
    // The turned parent makes local and world angles differ by 30 degrees, so a helper that set
    // the local angle by mistake would fail every case.
    parent->SetLocalRotation(Quat::AngleZ(30));
    SceneObject* o = world.CreateObject("looker", parent);
    o->SetPosition({2, 3, 0});

    // The angle is that of point minus position: {3, 4, 8} less {2, 3, 0} is {1, 1, 8}, whose x
    // and y give 45 degrees.
    const std::pair<Vec3, float> cases[] = {
        {{7, 3, 0}, 0},    {{2, 9, 0}, 90}, {{2, -1, 0}, -90},
        {{-5, 3, 0}, 180}, {{3, 4, 8}, 45},  // z takes part in the normalisation only
    };
    for (auto [point, angle] : cases) {
        Utils::LookAt2D(o, point);
        EXPECT_LT(AngleOff(o, angle), 1e-3f) << point.x << "," << point.y;
        EXPECT_TRUE(o->Rotation().IsFlat());
    }

    // Looking at its own position gives no direction, and the object must keep the angle it had.
    // LookAt2DDirection differs: a zero direction, tested last, turns the object to 0.
    o->SetRotation(Quat::AngleZ(37));
    Utils::LookAt2D(o, o->Position());
    EXPECT_LT(AngleOff(o, 37), 1e-3f);

    Utils::LookAt2DDirection(o, {0, -2, 0});
    EXPECT_LT(AngleOff(o, -90), 1e-3f);
    Utils::LookAt2DDirection(o, {0, 0, 0});
    EXPECT_LT(AngleOff(o, 0), 1e-3f);
}

TEST(UtilsSprites, PivotAsFractions) {
    pw::Sprite s;
    s.rect = {10, 20, 200, 50};
    s.pivot = {100, 25};
    // The pivot is in pixels within the sprite, so the rect's offset of 10, 20 plays no part: 100
    // / 200 and 25 / 50 both give 0.5.
    EXPECT_EQ(Utils::GetPivot(s), pw::Vec2(0.5f, 0.5f));
    s.pivot = {50, 0};
    EXPECT_EQ(Utils::GetPivot(s), pw::Vec2(0.25f, 0.f));
    // With an empty rect the pivot is still {50, 0}, so a plain division would give infinity and
    // NaN; the answer must be zero.
    s.rect = {0, 0, 0, 0};
    EXPECT_EQ(Utils::GetPivot(s), pw::Vec2(0.f, 0.f));
}

// ---- scene graph ----------------------------------------------------------------------------

namespace {

struct DestroyCounter : pw::Component {
    // The count is borrowed, so the int must outlive the objects that carry this component.
    explicit DestroyCounter(int* count) : count_(count) {}
    void OnDestroy() override { ++*count_; }
    int* count_;
};

}  // namespace

TEST(UtilsSceneGraph, ClearChildsDestroysWholeSubtreesAtOnce) {
    pw::World world;
    int destroyed = 0;
    SceneObject* page = world.CreateObject("page");
    Utils::ClearChilds(page);  // nothing to clear
    EXPECT_EQ(page->ChildCount(), 0u);

    // Refs are kept because they can be tested after the objects are gone, where raw pointers
    // would dangle.
    std::vector<pw::Ref<SceneObject>> all;
    for (int i = 0; i < 3; ++i) {
        SceneObject* thumb = world.CreateObject("thumb" + std::to_string(i), page);
        thumb->AddComponent<DestroyCounter>(&destroyed);
        SceneObject* label = world.CreateObject("label", thumb);
        label->AddComponent<DestroyCounter>(&destroyed);
        all.emplace_back(thumb);
        all.emplace_back(label);
    }
    world.CreateObject("hidden", page)->SetActive(false);
    // Inactive children count, grandchildren do not: three thumbs and the hidden object make 4.
    ASSERT_EQ(page->ChildCount(), 4u);

    Utils::ClearChilds(page);
    EXPECT_EQ(page->ChildCount(), 0u);
    // Three thumbs and their three labels carry counters; the hidden object has none.
    EXPECT_EQ(destroyed, 6);
    for (auto& r : all) EXPECT_FALSE(r) << "an object of the old subtree is still alive";

    // Objects made right afterwards, in the same step, are the only children.
    SceneObject* fresh = world.CreateObject("thumb0", page);
    ASSERT_EQ(page->ChildCount(), 1u);
    EXPECT_EQ(page->Child(0), fresh);
    EXPECT_EQ(Utils::GetChildByName(page, "label"), nullptr);
    // A destruction put off until the frame would show up here, for instance by taking the new
    // child with it.
    world.Frame(1.f / 60);
    EXPECT_EQ(page->ChildCount(), 1u);
}

TEST(UtilsSceneGraph, GetChildByNameSearchesDepthFirstFromTheRoot) {
    pw::World world;
    SceneObject* root = world.CreateObject("root");
    SceneObject* a = world.CreateObject("a", root);
    SceneObject* deep = world.CreateObject("target", world.CreateObject("a1", a));
    // Shares its name with the deeper object but sits nearer the root, so a breadth-first search
    // would return this one instead.
    SceneObject* b = world.CreateObject("target", root);
    SceneObject* sleeping = world.CreateObject("sleeping", world.CreateObject("off", b));
    // Switching b off makes its whole branch inactive, and the searches below must still find
    // objects in it.
    b->SetActive(false);

    EXPECT_EQ(Utils::GetChildByName(root, "root"), root);
    EXPECT_EQ(Utils::GetChildByName(root, "target"), deep);  // first in depth-first order
    EXPECT_EQ(Utils::GetChildByName(root, "sleeping"), sleeping);
    EXPECT_EQ(Utils::GetChildByName(b, "target"), b);
    EXPECT_EQ(Utils::GetChildByName(root, "Target"), nullptr);
    EXPECT_EQ(Utils::GetChildByName(a, "sleeping"), nullptr);
    EXPECT_EQ(Utils::GetChildByName(root, ""), nullptr);
}

// ---- animations -----------------------------------------------------------------------------

namespace {

// Starts a task from its own Update in the first frame, as the game's components do.
struct Starter : pw::Component {
    std::function<pw::Task()> make;
    void Update() override {
        if (make) StartTask(make());
        // Cleared after one use, so later frames start no second task.
        make = nullptr;
    }
};

}  // namespace

TEST(UtilsAnimation, AnimateScaleEndsExactlyOnTarget) {
    pw::World world;
    SceneObject* target = world.CreateObject("target");
    auto* owner = world.CreateObject("owner")->AddComponent<Starter>();
    const Vec3 from{1, 1, 1}, to{3, 0.5f, 2};
    owner->make = [&] { return Utils::AnimateScale(target, from, to, 0.5f); };

    int writes = 0;
    Vec3 last = target->LocalScale();
    uint64_t version = target->TransformVersion();
    int frames = 0;
    // The body must run once before the test, as no task exists until the first frame starts it.
    // The limit of 100 frames stops a task that never ends from hanging the test.
    do {
        world.Frame(1.f / 60);
        ++frames;
        if (target->TransformVersion() != version) {
            ++writes;
            version = target->TransformVersion();
            const Vec3 s = target->LocalScale();
            EXPECT_GE(s.x, last.x) << "the scale must move monotonically towards the target";
            last = s;
        }
    } while (world.RunningTaskCount() > 0 && frames < 100);

    EXPECT_GE(writes, 30);
    // Half a second at 60 frames a second is 30 steps; rounding in the summed frame times may call
    // for one more.
    EXPECT_LE(writes, 31);
    EXPECT_EQ(frames, writes + 1) << "the task ends on the frame after its last write";
    EXPECT_EQ(target->LocalScale(), to);
}

TEST(UtilsAnimation, AnimateScaleWithAnOverlongFrameLandsAtOnce) {
    pw::World world;
    SceneObject* target = world.CreateObject("target");
    auto* owner = world.CreateObject("owner")->AddComponent<Starter>();
    owner->make = [&] { return Utils::AnimateScale(target, {1, 1, 1}, {4, 4, 4}, 0.1f); };

    world.Frame(0.25f);
    EXPECT_EQ(target->LocalScale(), Vec3(4, 4, 4));
    EXPECT_EQ(world.RunningTaskCount(), 1u);

    // A marker value: if the task wrote once more on its closing frame, the scale would return to
    // 4.
    target->SetLocalScale({9, 9, 9});
    world.Frame(0.25f);
    EXPECT_EQ(target->LocalScale(), Vec3(9, 9, 9)) << "the finished task wrote again";
    EXPECT_EQ(world.RunningTaskCount(), 0u);
}

TEST(UtilsAnimation, EmptyPeriodsFinishWithoutTouchingTheObject) {
    pw::World world;
    SceneObject* target = world.CreateObject("target");
    auto* owner = world.CreateObject("owner")->AddComponent<Starter>();
    world.Frame(1.f / 60);
    const uint64_t version = target->TransformVersion();
    // NaN fails every ordered comparison, so a check for period <= 0 alone would let it through.
    for (float period : {0.f, -1.f, std::numeric_limits<float>::quiet_NaN()}) {
        owner->StartTask(Utils::AnimateScale(target, {1, 1, 1}, {2, 2, 2}, period));
        owner->StartTask(Utils::AnimateTransform(target, {0, 0, 0}, {5, 5, 0}, {1, 1, 1}, {2, 2, 2},
                                                 Quat(), Quat::AngleZ(90), period));
        // No frame has run since StartTask, so both tasks must have finished inside that call.
        EXPECT_EQ(world.RunningTaskCount(), 0u) << period;
    }
    world.Frame(1.f / 60);
    EXPECT_EQ(target->TransformVersion(), version);
}

TEST(UtilsAnimation, AnimateTransformMovesScaleRotationAndPositionTogether) {
    pw::World world;
    SceneObject* target = world.CreateObject("target");
    auto* owner = world.CreateObject("owner")->AddComponent<Starter>();
    // Positions first, then scales, then rotations, then the period.
    owner->make = [&] {
        return Utils::AnimateTransform(target, {0, 0, 0}, {10, -4, 0}, {1, 1, 1}, {3, 3, 1},
                                       Quat::AngleZ(0), Quat::AngleZ(90), 1.f);
    };
    // The frame that starts the task already counts towards its time, so five frames of 0.1 reach
    // 0.5.
    for (int i = 0; i < 5; ++i) world.Frame(0.1f);
    // Half way (t = 0.5): every property half way along.
    EXPECT_NEAR(target->Position().x, 5.f, 1e-4f);
    EXPECT_NEAR(target->Position().y, -2.f, 1e-4f);
    EXPECT_NEAR(target->LocalScale().x, 2.f, 1e-4f);
    EXPECT_NEAR(target->AngleZ(), 45.f, 1e-3f);

    for (int i = 0; i < 10 && world.RunningTaskCount() > 0; ++i) world.Frame(0.1f);
    EXPECT_EQ(world.RunningTaskCount(), 0u);
    // The end values are compared exactly, so the last step must land on the targets and not
    // merely near them.
    EXPECT_EQ(target->Position(), Vec3(10, -4, 0));
    EXPECT_EQ(target->LocalScale(), Vec3(3, 3, 1));
    EXPECT_EQ(target->AngleZ(), 90.f);
}

TEST(UtilsAnimation, DestroyedTargetEndsTheTaskQuietly) {
    pw::World world;
    SceneObject* target = world.CreateObject("target");
    // The owner is a separate object and outlives the target, so the task has to notice the loss
    // itself instead of being stopped along with its owner.
    auto* owner = world.CreateObject("owner")->AddComponent<Starter>();
    owner->make = [&] { return Utils::AnimateScale(target, {1, 1, 1}, {2, 2, 2}, 1.f); };
    world.Frame(0.1f);
    ASSERT_EQ(world.RunningTaskCount(), 1u);
    world.DestroyImmediate(target);
    world.Frame(0.1f);
    EXPECT_EQ(world.RunningTaskCount(), 0u);
}
