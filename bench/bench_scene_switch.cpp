// The first frame that draws a newly loaded scene of four 1200 x 800 pictures: after a load at
// once it decodes them before uploading; after a background load the worker has decoded them
// already, so the frame only uploads.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "engine/core/engine_types.h"
#include "engine/core/world.h"
#include "engine/io/streaming_assets.h"
#include "engine/render/camera.h"
#include "engine/render/renderer.h"
#include "engine/scene/asset_database.h"
#include "engine/scene/asset_loaders.h"
#include "engine/scene/scene_file.h"

namespace {

constexpr const char* kPictures[] = {
    "Landscapes/Birches_in_Snow.jpg", "Landscapes/Forest_Stream.jpg",
    "Landscapes/Hilltop_Sunset.jpg", "Landscapes/Mountain_at_Dusk.jpg"};

// The four pictures form a two by two grid around the origin: i = 1 lands at (3, -2) and i = 2 at
// (-3, 2). The scene has no camera of its own and relies on the one the benchmark creates.
std::string SceneText() {
    std::string s = R"({"objects": [)";
    for (int i = 0; i < 4; ++i) {
        if (i) s += ",";
        s += R"({"position": [)";
        s += std::to_string((i % 2) * 6 - 3);
        s += ", ";
        s += std::to_string((i / 2) * 4 - 2);
        s += R"(], "scale": 0.5, "components": [{"type": "SpriteRenderer", "sprite": ")";
        s += kPictures[i];
        s += R"("}]})";
    }
    return s + "]}";
}

void BM_FirstFrameOfANewScene(benchmark::State& state) {
    const bool background = state.range(0) != 0;
    state.SetLabel(background ? "built in the background" : "loaded at once");
    // The final 0 leaves a video driver already set in the environment alone.
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    pw::StreamingAssets::Initialize(PIECEWISE_ASSETS);
    pw::RegisterEngineTypes();
    auto renderer = pw::Renderer::CreateHeadless(1280, 720);
    if (!renderer) {
        state.SkipWithError("no renderer");
        return;
    }
    // A database of its own, emptied before every load, so that each load reads fresh art.
    pw::AssetDatabase db;
    pw::RegisterAssetLoaders(db);
    const std::string text = SceneText();
    // Declared after the database and the text, so it is destroyed before them: its scene factory
    // holds references to both.
    pw::World world;
    // Any requested name yields the same objects; the name matters because the waiting loop below
    // looks for it on the active scene.
    world.SetSceneFactory([&db, &text](const std::string& name, std::string& error) {
        pw::SceneFileOptions options;
        options.assets = &db;
        options.scene_name = name;
        options.log_errors = false;
        return pw::LoadSceneFromText(text, "switch.json", error, options);
    });
    pw::SceneObject* cam = world.CreateObject("Main Camera");
    cam->SetPosition({0, 0, -10});
    cam->AddComponent<pw::Camera>()->orthographicSize = 5;
    // Each iteration replaces the scene twice, and the camera has to survive both changes.
    world.DontDestroyOnLoad(cam);

    for (auto _ : state) {
        state.PauseTiming();
        // Also takes the name "art" off the active scene; otherwise the background branch of a
        // later iteration would find its wait already over and time a frame of the old scene.
        world.NewScene("empty");
        db.Clear();
        if (background) {
            world.LoadSceneAsync("art");
            // Frames must keep running here, because the switch to the loaded scene takes place
            // inside one.
            while (world.ActiveScene().Name() != "art") {
                world.Frame(1.f / 60.f);
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        } else if (!world.LoadScene("art")) {
            state.SkipWithError(world.LastLoadError().c_str());
            break;
        }
        state.ResumeTiming();
        world.Frame(1.f / 60.f);
        renderer->Render(world);
    }
}
BENCHMARK(BM_FirstFrameOfANewScene)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
