// A frame of particles streaming along a curve: the emitter's simulation and the follower that
// lays every live particle on the curve by its life fraction.
#include <benchmark/benchmark.h>

#include "engine/core/world.h"
#include "engine/render/particles.h"
#include "game/curves/simple_bezier_curve.h"
#include "game/curves/simple_bezier_curve_particles_follow.h"

namespace {

void BM_FrameOfCurveParticles(benchmark::State& state) {
    pw::World world;
    pw::SceneObject* o = world.CreateObject("Stream");
    auto* curve = o->AddComponent<SimpleBezierCurve>();
    for (pw::Vec3 p : {pw::Vec3{0, 0, 0}, pw::Vec3{4, 3, 0}, pw::Vec3{8, -2, 0}}) {
        SimpleBezierCurveControlPoint cp;
        cp.position = p;
        cp.handleLeft = p - pw::Vec3{1, 0, 0};
        cp.handleRight = p + pw::Vec3{1, 0, 0};
        curve->ControlPoints.push_back(cp);
    }
    curve->CaluculateCurve();  // 21 table points
    auto* emitter = o->AddComponent<pw::ParticleEmitter>();
    emitter->simulationSpace = pw::ParticleEmitter::SimulationSpace::Local;
    const int n = static_cast<int>(state.range(0));
    emitter->maxParticles = n;
    auto* follow = o->AddComponent<SimpleBezierCurveParticlesFollow>();
    // Dense enough that the emitter stays full.
    follow->Rate = static_cast<float>(n);
    for (int i = 0; i < 600; ++i) world.Frame(1.f / 60.f);
    for (auto _ : state) world.Frame(1.f / 60.f);
    state.SetItemsProcessed(state.iterations() * emitter->ParticleCount());  // particles/s
}
BENCHMARK(BM_FrameOfCurveParticles)->Arg(200)->Arg(1000);

}  // namespace
