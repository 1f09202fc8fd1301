// Oscillator: swings its object to and fro along the world diagonal (1, 1, 0) through the place
// it had at set-up, on a sine of the game time.
#pragma once

#include "engine/core/component.h"
#include "engine/core/math.h"

class Oscillator : public pw::Component {
  public:
    pw::Vec3 originalPosition;  // set-up: the world position, the centre of the swing
    float amplitude = 3;        // peak offset along x and along y, world units
    float frequence = 2;        // radians per second

    void Start() override;
    // Overwrites the world position every frame, so other movement of the object is undone.
    void Update() override;
};
