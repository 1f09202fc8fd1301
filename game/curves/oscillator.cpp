/*
 * Swings an object on a sine about the position Start captured, computing each offset from world
 * time rather than adding to the last one.
 */
#include "game/curves/oscillator.h"

#include <cmath>

#include "engine/core/world.h"

void Oscillator::Start() {
    originalPosition = Object()->Position();
}

void Oscillator::Update() {
    const pw::World* world = pw::World::Current();
    if (!world) return;
    const float s = static_cast<float>(std::sin(static_cast<double>(frequence) * world->Time()));
    Object()->SetPosition(originalPosition + pw::Vec3{1, 1, 0} * (amplitude * s));
}
