// PuzzleKeeper: keeps the play scene's puzzle safe and times it. It lays out again a puzzle of the
// same picture and piece count that the player left unfinished, saves the puzzle after every
// change the board reports (a drop, a weld, a turn, a return to the tray), runs the clock of the
// time played (stopped while a panel is up or the game is off screen), and at completion records
// the time, removes the save and shows the time beside the best one.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/object.h"
#include "game/save/saved_puzzle.h"

namespace pw {
class TextLabel;
}

class DialogPanel;
class PuzzleTilesBoard;
class PuzzleTilesSlider;

class PuzzleKeeper : public pw::Component {
  public:
    // ---- fields -------------------------------------------------------------------------------
    // Shows the time and the best time once the puzzle is finished; hidden until then.
    pw::Ref<pw::TextLabel> timeLabel;
    double secondsPlayed = 0;

    // ---- lifecycle ----------------------------------------------------------------------------
    void Start() override;
    void Update() override;
    void LateUpdate() override;

    // ---- operations ---------------------------------------------------------------------------
    // The board's puzzle as it stands, for saving.
    SavedPuzzle Snapshot() const;
    // Lays the saved puzzle out on the board and in the tray; false (nothing changed) when it
    // does not fit this board.
    bool Restore(const SavedPuzzle& saved);
    // The clock stands still: a panel is shown, the game is off screen, or the puzzle is done.
    bool Paused() const;
    bool Resumed() const { return resumed_; }
    bool Finished() const { return finished_; }

    // "m:ss", or "h:mm:ss" from an hour on.
    static std::string FormatTime(double seconds);

  private:
    bool BoardComplete() const;
    // Saved pieces in a block must lie on their relative cells, turned alike.
    bool BlocksFit(const SavedPuzzle& saved) const;
    void SaveNow();
    void Finish();

    pw::Ref<PuzzleTilesBoard> board_;
    pw::Ref<PuzzleTilesSlider> tray_;
    std::vector<pw::Ref<DialogPanel>> panels_;
    std::string picture_;
    bool restoreDone_ = false;
    bool resumed_ = false;
    bool finished_ = false;
    // Something worth keeping happened since the puzzle opened (or it was resumed): from then on
    // it has a save, which a pause brings up to date with the clock.
    bool hasSave_ = false;
    bool wasPaused_ = false;
    uint64_t seenChanges_ = 0;
};

void RegisterPuzzleKeeperType();
