// AutoPlayDriver: plays the open puzzle as a careful player would, through the touch layer only.
// Before every frame it hands the input layer that frame's touches: it pulls each piece out of
// the tray, drags it to its home cell, drops it, and taps it upright; it reads the game's state
// to decide where to touch but never calls the board.
#pragma once

#include <string>
#include <vector>

#include "engine/core/math.h"
#include "game/autoplay/scripted_player.h"

namespace pw {
class World;
}
class PuzzleTile;

class AutoPlayDriver : public ScriptedPlayer {
  public:
    explicit AutoPlayDriver(pw::World& world);

    // Queues the touches of the coming frame.
    void BeforeFrame() override;
    // Names of the screenshots that are due after the frame just run ("start", "middle",
    // "glow", "complete"); each is reported once.
    std::vector<std::string> ShotsDue() override;
    bool Finished() const override { return state_ == State::Done || state_ == State::Failed; }
    bool Succeeded() const override { return state_ == State::Done; }
    int PiecesPlaced() const { return placed_; }

  private:
    enum class State {
        Settle,
        Pick,
        PullOut,
        Carry,
        Drop,
        Tap,
        TapRelease,
        Scroll,
        Celebrate,
        Done,
        Failed
    };

    void Press(pw::Vec3 world);
    void MoveTo(pw::Vec3 world);
    void Hold();
    void Release();
    void Idle();
    pw::Vec2 ToScreen(pw::Vec3 world) const;
    pw::Vec3 FingerWorld() const;
    PuzzleTile* PickVisibleTrayPiece() const;
    pw::Vec3 HomePivot(const PuzzleTile* tile) const;
    bool PuzzleComplete() const;

    pw::World& world_;
    State state_ = State::Settle;
    int frames_in_state_ = 0;
    long long total_frames_ = 0;
    PuzzleTile* piece_ = nullptr;
    pw::Vec3 grab_offset_{};
    bool finger_down_ = false;
    pw::Vec2 finger_{};
    int placed_ = 0;
    int total_ = 0;
    int scroll_dir_ = 1;
    double celebrate_until_ = 0;
    std::vector<std::string> shots_;
    bool middle_shot_ = false;
    bool glow_shot_ = false;
    bool review_tapped_ = false;  // "Later" was tapped on the review prompt
};
