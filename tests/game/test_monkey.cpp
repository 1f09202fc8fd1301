// Robustness: a seeded random player taps, drags, flings and abandons fingers all over every
// scene of the game, with the window resized between frames, and the game's invariants are
// checked after every frame. A short run is part of the tests; `make soak` runs a long one
// (PIECEWISE_SOAK_FRAMES frames per start, PIECEWISE_SOAK_SEED the first seed). A failure names
// the seed and frame that reproduce it.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/application.h"
#include "engine/core/engine_types.h"
#include "engine/core/log.h"
#include "engine/core/random.h"
#include "engine/core/world.h"
#include "engine/input/input.h"
#include "engine/io/prefs.h"
#include "engine/io/streaming_assets.h"
#include "engine/physics/physics.h"
#include "engine/render/sprite_renderer.h"
#include "engine/scene/scene_file.h"
#include "game/autoplay/invariants.h"
#include "game/autoplay/monkey.h"
#include "game/board/puzzle_tiles_board.h"
#include "game/game_types.h"
#include "game/menu/loading_screen.h"
#include "game/tiles/puzzle_tile.h"
#include "game/tiles/puzzle_tiles_slider.h"
#include "game/ui/dialog_panel.h"
#include "game/ui/game_settings.h"
#include "game/ui/me_button.h"
#include "game/ui/music_player.h"
#include "game/util/utils.h"
#include "tests/support/game_rig.h"
#include "tests/support/temp_folder.h"

namespace fs = std::filesystem;

namespace {

long long EnvNumber(const char* name, long long fallback) {
    const char* v = std::getenv(name);
    return v && *v ? std::atoll(v) : fallback;
}

struct Size {
    int w, h;
};
constexpr Size kSizes[] = {{1280, 720}, {1024, 768}, {1440, 720}, {1280, 800}, {720, 1280}};

class Monkey : public pw::testing::GameFixture {
  protected:
    Monkey() : GameFixture("monkey") {}

    // One run from `scene`: frames of random touches, a resize now and then, the invariants after
    // every frame. Returns the first failure ("" when none).
    std::string Run(const std::string& scene, uint32_t seed, long long frames) {
        pw::World world;
        pw::Input* input = pw::testing::SetUpGameWorld(world, 1280, 720);
        SetPicture("Landscapes/Birches_in_Snow.jpg");
        pw::Random::Seed(seed);
        if (!world.LoadScene(scene)) return "cannot load " + scene;
        MonkeyPlayer monkey(world, seed);
        GameInvariants invariants;
        visited_.clear();
        pw::Rng resize(seed ^ 0x9e3779b9u);
        for (long long frame = 0; frame < frames; ++frame) {
            if (resize.Value() < 0.004f) {
                const Size s = kSizes[resize.Range(0, 5)];
                pw::Screen::SetSize(s.w, s.h);
                input->SetScreenSize(s.w, s.h);
            }
            monkey.BeforeFrame();
            world.Frame(1.f / 60.f);
            if (pw::Application::QuitRequested()) {  // the back button on the first page
                pw::Application::ClearQuit();
                world.LoadScene("menu_" + Utils::GetAspectRatioString());
            }
            // The same frames whatever the machine: a background load is done by the next frame.
            world.WaitForBackgroundLoad();
            visited_.insert(world.ActiveScene().Name());
            for (const DialogPanel* panel : world.FindObjectsOfType<DialogPanel>())
                if (panel->isShown) visited_.insert("panel " + panel->Name());
            if (const PuzzleTilesBoard* board = world.FindObjectOfType<PuzzleTilesBoard>())
                visited_.insert("board of " + std::to_string(board->tiles.size()));
            std::vector<std::string> broken_rules = invariants.Check(world);
            if (checks_) {
                if (std::string line = checks_->First(); !line.empty())
                    broken_rules.push_back(line);
            }
            for (const std::string& broken : broken_rules)
                return "seed " + std::to_string(seed) + ", frame " + std::to_string(frame) +
                       " in " + world.ActiveScene().Name() + ": " + broken +
                       " (fingers: " + monkey.LastGestures() + ")";
        }
        return "";
    }

    std::set<std::string> visited_;
    // The first failed engine check's line; background loads log too, hence the lock.
    struct FailedCheck {
        std::mutex mutex;
        std::string line;
        void Note(const std::string& l) {
            std::lock_guard lock(mutex);
            if (line.empty()) line = l;
        }
        std::string First() {
            std::lock_guard lock(mutex);
            return line;
        }
    };
    FailedCheck* checks_ = nullptr;
};

TEST_F(Monkey, RandomTouchesEverywhereBreakNoInvariant) {
    const long long frames = EnvNumber("PIECEWISE_SOAK_FRAMES", 2000);
    const uint32_t seed = static_cast<uint32_t>(EnvNumber("PIECEWISE_SOAK_SEED", 1));
    // Every scene kind, a puzzle of every piece count, and the review panel (shown at the start
    // of a puzzle after the third finished one) besides the exit panel that any puzzle has.
    struct Start {
        const char* scene;
        int32_t pieces = 24;
        int32_t completed = 0;
    };
    const Start starts[] = {{"menu_16_9"},       {"play_16_9"},      {"play_4_3"},
                            {"loading_18_9"},    {"play_16_9", 54},  {"play_18_9", 96},
                            {"play_16_10", 150}, {"play_16_9", 294}, {"play_4_3", 24, 3},
                            {"menu_4_3", 96}};
    // The game's own log lines (paths, tray places) are not failures; a failed engine check is.
    FailedCheck failed_check;
    pw::Log::Sink previous =
        pw::Log::SetSink([&failed_check](pw::Log::Level, const std::string& l) {
            if (l.rfind("check failed", 0) == 0) failed_check.Note(l);
        });
    checks_ = &failed_check;
    std::set<std::string> seen;
    uint32_t s = seed;
    for (const Start& start : starts) {
        const std::string scene = start.scene;
        SCOPED_TRACE(scene + ", " + std::to_string(start.pieces) + " pieces");
        if (scene.rfind("loading_", 0) == 0) LoadingScreen::SceneToLoad = "play_18_9";
        GameSettings::PieceCount = start.pieces;
        GameSettings::PuzzleCompleted = start.completed;
        GameSettings::Reviewed = 0;
        GameSettings::SaveSettings();
        const std::string failure = Run(scene, s++, frames);
        EXPECT_EQ(failure, "") << "reproduce with PIECEWISE_SOAK_SEED=" << (s - 1)
                               << " PIECEWISE_SOAK_FRAMES=" << frames;
        seen.insert(visited_.begin(), visited_.end());
        if (std::getenv("PIECEWISE_SOAK_FRAMES")) {
            std::string scenes;
            for (const std::string& v : visited_) scenes += " " + v;
            std::printf("monkey: %s (%d pieces) seed %u, %lld frames, scenes%s: %s\n",
                        scene.c_str(), start.pieces, s - 1, frames, scenes.c_str(),
                        failure.empty() ? "no invariant broken" : failure.c_str());
        }
    }
    pw::Log::SetSink(previous);
    checks_ = nullptr;
    // The run went where it was meant to go.
    for (const char* place : {"menu_16_9", "loading_18_9", "play_4_3", "panel ExitToMenuPanel",
                              "panel ReviewTheGamePanel", "board of 24", "board of 54",
                              "board of 96", "board of 150", "board of 294"})
        EXPECT_EQ(seen.count(place), 1u) << "the monkey never reached " << place;
}

// The checks themselves: a sound board passes; each kind of damage is reported.
TEST_F(Monkey, TheChecksCatchABrokenBoard) {
    pw::World world;
    pw::testing::SetUpGameWorld(world, 1280, 720);
    SetPicture("Landscapes/Birches_in_Snow.jpg");
    ASSERT_TRUE(world.LoadScene("play_16_9"));
    world.Frame(1.f / 60.f);
    GameInvariants invariants;
    ASSERT_EQ(invariants.Check(world), std::vector<std::string>{});
    PuzzleTilesBoard* board = world.FindObjectOfType<PuzzleTilesBoard>();
    PuzzleTile* a = board->tiles[0];
    PuzzleTile* b = board->tiles[1];
    auto broken = [&](const std::string& part) {
        for (const std::string& line : invariants.Check(world))
            if (line.find(part) != std::string::npos) return true;
        return false;
    };
    a->Object()->SetRotation(pw::Quat::AngleZ(45));
    EXPECT_TRUE(broken("turned by 45"));
    a->Object()->SetRotation(pw::Quat::AngleZ(0));
    a->Object()->SetPosition({std::nanf(""), 0, 0});
    EXPECT_TRUE(broken("not a number"));
    a->Object()->SetPosition({0, 0, 0});
    a->AttachedToSlider = !a->AttachedToSlider;
    EXPECT_TRUE(broken("tray"));
    a->AttachedToSlider = !a->AttachedToSlider;
    // Two pieces of one block far from their relative cells, in the tray's view or not.
    a->AttachedToSlider = b->AttachedToSlider = false;
    PuzzleTilesSlider* tray = world.FindObjectOfType<PuzzleTilesSlider>();
    auto& list = tray->tilesList;
    list.erase(
        std::remove_if(list.begin(), list.end(), [&](PuzzleTile* t) { return t == a || t == b; }),
        list.end());
    a->BlockIndex = b->BlockIndex = 77;
    a->Object()->SetRotation(pw::Quat::AngleZ(90));
    b->Object()->SetRotation(pw::Quat::AngleZ(0));
    EXPECT_TRUE(broken("share a block but not a turn"));
    b->Object()->SetRotation(pw::Quat::AngleZ(90));
    a->Object()->SetPosition({0, 0, 0});
    b->Object()->SetPosition({5, 5, 0});
    EXPECT_TRUE(broken("off their cells"));
    // Two buttons pressed down at once, with their guard free.
    std::vector<MeButton*> buttons = world.FindObjectsOfType<MeButton>();
    ASSERT_GE(buttons.size(), 2u);
    for (int k = 0; k < 2; ++k) {
        const float s = buttons[k]->RestScale() * MeButton::kPressedScale;
        buttons[k]->Object()->SetLocalScale({s, s, s});
    }
    EXPECT_TRUE(broken("2 MeButton press animations at once"));
    EXPECT_TRUE(broken("MeButton is pressed down but its guard is free"));
    for (int k = 0; k < 2; ++k) {
        const float s = buttons[k]->RestScale();
        buttons[k]->Object()->SetLocalScale({s, s, s});
    }
    // A second music player.
    pw::SceneObject* extra = world.CreateObject("Extra music");
    extra->AddComponent<MusicPlayer>();
    EXPECT_TRUE(broken("2 music players"));
}

}  // namespace
