// Decoding a frame's pictures ahead, side by side on worker threads: which pictures are decoded
// (those of active, enabled sprites and emitters not in memory yet), that each is decoded once
// and the draw that follows decodes nothing.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include "engine/core/world.h"
#include "engine/render/camera.h"
#include "engine/render/decode_ahead.h"
#include "engine/render/particles.h"
#include "engine/render/renderer.h"
#include "engine/render/sprite.h"
#include "engine/render/sprite_renderer.h"
#include "engine/render/texture.h"

namespace pw {
namespace {

// A picture decoded from PNG bytes by its reloader, which notes how often and on which threads.
struct Art {
    std::shared_ptr<std::atomic<int>> decodes = std::make_shared<std::atomic<int>>(0);
    std::shared_ptr<std::mutex> mutex = std::make_shared<std::mutex>();
    std::shared_ptr<std::set<std::thread::id>> threads =
        std::make_shared<std::set<std::thread::id>>();
    std::shared_ptr<Texture> texture = std::make_shared<Texture>(0, 0);

    Art() {
        Texture t(6, 4);
        t.Fill(Rgba(0.2f, 0.8f, 0.4f, 1.f));
        texture->SetReloader(
            [png = t.EncodePng(), decodes = decodes, mutex = mutex, threads = threads](
                Texture& into, std::string& why) {
                ++*decodes;
                {
                    std::lock_guard lock(*mutex);
                    threads->insert(std::this_thread::get_id());
                }
                return into.LoadImage(png.data(), png.size(), 100, why);
            },
            6, 4);
        texture->releaseAfterUpload = true;
    }
    std::shared_ptr<Sprite> MakeSprite() const {
        return Sprite::Create(texture, {0, 0, 6, 4}, {0.5f, 0.5f}, 10);
    }
};

// A camera two units high looking at the origin, with SDL's dummy video for the renderers.
void AddCamera(World& world) {
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    SceneObject* cam = world.CreateObject("Main Camera");
    cam->SetPosition({0, 0, -10});
    cam->AddComponent<Camera>()->orthographicSize = 1;
}

TEST(DecodeAhead, DecodesTheFramesPicturesOnWorkersOnceAndTheDrawDecodesNothing) {
    World world;
    AddCamera(world);
    Art shown, shared, dot, hidden, disabled, held;
    auto sprite = [&](const Art& art, float x) {
        auto* r = world.CreateObject("s")->AddComponent<SpriteRenderer>();
        r->Object()->SetPosition({x, 0, 0});
        r->sprite = art.MakeSprite();
        return r;
    };
    sprite(shown, -0.5f);
    sprite(shared, 0.f);
    sprite(shared, 0.5f);  // one picture, two sprites
    sprite(hidden, 0.f)->Object()->SetActive(false);
    sprite(disabled, 0.f)->SetEnabled(false);
    sprite(held, 0.f);
    auto* emitter = world.CreateObject("e")->AddComponent<ParticleEmitter>();
    emitter->sprite = dot.MakeSprite();
    // Drawn and given up before: the renderer holds it, so it is not decoded again.
    (void)std::as_const(*held.texture).Data();
    ASSERT_TRUE(held.texture->ReleasePixels());

    {
        const DecodeAhead decoding(world);
        EXPECT_EQ(decoding.Started(), 3u);
    }
    for (const Art* a : {&shown, &shared, &dot}) {
        EXPECT_TRUE(a->texture->Resident());
        EXPECT_EQ(a->decodes->load(), 1);
        EXPECT_EQ(a->threads->count(std::this_thread::get_id()), 0u);
    }
    for (const Art* a : {&hidden, &disabled, &held}) EXPECT_FALSE(a->texture->Resident());
    EXPECT_EQ(held.decodes->load(), 1);

    // The draw only uploads what was decoded, and gives it up as usual.
    auto renderer = Renderer::CreateHeadless(40, 30);
    ASSERT_NE(renderer, nullptr);
    renderer->Render(world);
    EXPECT_EQ(shown.decodes->load(), 1);
    EXPECT_EQ(shared.decodes->load(), 1);
    EXPECT_FALSE(shown.texture->Resident());
    // Nothing new to decode for the next frame.
    EXPECT_EQ(DecodeAhead(world).Started(), 0u);
}

TEST(DecodeAhead, LeavesWhatTheRendererWouldNotShowToTheFrameThatShowsIt) {
    World world;
    AddCamera(world);
    auto renderer = Renderer::CreateHeadless(40, 30);
    ASSERT_NE(renderer, nullptr);
    Art in_view, at_edge, parked;
    auto sprite = [&](const Art& art, Vec3 at) {
        auto* r = world.CreateObject("s")->AddComponent<SpriteRenderer>();
        r->Object()->SetPosition(at);
        r->sprite = art.MakeSprite();
        return r;
    };
    sprite(in_view, {0, 0, 0});
    sprite(at_edge, {1.7f, 0, 0});  // just off the right edge, where its outline may show
    SpriteRenderer* panel = sprite(parked, {0, 50, 0});
    {
        const DecodeAhead decoding(world, renderer->MayShow(world));
        EXPECT_EQ(decoding.Started(), 2u);
    }
    EXPECT_TRUE(in_view.texture->Resident());
    EXPECT_TRUE(at_edge.texture->Resident());
    EXPECT_FALSE(parked.texture->Resident());
    // Slid in, it is decoded ahead of the frame that shows it.
    panel->Object()->SetPosition({0, 0.2f, 0});
    EXPECT_EQ(DecodeAhead(world, renderer->MayShow(world)).Started(), 1u);
    EXPECT_TRUE(parked.texture->Resident());
}

}  // namespace
}  // namespace pw
