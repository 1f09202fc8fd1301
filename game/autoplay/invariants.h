// The game's invariants, checked after a frame by robustness runs: what must hold whatever the
// player, a file or a crash did. Each broken rule is one line of the result; empty when all hold.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pw {
class World;
}

class GameInvariants {
  public:
    // Checks the frame just run. Remembers what it needs between frames (the finished count of
    // the current puzzle, the music player).
    std::vector<std::string> Check(pw::World& world);

  private:
    // Since when (game time) each guard class's press guard has been held without a break; < 0
    // while it is free.
    struct GuardWatch {
        double held_since = -1;
    };
    // `rest` gives a component's scale at rest; off it, a press animation runs.
    template <class T, class Rest>
    void CheckPressGuard(pw::World& world, const char* cls, bool held, Rest rest, GuardWatch& watch,
                         std::vector<std::string>& out);

    GuardWatch button_guard_, thumb_guard_, category_guard_;
    std::string scene_;
    int32_t completed_at_start_ = -1;
    bool counted_ = false;
};
