/*
 * Checks how a follower lays an emitter's particles along a curve, how an oscillator swings its
 * object, and how both are read from a scene file and copied from a template. The follower tests
 * share a fixture whose build step creates the object and runs one frame, so that set-up is done
 * and a time step is in place. After that they either hand chosen particles to a single follower
 * step or let the world run and look at the particles at render time. The remaining tests each
 * make their own world.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/engine_types.h"
#include "engine/core/world.h"
#include "engine/render/particles.h"
#include "engine/scene/scene_file.h"
#include "game/curves/oscillator.h"
#include "game/curves/simple_bezier_curve.h"
#include "game/curves/simple_bezier_curve_mesh_generator.h"
#include "game/curves/simple_bezier_curve_particles_follow.h"
#include "game/game_types.h"

using pw::Particle;
using pw::ParticleEmitter;
using pw::Vec3;

namespace {

constexpr float kPi = 3.14159265358979f;

void ExpectNear(Vec3 a, Vec3 b, float tol = 1e-4f) {
    EXPECT_NEAR(a.x, b.x, tol);
    EXPECT_NEAR(a.y, b.y, tol);
    EXPECT_NEAR(a.z, b.z, tol);
}

// Fills the curve's table directly, with 0 as the second argument for each point, so a length the
// curve reports later can come from the positions alone.
void SetTable(SimpleBezierCurve& c, const std::vector<Vec3>& points) {
    c.CurvePoints.clear();
    for (Vec3 p : points) c.CurvePoints.push_back(SimpleBezierCurvePoint::Create(p, 0));
}

// A particle `age` seconds into a life of `lifetime`.
Particle Aged(float age, float lifetime = 2, Vec3 position = {}, float rotation = 0) {
    Particle p;
    p.startLifetime = lifetime;
    // Age is expressed through the time left: 0.5 s into a life of 2 s leaves 1.5 s, a life
    // fraction of 0.25.
    p.remainingLifetime = lifetime - age;
    p.position = position;
    p.rotation = rotation;
    // Differs from the start size of 0.3 that the fixture gives the emitter, so a test can tell
    // whether the follower wrote the size.
    p.size = 1;
    return p;
}

// One object carrying a curve (its table given directly), the follower and a Local emitter that
// emits nothing by itself, after a first frame of 0.1 s.
class CurveParticles : public ::testing::Test {
  protected:
    // May be called several times in one test. Each call adds another object to the same world and
    // points curve, follow and emitter at the newest one; the earlier objects stay in the world.
    void Build(const std::vector<Vec3>& table, float speed = 5, float rate = 1) {
        pw::SceneObject* o = world.CreateObject("Stream");
        curve = o->AddComponent<SimpleBezierCurve>();
        SetTable(*curve, table);
        // The follower first: its steps still come after the emitter's simulation.
        follow = o->AddComponent<SimpleBezierCurveParticlesFollow>();
        follow->Speed = speed;
        follow->Rate = rate;
        emitter = o->AddComponent<ParticleEmitter>();
        emitter->simulationSpace = ParticleEmitter::SimulationSpace::Local;
        // Keeps the list free of emitted particles, so a test sees just those it puts in.
        emitter->playing = false;
        emitter->startSize = 0.3f;
        emitter->maxParticles = 50;
        // Lets the components set themselves up and leaves 0.1 s as the time step, which a later
        // direct call of LateUpdate still works with.
        world.Frame(0.1f);
    }
    // One follow step over exactly these particles.
    const std::vector<Particle>& Follow(const std::vector<Particle>& in) {
        // Calling the step directly, without a world frame, means the emitter does not age or move
        // the particles in between. The returned reference is to the emitter's current particles,
        // so read it before the next call replaces them.
        emitter->SetParticles(in);
        follow->LateUpdate();
        return emitter->Particles();
    }

    // Owns the objects and their components; the pointers below are borrowed from it.
    pw::World world;
    SimpleBezierCurve* curve = nullptr;
    ParticleEmitter* emitter = nullptr;
    SimpleBezierCurveParticlesFollow* follow = nullptr;
};

// Ten units long, the middle by length (2, 3) far from the middle point by index (2, 0).
const std::vector<Vec3> kBent = {{0, 0, 0}, {2, 0, 0}, {2, 8, 0}};

}  // namespace

// ---- the follower ------------------------------------------------------------------------------

TEST_F(CurveParticles, EmitterSettingsComeFromTheCurveLength) {
    // Lifetime is length over speed and emission is rate times length: 10 units at speed 2 and
    // rate 0.5 give 10 / 2 = 5 s and 0.5 x 10 = 5 a second. A curve without length gives 0 for
    // both, and a speed of 0 gives a lifetime of 0 instead of a division by zero, while the
    // emission stays at 10.
    const struct {
        const char* what;
        std::vector<Vec3> table;
        float speed, rate;
        float lifetime, emissionRate;
    } cases[] = {
        {"ten units", kBent, 5, 1, 2, 10},
        {"slower and sparser", kBent, 2, 0.5f, 5, 5},
        {"no length", {{1, 1, 0}, {1, 1, 0}}, 5, 1, 0, 0},
        {"one point", {{1, 1, 0}}, 5, 1, 0, 0},
        {"standing still", kBent, 0, 1, 0, 10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Build(c.table, c.speed, c.rate);
        EXPECT_FLOAT_EQ(emitter->lifetime, c.lifetime);
        EXPECT_FLOAT_EQ(emitter->startSpeed, c.speed);
        EXPECT_FLOAT_EQ(emitter->emissionRate, c.emissionRate);
        EXPECT_EQ(follow->curveCount, static_cast<int>(c.table.size()));
    }
}

// Position follows the life fraction times the length, not the point index. At age 0.5 of 2 the
// fraction is 0.25, so 2.5 units: 2 along the first leg and 0.5 up the second, giving (2, 0.5). At
// 1.5 it is 7.5 units, giving (2, 5.5).
TEST_F(CurveParticles, ParticlesSitWhereTheirLifeHasTakenThemByLength) {
    Build(kBent);
    ASSERT_FLOAT_EQ(curve->Length, 10);
    Particle unaged = Aged(0.5f, 0, {7, 7, 0}, 33);  // no start lifetime: left as it is
    // Aged would leave 0 - 0.5 = -0.5 s here; a positive rest makes the missing start lifetime the
    // one unusual thing about this particle.
    unaged.remainingLifetime = 1;
    const auto& out = Follow({Aged(0), Aged(0.5f), Aged(1), Aged(1.5f), Aged(2 - 1e-4f), unaged});
    ASSERT_EQ(out.size(), 6u);
    ExpectNear(out[0].position, {0, 0, 0});  // new: on the first point
    ExpectNear(out[1].position, {2, 0.5f, 0});
    ExpectNear(out[2].position, {2, 3, 0});  // a second old: half way along
    ExpectNear(out[3].position, {2, 5.5f, 0});
    // At a fraction of 0.99995 the particle is still 0.0005 short of the end, more than the
    // default tolerance allows.
    ExpectNear(out[4].position, {2, 8, 0}, 1e-2f);
    EXPECT_EQ(out[5].position, Vec3(7, 7, 0));
    EXPECT_EQ(out[5].rotation, 33.f);
    EXPECT_EQ(out[5].size, 1.f);
}

// The limit is inclusive: with a fill of 0.5 the particle at exactly 0.5 is still shown, and with
// a fill of 0 the newborn one is.
TEST_F(CurveParticles, FillAmountHidesParticlesPastItsShareOfLife) {
    Build(kBent);
    const float ages[] = {0, 0.5f, 1, 1.5f, 1.9f};  // life fractions 0, .25, .5, .75, .95
    const struct {
        float fill;
        bool shown[5];
    } cases[] = {
        {0, {true, false, false, false, false}},
        {0.5f, {true, true, true, false, false}},
        {1, {true, true, true, true, true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fill);
        follow->FillAmount = c.fill;
        std::vector<Particle> in;
        for (float age : ages) in.push_back(Aged(age));
        const auto& out = Follow(in);
        // Hidden particles stay in the list with size 0, so the count does not change. Shown ones
        // get the emitter's start size of 0.3, not the 1 they came in with.
        ASSERT_EQ(out.size(), 5u);
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(out[i].size, c.shown[i] ? 0.3f : 0.f) << "age " << ages[i];
    }
}

TEST_F(CurveParticles, RotationEasesTowardsTheAngleOfTravelFromUp) {
    // From 45 degrees, by 5 x 0.1 s of the way to the angle between the step and world up.
    const struct {
        const char* what;
        Vec3 dir;
        float angle;
    } cases[] = {
        {"up", {0, 1, 0}, 0},
        {"right", {1, 0, 0}, 90},
        {"left", {-1, 0, 0}, 90},
        {"down", {0, -1, 0}, 180},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Build({{0, 0, 0}, c.dir * 10});
        // Half way along, coming from 4 units in.
        const auto& out = Follow({Aged(1, 2, c.dir * 4, 45)});
        ASSERT_EQ(out.size(), 1u);
        ExpectNear(out[0].position, c.dir * 5);
        EXPECT_NEAR(out[0].rotation, 45 + (c.angle - 45) * 0.5f, 1e-3f);
    }
    Build({{0, 0, 0}, {10, 0, 0}});
    // Half way along is (5, 0, 0), where the particle already is. The step has no length and so no
    // direction to turn to, and the rotation must stay exactly 45.
    const auto& out = Follow({Aged(1, 2, {5, 0, 0}, 45)});
    EXPECT_EQ(out[0].rotation, 45.f) << "a particle that did not move keeps its turn";
}

TEST_F(CurveParticles, StreamsAlongTheCurveFrameAfterFrame) {
    Build({{0, 0, 0}, {10, 0, 0}});
    emitter->playing = true;
    // What is drawn is what the follower wrote: at render time every particle sits on the curve
    // at its life fraction.
    int checked = 0;
    // The hook runs inside each Frame call and captures by reference, so frames must be run while
    // this test's locals are alive.
    world.SetRenderHook([&] {
        for (const Particle& p : emitter->Particles()) {
            float f = (p.startLifetime - p.remainingLifetime) / p.startLifetime;
            ExpectNear(p.position, curve->GetCurvePointPosition(f), 1e-5f);
            ++checked;
        }
    });
    world.Frame(1.f / 60);
    // Noted before the long run: the same address afterwards shows that the buffer was not
    // allocated anew.
    const Particle* buffer = follow->m_particles.data();
    // 240 frames are 4 s, twice the lifetime of 2 s, so births and deaths have balanced by the
    // end.
    for (int i = 0; i < 240; ++i) world.Frame(1.f / 60);
    // Without this the checks in the hook would pass unnoticed if no particle had ever reached
    // them.
    EXPECT_GT(checked, 0);
    EXPECT_NEAR(emitter->ParticleCount(), 20, 1);  // 10 a second living 2 s
    for (const Particle& p : emitter->Particles()) {
        EXPECT_FLOAT_EQ(p.startLifetime, 2);
        // Travelling along +x, a particle turns towards 90 degrees and not off after the
        // emitter's random start direction.
        if (p.remainingLifetime < 1) {
            // By now the particle has been turning for over a second. Each frame closes 5 / 60 of
            // the gap and leaves 11/12 of it; after 60 frames about 0.5 % remains, so a gap of 90
            // degrees is down to about 0.5.
            EXPECT_NEAR(p.rotation, 90, 1) << p.remainingLifetime;
        }
    }
    EXPECT_EQ(follow->m_particles.data(), buffer) << "the buffer is reused";
    // The size follows the emitter's maximum of 50, not the 20 or so particles alive.
    EXPECT_EQ(follow->m_particles.size(), 50u);

    emitter->maxParticles = 80;
    world.Frame(1.f / 60);
    EXPECT_EQ(follow->m_particles.size(), 80u) << "grown to the new maximum";
}

// The objects are nested Far, Near, Sparks, with Own beside Sparks under Near. Sparks has no curve
// and must take the one on its parent, while Own must prefer its own to the parent's.
TEST(CurveParticlesSetUp, FindsTheNearestCurveAndTheEmitterOnItsObject) {
    pw::World world;
    pw::SceneObject* far = world.CreateObject("Far");
    auto* far_curve = far->AddComponent<SimpleBezierCurve>();
    pw::SceneObject* near = world.CreateObject("Near", far);
    auto* near_curve = near->AddComponent<SimpleBezierCurve>();
    pw::SceneObject* sparks = world.CreateObject("Sparks", near);
    auto* emitter = sparks->AddComponent<ParticleEmitter>();
    auto* follow = sparks->AddComponent<SimpleBezierCurveParticlesFollow>();
    // A reference to the farther curve is set beforehand to show that set-up replaces it with the
    // nearest.
    follow->curve.Reset(far_curve);
    pw::SceneObject* own = world.CreateObject("Own", near);
    auto* own_curve = own->AddComponent<SimpleBezierCurve>();
    auto* own_follow = own->AddComponent<SimpleBezierCurveParticlesFollow>();
    world.Frame(0.1f);
    EXPECT_EQ(follow->curve.get(), near_curve);
    EXPECT_EQ(follow->emitter.get(), emitter);
    EXPECT_EQ(own_follow->curve.get(), own_curve);
    EXPECT_EQ(own_follow->emitter.get(), nullptr) << "no emitter: the follower stays inert";
    // The emitter on the sibling Sparks is not picked up, and without an emitter no buffer is
    // made.
    EXPECT_TRUE(own_follow->m_particles.empty());
}

// ---- the oscillator ----------------------------------------------------------------------------

TEST(Oscillator, SwingsAlongTheDiagonalOnASineOfGameTime) {
    pw::World world;
    // Raises the limit on a frame's time step, as the frames below last up to pi/2 s, about 1.57.
    world.SetMaximumDeltaTime(10);
    pw::SceneObject* parent = world.CreateObject("Parent");
    // Sets the parent off the origin so that world and local positions differ: the swing is
    // centred on the world position 10 + 1 = 11, not on the local 1.
    parent->SetPosition({10, 0, 0});
    pw::SceneObject* o = world.CreateObject("Swing", parent);
    o->SetLocalPosition({1, 2, 5});
    auto* osc = o->AddComponent<Oscillator>();
    // Frames that end at game times 0, pi/4 and 3pi/4.
    const struct {
        float dt;
        Vec3 offset;
    } steps[] = {{0, {0, 0, 0}}, {kPi / 4, {3, 3, 0}}, {kPi / 2, {-3, -3, 0}}};
    // The expected offsets fit 3 sin(2t) on x and y: 0 at time 0, 3 at pi/4 and -3 at 3pi/4, while
    // z stays put. The centre is checked after each frame because offsets are added to it and must
    // not pile up.
    for (const auto& s : steps) {
        SCOPED_TRACE(s.dt);
        world.Frame(s.dt);
        ExpectNear(osc->originalPosition, {11, 2, 5});
        ExpectNear(o->Position(), Vec3{11, 2, 5} + s.offset);
    }
}

// ---- scene files and templates -----------------------------------------------------------------

TEST(CurveParticlesSceneFile, ComponentsReadByNameAndCopiedWithTheirReferences) {
    // Both registrations come before loading, since the file names its components by type.
    pw::RegisterEngineTypes();
    RegisterGameTypes();
    // The follower's two references work differently: "stream" is the id of the whole object, from
    // which its curve is taken, while "streamSparks" is the id of the emitter component itself.
    const std::string text = R"({
      "templates": [
        { "id": "stream", "name": "Stream", "position": [1, 2], "rotation": 30,
          "components": [
            { "type": "SimpleBezierCurve", "Resolution": 2,
              "controlPoints": [ {"position": [0, 0]}, {"position": [6, 8]} ] },
            { "type": "SimpleBezierCurveMeshGenerator" },
            { "type": "ParticleEmitter", "id": "streamSparks", "simulationSpace": "Local",
              "playing": false },
            { "type": "SimpleBezierCurveParticlesFollow", "curve": {"ref": "stream"},
              "emitter": {"ref": "streamSparks"}, "FillAmount": 0.5, "Speed": 2.5,
              "Rate": 3, "curveCount": 0,
              "m_particles": [ {"position": [1, 0], "rotation": 20, "size": 0.5,
                                "color": [1, 1, 1, 1], "remainingLifetime": 1,
                                "startLifetime": 2, "velocity": [0, 0]} ] },
            { "type": "Oscillator", "originalPosition": [0, 0, 0], "amplitude": 0.5,
              "frequence": 4 } ] }
      ],
      "objects": []
    })";
    std::string error;
    std::unique_ptr<pw::Scene> scene = pw::LoadSceneFromText(text, "stream.json", error);
    ASSERT_NE(scene, nullptr) << error;
    pw::World world;
    // The world takes the scene over and the local pointer is empty afterwards, so the template is
    // looked up through the active scene, by its name and not its id.
    world.ActivateScene(std::move(scene));
    const pw::SceneObject* stream = world.ActiveScene().FindTemplate("Stream");
    ASSERT_NE(stream, nullptr);
    const auto* original = stream->GetComponent<SimpleBezierCurveParticlesFollow>();
    ASSERT_NE(original, nullptr);
    EXPECT_EQ(original->FillAmount, 0.5f);
    EXPECT_EQ(original->Speed, 2.5f);
    EXPECT_EQ(original->Rate, 3.f);
    ASSERT_EQ(original->m_particles.size(), 1u);
    EXPECT_EQ(original->m_particles[0].rotation, 20.f);
    EXPECT_EQ(original->m_particles[0].startLifetime, 2.f);
    const auto* osc = stream->GetComponent<Oscillator>();
    ASSERT_NE(osc, nullptr);
    EXPECT_EQ(osc->amplitude, 0.5f);
    EXPECT_EQ(osc->frequence, 4.f);

    // A copy's references point into the copy, before its set-up could find them.
    pw::SceneObject* copy = world.Instantiate(*stream);
    // No frame has run since the copy was made, so these references can only come from the
    // copying.
    auto* follow = copy->GetComponent<SimpleBezierCurveParticlesFollow>();
    EXPECT_EQ(follow->curve.get(), copy->GetComponent<SimpleBezierCurve>());
    EXPECT_EQ(follow->emitter.get(), copy->GetComponent<ParticleEmitter>());
    EXPECT_EQ(follow->Speed, 2.5f);

    // The mesh generator leaves its object and its curve as they were; the oscillator is taken
    // off so that nothing else moves the object.
    auto* curve = copy->GetComponent<SimpleBezierCurve>();
    ASSERT_NE(copy->GetComponent<SimpleBezierCurveMeshGenerator>(), nullptr);
    copy->GetComponent<Oscillator>()->SetEnabled(false);
    copy->GetComponent<SimpleBezierCurveParticlesFollow>()->SetEnabled(false);
    // Taken by value, so that it keeps the points as they were while the frames below run.
    const auto table = curve->CurvePoints;
    const Vec3 position = copy->Position(), scale = copy->LocalScale();
    const pw::Quat rotation = copy->Rotation();
    for (int i = 0; i < 5; ++i) world.Frame(0.1f);
    // Compared exactly, not within a tolerance: an untouched transform has no rounding to allow
    // for.
    EXPECT_EQ(copy->Position(), position);
    EXPECT_EQ(copy->Rotation(), rotation);
    EXPECT_EQ(copy->LocalScale(), scale);
    ASSERT_EQ(curve->CurvePoints.size(), table.size());
    for (size_t i = 0; i < table.size(); ++i)
        EXPECT_EQ(curve->CurvePoints[i].position, table[i].position);
    // The control points lie 6 across and 8 up from each other, a straight distance of 10.
    EXPECT_FLOAT_EQ(curve->Length, 10.f);
}
