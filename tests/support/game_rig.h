// A world set up as the executable sets it up, without a window: input (scripted by the test),
// 2D physics with the drawing order for point casts, scenes from the asset tree's scene files,
// and the game's start-up hooks. The screen takes the given size.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "engine/core/application.h"
#include "engine/core/engine_types.h"
#include "engine/core/world.h"
#include "engine/input/input.h"
#include "engine/io/prefs.h"
#include "engine/io/streaming_assets.h"
#include "engine/physics/physics.h"
#include "engine/render/sprite_renderer.h"
#include "engine/scene/scene_file.h"
#include "game/game_types.h"
#include "game/menu/loading_screen.h"
#include "game/ui/game_settings.h"
#include "game/util/utils.h"
#include "tests/support/temp_folder.h"

namespace pw::testing {

inline Input* SetUpGameWorld(World& world, int width, int height) {
    Screen::SetSize(width, height);
    auto* input = world.AddSystem(std::make_unique<Input>());
    input->SetScreenSize(width, height);
    world.AddSystem(std::make_unique<Physics2D>());
    Physics2D::SetSortKeyProvider(SortOrderOf);
    world.SetSceneFactory(MakeSceneFileFactory());
    InstallGameHooks(world);
    return input;
}

// A test of the whole game: the built asset tree, every type registered, preferences in a
// folder of its own, and the game's shared statics back at their start values afterwards.
class GameFixture : public ::testing::Test {
  protected:
    explicit GameFixture(std::string tag = "game") : prefs_(UniqueTempFolder(tag)) {}
    void SetUp() override {
        std::filesystem::create_directories(prefs_);
        ASSERT_TRUE(StreamingAssets::Initialize(PIECEWISE_ASSETS));
        RegisterEngineTypes();
        RegisterGameTypes();
        PreferenceStore::SetGlobalFolder(prefs_.string());
        Reset();
    }
    void TearDown() override {
        std::filesystem::remove_all(prefs_);
        Reset();
    }
    static void Reset() {
        Utils::mainCamera = nullptr;
        Physics2D::SetSortKeyProvider(nullptr);
        Screen::SetSize(1280, 720);
        Application::SetBackPressed(false);
        Application::ClearQuit();
        LoadingScreen::SceneToLoad.clear();
        LoadingScreen::SceneCameFrom.clear();
        GameSettings::imagePath.clear();
        GameSettings::PieceCount = 24;
    }

    std::filesystem::path prefs_;
};

}  // namespace pw::testing
