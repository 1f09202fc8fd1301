// Picture to playable: from the chosen picture path to the first rendered frame of the play scene
// (read, decode, paint, set-up, tray), beside the bare decode of the same file.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "engine/core/application.h"
#include "engine/core/engine_types.h"
#include "engine/core/world.h"
#include "engine/input/input.h"
#include "engine/io/streaming_assets.h"
#include "engine/physics/physics.h"
#include "engine/render/renderer.h"
#include "engine/render/sprite_renderer.h"
#include "engine/render/texture.h"
#include "engine/scene/scene_file.h"
#include "game/game_types.h"

namespace {

constexpr const char* kPicture = "Landscapes/Birches_in_Snow.jpg";

// The static flag lets the asset root and the type registrations be set up once per process,
// although both benchmarks call this and the library may enter a benchmark function several times
// while it looks for an iteration count.
void Prepare() {
    static bool done = false;
    if (done) return;
    done = true;
    pw::StreamingAssets::Initialize(PIECEWISE_ASSETS);
    pw::RegisterEngineTypes();
    RegisterGameTypes();
}

void BM_BareDecode(benchmark::State& state) {
    Prepare();
    std::vector<uint8_t> bytes;
    // No return is needed: once an error is set, the loop below runs no iterations.
    if (!pw::StreamingAssets::ReadAll(kPicture, bytes)) state.SkipWithError("no picture");
    for (auto _ : state) {
        pw::Texture t;
        benchmark::DoNotOptimize(t.LoadImage(bytes));
    }
}
BENCHMARK(BM_BareDecode)->Unit(benchmark::kMillisecond);

void BM_PictureToPlayable(benchmark::State& state) {
    Prepare();
    // The last argument 0 keeps a driver that the environment already names.
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    auto renderer = pw::Renderer::CreateHeadless(1280, 720);
    pw::Screen::SetSize(1280, 720);
    for (auto _ : state) {
        pw::World world;
        world.AddSystem(std::make_unique<pw::Input>())->SetScreenSize(1280, 720);
        world.AddSystem(std::make_unique<pw::Physics2D>());
        pw::Physics2D::SetSortKeyProvider(pw::SortOrderOf);
        world.SetSceneFactory(pw::MakeSceneFileFactory());
        // The hook holds references, so the renderer is declared outside the loop and outlives
        // each world. It must be set before Frame, which is to draw.
        world.SetRenderHook([&] { renderer->Render(world); });
        SetPicture(kPicture);
        world.LoadScene("play_16_9");
        world.Frame(1.f / 60.f);
        // Only the scene change is left untimed; the world's destructor runs after the clock
        // resumes.
        state.PauseTiming();
        world.NewScene("empty");
        state.ResumeTiming();
    }
}
BENCHMARK(BM_PictureToPlayable)->Unit(benchmark::kMillisecond);

}  // namespace
