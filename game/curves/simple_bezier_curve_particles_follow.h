// SimpleBezierCurveParticlesFollow: streams the live particles of the emitter on its object along
// a SimpleBezierCurve. Each particle sits at the point of the curve that matches how far through
// its life it is, turns towards its direction of travel, and is hidden beyond FillAmount; the
// emitter's lifetime, start speed and rate are set from the curve's length every frame.
//
// Positions are written in the curve's local coordinates. They land on the curve when the emitter
// simulates in Local space (its object's own space) and its object is the curve's object, or one
// that sits exactly on it. The follower alone moves its particles: it clears their velocity.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/core/component.h"
#include "engine/render/particles.h"
#include "engine/scene/registry.h"
#include "game/curves/simple_bezier_curve.h"

class SimpleBezierCurveParticlesFollow : public pw::Component {
  public:
    // Working buffer the live particles are read into and written back from; it only grows, to
    // the emitter's maximum particle count, so a running follower does not allocate.
    std::vector<pw::Particle> m_particles;
    pw::Ref<SimpleBezierCurve> curve;      // set-up: the nearest on this object or its ancestors
    pw::Ref<pw::ParticleEmitter> emitter;  // set-up: the one on this object
    float FillAmount = 1;    // share of the particles' life (so of the curve) on which they show
    float Speed = 5;         // local units per second along the curve
    float Rate = 1;          // particles per second per unit of curve length
    int32_t curveCount = 0;  // points in the curve's table, refreshed every frame

    void Start() override;
    // After every Update: the emitter has simulated this frame, the follower has the last word.
    void LateUpdate() override;

    void InitializeIfNeeded();
};

// Registers SimpleBezierCurveParticlesFollow, SimpleBezierCurveMeshGenerator and Oscillator with
// their fields.
void RegisterCurveParticleTypes();
