// AutoPlayDriver: plays the open puzzle as a careful player would, through the touch layer only.
// Before every frame it hands the input layer that frame's touches: it pulls each piece out of
// the tray, drags it to its home cell, drops it, and taps it upright; it reads the game's state
// to decide where to touch but never calls the board.
//
// A puzzle opened again as a player left it may hold pieces and blocks off their cells, turned,
// or lying over one another. The board is put right before the tray is played: a turned block
// or a turned piece on its own cell is tapped upright, a piece or block whose cells are free is
// carried home, a small one whose cells are taken goes back to the tray, and a large block that
// hides a piece is set aside for a while. A press only ever lands where the piece it means is the
// one the game's hit test reports on top.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "engine/core/math.h"
#include "game/autoplay/scripted_player.h"

namespace pw {
class World;
}
class PuzzleTile;
struct SnapPosition;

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

    // One move that puts the board right, pressed on `handle` at `press`.
    struct BoardMove {
        enum class Kind {
            Turn,   // tap: a loose piece turns a quarter, a block is righted where it lies
            Carry,  // drag the handle's pivot to `to` and drop it there
            Tray,   // drag it past the tray's edge, where it goes back into the tray
        };
        Kind kind = Kind::Carry;
        PuzzleTile* handle = nullptr;
        pw::Vec3 press{};
        pw::Vec3 to{};
    };

    void Press(pw::Vec3 world);
    void MoveTo(pw::Vec3 world);
    void Hold();
    void Release();
    void Idle();
    pw::Vec2 ToScreen(pw::Vec3 world) const;
    pw::Vec3 FingerWorld() const;
    // The tray piece nearest the middle of the screen that a press reaches, and where.
    PuzzleTile* PickVisibleTrayPiece(pw::Vec3* press = nullptr) const;
    pw::Vec3 HomePivot(const PuzzleTile* tile) const;
    bool PuzzleComplete() const;

    // A point on screen where a press reaches this piece and no other, nearest its middle first.
    std::optional<pw::Vec3> PressPoint(const PuzzleTile* tile) const;
    const SnapPosition* HomeOf(const PuzzleTile* tile) const;
    // Middle of the cell the piece covers as it lies, and of its home cell.
    pw::Vec3 CellCentre(const PuzzleTile* tile) const;
    pw::Vec3 HomeCentre(const PuzzleTile* tile) const;
    bool AtHome(const PuzzleTile* tile) const;
    // The next move that puts the board right, if the board needs one.
    std::optional<BoardMove> NextBoardMove() const;
    // Where a large block can lie for a while: shifted by whole cells off every point of
    // `keep_clear`, carried by a piece that lands on the board, over as few other pieces and
    // points of `rather_clear` as can be.
    std::optional<BoardMove> SetAside(const std::vector<PuzzleTile*>& block,
                                      const std::vector<pw::Vec3>& keep_clear,
                                      const std::vector<pw::Vec3>& rather_clear) const;
    void Start(const BoardMove& move);

    pw::World& world_;
    State state_ = State::Settle;
    int frames_in_state_ = 0;
    long long total_frames_ = 0;
    double pressed_at_ = 0;  // game time of the last press
    PuzzleTile* piece_ = nullptr;
    pw::Vec3 grab_offset_{};
    // Where the finger carries the piece to; without one, to the piece's home.
    std::optional<pw::Vec3> finger_to_;
    bool to_tray_ = false;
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
