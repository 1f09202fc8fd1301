// A puzzle of more than 24 pieces keeps every resting tray piece above the tray: a press on it
// reaches the piece, through a whole run of scripted play.
#include <gtest/gtest.h>

#include "engine/core/world.h"
#include "engine/physics/physics.h"
#include "game/autoplay/puzzle_autoplay.h"
#include "game/board/puzzle_tiles_board.h"
#include "game/tiles/puzzle_tile.h"
#include "game/tiles/puzzle_tiles_slider.h"
#include "game/ui/game_settings.h"
#include "tests/support/game_rig.h"

using LargePuzzle = pw::testing::GameFixture;

TEST_F(LargePuzzle, PressesReachTheTrayPiecesTheyLandOn) {
    GameSettings::SetPieceCount(54);
    pw::World world;
    pw::testing::SetUpGameWorld(world, 1280, 720);
    SetPicture("Space/Comet.jpg");
    ASSERT_TRUE(world.LoadScene("play_16_9"));
    AutoPlayDriver autoplay(world);
    int checked = 0;
    for (int f = 0; f < 2000 && !autoplay.Finished(); ++f) {
        autoplay.BeforeFrame();
        world.Frame(1.f / 60.f);
        for (PuzzleTile* t : world.FindObjectOfType<PuzzleTilesSlider>()->tilesList) {
            if (t->dragging) continue;
            const pw::Vec3 c = t->RotationCenter();
            pw::Collider2D* hit = pw::Physics2D::Get()->PointCast({c.x, c.y});
            ASSERT_TRUE(hit && hit->GetComponent<PuzzleTile>())
                << "frame " << f << ": a press on piece " << t->index_X << "," << t->index_Y
                << " lands on " << (hit ? hit->Object()->Name() : std::string("nothing"));
            ++checked;
        }
    }
    EXPECT_GT(checked, 1000);
}
