/*
 * Ties the board and the tray to the save store for one play session. The first Update that finds
 * a board restores a matching save, and later ones only advance the clock. LateUpdate compares the
 * board's change counter with the last value seen and either saves a snapshot or finishes.
 * Snapshot and Restore mirror each other, with a tile's index on the board as the piece number.
 * Completion can be noticed by LateUpdate or by the board's callback, and finished_ lets only the
 * first of them record it.
 */
#include "game/save/puzzle_keeper.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

#include "engine/core/application.h"
#include "engine/core/scene_object.h"
#include "engine/core/world.h"
#include "engine/render/text_label.h"
#include "engine/scene/registry.h"
#include "game/board/board_rules.h"
#include "game/board/puzzle_tiles_board.h"
#include "game/save/save_store.h"
#include "game/tiles/puzzle_tile.h"
#include "game/tiles/puzzle_tiles_slider.h"
#include "game/ui/dialog_panel.h"
#include "game/ui/game_settings.h"

using pw::Vec3;

namespace {

// Restored pieces keep their drawing order below every piece touched from now on (touch times
// are never negative).
float RestoredTouchTime(int32_t layer) {
    // Layer 0 is the top piece and gets -1; layer 5 gets -1.005, so a deeper piece counts as
    // touched longer ago.
    return -1.f - 0.001f * static_cast<float>(layer);
}

int32_t QuarterTurnsOf(const PuzzleTile* tile) {
    const float a = board_rules::NormalizedAngle(tile->Object()->AngleZ());
    // Rounding absorbs small drift in the angle, and the remainder folds a full turn: 359.9 gives
    // 4, then 0.
    return static_cast<int32_t>(std::lround(a / 90.f)) % 4;
}

}  // namespace

void PuzzleKeeper::Start() {
    pw::World* world = pw::World::Current();
    if (!world) return;
    board_.Reset(world->FindObjectOfType<PuzzleTilesBoard>());
    tray_.Reset(world->FindObjectOfType<PuzzleTilesSlider>());
    for (DialogPanel* p : world->FindObjectsOfType<DialogPanel>(true)) panels_.emplace_back(p);
    // Copied once, so saves and the finish record keep the key this scene opened with even if the
    // setting changes later.
    picture_ = GameSettings::imagePath;
    if (PuzzleTilesBoard* board = board_.get()) {
        // The callback belongs to the board and may be called after this keeper is gone, so it
        // holds a Ref and tests it instead of capturing this.
        pw::Ref<PuzzleKeeper> self(this);
        board->BeforeCompletionCounted = [self] {
            if (PuzzleKeeper* keeper = self.get(); keeper && !keeper->finished_) keeper->Finish();
        };
    }
    if (pw::TextLabel* label = timeLabel.get()) label->Object()->SetActive(false);
}

void PuzzleKeeper::Update() {
    PuzzleTilesBoard* board = board_.get();
    if (!board) return;
    if (!restoreDone_) {
        // Every set-up has run by the first frame's steps: the board is cut and the tray filled.
        restoreDone_ = true;
        // Changes counted so far are taken as seen, so set-up alone does not make LateUpdate write
        // a save.
        seenChanges_ = board->Changes();
        if (!picture_.empty()) {
            SaveStore& store = SaveStore::Global();
            const auto count = static_cast<int32_t>(board->tiles.size());
            if (std::optional<SavedPuzzle> saved = store.Load(picture_, count)) {
                // A save that does not fit leaves the fresh board in play, and only one really
                // laid out is journalled as resumed.
                if (Restore(*saved)) store.NoteResumed(*saved);
            }
        }
        return;
    }
    const bool paused = Paused();
    if (!paused) {
        if (pw::World* world = pw::World::Current()) secondsPlayed += world->DeltaTime();
    }
}

void PuzzleKeeper::LateUpdate() {
    PuzzleTilesBoard* board = board_.get();
    if (!board || !restoreDone_) return;
    // Several changes in one frame lead to a single save.
    if (board->Changes() != seenChanges_) {
        seenChanges_ = board->Changes();
        if (!finished_) {
            if (BoardComplete()) {
                Finish();
            } else {
                // Set whether or not the write succeeds, so the next pause tries again.
                hasSave_ = true;
                SaveNow();
            }
        }
    }
    // Pausing (a panel, the window hidden) is when a player may walk away: the clock is kept.
    const bool paused = Paused();
    // Only the step into a pause saves: a panel left open for 300 frames costs one write. An
    // untouched new puzzle has no save and gets none here.
    if (paused && !wasPaused_ && hasSave_ && !finished_) SaveNow();
    wasPaused_ = paused;
}

bool PuzzleKeeper::Paused() const {
    if (finished_ || !pw::Application::IsVisible()) return true;
    for (const pw::Ref<DialogPanel>& p : panels_)
        if (const DialogPanel* panel = p.get(); panel && panel->isShown) return true;
    return false;
}

bool PuzzleKeeper::BoardComplete() const {
    const PuzzleTilesBoard* board = board_.get();
    return board && board->AllInOneBlock();
}

SavedPuzzle PuzzleKeeper::Snapshot() const {
    SavedPuzzle s;
    const PuzzleTilesBoard* board = board_.get();
    if (!board) return s;
    s.picture = picture_;
    s.pieceCount = static_cast<int32_t>(board->tiles.size());
    s.secondsPlayed = secondsPlayed;
    s.blockCounter = board->blockCounter;

    std::map<const PuzzleTile*, int32_t> trayPlace;
    if (const PuzzleTilesSlider* tray = tray_.get())
        for (size_t i = 0; i < tray->tilesList.size(); ++i)
            trayPlace[tray->tilesList[i]] = static_cast<int32_t>(i);
    // The board's own layering.
    const std::vector<PuzzleTile*> order = board->TopFirst();
    std::map<const PuzzleTile*, int32_t> layer;
    for (size_t i = 0; i < order.size(); ++i) layer[order[i]] = static_cast<int32_t>(i);

    s.pieces.reserve(board->tiles.size());
    // The order of the list matters: BlocksFit and Restore find a piece's tile by its position
    // here.
    for (size_t i = 0; i < board->tiles.size(); ++i) {
        const PuzzleTile* tile = board->tiles[i];
        SavedPiece p;
        p.piece = static_cast<int32_t>(i);
        p.quarterTurns = QuarterTurnsOf(tile);
        p.layer = layer[tile];
        auto place = trayPlace.find(tile);
        if (place != trayPlace.end()) {
            // A piece in the tray has its place in the column and nothing else.
            p.trayPlace = place->second;
        } else {
            const Vec3 pos = tile->Object()->Position();
            p.x = pos.x;
            p.y = pos.y;
            p.block = tile->BlockIndex;
        }
        s.pieces.push_back(p);
    }
    return s;
}

// The first piece of each block serves as anchor, and each later one must lie where the anchor's
// turn puts its cell. Tiles are indexed by list position and the turn tables by quarterTurns (0 to
// 3) without a test, so the caller checks both beforehand.
bool PuzzleKeeper::BlocksFit(const SavedPuzzle& saved) const {
    const PuzzleTilesBoard* board = board_.get();
    std::map<int32_t, size_t> first;
    for (size_t i = 0; i < saved.pieces.size(); ++i) {
        const SavedPiece& p = saved.pieces[i];
        if (p.block < 0) continue;
        auto [it, fresh] = first.emplace(p.block, i);
        if (fresh) continue;
        const SavedPiece& a = saved.pieces[it->second];
        const PuzzleTile* ta = board->tiles[it->second];
        const PuzzleTile* tb = board->tiles[i];
        const float dx = static_cast<float>(tb->index_X - ta->index_X) * board->tile_distance_X;
        const float dy = static_cast<float>(tb->index_Y - ta->index_Y) * board->tile_distance_Y;
        // The block's right and up directions after its quarter turns.
        static const int kCos[4] = {1, 0, -1, 0}, kSin[4] = {0, 1, 0, -1};
        const int c = kCos[a.quarterTurns], s = kSin[a.quarterTurns];
        // With columns 1.5 apart, a piece two cells to the right has dx 3 and dy 0. After one
        // quarter turn (c 0, s 1) it is expected at a.x, a.y + 3, straight above the anchor.
        const float ex = a.x + dx * static_cast<float>(c) - dy * static_cast<float>(s);
        const float ey = a.y + dx * static_cast<float>(s) + dy * static_cast<float>(c);
        // One percent of the column spacing, used on both axes: 0.02 for a spacing of 2. The floor
        // keeps it above zero when the spacing is tiny.
        const float tolerance = 0.01f * std::max(board->tile_distance_X, 1e-3f);
        if (std::fabs(ex - p.x) > tolerance || std::fabs(ey - p.y) > tolerance) return false;
    }
    return true;
}

bool PuzzleKeeper::Restore(const SavedPuzzle& saved) {
    PuzzleTilesBoard* board = board_.get();
    PuzzleTilesSlider* tray = tray_.get();
    std::string problem;
    // The order counts: BlocksFit relies on the tests before it. A new test belongs here too,
    // ahead of the loop, because nothing below can be undone.
    if (!board || !tray || saved.pieceCount != static_cast<int32_t>(board->tiles.size()) ||
        !ValidateSavedPuzzle(saved, problem) || !BlocksFit(saved))
        return false;

    // Pieces come in piece order but the tray wants place order, so each goes straight into its
    // slot and the unused tail is cut off afterwards. Pieces 0, 1, 2 with places 2, 0, 1 give the
    // column 1, 2, 0. Places must run from 0 without gaps, or a null would stay in the list.
    std::vector<PuzzleTile*> column(board->tiles.size(), nullptr);
    size_t inTray = 0;
    for (size_t i = 0; i < saved.pieces.size(); ++i) {
        const SavedPiece& p = saved.pieces[i];
        PuzzleTile* tile = board->tiles[i];
        pw::SceneObject* o = tile->Object();
        o->SetRotation(pw::Quat::AngleZ(90.f * static_cast<float>(p.quarterTurns)));
        tile->lastTouchTime = RestoredTouchTime(p.layer);
        tile->BlockIndex = p.block;
        if (p.trayPlace >= 0) {
            column[static_cast<size_t>(p.trayPlace)] = tile;
            ++inTray;
            continue;
        }
        tile->AttachedToSlider = false;
        const float s = tray->DetachedTileScale;
        o->SetLocalScale({s, s, s});
        // Depth is not part of a save, so the tile keeps the z it has.
        o->SetPosition({p.x, p.y, o->Position().z});
    }
    column.resize(inTray);
    tray->tilesList = column;
    tray->ArrangeTiles();
    board->blockCounter = saved.blockCounter;
    board->Pop(nullptr);
    secondsPlayed = saved.secondsPlayed;
    resumed_ = true;
    hasSave_ = true;
    return true;
}

void PuzzleKeeper::SaveNow() {
    if (picture_.empty()) return;
    // The result is not looked at: the next change or pause writes a whole new snapshot anyway.
    SaveStore::Global().Save(Snapshot());
}

void PuzzleKeeper::Finish() {
    // Set first, and kept even if recording fails: it stops the clock and all further saves, so
    // the save deleted below cannot come back.
    finished_ = true;
    std::string text = "Time " + FormatTime(secondsPlayed);
    if (!picture_.empty()) {
        const auto count = static_cast<int32_t>(board_->tiles.size());
        if (auto record = SaveStore::Global().RecordFinish(picture_, count, secondsPlayed,
                                                           GameSettings::PuzzleCompleted)) {
            // The board raises the count by one right after this, to the record's.
            GameSettings::PuzzleCompleted = record->completedCount - 1;
            // The best time already includes this finish, so the test holds when this time is the
            // lowest or ties it. After an earlier 90 s, a finish in 80 s is a new best, while one
            // in 100 s shows "Best 1:30". A first finish shows its own time as the best.
            if (record->timesFinished > 1 && record->bestSeconds >= record->seconds)
                text += "\nNew best!";
            else
                text += "\nBest " + FormatTime(record->bestSeconds);
        }
    }
    if (pw::TextLabel* label = timeLabel.get()) {
        label->text = text;
        label->Object()->SetActive(true);
    }
}

std::string PuzzleKeeper::FormatTime(double seconds) {
    // NaN, infinite and negative times show as 0:00, and the cast below never meets a value it
    // cannot convert for those reasons.
    if (!std::isfinite(seconds) || seconds < 0) seconds = 0;
    const auto total = static_cast<long long>(seconds);
    // Fractions are cut, not rounded: 59.9 gives 0:59. 3725 s gives h 1, m 62 % 60 = 2 and s 5,
    // shown as 1:02:05.
    const long long h = total / 3600, m = total / 60 % 60, s = total % 60;
    char buf[32];
    if (h > 0)
        std::snprintf(buf, sizeof buf, "%lld:%02lld:%02lld", h, m, s);
    else
        std::snprintf(buf, sizeof buf, "%lld:%02lld", m, s);
    return buf;
}

void RegisterPuzzleKeeperType() {
    pw::ComponentRegistry::Global()
        .Register<PuzzleKeeper>("PuzzleKeeper")
        .Field("timeLabel", &PuzzleKeeper::timeLabel)
        .Field("secondsPlayed", &PuzzleKeeper::secondsPlayed);
}
