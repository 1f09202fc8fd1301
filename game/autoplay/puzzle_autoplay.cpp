#include "game/autoplay/puzzle_autoplay.h"

#include <algorithm>
#include <cmath>

#include "engine/core/application.h"
#include "engine/core/log.h"
#include "engine/core/world.h"
#include "engine/input/input.h"
#include "engine/render/camera.h"
#include "engine/render/sprite_renderer.h"
#include "game/board/board_rules.h"
#include "game/board/puzzle_tiles_board.h"
#include "game/tiles/puzzle_tile.h"
#include "game/tiles/puzzle_tiles_slider.h"
#include "game/ui/dialog_panel.h"
#include "game/util/utils.h"

namespace {
constexpr float kCarrySpeed = 0.32f;  // world units per frame while carrying a piece
constexpr float kPullSpeed = 0.22f;   // leftwards pull out of the tray
// Frames allowed per piece before giving up (30000 for 24 pieces).
constexpr long long kGiveUpFramesPerPiece = 1250;
constexpr int kFinger = 0;
}  // namespace

AutoPlayDriver::AutoPlayDriver(pw::World& world) : world_(world) {}

pw::Vec2 AutoPlayDriver::ToScreen(pw::Vec3 world) const {
    pw::Camera* cam = pw::Camera::MainOf(world_);
    if (!cam) return {};
    pw::Vec3 s = cam->WorldToScreenPoint(world);
    return {s.x, s.y};
}

pw::Vec3 AutoPlayDriver::FingerWorld() const {
    pw::Camera* cam = pw::Camera::MainOf(world_);
    if (!cam) return {};
    pw::Vec3 w = cam->ScreenToWorldPoint({finger_.x, finger_.y, 0});
    return {w.x, w.y, 0};
}

void AutoPlayDriver::Press(pw::Vec3 world) {
    finger_ = ToScreen(world);
    finger_down_ = true;
    pw::Input::Get()->PushScriptedFrame(
        {pw::Touch{kFinger, finger_, {0, 0}, pw::TouchPhase::Began}});
}

void AutoPlayDriver::MoveTo(pw::Vec3 world) {
    pw::Vec2 next = ToScreen(world);
    pw::Vec2 d = next - finger_;
    finger_ = next;
    bool moved = d.x != 0 || d.y != 0;
    pw::Input::Get()->PushScriptedFrame({pw::Touch{
        kFinger, finger_, d, moved ? pw::TouchPhase::Moved : pw::TouchPhase::Stationary}});
}

void AutoPlayDriver::Hold() {
    pw::Input::Get()->PushScriptedFrame(
        {pw::Touch{kFinger, finger_, {0, 0}, pw::TouchPhase::Stationary}});
}

void AutoPlayDriver::Release() {
    finger_down_ = false;
    pw::Input::Get()->PushScriptedFrame(
        {pw::Touch{kFinger, finger_, {0, 0}, pw::TouchPhase::Ended}});
}

void AutoPlayDriver::Idle() {
    pw::Input::Get()->PushScriptedFrame({});
}

PuzzleTile* AutoPlayDriver::PickVisibleTrayPiece() const {
    PuzzleTilesBoard* board = world_.FindObjectOfType<PuzzleTilesBoard>();
    if (!board) return nullptr;
    int h = pw::Screen::Height();
    PuzzleTile* best = nullptr;
    float best_d = 1e9f;
    for (PuzzleTile* t : board->tiles) {
        if (!t->AttachedToSlider) continue;
        pw::Vec2 s = ToScreen(t->RotationCenter());
        float margin = h * 0.12f;
        if (s.y < margin || s.y > h - margin) continue;
        float d = std::fabs(s.y - h * 0.5f);
        if (d < best_d) best_d = d, best = t;
    }
    return best;
}

pw::Vec3 AutoPlayDriver::HomePivot(const PuzzleTile* tile) const {
    PuzzleTilesBoard* board = world_.FindObjectOfType<PuzzleTilesBoard>();
    for (const SnapPosition& s : board->SnapPositions) {
        if (s.Index_x != tile->index_X || s.Index_y != tile->index_Y) continue;
        // The same rule the board snaps by: a turned piece's pivot sits on another cell corner.
        return s.position + board_rules::TurnedPivotOffset(
                                board_rules::NormalizedAngle(tile->Object()->AngleZ()),
                                board->tile_distance_X, board->tile_distance_Y);
    }
    return tile->Object()->Position();
}

bool AutoPlayDriver::PuzzleComplete() const {
    PuzzleTilesBoard* board = world_.FindObjectOfType<PuzzleTilesBoard>();
    if (!board || board->tiles.empty()) return false;
    int first = board->tiles.front()->BlockIndex;
    if (first < 0) return false;
    for (PuzzleTile* t : board->tiles)
        if (t->BlockIndex != first || t->AttachedToSlider) return false;
    return true;
}

std::vector<std::string> AutoPlayDriver::ShotsDue() {
    std::vector<std::string> out;
    out.swap(shots_);
    return out;
}

void AutoPlayDriver::BeforeFrame() {
    ++total_frames_;
    ++frames_in_state_;
    auto go = [this](State s) {
        state_ = s;
        frames_in_state_ = 0;
    };
    const long long give_up = kGiveUpFramesPerPiece * std::max(24, total_);
    if (total_frames_ > give_up && !Finished()) {
        pw::Log::Error("autoplay: gave up after " + std::to_string(give_up) + " frames");
        go(State::Failed);
    }
    PuzzleTilesBoard* board = world_.FindObjectOfType<PuzzleTilesBoard>();
    PuzzleTilesSlider* tray = world_.FindObjectOfType<PuzzleTilesSlider>();
    if (!board || !tray || !pw::Input::Get()) {
        if (frames_in_state_ > 120 && state_ == State::Settle) {
            pw::Log::Error("autoplay: the scene has no board or tray");
            go(State::Failed);
        }
        if (pw::Input::Get()) Idle();
        return;
    }
    total_ = static_cast<int>(board->tiles.size());

    switch (state_) {
        case State::Settle: {
            // A player closes the review prompt with "Later" before playing.
            pw::SceneObject* prompt = world_.FindByName("ReviewTheGamePanel");
            DialogPanel* review = prompt ? prompt->GetComponent<DialogPanel>() : nullptr;
            pw::SceneObject* later = prompt ? Utils::GetChildByName(prompt, "Later") : nullptr;
            if (review && review->isShown && later) {
                if (finger_down_) {
                    Release();
                    review_tapped_ = true;
                    frames_in_state_ = 0;
                } else if (!review_tapped_ && frames_in_state_ > 20) {
                    Press(later->Position());
                } else {
                    // The panel goes once the button's press animation has run; tap again
                    // only if it stays.
                    Idle();
                    if (review_tapped_ && frames_in_state_ > 120) review_tapped_ = false;
                }
                break;
            }
            if (review_tapped_) {
                review_tapped_ = false;
                frames_in_state_ = 1;  // the puzzle's start is seen without the prompt
            }
            Idle();
            if (frames_in_state_ == 2) shots_.push_back("start");
            if (frames_in_state_ > 20) go(State::Pick);
            break;
        }

        case State::Pick: {
            if (PuzzleComplete()) {
                celebrate_until_ = world_.Time() + 5.0;
                go(State::Celebrate);
                Idle();
                break;
            }
            if (!middle_shot_ && placed_ >= total_ / 2) {
                middle_shot_ = true;
                shots_.push_back("middle");
            }
            piece_ = PickVisibleTrayPiece();
            if (!piece_) {
                bool any_in_tray = std::any_of(board->tiles.begin(), board->tiles.end(),
                                               [](PuzzleTile* t) { return t->AttachedToSlider; });
                if (!any_in_tray) {
                    // Everything is out but the puzzle is not one block: re-drop loose pieces.
                    for (PuzzleTile* t : board->tiles)
                        if (t->BlockIndex < 0 || t->Object()->AngleZ() != 0.f) piece_ = t;
                    if (!piece_) {
                        Idle();
                        if (frames_in_state_ > 600) go(State::Failed);
                        break;
                    }
                    Press(piece_->RotationCenter());
                    go(State::Carry);
                    break;
                }
                Idle();
                go(State::Scroll);
                break;
            }
            Press(piece_->RotationCenter());
            go(State::PullOut);
            break;
        }

        case State::Scroll: {
            // A slow vertical drag on the tray column, too slow to fling.
            pw::Vec3 tp = tray->Object()->Position();
            if (frames_in_state_ == 1) {
                Press({tp.x + 1.2f, 0, 0});
            } else if (frames_in_state_ < 60) {
                pw::Vec3 f = FingerWorld();
                MoveTo({f.x, f.y + 0.06f * scroll_dir_, 0});
            } else if (frames_in_state_ == 60) {
                Release();
            } else {
                Idle();
                if (frames_in_state_ > 64) {
                    if (!PickVisibleTrayPiece()) scroll_dir_ = -scroll_dir_;
                    go(State::Pick);
                }
            }
            break;
        }

        case State::PullOut: {
            if (!piece_->AttachedToSlider) {
                pw::Vec3 f = FingerWorld();
                pw::Vec3 p = piece_->Object()->Position();
                grab_offset_ = {f.x - p.x, f.y - p.y, 0};
                Hold();
                go(State::Carry);
                break;
            }
            if (frames_in_state_ > 90) {  // the tray kept it: let go and try another
                Release();
                go(State::Pick);
                break;
            }
            pw::Vec3 f = FingerWorld();
            MoveTo({f.x - kPullSpeed, f.y, 0});
            break;
        }

        case State::Carry: {
            if (frames_in_state_ == 1 && grab_offset_ == pw::Vec3{}) {
                pw::Vec3 f = FingerWorld();
                pw::Vec3 p = piece_->Object()->Position();
                grab_offset_ = {f.x - p.x, f.y - p.y, 0};
            }
            pw::Vec3 target = HomePivot(piece_) + grab_offset_;
            pw::Vec3 f = FingerWorld();
            pw::Vec3 d = target - f;
            d.z = 0;
            float len = d.Length();
            if (len <= kCarrySpeed) {
                MoveTo(target);
                go(State::Drop);
            } else {
                MoveTo(f + d * (kCarrySpeed / len));
            }
            break;
        }

        case State::Drop:
            if (frames_in_state_ < 6) {
                Hold();
            } else {
                Release();
                grab_offset_ = {};
                go(State::Tap);
            }
            break;

        case State::Tap: {
            // Taps turn a loose piece clockwise until it stands upright; then it welds.
            if (frames_in_state_ < 4) {
                Idle();
                break;
            }
            if (piece_->Object()->AngleZ() == 0.f || piece_->BlockIndex >= 0) {
                ++placed_;
                Idle();
                go(State::Pick);
                break;
            }
            Press(piece_->RotationCenter());
            go(State::TapRelease);
            break;
        }

        case State::TapRelease:
            if (frames_in_state_ < 3) {
                Hold();
            } else {
                Release();
                go(State::Tap);
            }
            break;

        case State::Celebrate:
            Idle();
            // The seams light 1.5 s after the last weld and glow brightest soon after.
            if (!glow_shot_ && world_.Time() >= celebrate_until_ - 5.0 + 2.2) {
                glow_shot_ = true;
                shots_.push_back("glow");
            }
            if (world_.Time() >= celebrate_until_) {
                shots_.push_back("complete");
                go(State::Done);
            }
            break;

        case State::Done:
        case State::Failed:
            Idle();
            break;
    }
}
