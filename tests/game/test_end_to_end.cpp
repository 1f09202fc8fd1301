// Whole-game runs: a real play scene from the built asset tree, played to the end through the
// touch layer, with the real preference file.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <filesystem>
#include <string>

#include "engine/audio/audio.h"
#include "engine/core/application.h"
#include "engine/core/engine_types.h"
#include "engine/core/random.h"
#include "engine/core/world.h"
#include "engine/input/input.h"
#include "engine/io/prefs.h"
#include "engine/io/streaming_assets.h"
#include "engine/physics/physics.h"
#include "engine/render/sprite_renderer.h"
#include "engine/scene/scene_file.h"
#include "game/autoplay/puzzle_autoplay.h"
#include "game/autoplay/road_autoplay.h"
#include "game/board/completion_stream.h"
#include "game/board/puzzle_tiles_board.h"
#include "game/curves/simple_bezier_curve.h"
#include "game/game_types.h"
#include "game/tiles/puzzle_tile.h"
#include "game/ui/dialog_panel.h"
#include "game/ui/game_settings.h"
#include "game/ui/music_player.h"
#include "tests/support/game_rig.h"
#include "tests/support/temp_folder.h"

namespace fs = std::filesystem;

namespace {

class EndToEnd : public pw::testing::GameFixture {
  protected:
    EndToEnd() : GameFixture("e2e") {}

    // A world like the executable's, without a window.
    void StartWorld(pw::World& world, const std::string& scene, int width = 1280,
                    int height = 720) {
        pw::testing::SetUpGameWorld(world, width, height);
        SetPicture("Landscapes/Birches_in_Snow.jpg");
        pw::Random::Seed(20261222);
        ASSERT_TRUE(world.LoadScene(scene)) << world.LastLoadError();
    }

    int StoredInt(const char* key) {
        pw::PreferenceStore fresh(prefs_.string());
        return fresh.GetInt(key, -1);
    }
};

bool OneBlock(const PuzzleTilesBoard& board) {
    int first = board.tiles.front()->BlockIndex;
    if (first < 0) return false;
    for (const PuzzleTile* t : board.tiles)
        if (t->BlockIndex != first || t->AttachedToSlider) return false;
    return true;
}

TEST_F(EndToEnd, AutoplaySolvesThePuzzleAndSavesTheCountAtCompletion) {
    pw::World world;
    StartWorld(world, "play_16_9");
    PuzzleTilesBoard* board = world.FindObjectOfType<PuzzleTilesBoard>();
    ASSERT_NE(board, nullptr);
    AutoPlayDriver autoplay(world);
    bool completion_seen = false;
    for (int frame = 0; frame < 30000 && !autoplay.Finished(); ++frame) {
        autoplay.BeforeFrame();
        world.Frame(1.f / 60.f);
        if (frame == 0) {
            ASSERT_EQ(board->tiles.size(), 24u);
            EXPECT_EQ(StoredInt("PuzzleCompleted"), -1);  // nothing saved before completion
        }
        if (!completion_seen && OneBlock(*board)) {
            completion_seen = true;
            // Saved in the very frame of the last weld, before the celebration starts.
            EXPECT_EQ(StoredInt("PuzzleCompleted"), 1);
            EXPECT_EQ(GameSettings::PuzzleCompleted, 1);
        }
    }
    ASSERT_TRUE(autoplay.Succeeded());
    ASSERT_TRUE(completion_seen);
    EXPECT_EQ(StoredInt("PuzzleCompleted"), 1);
    for (size_t k = 0; k < board->tiles.size(); ++k) {
        const PuzzleTile* t = board->tiles[k];
        SCOPED_TRACE("piece " + std::to_string(t->index_X) + "," + std::to_string(t->index_Y));
        EXPECT_EQ(t->Object()->AngleZ(), 0.f);
        pw::Vec3 home = board->SnapPositions[k].position;
        EXPECT_NEAR(t->Object()->Position().x, home.x, 1e-4);
        EXPECT_NEAR(t->Object()->Position().y, home.y, 1e-4);
    }
    // The seams lit at completion are gone once the sequence has played.
    // (The celebration's own curves stay: they belong to the scene.)
    for (SimpleBezierCurve* c : world.FindObjectsOfType<SimpleBezierCurve>(true))
        EXPECT_NE(c->GetComponent<CompletionStream>(), nullptr) << c->Object()->Name();
}

// The play scene swaps in the pieces of the chosen count: the board holds them alone, at the
// grid's pitch, and the tray shows them as large as it shows 24 pieces.
TEST_F(EndToEnd, PlaySceneTakesThePiecesOfTheChosenCount) {
    float tray_piece = 0;
    for (int count : {24, 54, 96, 150, 294}) {
        SCOPED_TRACE(count);
        ASSERT_TRUE(GameSettings::SetPieceCount(count));
        pw::World world;
        StartWorld(world, "play_16_9");
        for (int frame = 0; frame < 3; ++frame) world.Frame(1.f / 60.f);
        PuzzleTilesBoard* board = world.FindObjectOfType<PuzzleTilesBoard>();
        ASSERT_NE(board, nullptr);
        ASSERT_EQ(board->tiles.size(), static_cast<size_t>(count));
        EXPECT_EQ(world.FindObjectsOfType<PuzzleTile>(true).size(), static_cast<size_t>(count))
            << "the scene's own pieces are gone";
        const GameSettings::PieceGrid g = GameSettings::GridFor(count);
        const float pitch = 12.f / static_cast<float>(g.columns);
        EXPECT_NEAR(board->tile_distance_X, pitch, 1e-5f);
        EXPECT_NEAR(board->tile_distance_Y, pitch, 1e-5f);
        int in_tray = 0;
        for (PuzzleTile* t : board->tiles) {
            ASSERT_NE(t->GetComponent<pw::SpriteRenderer>()->sprite, nullptr);
            EXPECT_EQ(t->GetComponent<pw::SpriteRenderer>()->sprite->texture, board->DrawingImage);
            in_tray += t->AttachedToSlider;
        }
        EXPECT_EQ(in_tray, count);
        const float shown = pitch * board->tiles.front()->Object()->LocalScale().x;
        if (count == 24) tray_piece = shown;
        EXPECT_NEAR(shown, tray_piece, 1e-4f);
        EXPECT_GE(shown, 1.2f);
    }
}

TEST_F(EndToEnd, ReviewPanelAfterTheThirdPuzzleIsShownOnceAndSaved) {
    {
        pw::PreferenceStore store(prefs_.string());
        store.SetInt("PuzzleCompleted", 3);
        store.SetInt("Reviewed", 0);
        ASSERT_TRUE(store.Save());
    }
    pw::PreferenceStore::SetGlobalFolder(prefs_.string());
    pw::World world;
    StartWorld(world, "play_16_9");
    world.Frame(1.f / 60.f);
    pw::SceneObject* panel = world.FindByName("ReviewTheGamePanel");
    ASSERT_NE(panel, nullptr);
    ASSERT_NE(panel->GetComponent<DialogPanel>(), nullptr);
    EXPECT_TRUE(panel->GetComponent<DialogPanel>()->isShown);
    EXPECT_EQ(StoredInt("Reviewed"), 1);
    EXPECT_EQ(StoredInt("PuzzleCompleted"), 3);
}

// Every screen shape's scene is laid out so that the whole tray and board can be reached by
// touch: autoplay, which only ever touches the screen, finishes each of them.
TEST_F(EndToEnd, AutoplayFinishesAtEveryScreenShape) {
    struct Shape {
        const char* scene;
        int w, h;
    } shapes[] = {{"play_16_10", 1280, 800}, {"play_18_9", 1440, 720}, {"play_4_3", 1024, 768}};
    for (const Shape& shape : shapes) {
        SCOPED_TRACE(shape.scene);
        pw::World world;
        StartWorld(world, shape.scene, shape.w, shape.h);
        PuzzleTilesBoard* board = world.FindObjectOfType<PuzzleTilesBoard>();
        ASSERT_NE(board, nullptr);
        AutoPlayDriver autoplay(world);
        for (int frame = 0; frame < 30000 && !autoplay.Finished(); ++frame) {
            autoplay.BeforeFrame();
            world.Frame(1.f / 60.f);
        }
        EXPECT_TRUE(autoplay.Succeeded());
        EXPECT_TRUE(OneBlock(*board));
    }
}

// The whole road through touches alone, from the menu of each shape and back: one music player
// lives throughout on its opening track, the finished count is one higher on disk, and the run
// ends in the menu of its shape. On the first shape the review prompt is due and is closed with
// "Later" on the way.
TEST_F(EndToEnd, TheRoadFromTheMenuThroughAPuzzleAndBackOnEveryShape) {
    struct Shape {
        const char* suffix;
        int w, h;
        bool prompt_due;
    } shapes[] = {{"16_9", 1280, 720, true},
                  {"16_10", 1280, 800, false},
                  {"18_9", 1440, 720, false},
                  {"4_3", 1024, 768, false}};
    // Each shape plays on an installation of its own: its preference file and its saves (whose
    // finish records would otherwise tell the next shape's game of puzzles finished earlier).
    const fs::path base = prefs_;
    for (const Shape& shape : shapes) {
        SCOPED_TRACE(shape.suffix);
        prefs_ = base / shape.suffix;
        fs::create_directories(prefs_);
        {
            pw::PreferenceStore store(prefs_.string());
            store.SetInt("PuzzleCompleted", shape.prompt_due ? 3 : 7);
            store.SetInt("Reviewed", shape.prompt_due ? 0 : 1);
            ASSERT_TRUE(store.Save());
        }
        pw::PreferenceStore::SetGlobalFolder(prefs_.string());  // the game reads it afresh
        const int before = StoredInt("PuzzleCompleted");
        pw::World world;
        StartWorld(world, std::string("menu_") + shape.suffix, shape.w, shape.h);
        RoadAutoPlay road(world, "Flowers/White_Frangipani.jpg");
        MusicPlayer* music = nullptr;
        size_t tracks_started = 0;
        bool prompt_seen = false;
        for (int frame = 0; frame < 60000 && !road.Finished(); ++frame) {
            road.BeforeFrame();
            world.Frame(1.f / 60.f);
            if (world.LoadPending()) std::this_thread::sleep_for(std::chrono::microseconds(200));
            auto players = world.FindObjectsOfType<MusicPlayer>(true);
            ASSERT_EQ(players.size(), 1u) << "frame " << frame;
            if (!music) {
                music = players[0];
                ASSERT_NE(music->Source(), nullptr);
                tracks_started = music->Source()->History().size();
            }
            ASSERT_EQ(players[0], music) << "frame " << frame;
            if (pw::SceneObject* p = world.FindByName("ReviewTheGamePanel"))
                prompt_seen = prompt_seen || p->GetComponent<DialogPanel>()->isShown;
        }
        ASSERT_TRUE(road.Succeeded());
        EXPECT_EQ(music->Source()->History().size(), tracks_started) << "the music restarted";
        EXPECT_TRUE(music->Source()->IsPlaying());
        EXPECT_EQ(StoredInt("PuzzleCompleted"), before + 1);
        EXPECT_EQ(prompt_seen, shape.prompt_due);
        EXPECT_EQ(StoredInt("Reviewed"), 1);
        EXPECT_EQ(world.ActiveScene().Name(), std::string("menu_") + shape.suffix);
        EXPECT_EQ(GameSettings::imagePath, "Flowers/White_Frangipani.jpg");
    }
    prefs_ = base;
}

// The larger grids play to the end through touches alone as the classic one does.
TEST_F(EndToEnd, AutoplaySolvesTheLargerPuzzles) {
    for (int count : {96, 294}) {
        SCOPED_TRACE(count);
        ASSERT_TRUE(GameSettings::SetPieceCount(count));
        pw::World world;
        StartWorld(world, "play_16_9");
        PuzzleTilesBoard* board = world.FindObjectOfType<PuzzleTilesBoard>();
        ASSERT_NE(board, nullptr);
        world.Frame(1.f / 60.f);
        ASSERT_EQ(board->tiles.size(), static_cast<size_t>(count));
        AutoPlayDriver autoplay(world);
        for (int frame = 0; frame < 400000 && !autoplay.Finished(); ++frame) {
            autoplay.BeforeFrame();
            world.Frame(1.f / 60.f);
        }
        EXPECT_TRUE(autoplay.Succeeded());
        EXPECT_TRUE(OneBlock(*board));
    }
    GameSettings::SetPieceCount(24);
}

}  // namespace
