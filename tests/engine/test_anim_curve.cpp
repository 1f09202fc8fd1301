/*
 * Tests keyframed curves from two sides: evaluating curves built in code, and reading curves from
 * JSON. Keys are written as time, value, in-tangent, out-tangent, and the expected numbers follow
 * from the cubic Hermite formula between neighbouring keys. Reading tests turn text into a Value
 * with ParseJson, pass it to ParseAnimationCurve or the field codec, and then sample the curve to
 * see that the keys arrived intact.
 */
#include "engine/core/anim_curve.h"

#include <gtest/gtest.h>

#include "engine/scene/asset_database.h"

namespace pw {
namespace {

struct Sample {
    float t;
    float expected;
};

// EXPECT rather than ASSERT lets every sample run after a miss. The printed time tells them apart,
// since all share one source line.
void ExpectSamples(const AnimationCurve& c, std::initializer_list<Sample> samples) {
    for (const Sample& s : samples) EXPECT_NEAR(c.Evaluate(s.t), s.expected, 1e-5f) << "t=" << s.t;
}

TEST(AnimationCurve, UnitTangentsBetweenUnitKeysGiveAStraightLine) {
    // With s the fraction of the segment, the end value adds 3s^2 - 2s^3, the tangents s^3 - 2s^2
    // + s and s^3 - s^2; the sum is exactly s.
    AnimationCurve c({{0, 0, 1, 1}, {1, 1, 1, 1}});
    ExpectSamples(c, {{0, 0}, {0.1f, 0.1f}, {0.25f, 0.25f}, {0.5f, 0.5f}, {0.9f, 0.9f}, {1, 1}});
}

TEST(AnimationCurve, LinearHelperFollowsTheLineOnAnyInterval) {
    // From (2, 10) to (6, 30): slope 5.
    ExpectSamples(AnimationCurve::Linear(2, 10, 6, 30), {{2, 10}, {3, 15}, {5, 25}, {6, 30}});
}

TEST(AnimationCurve, FlatTangentsEaseInAndOut) {
    // 3s^2 - 2s^3 on the unit interval.
    AnimationCurve c = AnimationCurve::EaseInOut(0, 0, 1, 1);
    // At s = 0.25: 3 * 0.0625 - 2 * 0.015625 = 0.15625.
    ExpectSamples(c, {{0.25f, 0.15625f}, {0.5f, 0.5f}, {0.75f, 0.84375f}});
    // Slow at both ends: the first tenth moves far less than a tenth.
    EXPECT_LT(c.Evaluate(0.1f), 0.05f);
    EXPECT_GT(c.Evaluate(0.9f), 0.95f);
    // Stretched over [2, 4] and from 10 to 20 the shape scales with it.
    ExpectSamples(AnimationCurve::EaseInOut(2, 10, 4, 20), {{2.5f, 11.5625f}, {3, 15}});
}

// The segment is 2 long on purpose: on a unit segment a missing length factor would go unnoticed.
TEST(AnimationCurve, TangentsAreScaledByTheSegmentLength) {
    // Out-tangent 2 on a segment 2 long, both values 0: h10(0.5) * dt * 2 = 0.125 * 2 * 2.
    AnimationCurve out({{0, 0, 0, 2}, {2, 0, 0, 0}});
    EXPECT_NEAR(out.Evaluate(1), 0.5f, 1e-5f);
    // In-tangent 2 at the end key: h11(0.5) * dt * 2 = -0.125 * 2 * 2.
    AnimationCurve in({{0, 0, 0, 0}, {2, 0, 2, 0}});
    EXPECT_NEAR(in.Evaluate(1), -0.5f, 1e-5f);
}

TEST(AnimationCurve, PicksTheSegmentAroundTheTime) {
    // A tent: up over [0, 1], down over [1, 3]; the keys are given out of order.
    AnimationCurve c({{3, 0, 0, 0}, {0, 0, 0, 0}, {1, 1, 0, 0}});
    // Time 1.5 is a quarter into the falling segment: 1 - 0.15625 = 0.84375. It is asked for after
    // time 2, so the lookup must also work backwards.
    ExpectSamples(c, {{0.5f, 0.5f}, {1, 1}, {2, 0.5f}, {1.5f, 0.84375f}, {2.5f, 0.15625f}});
}

TEST(AnimationCurve, ClampsOutsideTheKeysAndHandlesFewKeys) {
    AnimationCurve c = AnimationCurve::Linear(1, 5, 2, 9);
    ExpectSamples(c, {{-100, 5}, {0.999f, 5}, {2.001f, 9}, {1e6f, 9}});
    // A single key holds its value at any time; the steep tangents would show up if they were
    // used.
    ExpectSamples(AnimationCurve({{3, 7, 100, -100}}), {{-1, 7}, {3, 7}, {10, 7}});
    ExpectSamples(AnimationCurve(), {{0, 0}, {5, 0}});
    // Duration is the last key's time, not the span between the keys, which would be 1 here.
    EXPECT_FLOAT_EQ(c.Duration(), 2.f);
}

TEST(AnimationCurve, AddKeyKeepsTimeOrderAndReplacesAKeyAtTheSameTime) {
    AnimationCurve c;
    c.AddKey({2, 2, 0, 0});
    c.AddKey({0, 0, 0, 0});
    c.AddKey({1, 5, 0, 0});
    // Same time as the key before, so the value 5 is replaced and the count stays at 3.
    c.AddKey({1, 1, 0, 0});
    ASSERT_EQ(c.Length(), 3u);
    EXPECT_FLOAT_EQ(c.Keys()[0].time, 0);
    EXPECT_FLOAT_EQ(c.Keys()[1].value, 1);
    EXPECT_FLOAT_EQ(c.Keys()[2].time, 2);
    EXPECT_NEAR(c.Evaluate(1), 1, 1e-6f);
}

Value ParseJson(const std::string& text) {
    Value v;
    std::string error;
    // ASSERT_TRUE cannot be used in a function that returns a value, so after a parse failure the
    // calling test still runs on.
    EXPECT_TRUE(Value::Parse(text, v, error)) << error;
    return v;
}

TEST(AnimationCurveData, ReadsEveryForm) {
    const char* forms[] = {
        R"({"keys": [[0, 0, 1, 1], [1, 1, 1, 1]]})",
        R"([[0, 0, 1, 1], [1, 1, 1, 1]])",
        R"([{"time": 0, "value": 0, "inTangent": 1, "outTangent": 1},
            {"time": 1, "value": 1, "inTangent": 1, "outTangent": 1}])",
    };
    for (const char* text : forms) {
        AnimationCurve c;
        std::string error;
        ASSERT_TRUE(ParseAnimationCurve(ParseJson(text), c, error)) << text << ": " << error;
        ASSERT_EQ(c.Length(), 2u) << text;
        // Also proves that the tangents were read: flat ones would give 0.216 here.
        EXPECT_NEAR(c.Evaluate(0.3f), 0.3f, 1e-5f) << text;
    }
    // Tangents may be left out: flat.
    AnimationCurve c;
    std::string error;
    ASSERT_TRUE(ParseAnimationCurve(ParseJson("[[0, 0], [1, 1]]"), c, error)) << error;
    EXPECT_NEAR(c.Evaluate(0.25f), 0.15625f, 1e-5f);
}

TEST(AnimationCurveData, RejectsMalformedCurvesAndKeepsTheOldOne) {
    const char* bad[] = {
        R"({"points": []})",     // no keys
        R"("linear")",           // not a curve
        R"([[0]])",              // a key needs time and value
        R"([[0, 1, 2, 3, 4]])",  // too many numbers
        R"([[0, "one"]])",       // not a number
        R"([{"time": 0}])",      // no value
        R"([[0, 0], 5])",        // not a key
    };
    for (const char* text : bad) {
        AnimationCurve c = AnimationCurve::Linear(0, 0, 1, 1);
        std::string error;
        EXPECT_FALSE(ParseAnimationCurve(ParseJson(text), c, error)) << text;
        EXPECT_FALSE(error.empty()) << text;
        // The last bad text starts with a valid key, so a reader that filled the curve as it went
        // would leave a different count.
        EXPECT_EQ(c.Length(), 2u) << text;
    }
}

// The least a FieldReader needs for curves: a real asset cache and a list of errors. The reference
// hooks do nothing, as no curve read here holds a reference.
class TestReader : public FieldReader {
  public:
    void ReadObjectRef(const Value&, Ref<SceneObject>&) override {}
    void ReadComponentRef(const Value&, std::function<bool(Component*)>) override {}
    AssetDatabase& Assets() override { return db; }
    void Error(const std::string& m) override { errors.push_back(m); }
    AssetDatabase db;
    std::vector<std::string> errors;
};

TEST(AnimationCurveData, FieldCodecReadsInlineCurvesAndCurveAssets) {
    TestReader r;
    AnimationCurve c;
    ASSERT_TRUE(FieldCodec<AnimationCurve>::Read(ParseJson("[[0, 10], [2, 20]]"), c, r));
    EXPECT_NEAR(c.Evaluate(1), 15, 1e-5f);

    // Put into the cache directly, so the path resolves without a registered loader or a file.
    r.db.Put("curves/ramp.json",
             std::make_shared<AnimationCurve>(AnimationCurve::Linear(0, 0, 1, 100)));
    ASSERT_TRUE(FieldCodec<AnimationCurve>::Read(Value::String("curves/ramp.json"), c, r));
    EXPECT_NEAR(c.Evaluate(0.5f), 50, 1e-4f);
    EXPECT_TRUE(r.errors.empty());

    EXPECT_FALSE(FieldCodec<AnimationCurve>::Read(ParseJson("[[0]]"), c, r));
    // Exactly one error, because the list was still empty after the two good reads.
    EXPECT_EQ(r.errors.size(), 1u);
}

}  // namespace
}  // namespace pw
