#include "game/curves/simple_bezier_curve_particles_follow.h"

#include <algorithm>
#include <cmath>

#include "engine/core/game_time.h"
#include "engine/core/world.h"
#include "game/curves/oscillator.h"
#include "game/curves/simple_bezier_curve_mesh_generator.h"

namespace {

// Unsigned angle in degrees (0 to 180) between a direction and world up, from the sine and
// cosine parts, so short steps are measured as well as long ones.
float AngleToUp(pw::Vec3 d) {
    return std::atan2(std::sqrt(d.x * d.x + d.z * d.z), d.y) * pw::kRad2Deg;
}

}  // namespace

void SimpleBezierCurveParticlesFollow::Start() {
    // A partner the scene named stays only where none is found here.
    if (auto* c = Object()->GetComponentInParent<SimpleBezierCurve>()) curve.Reset(c);
    if (auto* e = GetComponent<pw::ParticleEmitter>()) emitter.Reset(e);
}

void SimpleBezierCurveParticlesFollow::InitializeIfNeeded() {
    if (!emitter) emitter.Reset(GetComponent<pw::ParticleEmitter>());
    const pw::ParticleEmitter* em = emitter.get();
    if (!em) return;
    const size_t max = static_cast<size_t>(em->Capacity());
    if (m_particles.size() < max) m_particles.assign(max, pw::Particle{});
}

void SimpleBezierCurveParticlesFollow::LateUpdate() {
    InitializeIfNeeded();
    pw::ParticleEmitter* em = emitter.get();
    SimpleBezierCurve* c = curve.get();
    if (!em || !c) return;
    const float dt = pw::GameTime::Delta();

    curveCount = static_cast<int32_t>(c->CurvePoints.size());
    const float length = c->CalculateLength();
    // A particle lives exactly as long as it takes to run the curve at Speed. A follower that
    // does not move forwards sends nothing out (a lifetime of 0 emits no particles).
    em->lifetime = Speed > 0.f ? length / Speed : 0.f;
    em->startSpeed = Speed;
    const float size = em->startSize;
    em->emissionRate = length * Rate;

    const int k = em->GetParticles(m_particles.data(), static_cast<int>(m_particles.size()));
    for (int i = 0; i < k; ++i) {
        pw::Particle& p = m_particles[i];
        if (!(p.startLifetime > 0.f)) continue;
        const pw::Vec3 old = p.position;
        const float f = (p.startLifetime - p.remainingLifetime) / p.startLifetime;
        p.position = c->GetCurvePointPosition(f);
        if (!pw::SamePosition(p.position, old))
            p.rotation = pw::Lerp(p.rotation, AngleToUp(p.position - old), 5.f * dt);
        p.size = f <= FillAmount ? size : 0.f;
        // The curve places the particle; left with its start velocity, the emitter would also
        // fly it off in its random start direction each frame, and the turn would follow that
        // drift instead of the curve.
        p.velocity = {};
    }
    em->SetParticles(m_particles.data(), k);
}

void RegisterCurveParticleTypes() {
    auto& reg = pw::ComponentRegistry::Global();
    reg.Register<SimpleBezierCurveParticlesFollow>("SimpleBezierCurveParticlesFollow")
        .Field("m_particles", &SimpleBezierCurveParticlesFollow::m_particles)
        .Field("curve", &SimpleBezierCurveParticlesFollow::curve)
        .Field("emitter", &SimpleBezierCurveParticlesFollow::emitter)
        .Field("FillAmount", &SimpleBezierCurveParticlesFollow::FillAmount)
        .Field("Speed", &SimpleBezierCurveParticlesFollow::Speed)
        .Field("Rate", &SimpleBezierCurveParticlesFollow::Rate)
        .Field("curveCount", &SimpleBezierCurveParticlesFollow::curveCount);
    reg.Register<SimpleBezierCurveMeshGenerator>("SimpleBezierCurveMeshGenerator");
    reg.Register<Oscillator>("Oscillator")
        .Field("originalPosition", &Oscillator::originalPosition)
        .Field("amplitude", &Oscillator::amplitude)
        .Field("frequence", &Oscillator::frequence);
}
