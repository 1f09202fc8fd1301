/*
 * Looks over the world after a frame and returns a line of text for what it finds broken. Check
 * first runs the press-guard test for three component types, each with its own watch, then retakes
 * the finished-count baseline when the active scene's name has changed, and only then compares
 * count and board, so a new scene is not measured against the old one's number. The watches, the
 * scene name, the baseline and the counted flag live on between calls, so one object has to follow
 * a run from frame to frame.
 */
#include "game/autoplay/invariants.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <unordered_set>

#include "engine/core/scene_object.h"
#include "engine/core/world.h"
#include "engine/scene/scene.h"
#include "game/board/puzzle_tiles_board.h"
#include "game/menu/category_thumb.h"
#include "game/menu/thumb.h"
#include "game/tiles/puzzle_tile.h"
#include "game/tiles/puzzle_tiles_slider.h"
#include "game/ui/game_settings.h"
#include "game/ui/me_button.h"
#include "game/ui/music_player.h"

namespace {

bool Finite(pw::Vec3 v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

std::string Name(const PuzzleTile* t) {
    return "piece " + std::to_string(t->index_X) + "," + std::to_string(t->index_Y);
}

void CheckBoard(pw::World& world, PuzzleTilesBoard& board, std::vector<std::string>& out) {
    // Without a tray the set stays empty, and a piece that says it is attached to one is then
    // reported by the comparison below.
    PuzzleTilesSlider* tray = world.FindObjectOfType<PuzzleTilesSlider>();
    std::unordered_set<const PuzzleTile*> in_tray;
    if (tray)
        for (const PuzzleTile* t : tray->tilesList)
            if (!in_tray.insert(t).second) out.push_back(Name(t) + " is twice in the tray");

    std::set<std::pair<int, int>> homes;
    for (const PuzzleTile* t : board.tiles) {
        if (!t || !t->Object() || !t->Object()->Alive()) {
            out.push_back("a piece of the board is gone");
            continue;
        }
        if (!homes.insert({t->index_X, t->index_Y}).second) out.push_back(Name(t) + " twice");
        const pw::SceneObject* o = t->Object();
        if (!Finite(o->Position()) || !Finite(o->LocalScale()))
            out.push_back(Name(t) + " has a position or scale that is not a number");
        const float a = o->AngleZ();
        // The compare is exact, so a turn has to land on one of these four values: 360, -90 or
        // 89.99 would be reported.
        if (a != 0.f && a != 90.f && a != 180.f && a != 270.f)
            out.push_back(Name(t) + " is turned by " + std::to_string(a) + " degrees");
        if (t->AttachedToSlider != (in_tray.count(t) == 1))
            out.push_back(Name(t) + (t->AttachedToSlider ? " says it is in the tray but is not"
                                                         : " is in the tray but says not"));
        if (t->AttachedToSlider && t->BlockIndex >= 0)
            out.push_back(Name(t) + " is in the tray and in block " +
                          std::to_string(t->BlockIndex));
    }
    for (const PuzzleTile* t : in_tray)
        if (std::find(board.tiles.begin(), board.tiles.end(), t) == board.tiles.end())
            out.push_back("the tray holds a piece the board does not know");

    // Welded pieces lie on their relative cells, turned alike, and each has a welded true
    // neighbour.
    const float px = board.tile_distance_X, py = board.tile_distance_Y;
    // Each pair in a block is visited from both sides, so one misplaced pair gives two lines.
    for (const PuzzleTile* a : board.tiles) {
        if (!a || a->BlockIndex < 0) continue;
        bool neighbour = false;
        for (const PuzzleTile* b : board.tiles) {
            if (!b || b == a || b->BlockIndex != a->BlockIndex) continue;
            // The steps between home cells add up to 1 only for cells that share a side; a
            // diagonal step (1, 1) gives 2 and is no neighbour.
            const int dx = b->index_X - a->index_X, dy = b->index_Y - a->index_Y;
            if (std::abs(dx) + std::abs(dy) == 1) neighbour = true;
            if (a->Object()->AngleZ() != b->Object()->AngleZ()) {
                out.push_back(Name(a) + " and " + Name(b) + " share a block but not a turn");
                continue;
            }
            // The home offset is turned with the piece before it is compared. For a right-hand
            // neighbour (dx 1, dy 0) at 180 degrees the expected offset is (-px, 0), so the
            // neighbour must lie to the left.
            const pw::Vec3 rel =
                pw::Quat::AngleZ(a->Object()->AngleZ()).Rotate(pw::Vec3{dx * px, dy * py, 0});
            const pw::Vec3 d = b->Object()->Position() - a->Object()->Position();
            if (std::fabs(d.x - rel.x) > 1e-3f || std::fabs(d.y - rel.y) > 1e-3f)
                out.push_back(Name(a) + " and " + Name(b) + " share a block off their cells");
        }
        if (!neighbour) out.push_back(Name(a) + " is in a block without a true neighbour");
    }
    // Pieces resting in the tray stand in its column.
    if (tray) {
        const float x = tray->Object()->Position().x;
        for (const PuzzleTile* t : tray->tilesList) {
            // A piece being dragged can still be in the list while it is away from the column.
            if (t->dragging) continue;
            const pw::Vec3 c = t->RotationCenter();
            if (std::fabs(c.x - x) > 0.05f)
                out.push_back(Name(t) + " sits in the tray off its column");
        }
    }
}

// Components of T whose object is off its rest scale: a press animation is under way on them. The
// animations scale all axes alike and end exactly (or within rounding) on the rest scale.
// `which` names the first of them, with its scale and rest scale.
template <class T, class Rest>
int PressedDown(pw::World& world, Rest rest, std::string& which) {
    int n = 0;
    for (const T* c : world.FindObjectsOfType<T>()) {
        if (!c->Started() || !c->IsActiveAndEnabled()) continue;
        const float r = rest(*c), s = c->Object()->LocalScale().x;
        // The tolerance grows with rest scales above 1: a rest of 4 allows 4e-5, while a rest of
        // 0.5 still allows 1e-5.
        if (std::fabs(s - r) <= 1e-5f * std::max(1.f, std::fabs(r))) continue;
        if (n++ == 0)
            which = "\"" + c->Object()->Name() + "\" at scale " + std::to_string(s) + " of " +
                    std::to_string(r);
    }
    return n;
}

// True when the first piece is in a block and all pieces carry that index outside the tray; an
// empty board does not count as one block.
bool OneBlock(const PuzzleTilesBoard& board) {
    if (board.tiles.empty() || board.tiles.front()->BlockIndex < 0) return false;
    const int b = board.tiles.front()->BlockIndex;
    return std::all_of(board.tiles.begin(), board.tiles.end(), [b](const PuzzleTile* t) {
        return t->BlockIndex == b && !t->AttachedToSlider;
    });
}

}  // namespace

// Tests one component type: more than one pressed, pressed with a free guard, and a guard held too
// long. The time starts at the first check that sees the guard held and is cleared by a check that
// sees it free, so past three seconds the message repeats on each check until release.
template <class T, class Rest>
void GameInvariants::CheckPressGuard(pw::World& world, const char* cls, bool held, Rest rest,
                                     GuardWatch& watch, std::vector<std::string>& out) {
    std::string which;
    const int pressed = PressedDown<T>(world, rest, which);
    // The longest press animation is under a second; a guard held far longer locks the class.
    constexpr double kLongestHold = 3.0;
    const std::string name(cls);
    if (pressed > 1)
        out.push_back(std::to_string(pressed) + " " + name + " press animations at once (" + which +
                      ", ...)");
    if (pressed > 0 && !held)
        out.push_back("a " + name + " is pressed down but its guard is free (" + which + ")");
    if (!held) {
        watch.held_since = -1;
    } else if (watch.held_since < 0) {
        watch.held_since = world.Time();
    } else if (world.Time() - watch.held_since > kLongestHold) {
        out.push_back("the " + name + " press guard has been held for " +
                      std::to_string(world.Time() - watch.held_since) + " s");
    }
}

std::vector<std::string> GameInvariants::Check(pw::World& world) {
    std::vector<std::string> out;
    // At most one press animation per guard class, and only while that class's guard is held.
    CheckPressGuard<MeButton>(
        world, "MeButton", MeButton::Clicked(), [](const MeButton& b) { return b.RestScale(); },
        button_guard_, out);
    CheckPressGuard<Thumb>(
        world, "Thumb", Thumb::Clicked(), [](const Thumb& t) { return t.originalscale; },
        thumb_guard_, out);
    CheckPressGuard<CategoryThumb>(
        world, "CategoryThumb", CategoryThumb::Clicked(),
        [](const CategoryThumb& t) { return t.originalscale; }, category_guard_, out);
    if (world.ActiveScene().Name() != scene_) {
        scene_ = world.ActiveScene().Name();
        completed_at_start_ = GameSettings::PuzzleCompleted;
        counted_ = false;
    }
    if (PuzzleTilesBoard* board = world.FindObjectOfType<PuzzleTilesBoard>()) {
        CheckBoard(world, *board, out);
        // With a baseline of 7, a count of 8 gives 1 and is allowed; 9 gives 2 and 6 gives -1, and
        // both are reported.
        const int32_t grown = GameSettings::PuzzleCompleted - completed_at_start_;
        if (grown > 1 || grown < 0)
            out.push_back("the finished count moved by " + std::to_string(grown) +
                          " in one puzzle");
        // The flag limits the block test to the first check that sees the new count; later ones do
        // not ask again.
        if (grown == 1 && !counted_) {
            counted_ = true;
            if (!OneBlock(*board)) out.push_back("a puzzle was counted before it was one block");
        }
    }
    // One music player, always the first one (after the first scene has come).
    const size_t players = world.FindObjectsOfType<MusicPlayer>(true).size();
    // None at all is reported as well as two or more.
    if (players != 1) out.push_back(std::to_string(players) + " music players");
    return out;
}
