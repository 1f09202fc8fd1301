// Headless frames of sprites through the software renderer at 1280 x 720, the making of the
// planes outlines and shadows are drawn from, and frames of the real play scene at three output
// sizes beside a bare clear of the same output.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>

#include "engine/core/application.h"
#include "engine/core/engine_types.h"
#include "engine/core/log.h"
#include "engine/core/random.h"
#include "engine/core/world.h"
#include "engine/input/input.h"
#include "engine/io/streaming_assets.h"
#include "engine/physics/physics.h"
#include "engine/render/camera.h"
#include "engine/render/renderer.h"
#include "engine/render/sprite_renderer.h"
#include "engine/render/texture.h"
#include "engine/scene/scene_file.h"
#include "game/autoplay/puzzle_autoplay.h"
#include "game/game_types.h"

namespace pw {
namespace {

// Every sprite steps a pixel right and back in turn, so each frame draws all of them anew (a still
// frame would only be copied from the last one).
void Nudge(World& world, int frame) {
    const float step = frame % 2 ? -0.01f : 0.01f;  // a pixel at 100 pixels per unit
    for (SpriteRenderer* r : world.FindObjectsOfType<SpriteRenderer>()) {
        SceneObject* o = r->Object();
        if (!o->Parent()) o->SetPosition(o->Position() + Vec3{step, 0, 0});
    }
}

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
    int frame = 0;
    for (auto _ : state) {
        Nudge(world, frame++);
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
// What a frame costs besides drawing: the same sprites, all beside the view, so only collecting,
// sorting and placing them is left (and clearing the picture).
void BM_RenderOverhead(benchmark::State& state) {
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    auto renderer = Renderer::CreateHeadless(1280, 720);
    if (!renderer) {
        state.SkipWithError("no renderer");
        return;
    }
    World world;
    SceneObject* cam = world.CreateObject("Main Camera");
    cam->SetPosition({0, 0, -10});
    cam->AddComponent<Camera>()->orthographicSize = 3.6f;
    Random::Seed(1);
    auto tex = std::make_shared<Texture>(128, 128);
    tex->Fill({1, 1, 1, 1});
    tex->Apply();
    auto sprite = Sprite::Create(tex, {0, 0, 128, 128}, {0.5f, 0.5f}, 100);
    for (int i = 0; i < state.range(0); ++i) {
        SceneObject* o = world.CreateObject("Piece");
        o->SetPosition({Random::Range(20.f, 30.f), Random::Range(-3.f, 3.f), Random::Value()});
        auto* r = o->AddComponent<SpriteRenderer>();
        r->sprite = sprite;
        r->sortOrder = Random::Range(0, 5);
    }
    renderer->Render(world);
    for (auto _ : state) {
        renderer->Render(world);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_RenderSprites)->Arg(100)->Arg(400)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenderOverhead)->Arg(100)->Arg(400)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RenderSpritesMixed)->Arg(100)->Unit(benchmark::kMillisecond);

// A play board's pieces: 24 jigsaw shapes of up to about 300 x 300 pixels in 350-pixel slots of
// one 2100 x 1400 texture, their alpha anti-aliased and reaching to a pixel of their rectangles
// as the game's pieces do.
struct PieceSheet {
    std::shared_ptr<Texture> texture;
    std::vector<RectF> rects;
    std::vector<Vec2> pivots;  // fractions of the rectangle: the body's bottom-left corner
};

PieceSheet MakePieceSheet() {
    constexpr int kSlot = 350, kBody = 200, kMargin = 50, kKnob = 25, kReach = 22;
    PieceSheet sheet;
    sheet.texture = std::make_shared<Texture>(6 * kSlot, 4 * kSlot);
    uint8_t* px = sheet.texture->Data();
    const int tw = sheet.texture->Width();
    Random::Seed(7);
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 6; ++i) {
            // Knob on each side (left, bottom, right, top): +1 a tab, -1 a blank, 0 flat.
            int knob[4];
            for (int& k : knob) k = Random::Range(0.f, 1.f) < 0.5f ? 1 : -1;
            if (i == 0) knob[0] = 0;
            if (j == 0) knob[1] = 0;
            if (i == 5) knob[2] = 0;
            if (j == 3) knob[3] = 0;
            const float lo = kMargin, hi = kMargin + kBody, mid = kMargin + kBody * 0.5f;
            const float cx[4] = {lo, mid, hi, mid}, cy[4] = {mid, lo, mid, hi};
            const float nx[4] = {-1, 0, 1, 0}, ny[4] = {0, -1, 0, 1};
            auto distance = [&](float x, float y) {
                float dx = std::max(lo - x, x - hi), dy = std::max(lo - y, y - hi);
                float d = std::max(dx, dy) > 0 ? std::hypot(std::max(dx, 0.f), std::max(dy, 0.f))
                                               : std::max(dx, dy);
                for (int s = 0; s < 4; ++s) {
                    if (!knob[s]) continue;
                    float kx = cx[s] + nx[s] * kReach * knob[s],
                          ky = cy[s] + ny[s] * kReach * knob[s];
                    float c = std::hypot(x - kx, y - ky) - kKnob;
                    d = knob[s] > 0 ? std::min(d, c) : std::max(d, -c);
                }
                return d;
            };
            int x0 = kMargin - 1, y0 = kMargin - 1, x1 = kMargin + kBody + 1, y1 = x1;
            if (knob[0] > 0) x0 = kMargin - kReach - kKnob - 1;
            if (knob[1] > 0) y0 = kMargin - kReach - kKnob - 1;
            if (knob[2] > 0) x1 = kMargin + kBody + kReach + kKnob + 1;
            if (knob[3] > 0) y1 = kMargin + kBody + kReach + kKnob + 1;
            for (int y = y0; y < y1; ++y)
                for (int x = x0; x < x1; ++x) {
                    float a = Clamp01(0.5f - distance(x + 0.5f, y + 0.5f));
                    uint8_t* p = px + (static_cast<size_t>(j * kSlot + y) * tw + i * kSlot + x) * 4;
                    p[0] = static_cast<uint8_t>(60 + x * 0.6f);
                    p[1] = static_cast<uint8_t>(90 + y * 0.5f);
                    p[2] = static_cast<uint8_t>(40 + (i + j) * 8);
                    p[3] = static_cast<uint8_t>(std::lround(a * 255));
                }
            sheet.rects.push_back(
                {float(i * kSlot + x0), float(j * kSlot + y0), float(x1 - x0), float(y1 - y0)});
            sheet.pivots.push_back(
                {(kMargin - x0) / float(x1 - x0), (kMargin - y0) / float(y1 - y0)});
        }
    sheet.texture->Apply();
    return sheet;
}

// The play scene's pieces, turned by quarter turns, each with the game's outline and, one sort
// order below it as a child, its drop shadow. At scale 0.2 a piece is about 60 pixels on screen.
void AddPieces(World& world, const PieceSheet& sheet, float scale = 0.2f) {
    SceneObject* cam = world.CreateObject("Main Camera");
    cam->SetPosition({0, 0, -10});
    cam->AddComponent<Camera>()->orthographicSize = 3.6f;  // 100 pixels per unit
    auto outline = Material::Create(Material::Kind::Outline);
    outline->outlineWidth = 4;
    auto shadow = Material::Create(Material::Kind::Shadow);
    for (size_t k = 0; k < sheet.rects.size(); ++k) {
        auto sprite = Sprite::Create(sheet.texture, sheet.rects[k], sheet.pivots[k], 100);
        SceneObject* o = world.CreateObject("Piece");
        o->SetPosition(Vec3{-5.f + 1.7f * (k % 6), -2.4f + 1.5f * (k / 6), 0} * (scale / 0.2f));
        o->SetLocalScale({scale, scale, 1});
        o->SetRotation(Quat::AngleZ(90.f * (k % 4)));
        auto* r = o->AddComponent<SpriteRenderer>();
        r->sprite = sprite;
        r->material = outline;
        r->color = {0.05f, 0.04f, 0.03f, 0.35f};
        r->sortOrder = 10;
        SceneObject* s = world.CreateObject("Piece Shadow", o);
        s->SetLocalPosition({0.04f, -0.04f, 0});
        auto* sr = s->AddComponent<SpriteRenderer>();
        sr->sprite = sprite;
        sr->material = shadow;
        sr->color = {0, 0, 0, 0.42f};
        sr->sortOrder = 9;
    }
}

// With `repaint` the shared texture changes before every frame, so its upload and whatever is
// derived from it are made again.
void RenderPieces(benchmark::State& state, bool repaint) {
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    auto renderer = Renderer::CreateHeadless(1280, 720);
    if (!renderer) {
        state.SkipWithError("no renderer");
        return;
    }
    World world;
    PieceSheet sheet = MakePieceSheet();
    AddPieces(world, sheet);
    renderer->Render(world);
    int frame = 0;
    for (auto _ : state) {
        if (repaint) sheet.texture->Apply();
        Nudge(world, frame++);
        renderer->Render(world);
        benchmark::ClobberMemory();
    }
    state.counters["quads"] = renderer->LastFrameStats().quads;
    state.SetLabel("24 pieces with outline + shadow on one shared 2100x1400 texture at 1280x720");
}
void BM_RenderPieces(benchmark::State& state) {
    RenderPieces(state, false);
}
void BM_RenderPiecesRepainted(benchmark::State& state) {
    RenderPieces(state, true);
}
// Growing and blurring the whole sheet's alpha at once: what the pieces' outlines and shadows
// cost to make if a texture were one big sprite.
void BM_OutlineAndShadowPlanes(benchmark::State& state) {
    PieceSheet sheet = MakePieceSheet();
    const Texture& t = *sheet.texture;
    AlphaPlane plane(t.Width(), t.Height()), out;
    for (size_t i = 0; i < plane.alpha.size(); ++i) plane.alpha[i] = t.Data()[i * 4 + 3];
    const bool outline = state.range(0) == 0;
    for (auto _ : state) {
        if (outline)
            DilateAlpha(plane, 4, out);
        else
            SoftenAlpha(plane, 8, out);
        benchmark::DoNotOptimize(out.alpha.data());
    }
    state.SetLabel(outline ? "outline 4 px" : "shadow softness 8");
}
BENCHMARK(BM_OutlineAndShadowPlanes)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenderPieces)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenderPiecesRepainted)->Unit(benchmark::kMillisecond);

// The play scene from the built asset tree, as the executable opens it headless at the output
// size of the benchmark's arguments (width, height), with the picture the demo plays.
struct PlayScene {
    std::unique_ptr<Renderer> renderer;
    std::unique_ptr<World> world;
    LogCapture quiet;  // the tray's and the autoplay's lines stay off the output

    bool Open(int width, int height) {
        static bool registered = false;
        if (!registered) {
            registered = true;
            StreamingAssets::Initialize(PIECEWISE_ASSETS);
            RegisterEngineTypes();
            RegisterGameTypes();
        }
        setenv("SDL_VIDEODRIVER", "dummy", 0);
        renderer = Renderer::CreateHeadless(width, height);
        if (!renderer) return false;
        Screen::SetSize(width, height);
        world = std::make_unique<World>();
        world->AddSystem(std::make_unique<Input>())->SetScreenSize(width, height);
        world->AddSystem(std::make_unique<Physics2D>());
        Physics2D::SetSortKeyProvider(SortOrderOf);
        world->SetSceneFactory(MakeSceneFileFactory());
        InstallGameHooks(*world);
        SetPicture("Landscapes/Birches_in_Snow.jpg");
        Random::Seed(1);
        return world->LoadScene("play_16_9");
    }
    // Game frames without drawing: the tray fills and settles.
    void Settle(int frames) {
        for (int i = 0; i < frames; ++i) world->Frame(1.f / 60.f);
    }
    // Autoplay until half the pieces are placed: pieces on the board, welded blocks, turned
    // pieces in the tray and one carried.
    bool PlayToMiddle() {
        AutoPlayDriver autoplay(*world);
        for (int i = 0; i < 20000 && !autoplay.Finished(); ++i) {
            autoplay.BeforeFrame();
            world->Frame(1.f / 60.f);
            for (const std::string& shot : autoplay.ShotsDue())
                if (shot == "middle") return true;
        }
        return false;
    }
};

void PlayFrame(benchmark::State& state, bool middle) {
    const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    PlayScene scene;
    if (!scene.Open(w, h)) {
        state.SkipWithError("the play scene does not open");
        return;
    }
    scene.Settle(60);
    if (middle && !scene.PlayToMiddle()) {
        state.SkipWithError("autoplay did not reach the middle of the puzzle");
        return;
    }
    // Drawn whole every frame (as a window draws), or headless where only changes are drawn.
    const bool whole = state.range(2) != 0;
    for (int i = 0; i < 40; ++i) {  // uploads, copies and the base are made here
        scene.renderer->Invalidate();
        scene.renderer->Render(*scene.world);
    }
    for (auto _ : state) {
        if (whole) scene.renderer->Invalidate();
        scene.renderer->Render(*scene.world);
        scene.renderer->Present();
        benchmark::ClobberMemory();
    }
    const Renderer::FrameStats& stats = scene.renderer->LastFrameStats();
    state.counters["items"] = stats.items;
    state.counters["quads"] = stats.quads;
    state.counters["uploads"] = stats.uploads;
    Screen::SetSize(1280, 720);
}
void PlayFrameSizes(benchmark::internal::Benchmark* b) {
    b->ArgNames({"w", "h", "whole"});
    for (int whole : {1, 0})
        b->Args({1280, 720, whole})->Args({1920, 1080, whole})->Args({2560, 1440, whole});
    b->Unit(benchmark::kMillisecond);
}
// The play scene's first frames: backdrop, board frame, tray panel and the tray's pieces.
void BM_PlayFrame(benchmark::State& state) {
    PlayFrame(state, false);
}
// Half-way through a puzzle.
void BM_PlayFrameMidGame(benchmark::State& state) {
    PlayFrame(state, true);
}
// The frames of a whole puzzle played by the autoplay, drawn one by one (the game's own frame is
// not timed): drags, tray scrolls, welds and their sparks, the glowing seams at the end, then the
// next puzzle's start. The third argument switches the renderer's draw caches.
void BM_PlayFrameAutoplay(benchmark::State& state) {
    const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    std::unique_ptr<PlayScene> scene;
    std::unique_ptr<AutoPlayDriver> autoplay;
    bool open = false;
    auto restart = [&] {
        autoplay.reset();
        scene = std::make_unique<PlayScene>();
        open = scene->Open(w, h);
        if (!open) return;
        scene->renderer->SetDrawCaches(state.range(2) != 0);
        autoplay = std::make_unique<AutoPlayDriver>(*scene->world);
    };
    restart();
    if (!open) {
        state.SkipWithError("the play scene does not open");
        return;
    }
    long long frames = 0, drawn = 0;
    double redrawn = 0;
    for (auto _ : state) {
        state.PauseTiming();
        if (autoplay->Finished()) restart();
        autoplay->BeforeFrame();
        scene->world->Frame(1.f / 60.f);
        state.ResumeTiming();
        scene->renderer->Render(*scene->world);
        scene->renderer->Present();
        benchmark::ClobberMemory();
        ++frames;
        drawn += scene->renderer->LastFrameStats().drawn;
        redrawn += scene->renderer->LastFrameStats().redrawnPixels / (double(w) * h);
    }
    if (frames > 0) {
        state.counters["drawn"] = static_cast<double>(drawn) / frames;
        state.counters["redrawn"] = redrawn / frames;  // share of the output
    }
    Screen::SetSize(1280, 720);
}
BENCHMARK(BM_PlayFrameAutoplay)
    ->ArgNames({"w", "h", "caches"})
    ->Args({1280, 720, 1})
    ->Args({1920, 1080, 1})
    ->Args({2560, 1440, 1})
    ->Args({1920, 1080, 0})
    ->Iterations(1600)  // a whole puzzle (about 1,580 frames) and the start of the next
    ->Unit(benchmark::kMillisecond);

// What any frame at that size costs: the same output cleared and presented with nothing on it.
void BM_ClearAndPresent(benchmark::State& state) {
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    auto renderer = Renderer::CreateHeadless(w, h);
    if (!renderer) {
        state.SkipWithError("no renderer");
        return;
    }
    World world;
    SceneObject* cam = world.CreateObject("Main Camera");
    cam->SetPosition({0, 0, -10});
    cam->AddComponent<Camera>()->backgroundColor = {0.08f, 0.1f, 0.14f, 1};
    renderer->Render(world);
    for (auto _ : state) {
        renderer->Invalidate();  // cleared every frame, although nothing changed
        renderer->Render(world);
        renderer->Present();
        benchmark::ClobberMemory();
    }
    Screen::SetSize(1280, 720);
}
void OutputSizes(benchmark::internal::Benchmark* b) {
    b->ArgNames({"w", "h"})->Args({1280, 720})->Args({1920, 1080})->Args({2560, 1440});
    b->Unit(benchmark::kMillisecond);
}
BENCHMARK(BM_PlayFrame)->Apply(PlayFrameSizes);
BENCHMARK(BM_PlayFrameMidGame)->Apply(PlayFrameSizes);
BENCHMARK(BM_ClearAndPresent)->Apply(OutputSizes);

}  // namespace
}  // namespace pw
