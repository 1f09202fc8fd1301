// Edges first: the reorderings of the tray's column, and the switch on the built play scene that
// brings the border pieces to the top of the tray and puts the order back.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "engine/core/world.h"
#include "engine/render/camera.h"
#include "game/board/puzzle_tiles_board.h"
#include "game/tiles/puzzle_tile.h"
#include "game/tiles/puzzle_tiles_slider.h"
#include "game/tiles/tray_order.h"
#include "tests/game/scene_fingers.h"
#include "tests/support/game_rig.h"

namespace {

using Column = std::vector<int>;

// A column is listed from the bottom up, so "on top" means at the end: with 2 and 5 as edges, 1 to
// 6 becomes 1, 3, 4, 6, 2, 5. An edge that is not in the column adds nothing.
TEST(TrayOrder, EdgesGoOnTopAndEachGroupKeepsItsOrder) {
    struct Case {
        Column column, edges, expected;
    };
    for (const Case& c :
         {Case{{1, 2, 3, 4, 5, 6}, {2, 5}, {1, 3, 4, 6, 2, 5}},
          Case{{6, 5, 4, 3, 2, 1}, {1, 6}, {5, 4, 3, 2, 6, 1}}, Case{{1, 2, 3}, {}, {1, 2, 3}},
          Case{{1, 2, 3}, {1, 2, 3}, {1, 2, 3}}, Case{{}, {1}, {}}}) {
        const auto onEdge = [&](int t) {
            return std::find(c.edges.begin(), c.edges.end(), t) != c.edges.end();
        };
        EXPECT_EQ(tray_order::EdgesOnTop(c.column, onEdge), c.expected);
    }
}

// `before` is the order to go back to. A piece missing from it stays directly above the piece it
// lay on: in 3, 9, 4, 1, 2 the 9 lies on 3 and ends up between 3 and 4. Newcomers in a row keep
// their own order, and one with nothing below it stays at the bottom.
TEST(TrayOrder, RestoreGivesTheEarlierOrderAndKeepsNewcomersAboveTheirNeighbour) {
    struct Case {
        const char* what;
        Column column, before, expected;
    };
    const Column before{1, 2, 3, 4};
    for (const Case& c : {
             Case{"nothing changed", {3, 4, 1, 2}, before, {1, 2, 3, 4}},
             Case{"pieces taken out", {4, 2}, before, {2, 4}},
             Case{"a newcomer at the bottom", {9, 3, 4, 1, 2}, before, {9, 1, 2, 3, 4}},
             Case{"a newcomer above a piece", {3, 9, 4, 1, 2}, before, {1, 2, 3, 9, 4}},
             Case{"two newcomers in a row", {3, 9, 8, 4}, {4, 3}, {4, 3, 9, 8}},
             Case{"only newcomers", {7, 8}, before, {7, 8}},
         }) {
        EXPECT_EQ(tray_order::Restore(c.column, c.before), c.expected) << c.what;
    }
}

class EdgesFirst : public scene_fingers::FingersFixture {
  protected:
    EdgesFirst() : FingersFixture("edges") {}
    void SetUp() override {
        FingersFixture::SetUp();
        SetPicture("Flowers/White_Frangipani.jpg");
        Load("play_16_9");
        board = world.FindObjectOfType<PuzzleTilesBoard>();
        tray = world.FindObjectOfType<PuzzleTilesSlider>();
        button = world.FindByName("EdgesFirstButton");
        // A fatal failure in SetUp() keeps the test body from running, so the test can use these
        // pointers without checking them.
        ASSERT_TRUE(board && tray && button);
    }
    // Indices start at 0, and the board's X and Y are compared as the last index, not as a count
    // of pieces.
    bool OnBorder(const PuzzleTile* t) const {
        return t->index_X == 0 || t->index_Y == 0 || t->index_X == board->X ||
               t->index_Y == board->Y;
    }

    PuzzleTilesBoard* board = nullptr;
    PuzzleTilesSlider* tray = nullptr;
    pw::SceneObject* button = nullptr;
};

TEST_F(EdgesFirst, ATapBringsTheBorderToTheTopInViewTheNextPutsTheOrderBack) {
    // A copy, because the switch reorders the tray's own list.
    const std::vector<PuzzleTile*> before = tray->tilesList;
    std::vector<PuzzleTile*> expected;
    for (PuzzleTile* t : before)
        if (!OnBorder(t)) expected.push_back(t);
    // Also the place of the lowest border piece once the inner pieces lie below the border.
    const size_t inner = expected.size();
    for (PuzzleTile* t : before)
        if (OnBorder(t)) expected.push_back(t);
    // Both groups must have pieces: otherwise the reordering would prove nothing and
    // tilesList[inner] could lie past the end.
    ASSERT_GT(inner, 0u);
    ASSERT_LT(inner, before.size());

    fingers->Press(button);
    ASSERT_TRUE(tray->EdgesFirst());
    EXPECT_EQ(tray->tilesList, expected);
    // The lowest border piece is in view, above the bottom of the screen.
    const pw::Camera* cam = pw::Camera::MainOf(world);
    const float y = tray->tilesList[inner]->RotationCenter().y;
    const float camY = cam->Object()->Position().y;
    // orthographicSize is half the height of the view, so the visible range is that much below and
    // above the camera.
    EXPECT_GT(y, camY - cam->orthographicSize);
    EXPECT_LT(y, camY + cam->orthographicSize);
    for (PuzzleTile* t : tray->tilesList) EXPECT_TRUE(t->AttachedToSlider);

    // Pieces leave the tray meanwhile; the rest go back to the order they had.
    PuzzleTile* border = tray->tilesList.back();
    PuzzleTile* middle = tray->tilesList.front();
    tray->DetachFromSlider(border);
    tray->DetachFromSlider(middle);
    fingers->Press(button);
    EXPECT_FALSE(tray->EdgesFirst());
    std::vector<PuzzleTile*> rest;
    // The expected order leaves out the two detached pieces, which must not come back into the
    // tray with the old order.
    for (PuzzleTile* t : before)
        if (t != border && t != middle) rest.push_back(t);
    EXPECT_EQ(tray->tilesList, rest);

    // And again: the switch works any number of times.
    fingers->Press(button);
    EXPECT_TRUE(tray->EdgesFirst());
    // The predicate is true for inner pieces, so the list must hold them all before the first
    // border piece; the order within each group is not checked again.
    EXPECT_TRUE(std::is_partitioned(tray->tilesList.begin(), tray->tilesList.end(),
                                    [&](const PuzzleTile* t) { return !OnBorder(t); }));
}

}  // namespace
