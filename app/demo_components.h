// Small components of the engine's demo scene: an object turned by a frame task, a sprite that
// flashes (and says so on the debug label) when a touch lands on its collider, and a sweep of a
// particle stream's fill.
#pragma once

#include "engine/core/component.h"
#include "engine/core/math.h"
#include "engine/core/task.h"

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

// Sweeps the FillAmount of the curve particle stream on its object from empty to full and back.
class DemoFillSweep : public pw::Component {
  public:
    float period = 4.f;  // seconds for empty, full and empty again
    void Update() override;
};

void RegisterDemoTypes();
