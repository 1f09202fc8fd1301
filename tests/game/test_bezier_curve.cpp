/*
 * Exercises the curve component from its control points through the sampled table to measured
 * lengths, positions and scene content. Most build tests make an untabled curve with Curve and Cp,
 * call CaluculateCurve and read CurvePoints; the measuring tests put a table in directly with
 * SetTable, so their results do not depend on the sampling. Later tests place curves on world
 * objects, where switching an object on or copying a curve builds a table that is lacking, and
 * read fields through the registered codecs. RegisterCurveTypes has to run before a field lookup
 * or a scene load. Exact comparisons are used where the arithmetic must match to the last bit,
 * tolerances where rounding is expected.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/random.h"
#include "engine/core/world.h"
#include "engine/scene/asset_database.h"
#include "engine/scene/registry.h"
#include "engine/scene/scene_file.h"
#include "engine/scene/value.h"
#include "game/curves/simple_bezier_curve.h"

using pw::Rgba;
using pw::Vec3;

namespace {

using Gen = SimpleBezierCurveGeneration;

// A control point whose handles lie on the straight line to its neighbours, so the sections are
// straight and evenly spaced in t.
SimpleBezierCurveControlPoint Cp(Vec3 p, float value = 0, Rgba color = {}) {
    // Both handles sit on the point itself, so the cubic between two such points reduces to p0 +
    // (p3 - p0) * (3t² - 2t³). That is a straight line, halfway at t 0.5 and 0.15625 of the way at
    // t 0.25.
    SimpleBezierCurveControlPoint c;
    c.position = c.handleLeft = c.handleRight = p;
    c.FloatValue = value;
    c.ColorValue = color;
    return c;
}

// On the heap: a copy of a curve without a table builds one, which would hide what is tested.
std::unique_ptr<SimpleBezierCurve> Curve(std::vector<SimpleBezierCurveControlPoint> cps,
                                         int resolution, bool closed, Gen gen = Gen::Lerp) {
    // CurvePoints stays empty here. A test has to call CaluculateCurve itself, and the copy test
    // relies on starting from an original without a table.
    auto c = std::make_unique<SimpleBezierCurve>();
    c->ControlPoints = std::move(cps);
    c->Resolution = resolution;
    c->isClosed = closed;
    c->BezierCurveGeneration = gen;
    return c;
}

// A table given directly, as a scene file would store it.
void SetTable(SimpleBezierCurve& c, const std::vector<Vec3>& points) {
    // Clearing first lets a test swap one table for another. Length is left as it was, so a test
    // can tell whether a later call measured the new table.
    c.CurvePoints.clear();
    for (Vec3 p : points) c.CurvePoints.push_back(SimpleBezierCurvePoint::Create(p, 0));
}

// A failure is reported at these lines and not at the caller, so a loop needs a SCOPED_TRACE to
// show which case failed.
void ExpectNear(Vec3 a, Vec3 b, float tol = 1e-4f) {
    EXPECT_NEAR(a.x, b.x, tol);
    EXPECT_NEAR(a.y, b.y, tol);
    EXPECT_NEAR(a.z, b.z, tol);
}

// The alphas differ as well as the hues, so a blend that skipped alpha would show: red to green at
// t 0.5 must give alpha 0.75.
const Rgba kRed{1, 0, 0, 1};
const Rgba kGreen{0, 1, 0, 0.5f};
const Rgba kBlue{0, 0, 1, 0.25f};

}  // namespace

// ---- table layout ---------------------------------------------------------------------------

TEST(BezierCurveTable, SizesAndSectionsOpenAndClosed) {
    struct Case {
        int n, resolution;
        bool closed;
        size_t size;
    };
    // An open curve has (n - 1) * R + 1 points, a closed one n * R. With n 3 and R 4 that is 2 * 4
    // + 1 = 9 open and 3 * 4 = 12 closed. At R 0 the open curve keeps its final point and the
    // closed one has none.
    const Case cases[] = {
        {2, 10, false, 11}, {2, 10, true, 20}, {3, 4, false, 9}, {3, 4, true, 12},
        {5, 1, false, 5},   {5, 1, true, 5},   {2, 0, false, 1}, {4, 0, true, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE("n=" + std::to_string(k.n) + " R=" + std::to_string(k.resolution) +
                     (k.closed ? " closed" : " open"));
        std::vector<SimpleBezierCurveControlPoint> cps;
        // The points are (0, 0), (3, 1), (6, 4) and so on: distinct, so a table that starts a
        // section at the wrong control point fails the position check.
        for (int i = 0; i < k.n; ++i) cps.push_back(Cp({float(i) * 3, float(i * i), 0}));
        auto c = Curve(cps, k.resolution, k.closed);
        c->CaluculateCurve();
        ASSERT_EQ(c->CurvePoints.size(), k.size);
        // Closing adds the section from the last control point back to the first.
        const int sections = k.closed ? k.n : k.n - 1;
        for (int s = 0; s < sections; ++s)
            for (int i = 0; i < k.resolution; ++i) {
                // Section s fills indices s * R to s * R + R - 1. Its end point is not among them;
                // it is the first sample of the next section.
                const SimpleBezierCurvePoint& p = c->CurvePoints[s * k.resolution + i];
                EXPECT_EQ(p.Section, s);
                if (i == 0) {
                    // Exact equality holds because at t 0 the weights are 1, 0, 0, 0.
                    EXPECT_EQ(p.position, cps[s].position) << "section start " << s;
                }
            }
        if (!k.closed) {
            // The final point is numbered n - 1, one more than the last real section. With n 3 the
            // sections are 0 and 1 and the final point carries 2. back() needs a table that is not
            // empty, which holds for open curves even at R 0.
            EXPECT_EQ(c->CurvePoints.back().Section, k.n - 1);
            EXPECT_EQ(c->CurvePoints.back().position, cps.back().position);
        }
    }
}

// Two sections of ten samples lie over the same line, out and back. Index 15 is the return section
// at t 0.5, hence x 5. The length of 20 includes the segment from the last sample to the first
// point, which the table itself does not contain.
TEST(BezierCurveTable, ClosingSectionRunsBackToTheFirstPoint) {
    auto c = Curve({Cp({0, 0, 0}), Cp({10, 0, 0})}, 10, true);
    c->CaluculateCurve();
    ASSERT_EQ(c->CurvePoints.size(), 20u);
    // The second ten points run from (10, 0, 0) back towards the origin without repeating it.
    EXPECT_EQ(c->CurvePoints[10].position, Vec3(10, 0, 0));
    for (int i = 11; i < 20; ++i) {
        EXPECT_LT(c->CurvePoints[i].position.x, c->CurvePoints[i - 1].position.x) << i;
        EXPECT_GT(c->CurvePoints[i].position.x, 0.f) << i;
    }
    EXPECT_NEAR(c->CurvePoints[15].position.x, 5.f, 1e-4f);
    EXPECT_FLOAT_EQ(c->Length, 20.f);
}

TEST(BezierCurveTable, InnerSamplesFollowTheHandles) {
    SimpleBezierCurveControlPoint a = Cp({0, 0, 0});
    SimpleBezierCurveControlPoint b = Cp({4, 0, 0});
    // The handles pull the middle off the straight line: x = 0.375 * 4 + 0.125 * 4 = 2 and y =
    // 0.375 * 4 + 0.375 * 4 = 3. If the handles were ignored, the middle would be (2, 0, 0).
    a.handleRight = {0, 4, 0};
    b.handleLeft = {4, 4, 0};
    auto c = Curve({a, b}, 2, false);
    c->CaluculateCurve();
    ASSERT_EQ(c->CurvePoints.size(), 3u);
    // t = 0.5: 0.125 p0 + 0.375 p1 + 0.375 p2 + 0.125 p3.
    ExpectNear(c->CurvePoints[1].position, {2, 3, 0}, 1e-6f);
}

TEST(BezierCurveTable, BezierPointEndsAndWeights) {
    const Vec3 p0{1, 2, 3}, p1{-4, 5, 0.5f}, p2{7, -8, 2}, p3{0.1f, 0.2f, -9};
    // The ends are compared exactly, since three of the four weights are zero there and the
    // remaining one is 1.
    EXPECT_EQ(SimpleBezierCurve::BezierPathCalculatePoint(p0, p1, p2, p3, 0), p0);
    EXPECT_EQ(SimpleBezierCurve::BezierPathCalculatePoint(p0, p1, p2, p3, 1), p3);
    for (float t : {0.1f, 0.3f, 0.7f}) {
        // Double-precision reference of the cubic; the float result differs only by rounding.
        const double u = 1.0 - t;
        const double w[4] = {u * u * u, 3 * u * u * t, 3 * u * t * t, double(t) * t * t};
        const Vec3 got = SimpleBezierCurve::BezierPathCalculatePoint(p0, p1, p2, p3, t);
        EXPECT_NEAR(got.x, w[0] * p0.x + w[1] * p1.x + w[2] * p2.x + w[3] * p3.x, 1e-5);
        EXPECT_NEAR(got.y, w[0] * p0.y + w[1] * p1.y + w[2] * p2.y + w[3] * p3.y, 1e-5);
        EXPECT_NEAR(got.z, w[0] * p0.z + w[1] * p1.z + w[2] * p2.z + w[3] * p3.z, 1e-5);
    }
}

// Tables are compared with stored content bit for bit, so the weights keep their written order.
TEST(BezierCurveTable, BezierPointWeightsInTheStoredOrder) {
    // The fixed seed is meant to repeat the same inputs, so a reported index can be looked at
    // again.
    pw::Rng rng(2024);
    for (int i = 0; i < 2000; ++i) {
        auto v = [&] {
            return Vec3(rng.Range(-50.f, 50.f), rng.Range(-50.f, 50.f), rng.Range(-5.f, 5.f));
        };
        const Vec3 p0 = v(), p1 = v(), p2 = v(), p3 = v();
        const float t = rng.Value();
        const float u = 1.f - t;
        // The grouping of the factors matters: float multiplication is not associative, so (u * u
        // * 3) * t and u * u * (3 * t) can differ in the last bit. Regrouping either side, or
        // compiling the two with different floating point rules, can break the equality.
        const Vec3 expected = p0 * (u * (u * u)) + p1 * ((u * u * 3.f) * t) +
                              p2 * ((t * t) * (u * 3.f)) + p3 * ((t * t) * t);
        // ASSERT stops at the first mismatch, where EXPECT could report up to 2000 of them.
        ASSERT_EQ(SimpleBezierCurve::BezierPathCalculatePoint(p0, p1, p2, p3, t), expected) << i;
    }
}

// The stored tables were sampled with t accumulated step by step; at Resolution 10 three of the
// accumulated values differ from k / 10 in the last bit, which a Lerp value from 0 to 1 shows.
TEST(BezierCurveTable, SampleParameterIsAccumulated) {
    // Control values 0 and 1 make FloatValue in the first section equal to t itself, which exposes
    // the sample parameter. The loop below stays within that section, indices 0 to 9.
    auto c = Curve({Cp({0, 0, 0}, 0.f), Cp({1, 7, 3}, 1.f), Cp({2, -1, 0}, 0.f)}, 10, false);
    c->CaluculateCurve();
    const float step = 1.f / 10.f;
    float t = 0;
    int differs = 0;
    for (int k = 0; k < 10; ++k) {
        EXPECT_EQ(c->CurvePoints[k].FloatValue, t) << k;
        EXPECT_EQ(c->CurvePoints[k].position, SimpleBezierCurve::BezierPathCalculatePoint(
                                                  {0, 0, 0}, {0, 0, 0}, {1, 7, 3}, {1, 7, 3}, t))
            << k;
        if (t != float(k) / 10.f) ++differs;
        t = t + step;
    }
    EXPECT_GT(differs, 0) << "the table would not tell the two ways of forming t apart";
}

// ---- value generation -----------------------------------------------------------------------

TEST(BezierCurveValues, DiscreteCarriesControlValuesOnlyAtSectionStarts) {
    auto c =
        Curve({Cp({0, 0, 0}, 1.5f, kRed), Cp({1, 0, 0}, 2.5f, kGreen), Cp({2, 0, 0}, 3.5f, kBlue)},
              4, false, Gen::Discrete);
    c->CaluculateCurve();
    ASSERT_EQ(c->CurvePoints.size(), 9u);
    for (int i = 0; i < 9; ++i) {
        SCOPED_TRACE(i);
        const SimpleBezierCurvePoint& p = c->CurvePoints[i];
        // With R 4 the section starts are indices 0 and 4, and index 8 is the final point. All
        // three map to their control point through i / 4.
        if (i % 4 == 0) {
            const SimpleBezierCurveControlPoint& cp = c->ControlPoints[i / 4];
            EXPECT_EQ(p.FloatValue, cp.FloatValue);
            EXPECT_EQ(p.ColorValue, cp.ColorValue);
        } else {
            EXPECT_EQ(p.FloatValue, 0.f);
            EXPECT_EQ(p.ColorValue, Rgba(0, 0, 0, 0));
        }
        // IntValue is a colour in type, and it stays zero at the section starts too, where the
        // other two values are filled.
        EXPECT_EQ(p.IntValue, Rgba(0, 0, 0, 0));
    }
}

TEST(BezierCurveValues, NoneStepsAndLerp) {
    // The same three control points serve all the modes. R 4 gives steps of 0.25, which add up
    // exactly in float, so the Lerp results can be compared without a tolerance.
    auto make = [](Gen gen, bool closed) {
        auto c = Curve(
            {Cp({0, 0, 0}, 2.f, kRed), Cp({1, 0, 0}, 6.f, kGreen), Cp({2, 0, 0}, -2.f, kBlue)}, 4,
            closed, gen);
        c->CaluculateCurve();
        return c;
    };

    // None: zero and opaque black, except the final point of an open curve.
    auto none = make(Gen::None, false);
    // Writing the bound as i + 1 < size leaves out the final point and does not wrap round on an
    // empty table, as size() - 1 would.
    for (size_t i = 0; i + 1 < none->CurvePoints.size(); ++i) {
        EXPECT_EQ(none->CurvePoints[i].FloatValue, 0.f) << i;
        EXPECT_EQ(none->CurvePoints[i].ColorValue, Rgba(0, 0, 0, 1)) << i;
    }
    EXPECT_EQ(none->CurvePoints.back().FloatValue, -2.f);
    EXPECT_EQ(none->CurvePoints.back().ColorValue, kBlue);
    // A closed curve has no separate final point, so here the loop covers the whole table without
    // an exception.
    auto none_closed = make(Gen::None, true);
    for (const SimpleBezierCurvePoint& p : none_closed->CurvePoints) {
        EXPECT_EQ(p.FloatValue, 0.f);
        EXPECT_EQ(p.ColorValue, Rgba(0, 0, 0, 1));
    }

    // Steps: every point of a section carries its first control point's values.
    auto steps = make(Gen::Steps, true);
    ASSERT_EQ(steps->CurvePoints.size(), 12u);
    for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(steps->CurvePoints[i].FloatValue, steps->ControlPoints[i / 4].FloatValue) << i;
        EXPECT_EQ(steps->CurvePoints[i].ColorValue, steps->ControlPoints[i / 4].ColorValue) << i;
    }

    // Lerp: from the section's first control point towards its second, by t.
    auto lerp = make(Gen::Lerp, true);
    EXPECT_EQ(lerp->CurvePoints[2].FloatValue, 4.f);  // 2 -> 6 at t 0.5
    EXPECT_EQ(lerp->CurvePoints[2].ColorValue, Rgba(0.5f, 0.5f, 0, 0.75f));
    EXPECT_EQ(lerp->CurvePoints[5].FloatValue, 4.f);   // 6 -> -2 at t 0.25
    EXPECT_EQ(lerp->CurvePoints[11].FloatValue, 1.f);  // closing: -2 -> 2 at 0.75
    // Index 11 is sample 3 of section 2, so t is 0.75 on the way from blue back to red: alpha =
    // 0.25 + 0.75 * (1 - 0.25) = 0.8125.
    EXPECT_EQ(lerp->CurvePoints[11].ColorValue, Rgba(0.75f, 0, 0.25f, 0.8125f));
    EXPECT_EQ(make(Gen::Lerp, false)->CurvePoints[8].FloatValue, -2.f);  // the final point
}

// ---- degenerate control lists ---------------------------------------------------------------

TEST(BezierCurveTable, OneControlPointGivesABareSinglePoint) {
    // One point makes no section, and the mode then plays no part: Steps would otherwise carry the
    // 9 and the red. The single table point has zero values, and the old Length of 42 stays
    // because one point cannot be measured.
    auto c = Curve({Cp({3, 4, 5}, 9.f, kRed)}, 10, false, Gen::Steps);
    c->Length = 42;
    c->CaluculateCurve();
    ASSERT_EQ(c->CurvePoints.size(), 1u);
    EXPECT_EQ(c->CurvePoints[0].position, Vec3(3, 4, 5));
    EXPECT_EQ(c->CurvePoints[0].Section, 0);
    EXPECT_EQ(c->CurvePoints[0].FloatValue, 0.f);
    EXPECT_EQ(c->CurvePoints[0].ColorValue, Rgba(0, 0, 0, 0));
    EXPECT_EQ(c->Length, 42.f);
}

// With nothing to sample, the build leaves the given table alone instead of clearing it.
TEST(BezierCurveTable, NoControlPointsKeepsTableAndLength) {
    SimpleBezierCurve c;
    SetTable(c, {{0, 0, 0}, {0, 7, 0}});
    c.Length = 3;
    c.CaluculateCurve();
    ASSERT_EQ(c.CurvePoints.size(), 2u);
    EXPECT_EQ(c.CurvePoints[1].position, Vec3(0, 7, 0));
    // The table is still measured, as after every build: 7, not the stale 3.
    EXPECT_EQ(c.Length, 7.f);
}

// This matches the open case at R 0: no section samples, just the final point, which sits on the
// last control point.
TEST(BezierCurveTable, NegativeResolutionBuildsLikeZero) {
    auto c = Curve({Cp({0, 0, 0}), Cp({1, 0, 0})}, -3, false);
    c->CaluculateCurve();
    ASSERT_EQ(c->CurvePoints.size(), 1u);
    EXPECT_EQ(c->CurvePoints[0].position, Vec3(1, 0, 0));
}

// A resolution far beyond any curve's needs is brought down to what fits the table's limit, open
// and closed alike, and the table is still whole: every section written, ending where it should.
TEST(BezierCurveTable, HugeResolutionIsBroughtDownToTheLimit) {
    constexpr int64_t kMax = SimpleBezierCurve::kMaxCurvePoints;
    for (bool closed : {false, true}) {
        auto c = Curve({Cp({0, 0, 0}), Cp({4, 0, 0}), Cp({4, 4, 0})},
                       std::numeric_limits<int32_t>::max(), closed);
        c->CaluculateCurve();
        const int64_t sections = closed ? 3 : 2;
        // The reduced value is written back to Resolution, so the indices below must use it and
        // not the requested one. The limit is shared between the sections by integer division:
        // half of kMax for each of two, a third for each of three.
        EXPECT_EQ(c->Resolution, kMax / sections) << closed;
        const size_t R = static_cast<size_t>(c->Resolution);
        ASSERT_EQ(c->CurvePoints.size(), 2 * R + (closed ? R : 1)) << closed;
        // The extra 1 is the final point of an open curve, which the division does not count: 2 *
        // (kMax / 2) + 1 can be kMax + 1. A closed table stays within kMax.
        EXPECT_LE(static_cast<int64_t>(c->CurvePoints.size()), kMax + 1) << closed;
        ExpectNear(c->CurvePoints[R].position, {4, 0, 0});
        if (closed)
            ExpectNear(c->CurvePoints[2 * R].position, {4, 4, 0});
        else
            EXPECT_EQ(c->CurvePoints.back().position, Vec3(4, 4, 0));
        // Summed over a million steps in float: close, not exact.
        EXPECT_NEAR(c->Length, closed ? 8.f + std::sqrt(32.f) : 8.f, 0.05f) << closed;
    }
}

// ---- measuring ------------------------------------------------------------------------------

TEST(BezierCurveLength, WholeAndPartialLengths) {
    // Two segments of 10 each. From 0.1 to 0.5 runs from 2 to 10 along the line, so 8. A reversed
    // range gives 0, not a negative length, and fractions outside 0 to 1 are clamped.
    SimpleBezierCurve c;
    SetTable(c, {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}});
    EXPECT_FLOAT_EQ(c.CalculateLength(), 20.f);
    EXPECT_FLOAT_EQ(c.Length, 20.f);
    EXPECT_FLOAT_EQ(c.CalculateLength(0.25f, 0.75f), 10.f);
    EXPECT_FLOAT_EQ(c.CalculateLength(0.1f, 0.5f), 8.f);
    EXPECT_FLOAT_EQ(c.CalculateLength(0.5f, 0.55f), 1.f);  // inside one segment
    EXPECT_EQ(c.CalculateLength(0.6f, 0.6f), 0.f);
    EXPECT_EQ(c.CalculateLength(0.75f, 0.25f), 0.f);
    EXPECT_FLOAT_EQ(c.CalculateLength(-2.f, 5.f), 20.f);
    EXPECT_EQ(c.CalculateLength(0.f, 1.f), c.CalculateLength());

    c.isClosed = true;
    // The closing segment from (10, 10) to (0, 0) adds a third segment of about 14.14. Fractions
    // count segments here, not length: 0 to 1/3 is the first segment, 10 long, although a third of
    // the whole length would be about 11.38.
    const float loop = 20.f + std::sqrt(200.f);
    EXPECT_FLOAT_EQ(c.CalculateLength(), loop);
    EXPECT_EQ(c.CalculateLength(0.f, 1.f), c.CalculateLength());
    // Thirds are not exact in float; the fractions land within a hair of segment ends.
    EXPECT_NEAR(c.CalculateLength(0.f, 1.f / 3.f), 10.f, 1e-5f);
    EXPECT_NEAR(c.CalculateLength(2.f / 3.f, 1.f), std::sqrt(200.f), 1e-5f);  // closing segment
    // In segments this runs from 1.5 to 2.5: half of the second one, 5, and half of the closing
    // one.
    EXPECT_NEAR(c.CalculateLength(0.5f, 5.f / 6.f), 5.f + std::sqrt(200.f) / 2.f, 1e-5f);

    // The partial measure stores nothing.
    c.Length = -1;
    c.CalculateLength(0.f, 0.5f);
    EXPECT_EQ(c.Length, -1.f);
}

// Without two points the result is 0 and nothing is stored, so Length is still 5 at the end.
// Closing a single point does not add a segment either.
TEST(BezierCurveLength, TablesTooShortToMeasure) {
    SimpleBezierCurve c;
    c.Length = 5;
    EXPECT_EQ(c.CalculateLength(), 0.f);
    EXPECT_EQ(c.CalculateLength(0.f, 1.f), 0.f);
    SetTable(c, {{1, 1, 1}});
    c.isClosed = true;
    EXPECT_EQ(c.CalculateLength(), 0.f);
    EXPECT_EQ(c.CalculateLength(0.f, 1.f), 0.f);
    EXPECT_EQ(c.Length, 5.f);
}

TEST(BezierCurvePosition, FractionOfTheMeasuredLength) {
    struct Case {
        bool closed;
        float ratio;
        Vec3 expected;
    };
    // Closed, the two points make a loop of 20, out and back. Ratio 0.5 is the far point, 0.75 is
    // 15 along and so 5 on the way back, and 1 is the first point again. Ratios outside 0 to 1 are
    // clamped.
    const Case straight[] = {
        {false, 0.5f, {5, 0, 0}}, {false, 0.f, {0, 0, 0}},  {false, 1.f, {10, 0, 0}},
        {false, -3.f, {0, 0, 0}}, {false, 7.f, {10, 0, 0}}, {false, 0.25f, {2.5f, 0, 0}},
        {true, 1.f, {0, 0, 0}},   {true, 0.5f, {10, 0, 0}}, {true, 0.75f, {5, 0, 0}},
        {true, 0.f, {0, 0, 0}},
    };
    for (const Case& k : straight) {
        SCOPED_TRACE(std::to_string(k.ratio) + (k.closed ? " closed" : " open"));
        SimpleBezierCurve c;
        SetTable(c, {{0, 0, 0}, {10, 0, 0}});
        c.isClosed = k.closed;
        ExpectNear(c.GetCurvePointPosition(k.ratio), k.expected);
        // SetTable does not touch Length, so this value can only come from the position call.
        EXPECT_FLOAT_EQ(c.Length, k.closed ? 20.f : 10.f);  // measured again by the call
    }

    SimpleBezierCurve bent;
    SetTable(bent, {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}});
    // The total is 20, so 0.75 is 15 along: the whole first segment and 5 up the second. Both
    // segments are equally long, so a share of the length and a share of the segments pick the
    // same point.
    ExpectNear(bent.GetCurvePointPosition(0.75f), {10, 5, 0});
    ExpectNear(bent.GetCurvePointPosition(0.5f), {10, 0, 0});
    EXPECT_EQ(bent.GetCurvePointPosition(1.f), Vec3(10, 10, 0));
}

TEST(BezierCurvePosition, TheWholeLengthEndsExactlyOnTheEndPoint) {
    // Diagonal segments: walking the whole length along a normalised direction would land a
    // rounding error away from the end point, so the end must come from the table itself.
    for (bool closed : {false, true}) {
        SimpleBezierCurve c;
        SetTable(c, {{0.3f, 0.1f, 0.7f}, {1.7f, 2.9f, 0.1f}, {-0.7f, 1.3f, 3.3f}});
        c.isClosed = closed;
        const Vec3 end = closed ? c.CurvePoints[0].position : c.CurvePoints[2].position;
        EXPECT_EQ(c.GetCurvePointPosition(1.f), end) << (closed ? "closed" : "open");
        EXPECT_EQ(c.GetCurvePointPosition(0.f), c.CurvePoints[0].position);
    }
}

// An empty table gives the zero vector instead of reading out of range. A single point is returned
// as it stands, whatever share of the way 0.9 would be.
TEST(BezierCurvePosition, AbsentAndSinglePointTables) {
    SimpleBezierCurve c;
    EXPECT_EQ(c.GetCurvePointPosition(0.5f), Vec3());
    SetTable(c, {{4, 5, 6}});
    EXPECT_EQ(c.GetCurvePointPosition(0.9f), Vec3(4, 5, 6));
}

// ---- control point edits --------------------------------------------------------------------

TEST(BezierCurveControlPoint, ChangePositionCarriesTheHandlesAndFlattenDropsZ) {
    SimpleBezierCurveControlPoint p;
    p.position = {1, 1, 1};
    p.handleLeft = {0, 1, 2};
    p.handleRight = {2, 1, -2};
    // The move is the offset (1, 2, 0), added to both handles, so their shape around the point is
    // kept: the left one goes from (0, 1, 2) to (1, 3, 2).
    p.ChangePosition({2, 3, 1});
    EXPECT_EQ(p.position, Vec3(2, 3, 1));
    EXPECT_EQ(p.handleLeft, Vec3(1, 3, 2));
    EXPECT_EQ(p.handleRight, Vec3(3, 3, -2));
    p.Flatten2D();
    EXPECT_EQ(p.position, Vec3(2, 3, 0));
    EXPECT_EQ(p.handleLeft, Vec3(1, 3, 0));
    EXPECT_EQ(p.handleRight, Vec3(3, 3, 0));
}

// ---- on a scene object ----------------------------------------------------------------------

TEST(BezierCurveWorld, PositionsGoThroughTheParentsTransform) {
    pw::World world;
    pw::SceneObject* parent = world.CreateObject("parent");
    parent->SetLocalPosition({100, 0, 0});
    parent->SetLocalRotation(pw::Quat::AngleZ(90));
    parent->SetLocalScale({2, 2, 1});
    pw::SceneObject* holder = world.CreateObject("curve", parent);
    holder->SetLocalPosition({1, 0, 0});

    auto* c = holder->AddComponent<SimpleBezierCurve>();
    // The fields are set after the component was added to an active object, so the table has to be
    // built by hand below.
    c->ControlPoints = {Cp({0, 0, 0}), Cp({3, 0, 0})};
    c->Resolution = 3;
    c->CaluculateCurve();

    // Local (3, 0, 0) -> (4, 0, 0) in the parent -> scaled (8, 0, 0) -> turned (0, 8, 0).
    ExpectNear(c->GetCurvePointWorldPosition(3), {100, 8, 0});
    // Local (0, 0, 0) becomes (1, 0, 0) in the parent, (2, 0, 0) scaled, (0, 2, 0) turned and
    // (100, 2, 0) moved.
    ExpectNear(c->GetCurvePointWorldPosition(0), {100, 2, 0});
    ExpectNear(c->GetControlPointWorldPosition(1), {100, 8, 0});
    // The table itself stays local.
    EXPECT_EQ(c->CurvePoints[3].position, Vec3(3, 0, 0));
}

TEST(BezierCurveWorld, ContentWithoutATableIsBuiltWhenTheCurveComesAlive) {
    pw::World world;
    pw::SceneObject* o = world.CreateObject("curve");
    // The object is switched off first so that the fields can be filled before the curve comes
    // alive. SetActive(true) below is then the step that builds the table.
    o->SetActive(false);
    auto* c = o->AddComponent<SimpleBezierCurve>();
    c->ControlPoints = {Cp({0, 0, 0}), Cp({0, 6, 0})};
    c->Resolution = 2;
    EXPECT_TRUE(c->CurvePoints.empty());
    o->SetActive(true);
    ASSERT_EQ(c->CurvePoints.size(), 3u);
    EXPECT_FLOAT_EQ(c->Length, 6.f);

    // A table that came with the content is kept as it is.
    pw::SceneObject* o2 = world.CreateObject("stored");
    o2->SetActive(false);
    auto* stored = o2->AddComponent<SimpleBezierCurve>();
    stored->ControlPoints = {Cp({0, 0, 0}), Cp({0, 6, 0})};
    // These points do not lie on the control points' curve, so a rebuild would be seen at once: it
    // would start at (0, 0, 0).
    SetTable(*stored, {{1, 1, 1}, {2, 2, 2}});
    o2->SetActive(true);
    ASSERT_EQ(stored->CurvePoints.size(), 2u);
    EXPECT_EQ(stored->CurvePoints[0].position, Vec3(1, 1, 1));
}

// Copying builds a missing table in the copy, 5 samples and the final point, and leaves the
// original empty. An existing table is carried along with its Length: 1.5 is kept, although the
// two points are about 1.73 apart.
TEST(BezierCurveWorld, CopiesOfTemplatesCarryOrBuildTheirTable) {
    auto original = Curve({Cp({0, 0, 0}), Cp({5, 0, 0})}, 5, false);
    SimpleBezierCurve built(*original);
    EXPECT_EQ(built.CurvePoints.size(), 6u);
    EXPECT_TRUE(original->CurvePoints.empty());

    SetTable(*original, {{9, 9, 9}, {8, 8, 8}});
    original->Length = 1.5f;
    SimpleBezierCurve carried(*original);
    ASSERT_EQ(carried.CurvePoints.size(), 2u);
    EXPECT_EQ(carried.CurvePoints[1].position, Vec3(8, 8, 8));
    EXPECT_EQ(carried.Length, 1.5f);
    EXPECT_EQ(carried.Resolution, 5);
}

// ---- scene-file fields ----------------------------------------------------------------------

namespace {

// A stand-alone reader for the codecs that keeps their error messages for the tests to check.
// Object and component references are dropped. Errors pile up over several reads, so a test that
// checks them per read clears the list first.
class RecordingReader : public pw::FieldReader {
  public:
    void ReadObjectRef(const pw::Value&, pw::Ref<pw::SceneObject>&) override {}
    void ReadComponentRef(const pw::Value&, std::function<bool(pw::Component*)>) override {}
    pw::AssetDatabase& Assets() override { return assets; }
    void Error(const std::string& message) override { errors.push_back(message); }
    pw::AssetDatabase assets;
    std::vector<std::string> errors;
};

// Runs single field codecs by name, without a scene file around them.
class CurveFields : public ::testing::Test {
  protected:
    void SetUp() override {
        // Registration has to come before the lookup, or Find has no such type to return. If the
        // assertion fails here, gtest skips the test body, so Read can use the pointer without
        // checking it.
        RegisterCurveTypes();
        type = pw::ComponentRegistry::Global().Find("SimpleBezierCurve");
        ASSERT_NE(type, nullptr);
    }
    // Reads one field from JSON text; returns the codec's verdict.
    bool Read(SimpleBezierCurve& c, const std::string& field, const std::string& json) {
        pw::Value v;
        std::string error;
        // JSON text that does not parse fails the test here, while a refusal by the codec is
        // passed back, so a test can expect it.
        EXPECT_TRUE(pw::Value::Parse(json, v, error)) << error;
        const pw::FieldInfo* f = type->FindField(field);
        EXPECT_NE(f, nullptr) << field;
        // EXPECT_NE does not stop the function, so the null check is still needed before the call.
        return f && f->read(c, v, reader);
    }
    const pw::ComponentType* type = nullptr;
    RecordingReader reader;
};

}  // namespace

TEST_F(CurveFields, ControlPointsModeAndResolutionThenBuild) {
    SimpleBezierCurve c;
    // The field is spelled with a small c in scene files, unlike the member ControlPoints. The
    // second record leaves out the values and isFree, which then keep their defaults.
    ASSERT_TRUE(Read(c, "controlPoints", R"([
        {"position": [0, 0, 0], "handleLeft": [-1, 0, 0], "handleRight": [1, 0, 0],
         "FloatValue": 2, "ColorValue": [1, 0, 0, 1], "isFree": true},
        {"position": [4, 0, 0], "handleLeft": [3, 0, 0], "handleRight": [5, 0, 0]}])"));
    ASSERT_TRUE(Read(c, "Resolution", "2"));
    ASSERT_TRUE(Read(c, "isClosed", "true"));
    ASSERT_TRUE(Read(c, "is2D", "true"));
    ASSERT_TRUE(Read(c, "BezierCurveGeneration", R"("Steps")"));
    EXPECT_TRUE(reader.errors.empty());

    ASSERT_EQ(c.ControlPoints.size(), 2u);
    EXPECT_EQ(c.ControlPoints[0].handleLeft, Vec3(-1, 0, 0));
    EXPECT_EQ(c.ControlPoints[0].FloatValue, 2.f);
    EXPECT_EQ(c.ControlPoints[0].ColorValue, kRed);
    EXPECT_TRUE(c.ControlPoints[0].isFree);
    EXPECT_FALSE(c.ControlPoints[1].isFree);
    EXPECT_EQ(c.ControlPoints[1].handleRight, Vec3(5, 0, 0));
    EXPECT_EQ(c.BezierCurveGeneration, Gen::Steps);
    EXPECT_TRUE(c.is2D);

    // The build comes after the fields are read, since the table depends on them: two points,
    // closed, make two sections of 2 samples, so 4. Index 1 is inside the first section and
    // carries its value 2 because of Steps.
    c.BuildIfEmpty();
    ASSERT_EQ(c.CurvePoints.size(), 4u);
    EXPECT_EQ(c.CurvePoints[1].FloatValue, 2.f);
}

TEST_F(CurveFields, GenerationByNameOrNumber) {
    SimpleBezierCurve c;
    // The modes can be stored as numbers too: None 0, Steps 1, Lerp 2, Discrete 3. Names must
    // match in case, as the refused "lerp" below shows.
    const std::pair<const char*, Gen> good[] = {
        {R"("None")", Gen::None}, {R"("Discrete")", Gen::Discrete},
        {"1", Gen::Steps},        {"2", Gen::Lerp},
        {"3", Gen::Discrete},     {"0", Gen::None}};
    for (auto [json, gen] : good) {
        EXPECT_TRUE(Read(c, "BezierCurveGeneration", json)) << json;
        EXPECT_EQ(c.BezierCurveGeneration, gen) << json;
    }
    EXPECT_TRUE(reader.errors.empty());
    for (const char* bad : {R"("lerp")", "4", "-1", "1.5", "true"}) {
        reader.errors.clear();
        // The mode is set to a known value before each read, to show that a refused value leaves
        // the field as it was.
        c.BezierCurveGeneration = Gen::Lerp;
        EXPECT_FALSE(Read(c, "BezierCurveGeneration", bad)) << bad;
        EXPECT_EQ(reader.errors.size(), 1u) << bad;
        EXPECT_EQ(c.BezierCurveGeneration, Gen::Lerp) << bad;
    }
}

TEST_F(CurveFields, StoredTableIsTakenAsGiven) {
    SimpleBezierCurve c;
    ASSERT_TRUE(Read(c, "controlPoints", R"([{"position": [0, 0]}, {"position": [9, 0]}])"));
    ASSERT_TRUE(Read(c, "CurvePoints", R"([
        {"position": [0, 0, 0], "Section": 0, "FloatValue": 0.5, "ColorValue": [0, 1, 0, 1]},
        {"position": [3, 4, 0], "Section": 1, "IntValue": [0, 0, 0, 0]}])"));
    // The stored table is not empty, so this must change nothing, even though the control points
    // would give a different one ending at (9, 0).
    c.BuildIfEmpty();
    ASSERT_EQ(c.CurvePoints.size(), 2u);
    EXPECT_EQ(c.CurvePoints[1].position, Vec3(3, 4, 0));
    EXPECT_EQ(c.CurvePoints[1].Section, 1);
    EXPECT_EQ(c.CurvePoints[0].FloatValue, 0.5f);
    EXPECT_EQ(c.CurvePoints[0].ColorValue, Rgba(0, 1, 0, 1));
    EXPECT_TRUE(reader.errors.empty());
}

TEST_F(CurveFields, MalformedRecordsAreReportedNotGuessed) {
    // In order: a handle of the wrong type, an unknown key, a bare array in place of a record, and
    // a record without its list. The key in the second entry must stay misspelt, since it is what
    // makes that record invalid.
    const char* bad[] = {
        R"([{"position": [0, 0, 0], "handleLeft": "left"}])",
        R"([{"positon": [0, 0, 0]}])",
        R"([[0, 0, 0]])",
        R"({"position": [0, 0, 0]})",
    };
    for (const char* json : bad) {
        SCOPED_TRACE(json);
        SimpleBezierCurve c;
        reader.errors.clear();
        EXPECT_FALSE(Read(c, "controlPoints", json));
        EXPECT_FALSE(reader.errors.empty());
    }
    SimpleBezierCurve c;
    reader.errors.clear();
    EXPECT_FALSE(Read(c, "CurvePoints", R"([{"position": [0, 0, 0], "Section": "one"}])"));
    EXPECT_FALSE(reader.errors.empty());
}

TEST(BezierCurveSceneFile, CurvesFromAFileAreReadyToWalk) {
    RegisterCurveTypes();
    const std::string text = R"({
      "templates": [
        { "id": "seam", "name": "Seam", "components": [
            { "type": "SimpleBezierCurve", "Resolution": 4, "BezierCurveGeneration": "Steps",
              "controlPoints": [ {"position": [0, 0], "handleRight": [0, 0]},
                                 {"position": [0, 8], "handleLeft": [0, 8]} ] } ] }
      ],
      "objects": [
        { "name": "Loop", "position": [1, 2],
          "components": [ { "type": "SimpleBezierCurve", "isClosed": true, "Resolution": 2,
              "controlPoints": [
                {"position": [0, 0], "handleLeft": [0, 0], "handleRight": [0, 0]},
                {"position": [3, 0], "handleLeft": [3, 0], "handleRight": [3, 0]},
                {"position": [3, 4], "handleLeft": [3, 4], "handleRight": [3, 4]} ] } ] }
      ]
    })";
    std::string error;
    std::unique_ptr<pw::Scene> scene = pw::LoadSceneFromText(text, "curves.json", error);
    ASSERT_NE(scene, nullptr) << error;

    pw::World world;
    world.ActivateScene(std::move(scene));
    pw::SceneObject* loop = world.FindByName("Loop");
    ASSERT_NE(loop, nullptr);
    auto* closed = loop->GetComponent<SimpleBezierCurve>();
    ASSERT_NE(closed, nullptr);
    // Three sections of 2 samples make 6 points, and the sides of the triangle are 3, 4 and 5, so
    // the length is 12.
    EXPECT_EQ(closed->CurvePoints.size(), 6u);
    EXPECT_FLOAT_EQ(closed->Length, 12.f);
    // Index 4 starts section 2 at local (3, 4), and the object stands at (1, 2).
    ExpectNear(closed->GetCurvePointWorldPosition(4), {4, 6, 0});

    const pw::SceneObject* seam = world.ActiveScene().FindTemplate("Seam");
    ASSERT_NE(seam, nullptr);
    // The copy, not the template, is checked for its table: one open section of 4 samples and the
    // final point, 5 in all, with the final point numbered 1.
    pw::SceneObject* copy = world.Instantiate(*seam);
    auto* curve = copy->GetComponent<SimpleBezierCurve>();
    ASSERT_NE(curve, nullptr);
    ASSERT_EQ(curve->CurvePoints.size(), 5u);
    EXPECT_EQ(curve->CurvePoints[4].Section, 1);
    EXPECT_FLOAT_EQ(curve->Length, 8.f);
}
