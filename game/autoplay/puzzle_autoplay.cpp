/*
 * Plays the puzzle through scripted touches, one state-machine step per frame. BeforeFrame checks
 * the frame limit and the scene, then pushes exactly one input frame through Press, MoveTo, Hold,
 * Release or Idle. Pick chooses the work: first a move from NextBoardMove, then a tray piece, then
 * a scroll of the tray. A chosen piece stays in piece_ while PullOut, Carry, Drop, Tap and
 * TapRelease work on it, and control then returns to Pick. Geometry is worked out in world units,
 * but the finger is kept in screen pixels and converted through the main camera.
 */
#include "game/autoplay/puzzle_autoplay.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "engine/core/application.h"
#include "engine/core/log.h"
#include "engine/core/world.h"
#include "engine/input/input.h"
#include "engine/physics/physics.h"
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
// Every touch carries this one id, so a press, its moves and its release read as a single finger.
constexpr int kFinger = 0;
// Where the press points are tried, as fractions of the cell from its lower left corner: the
// middle first, then outwards.
constexpr float kPressFractions[] = {0.5f, 0.3f, 0.7f, 0.15f, 0.85f};
// Cell middles nearer than this (in cells, on both axes) lie over each other.
constexpr float kOverlap = 0.95f;
// Cell middles nearer than this lie on the same cell.
constexpr float kSameCell = 0.05f;

// Whether a screen point lies inside the window.
bool OnScreen(pw::Vec2 s) {
    // The left and bottom edges count as inside, the right and top ones do not: on a window 1080
    // wide, x = 1079.5 passes and x = 1080 fails.
    return s.x >= 0 && s.y >= 0 && s.x < static_cast<float>(pw::Screen::Width()) &&
           s.y < static_cast<float>(pw::Screen::Height());
}

// The comparison is exact, so a piece counts as upright only when NormalizedAngle gives precisely
// 0.
bool Upright(const PuzzleTile* t) {
    return board_rules::NormalizedAngle(t->Object()->AngleZ()) == 0.f;
}
}  // namespace

AutoPlayDriver::AutoPlayDriver(pw::World& world) : world_(world) {}

// Without a main camera this gives (0, 0), which OnScreen accepts, so PressPoint checks for the
// camera itself before it relies on the result.
pw::Vec2 AutoPlayDriver::ToScreen(pw::Vec3 world) const {
    pw::Camera* cam = pw::Camera::MainOf(world_);
    if (!cam) return {};
    pw::Vec3 s = cam->WorldToScreenPoint(world);
    return {s.x, s.y};
}

// Works back from the stored screen position, so the answer follows the camera if it moves between
// frames. The z is forced to 0 because the drag arithmetic is done in that plane.
pw::Vec3 AutoPlayDriver::FingerWorld() const {
    pw::Camera* cam = pw::Camera::MainOf(world_);
    if (!cam) return {};
    pw::Vec3 w = cam->ScreenToWorldPoint({finger_.x, finger_.y, 0});
    return {w.x, w.y, 0};
}

void AutoPlayDriver::Press(pw::Vec3 world) {
    finger_ = ToScreen(world);
    finger_down_ = true;
    // Drop measures how long the finger has been down from this time, so each new press has to
    // restart it.
    pressed_at_ = world_.Time();
    pw::Input::Get()->PushScriptedFrame(
        {pw::Touch{kFinger, finger_, {0, 0}, pw::TouchPhase::Began}});
}

void AutoPlayDriver::MoveTo(pw::Vec3 world) {
    pw::Vec2 next = ToScreen(world);
    // The delta is in screen pixels and must be taken before finger_ is overwritten. A step that
    // changes neither coordinate is sent as Stationary, not as a Moved touch with zero delta.
    pw::Vec2 d = next - finger_;
    finger_ = next;
    bool moved = d.x != 0 || d.y != 0;
    pw::Input::Get()->PushScriptedFrame({pw::Touch{
        kFinger, finger_, d, moved ? pw::TouchPhase::Moved : pw::TouchPhase::Stationary}});
}

// Keeps the finger down in place. A frame pushed without the touch, as Idle does, would not carry
// the finger on.
void AutoPlayDriver::Hold() {
    pw::Input::Get()->PushScriptedFrame(
        {pw::Touch{kFinger, finger_, {0, 0}, pw::TouchPhase::Stationary}});
}

void AutoPlayDriver::Release() {
    finger_down_ = false;
    pw::Input::Get()->PushScriptedFrame(
        {pw::Touch{kFinger, finger_, {0, 0}, pw::TouchPhase::Ended}});
}

// Pushes a frame with no touches at all, for use while the finger is up. Waiting states still call
// it, so that each step hands over one scripted frame.
void AutoPlayDriver::Idle() {
    pw::Input::Get()->PushScriptedFrame({});
}

std::optional<pw::Vec3> AutoPlayDriver::PressPoint(const PuzzleTile* tile) const {
    pw::Physics2D* physics = pw::Physics2D::Get();
    pw::Camera* cam = pw::Camera::MainOf(world_);
    PuzzleTilesBoard* board = world_.FindObjectOfType<PuzzleTilesBoard>();
    if (!physics || !cam || !board) return std::nullopt;
    const pw::SceneObject* o = tile->Object();
    auto reaches = [&](pw::Vec3 p) {
        const pw::Vec2 s = ToScreen(p);
        if (!OnScreen(s)) return false;
        // The point the game reads back from the touch, not the one it was made from.
        const pw::Vec3 back = cam->ScreenToWorldPoint({s.x, s.y, 0});
        // Only the collider the point cast returns counts, so a piece covered at this point by
        // another is not reached here even though its own shape lies there.
        const pw::Collider2D* hit = physics->PointCast({back.x, back.y});
        return hit && hit->Object() == o;
    };
    const pw::Vec3 centre = tile->RotationCenter();
    if (reaches(centre)) return pw::Vec3{centre.x, centre.y, 0};
    // The axes are the object's own and turn with it, so the fractions below stay inside the
    // piece's cell at any angle. The pivot is the corner they start from.
    const pw::Vec3 right = o->Right() * board->tile_distance_X;
    const pw::Vec3 up = o->Up() * board->tile_distance_Y;
    // Up to 25 points are tried, with the y fraction changing fastest: (0.5, 0.5), (0.5, 0.3),
    // (0.5, 0.7) and so on. The first that reaches the piece wins, and if none does the piece
    // counts as hidden.
    for (float fx : kPressFractions) {
        for (float fy : kPressFractions) {
            pw::Vec3 p = o->Position() + right * fx + up * fy;
            p.z = 0;
            if (reaches(p)) return p;
        }
    }
    return std::nullopt;
}

// The result points into the board's own list, so use it at once and don't keep it across frames.
// It is null when no snap position has the piece's indices.
const SnapPosition* AutoPlayDriver::HomeOf(const PuzzleTile* tile) const {
    PuzzleTilesBoard* board = world_.FindObjectOfType<PuzzleTilesBoard>();
    if (!board) return nullptr;
    for (const SnapPosition& s : board->SnapPositions)
        if (s.Index_x == tile->index_X && s.Index_y == tile->index_Y) return &s;
    return nullptr;
}

// Steps half a cell along the piece's own axes, so the result holds for turned pieces too. An
// upright piece with its pivot at (2, 3) and cells of 1 by 1 gives (2.5, 3.5). The board must
// exist, as it is used unchecked.
pw::Vec3 AutoPlayDriver::CellCentre(const PuzzleTile* tile) const {
    PuzzleTilesBoard* board = world_.FindObjectOfType<PuzzleTilesBoard>();
    const pw::SceneObject* o = tile->Object();
    pw::Vec3 c = o->Position() + o->Right() * (board->tile_distance_X * 0.5f) +
                 o->Up() * (board->tile_distance_Y * 0.5f);
    c.z = 0;
    return c;
}

pw::Vec3 AutoPlayDriver::HomeCentre(const PuzzleTile* tile) const {
    PuzzleTilesBoard* board = world_.FindObjectOfType<PuzzleTilesBoard>();
    const SnapPosition* home = HomeOf(tile);
    // A piece without a snap position is treated as being home where it lies, so AtHome then
    // depends on its angle alone.
    if (!home) return CellCentre(tile);
    const pw::Vec3 p = home->position;
    return {p.x + board->tile_distance_X * 0.5f, p.y + board->tile_distance_Y * 0.5f, 0};
}

bool AutoPlayDriver::AtHome(const PuzzleTile* tile) const {
    PuzzleTilesBoard* board = world_.FindObjectOfType<PuzzleTilesBoard>();
    // Cell middles are compared, not pivots, because a turned piece's pivot sits on another
    // corner. The tolerance is per axis: a cell 2 units wide allows just under 0.1 units sideways.
    const pw::Vec3 d = CellCentre(tile) - HomeCentre(tile);
    return Upright(tile) && std::fabs(d.x) < kSameCell * board->tile_distance_X &&
           std::fabs(d.y) < kSameCell * board->tile_distance_Y;
}

std::optional<AutoPlayDriver::BoardMove> AutoPlayDriver::SetAside(
    const std::vector<PuzzleTile*>& block, const std::vector<pw::Vec3>& keep_clear,
    const std::vector<pw::Vec3>& rather_clear) const {
    PuzzleTilesBoard* board = world_.FindObjectOfType<PuzzleTilesBoard>();
    PuzzleTilesSlider* tray = world_.FindObjectOfType<PuzzleTilesSlider>();
    if (!board || board->SnapPositions.empty() || block.empty()) return std::nullopt;
    const float dx = board->tile_distance_X, dy = board->tile_distance_Y;
    // Column 0 and row 0 are counted from the first snap position, so the landing test below
    // depends on it being the lower left cell.
    const pw::Vec3 origin = board->SnapPositions.front().position;
    // With no tray edge the limit is so far to the right that no cell is charged for crossing it.
    const float right_limit = tray && tray->edge ? tray->edge->Position().x : 1e9f;
    auto on_screen = [&](pw::Vec3 p) { return OnScreen(ToScreen(p)); };
    // Neighbouring cells are a full cell apart, beyond the 0.95 limit, so pieces side by side do
    // not overlap. Both axes must be close: 0.5 cells across and 1 cell up is clear.
    auto overlap = [&](pw::Vec3 a, pw::Vec3 b) {
        return std::fabs(a.x - b.x) < kOverlap * dx && std::fabs(a.y - b.y) < kOverlap * dy;
    };
    struct Handle {
        PuzzleTile* tile;
        pw::Vec3 press;
    };
    // Only pieces a press can reach may carry the block. If all of them are covered, it cannot be
    // set aside.
    std::vector<Handle> handles;
    for (PuzzleTile* t : block)
        if (std::optional<pw::Vec3> p = PressPoint(t)) handles.push_back({t, *p});
    if (handles.empty()) return std::nullopt;

    std::optional<BoardMove> best;
    long long best_cost = 0;
    // Tries each whole-cell shift up to one more than X columns and Y rows either way. Whole cells
    // keep the block aligned as it was to the grid.
    for (int sy = -(board->Y + 1); sy <= board->Y + 1; ++sy) {
        for (int sx = -(board->X + 1); sx <= board->X + 1; ++sx) {
            // Staying put is no move, and accepting it would repeat the same press without end.
            if (sx == 0 && sy == 0) continue;
            const pw::Vec3 shift{static_cast<float>(sx) * dx, static_cast<float>(sy) * dy, 0};
            // Carried by a piece that lands on a cell of the board (where the drop leaves it)
            // with the finger on screen; the rest of the block may hang over the edges.
            const Handle* by = nullptr;
            for (const Handle& hd : handles) {
                const pw::Vec3 c = CellCentre(hd.tile) + shift;
                // Turns the landing point into a column and row: 2.6 cell widths right of the
                // origin gives column 2. X and Y themselves are accepted as the last column and
                // row.
                const float gx = std::floor((c.x - origin.x) / dx);
                const float gy = std::floor((c.y - origin.y) / dy);
                if (gx >= 0 && gy >= 0 && gx <= static_cast<float>(board->X) &&
                    gy <= static_cast<float>(board->Y) && on_screen(hd.press + shift)) {
                    by = &hd;
                    break;
                }
            }
            if (!by) continue;
            bool fits = true;
            // The cost starts as the distance in cells, so shift (2, -1) begins at 3. Each cell of
            // the block then adds 1000 for every piece of another block under it, 100 for every
            // rather_clear point and 10 for leaving the screen or crossing the tray edge. Lying
            // over one other piece therefore costs 1003, and a longer trip to a free spot is
            // preferred.
            long long cost = std::abs(sx) + std::abs(sy);
            for (const PuzzleTile* t : block) {
                const pw::Vec3 c = CellCentre(t) + shift;
                // One overlap with keep_clear rules the shift out whatever its cost, unlike the
                // charges below.
                for (const pw::Vec3& k : keep_clear) fits = fits && !overlap(c, k);
                if (!fits) break;
                for (const pw::Vec3& r : rather_clear) cost += overlap(c, r) ? 100 : 0;
                for (const PuzzleTile* o : board->tiles)
                    if (!o->AttachedToSlider && o->BlockIndex != t->BlockIndex &&
                        overlap(CellCentre(o), c))
                        cost += 1000;
                if (!on_screen(c) || c.x + dx * 0.5f > right_limit) cost += 10;
            }
            // Equal costs keep the earlier shift, which makes the choice repeatable: lower rows
            // come first, and within a row the leftmost.
            if (!fits || (best && cost >= best_cost)) continue;
            // The target is the handle's pivot, not the finger. Start adds the grab offset, which
            // puts the finger at the press point plus the shift, the place tested above.
            best = BoardMove{BoardMove::Kind::Carry, by->tile, by->press,
                             by->tile->Object()->Position() + shift};
            best_cost = cost;
        }
    }
    return best;
}

// Works out one move from the board as it is now and keeps no plan, since each move can change
// what is covered or free. The order of the steps below is their priority, and no result means
// Pick may play the tray.
std::optional<AutoPlayDriver::BoardMove> AutoPlayDriver::NextBoardMove() const {
    PuzzleTilesBoard* board = world_.FindObjectOfType<PuzzleTilesBoard>();
    PuzzleTilesSlider* tray = world_.FindObjectOfType<PuzzleTilesSlider>();
    if (!board || !tray) return std::nullopt;
    const float dx = board->tile_distance_X, dy = board->tile_distance_Y;
    using Unit = std::vector<PuzzleTile*>;
    // The pieces on the board by block, a loose piece on its own.
    std::vector<Unit> units;
    std::map<int, size_t> by_block;
    bool any_in_tray = false;
    for (PuzzleTile* t : board->tiles) {
        if (t->AttachedToSlider) {
            any_in_tray = true;
            continue;
        }
        if (t->BlockIndex < 0) {
            units.push_back({t});
            continue;
        }
        // The map holds each block's place in units, so later pieces of the same block join the
        // entry made for the first one.
        auto [it, fresh] = by_block.emplace(t->BlockIndex, units.size());
        if (fresh) units.emplace_back();
        units[it->second].push_back(t);
    }
    auto same_cell = [&](pw::Vec3 a, pw::Vec3 b, float within) {
        return std::fabs(a.x - b.x) < within * dx && std::fabs(a.y - b.y) < within * dy;
    };
    auto in_unit = [](const Unit& u, const PuzzleTile* t) {
        return std::find(u.begin(), u.end(), t) != u.end();
    };
    // Its home cells hold no other piece.
    auto home_free = [&](const Unit& u) {
        // Pieces of the same unit are skipped, so a block shifted by one cell does not count as
        // blocking its own way home.
        for (const PuzzleTile* p : u) {
            const pw::Vec3 home = HomeCentre(p);
            for (const PuzzleTile* q : board->tiles)
                if (!q->AttachedToSlider && !in_unit(u, q) &&
                    same_cell(CellCentre(q), home, kOverlap))
                    return false;
        }
        return true;
    };
    const bool can_return = tray->edge.get() != nullptr;
    auto to_tray = [&](PuzzleTile* handle, pw::Vec3 press) {
        // The finger goes one unit past the edge at the height of the press, so the drag is purely
        // sideways.
        const float x = tray->edge->Position().x + 1.f;
        return BoardMove{BoardMove::Kind::Tray, handle, press, {x, press.y, 0}};
    };
    auto turn = [](PuzzleTile* handle, pw::Vec3 press) {
        return BoardMove{BoardMove::Kind::Turn, handle, press, {}};
    };
    auto carry_home = [&](PuzzleTile* handle, pw::Vec3 press) {
        // HomePivot allows for the present angle, so a loose piece can go home still turned and be
        // tapped upright there by the Tap state.
        return BoardMove{BoardMove::Kind::Carry, handle, press, HomePivot(handle)};
    };

    struct Seen {
        const Unit* unit;
        PuzzleTile* handle;
        pw::Vec3 press;
    };
    // Both lists hold pointers into units, which must not grow or be reordered while they are in
    // use.
    std::vector<Seen> seen;
    std::vector<const Unit*> hidden;
    for (const Unit& u : units) {
        // Units already home enter neither list, so the steps that follow deal only with misplaced
        // or turned ones.
        if (std::all_of(u.begin(), u.end(), [&](const PuzzleTile* t) { return AtHome(t); }))
            continue;
        bool found = false;
        for (PuzzleTile* t : u) {
            // One reachable piece is enough, since the whole unit is moved by it.
            if (std::optional<pw::Vec3> p = PressPoint(t)) {
                seen.push_back({&u, t, *p});
                found = true;
                break;
            }
        }
        if (!found) hidden.push_back(&u);
    }

    // A turned block is righted where it lies, and so is a turned piece on its own cell.
    for (const Seen& s : seen)
        if (!Upright(s.handle) &&
            (s.unit->size() > 1 ||
             same_cell(CellCentre(s.handle), HomeCentre(s.handle), kSameCell)))
            return turn(s.handle, s.press);
    // Whatever has its cells free goes home.
    for (const Seen& s : seen)
        if (home_free(*s.unit)) return carry_home(s.handle, s.press);
    // A piece or a pair whose cells are taken goes back to the tray until they are free.
    if (can_return)
        for (const Seen& s : seen)
            if (s.unit->size() <= 2) return to_tray(s.handle, s.press);
    auto cells = [&](const Unit& u) {
        std::vector<pw::Vec3> out;
        for (const PuzzleTile* t : u) out.push_back(CellCentre(t));
        return out;
    };
    auto homes = [&](const Unit& u) {
        std::vector<pw::Vec3> out;
        for (const PuzzleTile* t : u) out.push_back(HomeCentre(t));
        return out;
    };
    // A piece out of place that nothing of it shows: what lies on top of it makes way.
    for (const Unit* u : hidden) {
        // Any piece of the hidden unit may show what covers it. Tops that belong to the tray or to
        // the unit itself are passed over, and so are those no press can reach.
        for (const PuzzleTile* p : *u) {
            const pw::Vec3 c = CellCentre(p);
            pw::Physics2D* physics = pw::Physics2D::Get();
            const pw::Collider2D* hit = physics ? physics->PointCast({c.x, c.y}) : nullptr;
            PuzzleTile* top = hit ? hit->GetComponent<PuzzleTile>() : nullptr;
            if (!top || top->AttachedToSlider || in_unit(*u, top)) continue;
            const Unit above = board->GetConnected(top);
            std::optional<pw::Vec3> press = PressPoint(top);
            if (!press) continue;
            // The covering piece is righted before it is moved, and a later call then finds it
            // upright and goes on.
            if (!Upright(top)) return turn(top, *press);
            if (above.size() <= 2 && can_return) return to_tray(top, *press);
            // The hidden unit's present cells must come clear, or it would stay covered. Its home
            // cells are only a preference.
            if (std::optional<BoardMove> aside = SetAside(above, cells(*u), homes(*u)))
                return aside;
        }
    }
    // A large block whose cells another large block covers: that one makes way.
    for (const Seen& s : seen) {
        for (const PuzzleTile* p : *s.unit) {
            const pw::Vec3 home = HomeCentre(p);
            for (PuzzleTile* q : board->tiles) {
                if (q->AttachedToSlider || in_unit(*s.unit, q) ||
                    !same_cell(CellCentre(q), home, kOverlap))
                    continue;
                const Unit other = board->GetConnected(q);
                // The roles are swapped compared with the hidden case: here the homes must come
                // free, while the unit's present cells are merely better left clear.
                if (std::optional<BoardMove> aside =
                        SetAside(other, homes(*s.unit), cells(*s.unit)))
                    return aside;
            }
        }
    }
    // Whatever is left goes home over what lies there.
    if (!seen.empty()) return carry_home(seen.front().handle, seen.front().press);
    // Everything lies at home. With the tray empty, what is still apart is dropped again where
    // it lies, which welds it to its neighbours.
    if (hidden.empty() && !any_in_tray && units.size() > 1) {
        // Sorting moves the entries that seen and hidden point to, which is harmless here because
        // both lists are empty by now. The smallest unit is dropped again first.
        std::stable_sort(units.begin(), units.end(),
                         [](const Unit& a, const Unit& b) { return a.size() < b.size(); });
        for (const Unit& u : units)
            for (PuzzleTile* t : u)
                if (std::optional<pw::Vec3> p = PressPoint(t))
                    return BoardMove{BoardMove::Kind::Carry, t, *p, t->Object()->Position()};
    }
    return std::nullopt;
}

void AutoPlayDriver::Start(const BoardMove& move) {
    piece_ = move.handle;
    Press(move.press);
    // The offset from pivot to finger is taken at the press, before any drag, and Carry needs it
    // to bring the pivot rather than the finger to the target.
    const pw::Vec3 p = piece_->Object()->Position();
    grab_offset_ = {move.press.x - p.x, move.press.y - p.y, 0};
    switch (move.kind) {
        case BoardMove::Kind::Turn:
            state_ = State::TapRelease;
            break;
        case BoardMove::Kind::Carry:
            finger_to_ = move.to + grab_offset_;
            state_ = State::Carry;
            break;
        case BoardMove::Kind::Tray:
            // For the tray the target is already a finger position, so no grab offset is added.
            finger_to_ = move.to;
            state_ = State::Carry;
            break;
    }
    // Every change of state restarts this count. BeforeFrame raises it before the switch, so a
    // state's first frame sees 1.
    frames_in_state_ = 0;
}

PuzzleTile* AutoPlayDriver::PickVisibleTrayPiece(pw::Vec3* press) const {
    PuzzleTilesBoard* board = world_.FindObjectOfType<PuzzleTilesBoard>();
    if (!board) return nullptr;
    int h = pw::Screen::Height();
    PuzzleTile* best = nullptr;
    float best_d = 1e9f;
    pw::Vec3 best_press{};
    for (PuzzleTile* t : board->tiles) {
        if (!t->AttachedToSlider) continue;
        pw::Vec2 s = ToScreen(t->RotationCenter());
        // Pieces in the top and bottom 12% are ignored: at a height of 1000 pixels only y from 120
        // to 880 is considered, ranked by distance from 500.
        float margin = h * 0.12f;
        if (s.y < margin || s.y > h - margin) continue;
        float d = std::fabs(s.y - h * 0.5f);
        // Checked before PressPoint, so the point casts are spent only on pieces that could still
        // win.
        if (d >= best_d) continue;
        std::optional<pw::Vec3> at = PressPoint(t);
        if (!at) continue;
        best_d = d, best = t, best_press = *at;
    }
    // When no piece qualifies this writes a zero vector, so callers must test the returned pointer
    // before using the point.
    if (press) *press = best_press;
    return best;
}

pw::Vec3 AutoPlayDriver::HomePivot(const PuzzleTile* tile) const {
    const SnapPosition* home = HomeOf(tile);
    // Without a home the target is where the piece already lies, so carrying it moves it nowhere.
    if (!home) return tile->Object()->Position();
    const PuzzleTilesBoard* board = world_.FindObjectOfType<PuzzleTilesBoard>();
    // The same rule the board snaps by: a turned piece's pivot sits on another cell corner.
    return home->position +
           board_rules::TurnedPivotOffset(board_rules::NormalizedAngle(tile->Object()->AngleZ()),
                                          board->tile_distance_X, board->tile_distance_Y);
}

bool AutoPlayDriver::PuzzleComplete() const {
    PuzzleTilesBoard* board = world_.FindObjectOfType<PuzzleTilesBoard>();
    if (!board || board->tiles.empty()) return false;
    // A negative index marks a loose piece, so pieces that all share -1 must not pass as one
    // finished block.
    int first = board->tiles.front()->BlockIndex;
    if (first < 0) return false;
    for (PuzzleTile* t : board->tiles)
        if (t->BlockIndex != first || t->AttachedToSlider) return false;
    return true;
}

std::vector<std::string> AutoPlayDriver::ShotsDue() {
    std::vector<std::string> out;
    // The swap empties the queue as it is handed over, which is what reports each name only once.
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
    // The floor of 24 also covers the frames before the board is seen, when total_ is 0. Then the
    // limit is 30000 frames, while 100 pieces get 125000.
    const long long give_up = kGiveUpFramesPerPiece * std::max(24, total_);
    if (total_frames_ > give_up && !Finished()) {
        pw::Log::Error("autoplay: gave up after " + std::to_string(give_up) + " frames");
        go(State::Failed);
    }
    PuzzleTilesBoard* board = world_.FindObjectOfType<PuzzleTilesBoard>();
    PuzzleTilesSlider* tray = world_.FindObjectOfType<PuzzleTilesSlider>();
    if (!board || !tray || !pw::Input::Get()) {
        // A scene still loading gets 120 frames to provide its board and tray. Past Settle a
        // missing one is only waited out, until the overall limit ends the run.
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
                    // The count restarts here so that the 120 frames allowed for the panel to go
                    // run from the release, not from the scene's start.
                    review_tapped_ = true;
                    frames_in_state_ = 0;
                } else if (!review_tapped_ && frames_in_state_ > 20) {
                    Press(later->Position());
                } else {
                    // The panel goes once the button's press animation has run; tap again
                    // only if it stays.
                    Idle();
                    // The count is already past 20 when the flag clears, so the next frame presses
                    // again without a further wait.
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
                // Celebrate subtracts these same 5 seconds to find the moment of completion, so
                // change both together. A puzzle complete at 100 s gives the glow shot from 102.2
                // s and the last one from 105 s.
                celebrate_until_ = world_.Time() + 5.0;
                go(State::Celebrate);
                Idle();
                break;
            }
            if (!middle_shot_ && placed_ >= total_ / 2) {
                middle_shot_ = true;
                shots_.push_back("middle");
            }
            // The board is put right before the tray is played.
            if (std::optional<BoardMove> move = NextBoardMove()) {
                // Start has already pushed this frame's touch and set the state, so neither Idle
                // nor go may follow.
                Start(*move);
                break;
            }
            pw::Vec3 press{};
            piece_ = PickVisibleTrayPiece(&press);
            if (!piece_) {
                bool any_in_tray = std::any_of(board->tiles.begin(), board->tiles.end(),
                                               [](PuzzleTile* t) { return t->AttachedToSlider; });
                if (!any_in_tray) {
                    // Nothing left to do, yet the puzzle is not one block.
                    Idle();
                    // The state is not left while waiting, so the count builds up and
                    // PuzzleComplete is asked again each frame. A weld that arrives late still
                    // counts as success.
                    if (frames_in_state_ > 600) go(State::Failed);
                    break;
                }
                Idle();
                go(State::Scroll);
                break;
            }
            Press(press);
            go(State::PullOut);
            break;
        }

        case State::Scroll: {
            // A slow vertical drag on the tray column, too slow to fling.
            pw::Vec3 tp = tray->Object()->Position();
            if (frames_in_state_ == 1) {
                // Frame 1 presses, frames 2 to 59 move 0.06 units each, about 3.5 in all, and
                // frame 60 releases. Frames 61 to 65 stay idle before the next pick.
                Press({tp.x + 1.2f, 0, 0});
            } else if (frames_in_state_ < 60) {
                pw::Vec3 f = FingerWorld();
                MoveTo({f.x, f.y + 0.06f * scroll_dir_, 0});
            } else if (frames_in_state_ == 60) {
                Release();
            } else {
                Idle();
                if (frames_in_state_ > 64) {
                    // The direction turns round only when the scroll brought no reachable piece
                    // into view, so a useful direction is kept for next time.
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
                // Measured when the piece leaves the tray, not at the press, since the pull may
                // have changed how it lies under the finger. The target is left unset, so Carry
                // heads for the piece's home.
                grab_offset_ = {f.x - p.x, f.y - p.y, 0};
                Hold();
                go(State::Carry);
                break;
            }
            // The pull goes on for 90 frames at 0.22 units, nearly 20 units in all, before the
            // piece is let go.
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
            // Without a fixed target the home is worked out again each frame from the piece's
            // present angle.
            pw::Vec3 target = finger_to_ ? *finger_to_ : HomePivot(piece_) + grab_offset_;
            pw::Vec3 f = FingerWorld();
            pw::Vec3 d = target - f;
            d.z = 0;
            float len = d.Length();
            if (len <= kCarrySpeed) {
                MoveTo(target);
                go(State::Drop);
            } else {
                // Steps along the straight line at a fixed length, and the last step lands exactly
                // on the target. From 1.0 away the distance falls to 0.68, 0.36 and 0.04, and the
                // fourth move arrives.
                MoveTo(f + d * (kCarrySpeed / len));
            }
            break;
        }

        case State::Drop:
            // Held well past the time the game takes a press for a tap, which would turn a
            // loose piece, however short the way was.
            if (frames_in_state_ < 6 ||
                world_.Time() - pressed_at_ < 2.0 * piece_->doubleClickDuration) {
                Hold();
            } else {
                Release();
                grab_offset_ = {};
                // A target left set here would send the next piece pulled from the tray to this
                // one's destination.
                finger_to_.reset();
                go(State::Tap);
            }
            break;

        case State::Tap: {
            // Taps turn a loose piece clockwise until it stands upright; then it welds.
            if (frames_in_state_ < 4) {
                Idle();
                break;
            }
            if (piece_->Object()->AngleZ() == 0.f || piece_->BlockIndex >= 0 ||
                piece_->AttachedToSlider) {
                // Only a piece that ends upright on its own cell is counted, so one set aside or
                // returned to the tray does not bring the middle shot nearer.
                if (AtHome(piece_)) ++placed_;
                Idle();
                go(State::Pick);
                break;
            }
            Press(PressPoint(piece_).value_or(piece_->RotationCenter()));
            // Each tap comes back to Tap after its release, so the angle is checked again before
            // another turn is made.
            go(State::TapRelease);
            break;
        }

        case State::TapRelease:
            // The press came in the frame before this state, so the finger rests for two frames
            // and lifts on the third, which keeps the touch a short tap.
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
