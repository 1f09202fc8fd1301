// A particle emitter: small sprites sent out in random directions from its object, moving under
// gravity and fading out over their lifetime. Simulated in the component's Update with the
// world's frame time, so code that places particles itself (a LateUpdate that reads, moves and
// writes them back) has the last word before they are drawn; drawn as one item in the draw order
// (its sortOrder, its object's z).
//
// Simulation space, the space of every particle's position, velocity, rotation and size, and of
// what GetParticles/SetParticles read and write:
//   World  the world's own space: particles are emitted at the object's world position and stay
//          where they fly when the object moves; sizes are world units.
//   Local  the emitter object's own space (its local coordinates, as its children's positions
//          are): particles are emitted at the object's origin and move, turn and scale with the
//          object; a particle's rotation adds to the object's, its size is in the object's units.
// Gravity is a world acceleration in both: it pulls down the screen however a Local emitter's
// object is turned or scaled.
#pragma once

#include <algorithm>

#include <memory>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/math.h"
#include "engine/render/material.h"
#include "engine/render/sprite.h"
#include "engine/scene/registry.h"

namespace pw {

struct Particle {
    Vec3 position;
    Vec3 velocity;       // units per second
    float rotation = 0;  // degrees about the view axis, counter-clockwise; drawn turned by it
    float size = 0;      // width
    Rgba color;
    float remainingLifetime = 0;  // seconds
    float startLifetime = 0;
};

class ParticleEmitter : public Component {
  public:
    enum class SimulationSpace { Local, World };

    // Settings for particles still to come: those alive keep what they were given.
    float lifetime = 1.f;    // start lifetime, seconds
    float startSpeed = 1.f;  // units per second
    float startSize = 0.2f;  // world units
    Rgba startColor = Rgba::White();
    float emissionRate = 10.f;  // particles per second while playing
    int maxParticles = 200;     // at most kParticleLimit, whatever this says
    // The storage is made for the whole cap at once, so the cap itself is bounded.
    static constexpr int kParticleLimit = 100000;
    // How many particles the emitter keeps at most: maxParticles within 0..kParticleLimit.
    int Capacity() const { return std::clamp(maxParticles, 0, kParticleLimit); }
    std::shared_ptr<Sprite> sprite;      // null: a soft round dot
    std::shared_ptr<Material> material;  // null: additive
    int sortOrder = 0;
    SimulationSpace simulationSpace = SimulationSpace::World;
    bool playing = true;
    Vec2 gravity;  // world units per second squared, in world space

    // Copies up to `capacity` live particles into `out`, oldest first; returns how many. A
    // caller that keeps its buffer from frame to frame reads and writes without allocating.
    int GetParticles(Particle* out, int capacity) const;
    // Replaces the live particles by the first `count` of `in` (at most maxParticles are kept;
    // dead ones are dropped). Reuses the emitter's own storage.
    void SetParticles(const Particle* in, int count);
    // The same over a vector: `out` is resized to the live count, keeping its capacity.
    int GetParticles(std::vector<Particle>& out) const;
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

// A particle in a scene file: {"position":[x,y,z], "velocity":[...], "rotation":deg, "size":s,
// "color":[r,g,b,a], "remainingLifetime":s, "startLifetime":s}, every member optional.
template <>
struct FieldCodec<Particle> {
    static bool Read(const Value& v, Particle& out, FieldReader& r);
    static void Remap(Particle&, const CloneMap&) {}
};

template <>
struct FieldCodec<ParticleEmitter::SimulationSpace> {
    static bool Read(const Value& v, ParticleEmitter::SimulationSpace& out, FieldReader& r);
    static void Remap(ParticleEmitter::SimulationSpace&, const CloneMap&) {}
};

}  // namespace pw
