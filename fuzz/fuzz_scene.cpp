// Scene files as the game reads them: JSON through the component registry with every engine and
// game type registered, assets and includes from the built asset tree. So that an input can carry
// its own include graph (cycles, fans), "fuzz/<i>.json" includes the input's own templates[i]. A
// scene that loads is made live in a world like the game's and runs a few frames, physics steps
// included.
#include <cstdio>
#include <filesystem>
#include <string>

#include "engine/core/application.h"
#include "engine/core/engine_types.h"
#include "engine/core/world.h"
#include "engine/input/input.h"
#include "engine/io/prefs.h"
#include "engine/io/streaming_assets.h"
#include "engine/physics/physics.h"
#include "engine/render/sprite_renderer.h"
#include "engine/scene/asset_loaders.h"
#include "engine/scene/scene_file.h"
#include "engine/scene/value.h"
#include "fuzz/fuzz_support.h"
#include "game/game_types.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    pw::fuzz::QuietLog();
    const std::string assets = std::filesystem::is_directory(PIECEWISE_ASSETS)
                                   ? std::string(PIECEWISE_ASSETS)
                                   : pw::fuzz::ScratchFolder().string();
    pw::StreamingAssets::Initialize(assets);
    pw::PreferenceStore::SetGlobalFolder((pw::fuzz::ScratchFolder() / "prefs").string());
    pw::RegisterEngineTypes();
    RegisterGameTypes();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::string error;
    pw::SceneFileOptions options;
    pw::Value root;
    std::string parse_error;
    const bool parsed = pw::Value::Parse(text, root, parse_error);
    options.read_file = [&](const std::string& path, std::vector<uint8_t>& out) {
        size_t index = 0;
        if (std::sscanf(path.c_str(), "fuzz/%zu.json", &index) == 1) {
            const pw::Value* templates =
                parsed && root.IsObject() ? root.Find("templates") : nullptr;
            if (!templates || !templates->IsArray() || index >= templates->Items().size())
                return false;
            const std::string json = templates->Items()[index].Dump();
            out.assign(json.begin(), json.end());
            return true;
        }
        std::string why;
        return pw::ReadAssetFile(path, out, why);
    };
    std::unique_ptr<pw::Scene> scene =
        pw::LoadSceneFromText(text, "scenes/fuzz.json", error, options);
    if (!scene) return 0;

    pw::World world;
    pw::Screen::SetSize(640, 480);
    auto* input = world.AddSystem(std::make_unique<pw::Input>());
    input->SetScreenSize(640, 480);
    world.AddSystem(std::make_unique<pw::Physics2D>());
    pw::Physics2D::SetSortKeyProvider(pw::SortOrderOf);
    world.SetSceneFactory(pw::MakeSceneFileFactory());
    InstallGameHooks(world);
    world.ActivateScene(std::move(scene));
    for (int frame = 0; frame < 3; ++frame) world.Frame(1.f / 30.f);
    pw::Physics2D::SetSortKeyProvider(nullptr);
    pw::Application::ClearQuit();
    return 0;
}
