// A scene that cannot be loaded (its file missing, cut short or naming an unknown component)
// never holds the game on the loading screen: the player goes back where they came from, or to
// the menu, with one line on the log, and plays on. The road autoplay reports it and stops.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/application.h"
#include "engine/core/log.h"
#include "engine/core/world.h"
#include "engine/io/streaming_assets.h"
#include "engine/scene/scene_file.h"
#include "game/autoplay/road_autoplay.h"
#include "game/board/puzzle_tiles_board.h"
#include "game/menu/loading_screen.h"
#include "tests/support/game_rig.h"

namespace {

enum class Damage { Missing, Truncated, UnknownComponent };

// The scene files of the asset tree, except that the scenes named in `damaged` come out damaged.
pw::SceneFactory DamagingFactory(std::shared_ptr<std::map<std::string, Damage>> damaged) {
    return [damaged, files = pw::MakeSceneFileFactory()](
               const std::string& name, std::string& error) -> std::unique_ptr<pw::Scene> {
        auto it = damaged->find(name);
        if (it == damaged->end()) return files(name, error);
        if (it->second == Damage::Missing) return files(name + "_gone", error);
        std::vector<uint8_t> bytes;
        if (!pw::StreamingAssets::ReadAll("scenes/" + name + ".json", bytes)) return nullptr;
        std::string text(bytes.begin(), bytes.end());
        if (it->second == Damage::Truncated) {
            text.resize(text.size() / 2);
        } else {
            const std::string type = "\"type\":\"SpriteRenderer\"";
            const size_t at = text.find(type);
            if (at == std::string::npos) return nullptr;
            text.replace(at, type.size(), "\"type\":\"NoSuchComponent\"");
        }
        pw::SceneFileOptions options;
        options.scene_name = name;
        options.log_errors = false;
        return pw::LoadSceneFromText(text, "scenes/" + name + ".json", error, options);
    };
}

class FailedLoads : public pw::testing::GameFixture {
  protected:
    FailedLoads() : GameFixture("failed_loads") {}

    void Start(pw::World& world, const std::string& scene) {
        pw::testing::SetUpGameWorld(world, 1280, 720);
        world.SetSceneFactory(DamagingFactory(damaged_));
        SetPicture("Landscapes/Birches_in_Snow.jpg");
        ASSERT_TRUE(world.LoadScene(scene)) << world.LastLoadError();
        world.Frame(1.f / 60.f);
    }

    // Frames (waiting for background loads in real time) until `scene` is the active scene,
    // within a minute of game time.
    static bool FramesUntil(pw::World& world, const std::string& scene) {
        for (int i = 0; i < 3600; ++i) {
            if (!world.LoadPending() && world.ActiveScene().Name() == scene) return true;
            world.WaitForBackgroundLoad();
            world.Frame(1.f / 60.f);
        }
        return false;
    }

    // Asks for the scene starting with `prefix` and runs frames through the loading scene until
    // `landing` is the active scene.
    static ::testing::AssertionResult ThroughLoadingTo(pw::World& world, const std::string& prefix,
                                                       const std::string& landing) {
        LoadingScreen::GoThroughLoading(prefix);
        for (const std::string& scene : {std::string("loading_16_9"), landing})
            if (!FramesUntil(world, scene))
                return ::testing::AssertionFailure() << "never reached " << scene;
        return ::testing::AssertionSuccess();
    }

    std::shared_ptr<std::map<std::string, Damage>> damaged_ =
        std::make_shared<std::map<std::string, Damage>>();
};

TEST_F(FailedLoads, ADamagedPuzzleSceneLeadsBackToTheMenuAndTheGamePlaysOn) {
    for (Damage damage : {Damage::Missing, Damage::Truncated, Damage::UnknownComponent}) {
        SCOPED_TRACE(static_cast<int>(damage));
        (*damaged_)["play_16_9"] = damage;
        pw::World world;
        Start(world, "menu_16_9");
        pw::LogCapture log;
        ASSERT_TRUE(ThroughLoadingTo(world, "play_", "menu_16_9"));
        EXPECT_EQ(log.Count(pw::Log::Level::Warn), 1u);
        EXPECT_EQ(log.Count(pw::Log::Level::Error, "play_16_9"), 1u) << "the line names the file";
        EXPECT_FALSE(pw::Application::QuitRequested());

        // The menu works as before: a puzzle that loads opens from it.
        damaged_->clear();
        LoadingScreen::GoThroughLoading("play_");
        ASSERT_TRUE(FramesUntil(world, "play_16_9"));
        EXPECT_NE(world.FindObjectOfType<PuzzleTilesBoard>(), nullptr);
        EXPECT_EQ(log.Count(pw::Log::Level::Warn), 1u);
    }
}

// Leaving a puzzle for a menu that cannot be loaded goes back to the puzzle; a game that starts
// on the loading scene with no menu to reach has nothing to play and ends with a line saying so.
TEST_F(FailedLoads, WithoutAMenuThePlayerGoesBackToThePuzzleOrTheGameEnds) {
    (*damaged_)["menu_16_9"] = Damage::Truncated;
    {
        pw::World world;
        Start(world, "play_16_9");
        pw::LogCapture log;
        ASSERT_TRUE(ThroughLoadingTo(world, "menu_", "play_16_9"));
        EXPECT_NE(world.FindObjectOfType<PuzzleTilesBoard>(), nullptr);
        EXPECT_EQ(log.Count(pw::Log::Level::Warn), 1u);
        EXPECT_FALSE(pw::Application::QuitRequested());
    }
    LoadingScreen::SceneToLoad.clear();
    LoadingScreen::SceneCameFrom.clear();
    pw::World world;
    Start(world, "loading_16_9");
    pw::LogCapture log;
    for (int i = 0; i < 600 && !pw::Application::QuitRequested(); ++i) {
        world.WaitForBackgroundLoad();
        world.Frame(1.f / 60.f);
    }
    EXPECT_TRUE(pw::Application::QuitRequested());
    EXPECT_EQ(world.ActiveScene().Name(), "loading_16_9");
    EXPECT_EQ(log.Count(pw::Log::Level::Error, "menu_16_9"), 1u);
    EXPECT_EQ(log.Count(pw::Log::Level::Warn), 2u) << "the failed load, and why the game ends";
}

// Headless autoplay of the whole road stops with a failure soon after the puzzle fails to load,
// rather than waiting out its limits.
TEST_F(FailedLoads, TheRoadAutoplayStopsWhenThePuzzleCannotBeLoaded) {
    (*damaged_)["play_16_9"] = Damage::UnknownComponent;
    pw::World world;
    Start(world, "menu_16_9");
    RoadAutoPlay road(world, "Landscapes/Birches_in_Snow.jpg");
    pw::LogCapture log;
    int frames = 0;
    for (; frames < 3000 && !road.Finished(); ++frames) {
        road.BeforeFrame();
        world.Frame(1.f / 60.f);
        world.WaitForBackgroundLoad();
    }
    ASSERT_TRUE(road.Finished()) << "after " << frames << " frames";
    EXPECT_FALSE(road.Succeeded());
    EXPECT_EQ(log.Count(pw::Log::Level::Error, "could not be loaded"), 1u);
    EXPECT_EQ(world.ActiveScene().Name(), "menu_16_9");
}

}  // namespace
