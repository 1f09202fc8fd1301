// MonkeyPlayer: a seeded random player for robustness runs. Before each frame it hands the input
// layer one to three fingers' touches: taps, long presses, slow and fast drags, flings, drags
// that leave the window, fingers that begin and are never heard of again, cancelled touches and
// two fingers on one spot, aimed mostly at things that take touches (pieces, buttons, cards,
// thumbnails, the tray) and sometimes anywhere. Now and then it presses the back button. The
// same seed gives the same touches for the same game.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/math.h"
#include "engine/core/random.h"
#include "game/autoplay/scripted_player.h"

namespace pw {
class World;
}

class MonkeyPlayer : public ScriptedPlayer {
  public:
    MonkeyPlayer(pw::World& world, uint32_t seed);

    void BeforeFrame() override;
    std::vector<std::string> ShotsDue() override { return {}; }
    bool Finished() const override { return false; }
    bool Succeeded() const override { return true; }

    // What the last frame's fingers did, for a failure report.
    const std::string& LastGestures() const { return last_; }

  private:
    enum class Gesture { Tap, LongPress, SlowDrag, FastDrag, LeaveWindow, Vanish, Cancel };
    struct Finger {
        int id = 0;
        Gesture gesture = Gesture::Tap;
        pw::Vec2 position;
        pw::Vec2 velocity;  // pixels per frame
        int frames_left = 0;
        bool began = false;
    };

    pw::Vec2 PickTarget();
    void StartFinger(pw::Vec2 at);

    pw::World& world_;
    pw::Rng rng_;
    std::vector<Finger> fingers_;
    int next_id_ = 1;
    std::string last_;
};
