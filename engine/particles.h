// A particle emitter: small sprites sent out in random directions from its object, moving under
// gravity and fading out over their lifetime. Simulated in the component's Update with the
// world's frame time; drawn as one item in the draw order (its sortOrder, its object's z).
//
// Simulation space: in World space particles are emitted at the object's world position and stay
// where they fly when the object moves; in Local space their positions are in the object's own
// space and go with it (moving, turning and scaling). Positions read and written through
// GetParticles/SetParticles are in the simulation space.
#pragma once

#include <memory>
#include <vector>

#include "engine/component.h"
#include "engine/material.h"
#include "engine/math.h"
#include "engine/registry.h"
#include "engine/sprite.h"

namespace pw {

struct Particle {
    Vec3 position;
    Vec3 velocity;   // units per second
    float size = 0;  // width in world units
    Rgba color;
    float remainingLifetime = 0;  // seconds
    float startLifetime = 0;
};

class ParticleEmitter : public Component {
  public:
    enum class SimulationSpace { Local, World };

    float lifetime = 1.f;    // seconds
    float startSpeed = 1.f;  // units per second
    float startSize = 0.2f;  // world units
    Rgba startColor = Rgba::White();
    float emissionRate = 10.f;  // particles per second while playing
    int maxParticles = 200;
    std::shared_ptr<Sprite> sprite;      // null: a soft round dot
    std::shared_ptr<Material> material;  // null: additive
    int sortOrder = 0;
    SimulationSpace simulationSpace = SimulationSpace::World;
    bool playing = true;
    Vec2 gravity;  // units per second squared

    // Copies the live particles into `out` (replacing its contents); returns their number.
    int GetParticles(std::vector<Particle>& out) const;
    // Replaces the live particles (at most maxParticles are kept; dead ones are dropped).
    void SetParticles(const std::vector<Particle>& particles);
    // Emits up to n particles at once, playing or not, within maxParticles.
    void Emit(int n);
    void Clear();
    int ParticleCount() const { return static_cast<int>(particles_.size()); }
    void Play() { playing = true; }
    void Stop() { playing = false; }

    // One simulation step of dt seconds: emission by rate, motion, ageing, removal of the dead.
    // Update() calls it with the world's frame time.
    void Simulate(float dt);

    const std::vector<Particle>& Particles() const { return particles_; }
    // The colour a particle is drawn with: its colour faded by the share of life it has left.
    static Rgba DrawColor(const Particle& p);

    void Update() override;

  private:
    std::vector<Particle> particles_;
    float emit_accumulator_ = 0;
};

// The soft white dot particles use when they have no sprite of their own.
std::shared_ptr<Sprite> DefaultParticleSprite();

template <>
struct FieldCodec<ParticleEmitter::SimulationSpace> {
    static bool Read(const Value& v, ParticleEmitter::SimulationSpace& out, FieldReader& r);
    static void Remap(ParticleEmitter::SimulationSpace&, const CloneMap&) {}
};

}  // namespace pw
