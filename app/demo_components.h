// Two small components of the engine's demo scene: an object turned by a frame task and a sprite
// that flashes when a touch lands on its collider.
#pragma once

#include "engine/component.h"
#include "engine/math.h"
#include "engine/task.h"

class DemoSpinner : public pw::Component {
  public:
    float degreesPerSecond = 90.f;
    void Start() override;

  private:
    pw::Task Spin();
};

class DemoTouchFlash : public pw::Component {
  public:
    pw::Rgba flashColor{1.f, 0.85f, 0.3f, 1.f};
    float flashSeconds = 0.5f;
    int flashes = 0;  // how many touches landed, for the demo's own check
    void Update() override;

  private:
    pw::Task Flash();
};

void RegisterDemoTypes();
