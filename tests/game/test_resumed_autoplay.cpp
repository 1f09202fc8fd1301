// Autoplay finishes a puzzle opened again as a player left it, through touches alone: pieces on
// other pieces' cells, turned, lying over one another, welded blocks away from home.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/random.h"
#include "engine/core/world.h"
#include "game/autoplay/puzzle_autoplay.h"
#include "game/board/board_rules.h"
#include "game/board/puzzle_tiles_board.h"
#include "game/save/puzzle_keeper.h"
#include "game/save/save_store.h"
#include "game/tiles/puzzle_tile.h"
#include "game/ui/game_settings.h"
#include "tests/support/game_rig.h"

namespace {

constexpr const char* kPicture = "Landscapes/Birches_in_Snow.jpg";

// One piece left on the board.
struct Lying {
    int px, py;     // the piece: its home column and row
    int cx, cy;     // the cell it lies on
    int turns = 0;  // counter-clockwise quarter turns
    int block = -1;
};

struct Case {
    const char* what;
    std::vector<Lying> board;  // the topmost first; every other piece is in the tray
};

// The pieces of columns px.. and rows py.. (w by h of them), welded as block `id`, upright, the
// lower left one on cell cx,cy; but for a piece left out at hx,hy.
std::vector<Lying> Block(int px, int py, int w, int h, int cx, int cy, int id, int hx = -1,
                         int hy = -1) {
    std::vector<Lying> out;
    for (int j = 0; j < h; ++j)
        for (int i = 0; i < w; ++i)
            if (px + i != hx || py + j != hy)
                out.push_back({px + i, py + j, cx + i, cy + j, 0, id});
    return out;
}

std::vector<Lying> Then(std::vector<Lying> top, const std::vector<Lying>& below) {
    top.insert(top.end(), below.begin(), below.end());
    return top;
}

struct Grid {
    int columns = 0;
    pw::Vec3 origin;  // lower left corner of cell 0,0
    float dx = 0, dy = 0;
};

// The save a player leaves with these pieces on the board and the rest in the tray.
SavedPuzzle Leave(const Grid& g, int count, const std::vector<Lying>& board) {
    SavedPuzzle s;
    s.picture = kPicture;
    s.pieceCount = count;
    s.secondsPlayed = 30;
    s.pieces.resize(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) s.pieces[static_cast<size_t>(i)].piece = i;
    int32_t layer = 0;
    for (const Lying& l : board) {
        SavedPiece& p = s.pieces[static_cast<size_t>(l.py * g.columns + l.px)];
        const pw::Vec3 corner = g.origin + pw::Vec3{static_cast<float>(l.cx) * g.dx,
                                                    static_cast<float>(l.cy) * g.dy, 0};
        const pw::Vec3 pivot =
            corner + board_rules::TurnedPivotOffset(90.f * static_cast<float>(l.turns), g.dx, g.dy);
        p.x = pivot.x;
        p.y = pivot.y;
        p.quarterTurns = l.turns;
        p.block = l.block;
        p.layer = layer++;
        s.blockCounter = std::max(s.blockCounter, l.block);
    }
    int32_t place = 0;
    for (SavedPiece& p : s.pieces) {
        bool on_board = false;
        for (const Lying& l : board) on_board |= l.py * g.columns + l.px == p.piece;
        if (on_board) continue;
        p.trayPlace = place++;
        p.quarterTurns = p.piece % 4;
        p.layer = layer++;
    }
    return s;
}

class ResumedAutoplay : public pw::testing::GameFixture {
  protected:
    ResumedAutoplay() : GameFixture("resumed") {}

    void Open(pw::World& world) {
        pw::testing::SetUpGameWorld(world, 1280, 720);
        SetPicture(kPicture);
        pw::Random::Seed(20261224);
        ASSERT_TRUE(world.LoadScene("play_16_9")) << world.LastLoadError();
        world.Frame(1.f / 60.f);
    }
};

TEST_F(ResumedAutoplay, FinishesPuzzlesLeftWithPiecesOutOfPlace) {
    const Case cases[] = {
        {"two pieces on each other's cells", {{0, 0, 1, 0}, {1, 0, 0, 0}}},
        {"two pieces turned on other pieces' cells", {{0, 1, 1, 2, 3}, {1, 3, 3, 1, 2}}},
        {"a turned piece over the piece whose cell it lies on", {{3, 1, 2, 1, 1}, {2, 1, 2, 1}}},
        {"a piece hidden under the piece at home on its cell", {{2, 1, 2, 1}, {3, 1, 2, 1, 2}}},
        {"a welded pair away from home", {{0, 0, 3, 2, 0, 1}, {1, 0, 4, 2, 0, 1}}},
        {"a turned pair whose home cell is taken",
         {{0, 0, 4, 2, 2, 1}, {1, 0, 3, 2, 2, 1}, {2, 2, 0, 0, 1}}},
        {"a piece lying over a block at home", Then({{4, 3, 1, 1, 1}}, Block(0, 0, 2, 2, 0, 0, 2))},
        {"a block away from home lying over pieces",
         Then(Block(0, 0, 3, 1, 2, 2, 3), {{2, 2, 2, 2}, {5, 0, 4, 2}})},
        {"a block at home hiding a piece", Then(Block(0, 0, 2, 2, 0, 0, 1), {{3, 2, 0, 1, 3}})},
        {"two large blocks each on the other's cells",
         Then(Block(3, 1, 3, 3, 0, 0, 1), Block(0, 2, 2, 2, 4, 2, 2))},
        {"a piece under a block of all the pieces around it",
         Then(Block(0, 0, 6, 4, 0, 0, 1, 4, 2), {{4, 2, 2, 2, 3}})},
    };
    for (int count : {24, 54}) {
        ASSERT_TRUE(GameSettings::SetPieceCount(count));
        Grid grid;
        {
            pw::World world;
            Open(world);
            const PuzzleTilesBoard* board = world.FindObjectOfType<PuzzleTilesBoard>();
            ASSERT_TRUE(board && !board->SnapPositions.empty());
            grid = {board->X + 1, board->SnapPositions.front().position, board->tile_distance_X,
                    board->tile_distance_Y};
        }
        for (const Case& c : cases) {
            SCOPED_TRACE(std::to_string(count) + " pieces, " + c.what);
            ASSERT_TRUE(SaveStore::Global().Save(Leave(grid, count, c.board)));
            pw::World world;
            Open(world);
            PuzzleTilesBoard* board = world.FindObjectOfType<PuzzleTilesBoard>();
            PuzzleKeeper* keeper = world.FindObjectOfType<PuzzleKeeper>();
            ASSERT_TRUE(board && keeper);
            ASSERT_TRUE(keeper->Resumed());
            AutoPlayDriver autoplay(world);
            // The driver gives up on its own once its frame budget is spent.
            for (int f = 0; f < 2000 * count && !autoplay.Finished(); ++f) {
                autoplay.BeforeFrame();
                world.Frame(1.f / 60.f);
            }
            EXPECT_TRUE(autoplay.Succeeded());
            if (!autoplay.Succeeded()) continue;  // on to the next case
            EXPECT_TRUE(keeper->Finished());
            EXPECT_FALSE(SaveStore::Global().HasSave(kPicture, count));
            for (size_t k = 0; k < board->tiles.size(); ++k) {
                const PuzzleTile* t = board->tiles[k];
                SCOPED_TRACE("piece " + std::to_string(t->index_X) + "," +
                             std::to_string(t->index_Y));
                EXPECT_FALSE(t->AttachedToSlider);
                EXPECT_EQ(t->BlockIndex, board->tiles.front()->BlockIndex);
                EXPECT_EQ(t->Object()->AngleZ(), 0.f);
                const pw::Vec3 home = board->SnapPositions[k].position;
                EXPECT_NEAR(t->Object()->Position().x, home.x, 1e-3);
                EXPECT_NEAR(t->Object()->Position().y, home.y, 1e-3);
            }
        }
    }
}

}  // namespace
