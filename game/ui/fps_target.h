// FPSTarget: fixes the application's frame rate. The display's vertical sync is switched off and
// the main loop paces itself to `target` frames per second.
#pragma once

#include <cstdint>

#include "engine/core/component.h"

class FPSTarget : public pw::Component {
  public:
    int32_t target = 30;
    // Puts `target` back every frame when other code changed the rate.
    bool EachUpdate = false;

    void OnCreate() override;
    void Update() override;
};

void RegisterFPSTargetType();
