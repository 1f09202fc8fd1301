// One headless frame of sprites through the software renderer at 1280 x 720.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "engine/camera.h"
#include "engine/random.h"
#include "engine/renderer.h"
#include "engine/sprite_renderer.h"
#include "engine/texture.h"
#include "engine/world.h"

namespace pw {
namespace {

// Sprites of 128 x 128 texture pixels spread over a 1280 x 720 view, each with its own texture
// as the pieces of a board have. With `mixed`, a third are turned by odd angles (drawn as
// triangles rather than copied) and every tenth is outlined.
void RenderSprites(benchmark::State& state, bool mixed) {
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    const int count = static_cast<int>(state.range(0));
    auto renderer = Renderer::CreateHeadless(1280, 720);
    if (!renderer) {
        state.SkipWithError("no renderer");
        return;
    }
    World world;
    SceneObject* cam = world.CreateObject("Main Camera");
    cam->SetPosition({0, 0, -10});
    cam->AddComponent<Camera>()->orthographicSize = 3.6f;  // 100 pixels per unit
    Random::Seed(1);
    auto outline = Material::Create(Material::Kind::Outline);
    for (int i = 0; i < count; ++i) {
        auto tex = std::make_shared<Texture>(128, 128);
        tex->Fill({Random::Value(), Random::Value(), Random::Value(), 1});
        tex->Apply();
        SceneObject* o = world.CreateObject("Piece");
        o->SetPosition({Random::Range(-6.f, 6.f), Random::Range(-3.2f, 3.2f), 0});
        if (mixed && i % 3 == 0) o->SetRotation(Quat::AngleZ(Random::Range(0.f, 360.f)));
        auto* r = o->AddComponent<SpriteRenderer>();
        r->sprite = Sprite::Create(tex, {0, 0, 128, 128}, {0.5f, 0.5f}, 100);
        r->sortOrder = i % 5;
        if (mixed && i % 10 == 0) {
            r->material = outline;
            r->color = {1, 1, 0, 1};
        }
    }
    renderer->Render(world);  // uploads happen here, not in the timed frames
    for (auto _ : state) {
        renderer->Render(world);
        benchmark::ClobberMemory();
    }
    state.counters["quads"] = renderer->LastFrameStats().quads;
}
void BM_RenderSprites(benchmark::State& state) {
    RenderSprites(state, false);
}
void BM_RenderSpritesMixed(benchmark::State& state) {
    RenderSprites(state, true);
}
BENCHMARK(BM_RenderSprites)->Arg(100)->Arg(400)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenderSpritesMixed)->Arg(100)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace pw
