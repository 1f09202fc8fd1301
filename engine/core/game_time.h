// The running world's clock for code that has no world at hand (components' per-frame steps,
// static helpers): this frame's delta time and the game time at its start. Both are 0 when no
// world runs.
#pragma once

namespace pw {

class GameTime {
  public:
    static float Delta();
    static double Now();
};

}  // namespace pw
