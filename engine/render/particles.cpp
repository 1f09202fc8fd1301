/*
 * Keeps an emitter's particles in one vector and steps them through time. Update hands the frame
 * time to Simulate, which ages and moves the particles, drops the expired ones and then calls Emit
 * for new ones, carrying fractions of a particle over in emit_accumulator_. Capacity() bounds what
 * Emit and SetParticles let in. GetParticles hands out copies, so changes to them count only once
 * set back. The rest supplies the fading draw colour, a default glow sprite and the readers for
 * stored values.
 */
#include "engine/render/particles.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "engine/core/random.h"
#include "engine/core/world.h"

namespace pw {

int ParticleEmitter::GetParticles(Particle* out, int capacity) const {
    if (!out || capacity <= 0) return 0;
    const int n = std::min(capacity, ParticleCount());
    std::copy_n(particles_.begin(), n, out);
    return n;
}

void ParticleEmitter::SetParticles(const Particle* in, int count) {
    // Replaces rather than adds, so a null pointer or a count of zero empties the emitter.
    particles_.clear();
    if (!in || count <= 0) return;
    const size_t cap = static_cast<size_t>(Capacity());
    // Expired entries take no room under the cap: with a cap of 2, lifetimes 0, 1, 3 and 5 keep
    // the particles with 1 and 3.
    for (int i = 0; i < count && particles_.size() < cap; ++i)
        if (in[i].remainingLifetime > 0.f) particles_.push_back(in[i]);
}

int ParticleEmitter::GetParticles(std::vector<Particle>& out) const {
    out.assign(particles_.begin(), particles_.end());
    return static_cast<int>(out.size());
}

void ParticleEmitter::SetParticles(const std::vector<Particle>& particles) {
    SetParticles(particles.data(), static_cast<int>(particles.size()));
}

void ParticleEmitter::Clear() {
    particles_.clear();
    // Drops the pending fraction too, so emission restarts from nothing.
    emit_accumulator_ = 0;
}

void ParticleEmitter::Emit(int n) {
    // Written as a negated comparison so that a NaN lifetime is refused as well.
    if (n <= 0 || !(lifetime > 0.f)) return;
    // Negative when the cap is now below the number of live particles; nothing is emitted then,
    // and the surplus is left to expire.
    int room = Capacity() - static_cast<int>(particles_.size());
    n = std::min(n, room);
    if (n <= 0) return;
    Vec3 origin;
    // World-space particles start where the object is now. Local ones keep the default origin, as
    // their positions are relative to the object.
    if (simulationSpace == SimulationSpace::World && Object()) origin = Object()->Position();
    // Room for the whole cap at once: growing by each frame's few new particles would move the
    // storage every frame until the emitter is full.
    if (particles_.capacity() < particles_.size() + n)
        particles_.reserve(static_cast<size_t>(Capacity()));
    for (int i = 0; i < n; ++i) {
        // Directions spread over the full circle in the XY plane.
        float angle = Random::Range(0.f, 360.f) * kDeg2Rad;
        Particle p;
        p.position = origin;
        p.velocity = Vec3{std::cos(angle), std::sin(angle), 0} * startSpeed;
        p.size = startSize;
        p.color = startColor;
        p.remainingLifetime = lifetime;
        p.startLifetime = lifetime;
        particles_.push_back(p);
    }
}

void ParticleEmitter::Simulate(float dt) {
    // A zero step ends here, so a paused frame neither ages particles nor emits any.
    if (!(dt > 0.f)) return;
    Vec3 g{gravity.x, gravity.y, 0};
    if (simulationSpace == SimulationSpace::Local && Object() && (g.x != 0.f || g.y != 0.f)) {
        const SceneObject* o = Object();
        // Gravity is given in world axes but local particles move in the object's. Subtracting the
        // two transformed points cancels the object's position and leaves only the direction and
        // length.
        g = o->InverseTransformPoint(o->Position() + g) - o->InverseTransformPoint(o->Position());
    }
    for (Particle& p : particles_) {
        p.remainingLifetime -= dt;
        // Velocity changes before position, so gravity already counts in this step: from rest,
        // with g = -10 and dt = 0.1, velocity becomes -1 and the particle moves -0.1.
        p.velocity += g * dt;
        p.position += p.velocity * dt;
    }
    // Expired particles go before emission, so their places under the cap can be refilled in the
    // same step. New particles are first aged in the next one.
    particles_.erase(std::remove_if(particles_.begin(), particles_.end(),
                                    [](const Particle& p) { return p.remainingLifetime <= 0.f; }),
                     particles_.end());
    if (playing && emissionRate > 0.f) {
        // At 10 a second and dt = 0.25 the sum is 2.5: two are emitted and 0.5 is kept, so the
        // next step reaches 3. Whole particles the cap turns away are not carried over.
        emit_accumulator_ += emissionRate * dt;
        int n = static_cast<int>(emit_accumulator_);
        emit_accumulator_ -= static_cast<float>(n);
        Emit(n);
    }
}

void ParticleEmitter::Update() {
    if (World* w = World::Current()) Simulate(w->DeltaTime());
}

Rgba ParticleEmitter::DrawColor(const Particle& p) {
    // Opacity falls linearly with the life left: 1 of 4 seconds gives a quarter of the alpha.
    // Without a start lifetime the colour is drawn unfaded, which also avoids dividing by zero.
    float life = p.startLifetime > 0.f ? Clamp01(p.remainingLifetime / p.startLifetime) : 1.f;
    Rgba c = p.color;
    c.a *= life;
    return c;
}

std::shared_ptr<Sprite> DefaultParticleSprite() {
    // Built on the first call and shared by all callers, so a change to it shows everywhere it is
    // used.
    static const std::shared_ptr<Sprite> dot = [] {
        constexpr int kSide = 32;
        auto tex = std::make_shared<Texture>(kSide, kSide);
        tex->name = "particle-dot";
        uint8_t* px = tex->Data();
        for (int y = 0; y < kSide; ++y)
            for (int x = 0; x < kSide; ++x) {
                // Samples at pixel centres, from -0.96875 to 0.96875, which keeps the dot
                // symmetric. Corners lie further than 1 from the middle and are clamped to zero
                // alpha.
                float dx = (x + 0.5f) / kSide * 2.f - 1.f;
                float dy = (y + 0.5f) / kSide * 2.f - 1.f;
                float d = Clamp01(std::sqrt(dx * dx + dy * dy));
                // Smooth fall-off to zero at the rim: a glow rather than a disc.
                float a = (1.f - d) * (1.f - d) * (1.f + 2.f * d);
                uint8_t* p = px + (y * kSide + x) * 4;
                // White, so that a tint sets the colour and only alpha carries the shape.
                p[0] = p[1] = p[2] = 255;
                p[3] = static_cast<uint8_t>(std::lround(a * 255.f));
            }
        tex->Apply();
        return Sprite::Create(tex, {0, 0, kSide, kSide}, {0.5f, 0.5f}, kSide);
    }();
    return dot;
}

bool FieldCodec<Particle>::Read(const Value& v, Particle& out, FieldReader& r) {
    if (!v.IsObject()) {
        r.Error("expected a particle object, found " + v.KindName());
        return false;
    }
    // Read into a fresh particle: absent members take its defaults, not the old values of out, and
    // a failure leaves out untouched.
    Particle p;
    for (const auto& [key, value] : v.Members()) {
        bool ok;
        if (key == "position")
            ok = FieldCodec<Vec3>::Read(value, p.position, r);
        else if (key == "velocity")
            ok = FieldCodec<Vec3>::Read(value, p.velocity, r);
        else if (key == "rotation")
            ok = FieldCodec<float>::Read(value, p.rotation, r);
        else if (key == "size")
            ok = FieldCodec<float>::Read(value, p.size, r);
        else if (key == "color")
            ok = FieldCodec<Rgba>::Read(value, p.color, r);
        else if (key == "remainingLifetime")
            ok = FieldCodec<float>::Read(value, p.remainingLifetime, r);
        else if (key == "startLifetime")
            ok = FieldCodec<float>::Read(value, p.startLifetime, r);
        else {
            r.Error("unknown member \"" + key + "\" of a particle");
            ok = false;
        }
        if (!ok) return false;
    }
    out = p;
    return true;
}

bool FieldCodec<ParticleEmitter::SimulationSpace>::Read(const Value& v,
                                                        ParticleEmitter::SimulationSpace& out,
                                                        FieldReader& r) {
    if (v.IsString()) {
        // Lower-cased first, so "World" and "WORLD" both match. Any other text or type falls
        // through to the error with out unchanged.
        std::string s;
        for (char c : v.AsString())
            s += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (s == "local") {
            out = ParticleEmitter::SimulationSpace::Local;
            return true;
        }
        if (s == "world") {
            out = ParticleEmitter::SimulationSpace::World;
            return true;
        }
    }
    r.Error("expected a simulation space (Local, World)");
    return false;
}

}  // namespace pw
