// The preview button of the built play scene: held, the picture shows faintly on the board; a
// quick tap leaves it showing until the next press. It lies exactly over the grid, below every
// piece, and pieces on it are pressed, dragged and turned as ever.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/core/world.h"
#include "engine/physics/physics.h"
#include "engine/render/sprite_renderer.h"
#include "game/board/picture_preview.h"
#include "game/board/puzzle_tiles_board.h"
#include "game/tiles/puzzle_tile.h"
#include "game/tiles/puzzle_tiles_slider.h"
#include "tests/game/scene_fingers.h"
#include "tests/support/game_rig.h"

namespace {

class Preview : public scene_fingers::FingersFixture {
  protected:
    Preview() : FingersFixture("preview") {}
    void SetUp() override {
        FingersFixture::SetUp();
        SetPicture("Landscapes/Birches_in_Snow.jpg");
        Load("play_16_9");
        button = world.FindByName("PreviewButton");
        ASSERT_NE(button, nullptr);
        preview = button->GetComponent<PicturePreview>();
        board = world.FindObjectOfType<PuzzleTilesBoard>();
        tray = world.FindObjectOfType<PuzzleTilesSlider>();
        ASSERT_TRUE(preview && board && tray);
    }
    bool PictureShows() const {
        return preview->Showing() && preview->Picture() && preview->Picture()->ActiveInHierarchy();
    }
    // The press of `frames` frames on the button.
    void PressButton(int frames) {
        fingers->Down(0, button->Position().xy());
        fingers->Hold(0, frames);
        fingers->Up(0);
    }

    pw::SceneObject* button = nullptr;
    PicturePreview* preview = nullptr;
    PuzzleTilesBoard* board = nullptr;
    PuzzleTilesSlider* tray = nullptr;
};

TEST_F(Preview, HeldItShowsUntilReleasedAQuickTapKeepsItUntilTheNextPress) {
    EXPECT_FALSE(preview->Showing());
    fingers->Down(0, button->Position().xy());
    EXPECT_TRUE(PictureShows());
    fingers->Hold(0, 40);
    EXPECT_TRUE(PictureShows());
    fingers->Up(0);
    EXPECT_FALSE(PictureShows());

    struct Step {
        int heldFrames;
        bool showsAfter;
    };
    // Tap: stays; tap: goes; tap: stays; long hold: goes.
    for (const Step step : {Step{0, true}, Step{0, false}, Step{0, true}, Step{40, false}}) {
        PressButton(step.heldFrames);
        fingers->Frames(20);
        EXPECT_EQ(PictureShows(), step.showsAfter) << "held " << step.heldFrames << " frames";
    }
}

TEST_F(Preview, ThePictureCoversTheGridBelowEveryPiece) {
    PressButton(0);
    ASSERT_TRUE(PictureShows());
    const auto* r = preview->Picture()->GetComponent<pw::SpriteRenderer>();
    ASSERT_NE(r, nullptr);
    const pw::Bounds b = r->Bounds();
    const pw::Vec3 corner = board->SnapPositions.front().position;
    const pw::Vec3 scale = board->Object()->LossyScale();
    EXPECT_NEAR(b.Min().x, corner.x, 1e-3f);
    EXPECT_NEAR(b.Min().y, corner.y, 1e-3f);
    EXPECT_NEAR(b.Max().x, corner.x + board->tile_distance_X * (board->X + 1) * scale.x, 1e-3f);
    EXPECT_NEAR(b.Max().y, corner.y + board->tile_distance_Y * (board->Y + 1) * scale.y, 1e-3f);
    EXPECT_EQ(preview->Picture()->GetComponent<pw::Collider2D>(), nullptr);
    for (PuzzleTile* t : board->tiles) {
        EXPECT_GT(t->spriteRenderer->sortOrder, r->sortOrder);
        ASSERT_TRUE(t->shadow);
        EXPECT_GT(t->shadow->sortOrder, r->sortOrder);
    }
}

TEST_F(Preview, PiecesOverThePictureAreDraggedAndTurnedAsEver) {
    PressButton(0);
    ASSERT_TRUE(PictureShows());
    // A tray piece in view, dragged to the middle of the board.
    PuzzleTile* piece = nullptr;
    for (PuzzleTile* t : tray->tilesList)
        if (std::fabs(t->RotationCenter().y) < 3.f) piece = t;
    ASSERT_NE(piece, nullptr);
    const pw::Vec2 from = piece->RotationCenter().xy(), to{0.f, 0.f};
    fingers->Down(0, from);
    for (int k = 1; k <= 12; ++k) fingers->Move(0, from + (to - from) * (k / 12.f));
    fingers->Up(0);
    fingers->Frames(20);
    ASSERT_FALSE(piece->AttachedToSlider);
    const pw::Vec2 on = piece->RotationCenter().xy();
    EXPECT_LT(std::fabs(on.x), 2.f);
    EXPECT_LT(std::fabs(on.y), 2.f);

    // On the board, over the picture: the press reaches the piece, and a tap turns it.
    pw::Collider2D* hit = pw::Physics2D::Get()->PointCast(on);
    ASSERT_NE(hit, nullptr);
    EXPECT_EQ(hit->GetComponent<PuzzleTile>(), piece);
    const float before = piece->Object()->AngleZ();
    fingers->Tap(0, on);
    fingers->Frames(40);
    const float turned = std::fmod(before - piece->Object()->AngleZ() + 360.f, 360.f);
    EXPECT_NEAR(turned, 90.f, 1e-2f);
    EXPECT_TRUE(PictureShows());
}

}  // namespace
