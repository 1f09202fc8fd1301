// Boards set up from the built piece sets of every grid the player can choose: the pitch, the
// home cells, the painted pieces and the welding of true neighbours follow the grid's content.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>

#include "engine/io/streaming_assets.h"
#include "engine/render/sprite_renderer.h"
#include "tests/game/board_test_scene.h"

namespace {

struct GridContent {
    int columns, rows;
    const char* sheet;
};

class PieceGrids : public ::testing::TestWithParam<GridContent> {
  protected:
    void SetUp() override { ASSERT_TRUE(pw::StreamingAssets::Initialize(PIECEWISE_ASSETS)); }
    void TearDown() override { pw::StreamingAssets::Shutdown(); }
};

TEST_P(PieceGrids, BoardFromTheGridsContentHasItsPitchHomeCellsAndNeighbours) {
    const GridContent g = GetParam();
    board_test::SceneOptions o;
    o.columns = g.columns;
    o.rows = g.rows;
    o.shapeSheet = g.sheet;
    // Whole-pixel cells, as many pixels per unit as make the picture 12 units wide.
    o.pixelDistance = 1200 / g.columns;
    o.shapePixelsPerUnit = static_cast<float>(o.pixelDistance * g.columns) / 12.f;
    board_test::BoardScene scene(o);
    scene.Start();
    PuzzleTilesBoard& board = *scene.board;
    ASSERT_EQ(board.tiles.size(), static_cast<size_t>(g.columns * g.rows));
    for (PuzzleTile* t : scene.grid)
        ASSERT_NE(t->GetComponent<pw::SpriteRenderer>()->sprite, nullptr);

    const float pitch = 12.f / static_cast<float>(g.columns);
    EXPECT_NEAR(board.tile_distance_X, pitch, 1e-5f);
    EXPECT_NEAR(board.tile_distance_Y, pitch, 1e-5f);
    EXPECT_EQ(board.X, g.columns - 1);
    EXPECT_EQ(board.Y, g.rows - 1);
    ASSERT_EQ(board.SnapPositions.size(), board.tiles.size());
    const pw::Vec3 origin = board.SnapPositions.front().position;
    for (size_t k = 0; k < board.SnapPositions.size(); ++k) {
        const SnapPosition& s = board.SnapPositions[k];
        EXPECT_EQ(s.Index_x, static_cast<int>(k) % g.columns);
        EXPECT_EQ(s.Index_y, static_cast<int>(k) / g.columns);
        EXPECT_NEAR(s.position.x - origin.x, pitch * static_cast<float>(s.Index_x), 1e-4f);
        EXPECT_NEAR(s.position.y - origin.y, pitch * static_cast<float>(s.Index_y), 1e-4f);
    }

    // Painted at the shapes' own scale, each in a slot of its own.
    std::set<std::pair<float, float>> slots;
    for (PuzzleTile* t : board.tiles) {
        const pw::Sprite& s = *t->GetComponent<pw::SpriteRenderer>()->sprite;
        EXPECT_EQ(s.texture, board.DrawingImage);
        EXPECT_FLOAT_EQ(s.pixels_per_unit, o.shapePixelsPerUnit);
        EXPECT_LE(s.rect.x + s.rect.w, static_cast<float>(board.DrawingImage->Width()));
        EXPECT_LE(s.rect.y + s.rect.h, static_cast<float>(board.DrawingImage->Height()));
        slots.insert({s.rect.x, s.rect.y});
    }
    EXPECT_EQ(slots.size(), board.tiles.size());

    // Every piece laid at its home cell, unturned, welds to its neighbours into one block.
    scene.PlaceAllHome();
    for (PuzzleTile* t : board.tiles) board.CheckNewPosition(t);
    const int block = board.tiles.front()->BlockIndex;
    EXPECT_GE(block, 0);
    for (PuzzleTile* t : board.tiles) EXPECT_EQ(t->BlockIndex, block);
}

INSTANTIATE_TEST_SUITE_P(EveryCount, PieceGrids,
                         ::testing::Values(GridContent{6, 4, "sheets/pieces.json"},
                                           GridContent{9, 6, "sheets/pieces_9x6.json"},
                                           GridContent{12, 8, "sheets/pieces_12x8.json"},
                                           GridContent{15, 10, "sheets/pieces_15x10.json"},
                                           GridContent{21, 14, "sheets/pieces_21x14.json"}));

}  // namespace
