// The frames of the road into a puzzle beside an ordinary play frame, in one run: from the
// loading scene (its pause, its background load of the play scene and the prefetched picture)
// through the switch and the board's set-up to the first frames of play. Every frame is a whole
// headless frame (game logic and drawing at 1280 x 720). The costliest frame of the road is
// reported as its time, the median play frame as the other's.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/application.h"
#include "engine/core/engine_types.h"
#include "engine/core/world.h"
#include "engine/input/input.h"
#include "engine/io/prefs.h"
#include "engine/io/streaming_assets.h"
#include "engine/physics/physics.h"
#include "engine/render/renderer.h"
#include "engine/render/sprite_renderer.h"
#include "engine/scene/scene_file.h"
#include "game/board/puzzle_tiles_board.h"
#include "game/game_types.h"
#include "game/menu/loading_screen.h"

namespace {

constexpr int kW = 1280, kH = 720;
constexpr float kDt = 1.f / 60.f;
constexpr const char* kPicture = "Landscapes/Birches_in_Snow.jpg";

struct Rig {
    std::unique_ptr<pw::Renderer> renderer;
    pw::World world;
    double render_seconds = 0;

    Rig() {
        setenv("SDL_VIDEODRIVER", "dummy", 0);
        pw::StreamingAssets::Initialize(PIECEWISE_ASSETS);
        pw::RegisterEngineTypes();
        RegisterGameTypes();
        pw::PreferenceStore::SetGlobalFolder("/tmp/piecewise_bench_road_prefs");
        renderer = pw::Renderer::CreateHeadless(kW, kH);
        pw::Screen::SetSize(kW, kH);
        world.AddSystem(std::make_unique<pw::Input>())->SetScreenSize(kW, kH);
        world.AddSystem(std::make_unique<pw::Physics2D>());
        pw::Physics2D::SetSortKeyProvider(pw::SortOrderOf);
        world.SetSceneFactory(pw::MakeSceneFileFactory());
        InstallGameHooks(world);
        world.SetRenderHook([this] {
            const auto t0 = std::chrono::steady_clock::now();
            renderer->Render(world);
            render_seconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        });
    }
    ~Rig() { pw::Physics2D::SetSortKeyProvider(nullptr); }

    // One whole frame, in seconds of wall-clock time.
    double Frame() {
        const auto t0 = std::chrono::steady_clock::now();
        world.Frame(kDt);
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
};

// From the loading scene to the tenth frame of play: the costliest frame. One renderer and world
// serve every iteration, as in a session where the player opens one puzzle after another.
void BM_RoadIntoAPuzzleWorstFrame(benchmark::State& state) {
    Rig rig;
    double worst_render = 0;
    for (auto _ : state) {
        SetPicture(kPicture);
        LoadingScreen::SceneToLoad = "play_16_9";
        rig.world.LoadScene("loading_16_9");
        double worst = 0;
        int play_frames = -1;
        while (play_frames < 10) {
            const double ft = rig.Frame();
            if (ft > worst) {
                worst = ft;
                worst_render = rig.render_seconds;
            }
            if (play_frames >= 0 || rig.world.FindObjectOfType<PuzzleTilesBoard>()) ++play_frames;
            // The loading pause is game time; a real player's frames leave the worker real time.
            if (rig.world.LoadPending()) std::this_thread::sleep_for(std::chrono::milliseconds(4));
        }
        state.SetIterationTime(worst);
    }
    // How much of the costliest frame (the last iteration's) was drawing; the rest is game logic.
    state.counters["render_ms_of_worst"] = worst_render * 1e3;
}
BENCHMARK(BM_RoadIntoAPuzzleWorstFrame)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(6);

// An ordinary frame of play (the board settled, nothing touched): the median of 60.
void BM_RoadPlayFrame(benchmark::State& state) {
    Rig rig;
    SetPicture(kPicture);
    rig.world.LoadScene("play_16_9");
    for (int i = 0; i < 30; ++i) rig.Frame();
    for (auto _ : state) {
        std::vector<double> times;
        for (int i = 0; i < 60; ++i) times.push_back(rig.Frame());
        std::nth_element(times.begin(), times.begin() + 30, times.end());
        state.SetIterationTime(times[30]);
    }
}
BENCHMARK(BM_RoadPlayFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
