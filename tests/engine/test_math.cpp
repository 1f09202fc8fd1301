// Rotations built from directions and interpolated along the arc.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/core/math.h"

namespace pw {
namespace {

void ExpectNear(Vec3 a, Vec3 b, float tol = 1e-5f) {
    EXPECT_NEAR(a.x, b.x, tol);
    EXPECT_NEAR(a.y, b.y, tol);
    EXPECT_NEAR(a.z, b.z, tol);
}

// Angle in degrees of the turn that carries a onto b.
float AngleBetween(const Quat& a, const Quat& b) {
    const float d = std::fabs(a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w);
    return 2.f * std::acos(std::min(d, 1.f)) * kRad2Deg;
}

TEST(QuatSlerp, TurnsEvenlyAlongTheShorterArc) {
    // One twelfth of a quarter turn is 7.5 degrees; a normalised straight blend would give 6.9.
    EXPECT_NEAR(Slerp(Quat::AngleZ(0), Quat::AngleZ(90), 1.f / 12.f).AngleZDegrees(), 7.5f, 1e-3f);
    EXPECT_NEAR(Slerp(Quat::AngleZ(350), Quat::AngleZ(10), 0.25f).AngleZDegrees(), 355.f, 1e-3f);

    const Quat a = Quat::AngleAxis(30, {1, 2, 0.5f});
    const Quat b = Quat::AngleAxis(-120, {0.3f, -1, 2});
    const float whole = AngleBetween(a, b);
    for (float t : {0.2f, 0.5f, 0.9f}) {
        const Quat q = Slerp(a, b, t);
        EXPECT_NEAR(AngleBetween(a, q), t * whole, 1e-2f) << t;
        EXPECT_NEAR(AngleBetween(q, b), (1 - t) * whole, 1e-2f) << t;
    }
}

TEST(QuatSlerp, EndsAreExactAndFractionsClamp) {
    const Quat a = Quat::AngleAxis(40, {0, 1, 1});
    const Quat b = Quat::AngleZ(90);
    EXPECT_EQ(Slerp(a, b, 1), b);
    EXPECT_EQ(Slerp(a, b, 7), b);
    EXPECT_EQ(Slerp(a, b, 0), a);
    EXPECT_EQ(Slerp(a, b, -2), a);
    // A step that lands within a hair of a quarter turn lands on it exactly.
    EXPECT_EQ(Slerp(Quat::AngleZ(89.99999f), b, 0.5f), b);
    EXPECT_EQ(Slerp(b, b, 0.3f), b);
}

TEST(QuatLookRotation, ForwardAlongTheDirectionUpTowardsTheHint) {
    EXPECT_EQ(Quat::LookRotation({0, 0, 5}), Quat::Identity());
    EXPECT_EQ(Quat::LookRotation({}), Quat::Identity());

    const Vec3 directions[] = {{1, 0, 0}, {-1, 0, 0},        {0, 0, -1},
                               {1, 2, 3}, {-0.2f, -5, 0.1f}, {0.5f, 0.5f, -4}};
    for (Vec3 d : directions) {
        SCOPED_TRACE(std::to_string(d.x) + "," + std::to_string(d.y) + "," + std::to_string(d.z));
        const Quat q = Quat::LookRotation(d);
        ExpectNear(q.Rotate({0, 0, 1}), d.Normalized());
        // The object's right stays level and its up leans towards world up.
        const Vec3 right = q.Rotate({1, 0, 0});
        EXPECT_NEAR(right.y, 0.f, 1e-5f);
        EXPECT_GT(q.Rotate({0, 1, 0}).y, 0.f);
        EXPECT_NEAR(right.Length(), 1.f, 1e-5f);
    }
    // +x forward: a quarter turn about y.
    ExpectNear(Quat::LookRotation({1, 0, 0}).Rotate({1, 0, 0}), {0, 0, -1});
}

TEST(QuatLookRotation, ForwardAlongTheUpHintStillFacesIt) {
    for (Vec3 d : {Vec3{0, 3, 0}, Vec3{0, -1, 0}}) {
        const Quat q = Quat::LookRotation(d);
        ExpectNear(q.Rotate({0, 0, 1}), d.Normalized());
        ExpectNear(q.Rotate({1, 0, 0}), {1, 0, 0});
    }
    ExpectNear(Quat::LookRotation({1, 0, 0}, {1, 0, 0}).Rotate({0, 0, 1}), {1, 0, 0});
}

TEST(QuatFromTo, CarriesOneDirectionOntoTheOther) {
    const Vec3 pairs[][2] = {{{1, 0, 0}, {0, 1, 0}},
                             {{0, 0, 2}, {3, -1, 1}},
                             {{1, 1, 0}, {-1, -1, 0}},
                             {{1, 0, 0}, {-4, 0, 0}}};
    for (auto& [from, to] : pairs)
        ExpectNear(Quat::FromToRotation(from, to).Rotate(from.Normalized()), to.Normalized());
    EXPECT_EQ(Quat::FromToRotation({1, 0, 0}, {0, 1, 0}), Quat::AngleZ(90));
    EXPECT_EQ(Quat::FromToRotation({}, {0, 1, 0}), Quat::Identity());
}

}  // namespace
}  // namespace pw
