// The software renderer's shortcuts must show what drawing every item from scratch shows: art
// kept at its screen size, turn and mirroring, opaque art copied without blending, and headless
// frames that only draw again where something changed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/random.h"
#include "engine/core/world.h"
#include "engine/render/camera.h"
#include "engine/render/material.h"
#include "engine/render/particles.h"
#include "engine/render/renderer.h"
#include "engine/render/sprite_renderer.h"
#include "engine/render/text_label.h"
#include "engine/render/texture.h"

namespace pw {
namespace {

// How two frames differ: the largest difference of a colour channel, and the pixels that differ
// by more than `tol` together with all eight of their neighbours. A turned or scaled edge
// drawn another way differs along a line a pixel or two wide; something drawn in the wrong place,
// left behind or missing differs over an area.
struct Difference {
    float largest = 0;
    int areaPixels = 0;
};

Difference Compare(const Texture& a, const Texture& b, float tol = 0.2f) {
    Difference d;
    if (a.Width() != b.Width() || a.Height() != b.Height()) return {1, a.Width() * a.Height()};
    const int w = a.Width(), h = a.Height();
    std::vector<char> off(static_cast<size_t>(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint8_t* p = a.Data() + (static_cast<size_t>(y) * w + x) * 4;
            const uint8_t* q = b.Data() + (static_cast<size_t>(y) * w + x) * 4;
            int m = 0;
            for (int c = 0; c < 3; ++c) m = std::max(m, std::abs(p[c] - q[c]));
            d.largest = std::max(d.largest, m / 255.f);
            off[static_cast<size_t>(y) * w + x] = m > tol * 255;
        }
    for (int y = 1; y + 1 < h; ++y)
        for (int x = 1; x + 1 < w; ++x) {
            bool all = true;
            for (int dy = -1; dy <= 1 && all; ++dy)
                for (int dx = -1; dx <= 1 && all; ++dx)
                    all = off[static_cast<size_t>(y + dy) * w + x + dx];
            d.areaPixels += all;
        }
    return d;
}

// A texture whose colour changes smoothly across it and differs in each quarter (so a wrong turn
// or mirror shows over whole quarters), opaque or with a soft round edge.
std::shared_ptr<Texture> Picture(int w, int h, bool round, float hue = 0) {
    auto t = std::make_shared<Texture>(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            float u = (x + 0.5f) / w, v = (y + 0.5f) / h;
            float a = 1;
            if (round) {
                float r = std::hypot(u - 0.5f, v - 0.5f) * 2;
                a = Clamp01((1 - r) * 3);
            }
            t->SetPixel(x, y,
                        {Clamp01(0.2f + 0.6f * u + hue), u < 0.5f ? 0.2f : 0.8f,
                         v < 0.5f ? 0.3f : 0.9f, a});
        }
    t->Apply();
    return t;
}

// A world with a camera at 60 pixels per unit on an output of 320 x 240.
struct Scene {
    World world;
    Camera* camera = nullptr;
    explicit Scene(Rgba background = {0.1f, 0.15f, 0.3f, 1}) {
        SceneObject* o = world.CreateObject("Main Camera");
        o->SetPosition({0, 0, -10});
        camera = o->AddComponent<Camera>();
        camera->orthographicSize = 2;
        camera->backgroundColor = background;
    }
    SpriteRenderer* Add(std::shared_ptr<Texture> tex, Vec3 pos, float scale = 1, int sort = 0,
                        float ppu = 100) {
        SceneObject* o = world.CreateObject("Sprite");
        o->SetPosition(pos);
        o->SetLocalScale({scale, scale, 1});
        auto* r = o->AddComponent<SpriteRenderer>();
        r->sprite = Sprite::Create(tex, {0, 0, float(tex->Width()), float(tex->Height())},
                                   {0.5f, 0.5f}, ppu);
        r->sortOrder = sort;
        return r;
    }
};

std::unique_ptr<Renderer> Headless(bool caches) {
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    auto r = Renderer::CreateHeadless(320, 240);
    if (r) r->SetDrawCaches(caches);
    return r;
}

Texture Draw(Renderer& r, World& w) {
    r.Render(w);
    Texture t(1, 1);
    EXPECT_TRUE(r.ReadPixels(t));
    return t;
}

TEST(DrawCaches, TurnedMirroredAndScaledArtMatchesDrawingItFromItsTexture) {
    Scene fast, plain;
    auto fr = Headless(true), pr = Headless(false);
    ASSERT_TRUE(fr && pr);
    std::vector<SpriteRenderer*> sprites[2];
    for (Scene* s : {&fast, &plain}) {
        auto& list = sprites[s == &plain];
        list.push_back(s->Add(Picture(96, 64, false), {-1.2f, 0.6f, 0}, 0.7f));
        list.push_back(s->Add(Picture(80, 80, true, 0.1f), {1.0f, 0.5f, 0}, 1.3f));
        list.push_back(s->Add(Picture(64, 48, true, 0.2f), {0, -0.9f, 0}, 1.0f));
    }
    int copies = 0;
    for (float angle : {0.f, 90.f, 180.f, 270.f})
        for (int flips = 0; flips < 4; ++flips) {
            for (auto& list : sprites)
                for (SpriteRenderer* r : list) {
                    r->Object()->SetRotation(Quat::AngleZ(angle));
                    r->flipX = flips & 1;
                    r->flipY = flips & 2;
                }
            // The first frame draws from the texture, the next from copies made for it.
            for (int frame = 0; frame < 2; ++frame) {
                fr->Invalidate();  // drawn whole, as a window draws
                Texture got = Draw(*fr, fast.world), want = Draw(*pr, plain.world);
                copies += fr->LastFrameStats().copies;
                Difference d = Compare(got, want);
                EXPECT_EQ(d.areaPixels, 0)
                    << "angle " << angle << " flips " << flips << " frame " << frame;
            }
        }
    EXPECT_GT(copies, 0);
    EXPECT_EQ(pr->LastFrameStats().copies, 0);
}

TEST(DrawCaches, UnturnedCopiesShowTheVeryPixelsOfTheScaledTexture) {
    // Scaled (up, down, tinted, at fractions of a pixel) and drawn unturned, a copy lands
    // exactly where SDL would put the scaled texture itself.
    Scene fast, plain;
    auto fr = Headless(true), pr = Headless(false);
    ASSERT_TRUE(fr && pr);
    for (Scene* s : {&fast, &plain}) {
        s->Add(Picture(200, 120, false), {0.013f, -0.027f, 0}, 2.9f);
        s->Add(Picture(90, 70, true, 0.1f), {-1.011f, 0.37f, 0}, 0.83f)->color = {1, 0.8f, 0.6f,
                                                                                  0.7f};
        s->Add(Picture(50, 50, true, 0.3f), {1.3f, -0.55f, 0}, 1.77f);
    }
    for (int frame = 0; frame < 3; ++frame) {
        Difference d = Compare(Draw(*fr, fast.world), Draw(*pr, plain.world), 0);
        EXPECT_EQ(d.largest, 0.f) << "frame " << frame;
    }
}

TEST(DrawCaches, AddedGlowsShowWhatSdlAddsWherePiledUpCutOrRedrawnInPart) {
    // Tinted glows added over one another until they clip to white, faint ones, some reaching
    // past the output's edges, fading particles, and a sprite passing over them all so that they
    // are drawn again clipped to where it was: the copies the renderer adds itself, headless and
    // into a window's pixels, must match SDL's additive blend to the last bit.
    auto glow = Material::Create(Material::Kind::Additive);
    struct Glow {
        Vec3 position;
        float scale;
        Rgba tint;
    };
    const Glow glows[] = {
        {{-0.4f, 0.2f, 0}, 1.3f, {1, 0.78f, 0.4f, 0.5f}},
        {{-0.1f, 0.3f, 0}, 1.3f, {1, 0.78f, 0.4f, 0.9f}},
        {{0.1f, 0.2f, 0}, 1.2f, {1, 1, 1, 1}},
        {{0.2f, 0.1f, 0}, 1.3f, {0.3f, 1, 0.6f, 0.02f}},
        {{2.5f, -1.8f, 0}, 1.1f, {1, 1, 1, 1}},
        {{-2.6f, 1.9f, 0}, 0.9f, {0.5f, 0.5f, 1, 0.7f}},
    };
    for (bool window : {false, true}) {
        SCOPED_TRACE(window ? "window" : "headless");
        Scene fast, plain;
        auto fr = window ? Renderer::CreateWindowed("glows", 320, 240, false) : Headless(true);
        auto pr = Headless(false);
        ASSERT_TRUE(fr && pr);
        SpriteRenderer* movers[2];
        ParticleEmitter* emitters[2];
        for (Scene* s : {&fast, &plain}) {
            for (const Glow& g : glows) {
                SpriteRenderer* r = s->Add(Picture(64, 64, true, 0.4f), g.position, g.scale, 1);
                r->material = glow;
                r->color = g.tint;
            }
            movers[s == &plain] = s->Add(Picture(40, 30, false), {-2, -0.5f, 0}, 0.8f, 2);
            auto* em = s->world.CreateObject("Sparks")->AddComponent<ParticleEmitter>();
            em->sortOrder = 3;
            em->playing = false;
            emitters[s == &plain] = em;
        }
        for (int frame = 0; frame < 8; ++frame) {
            std::vector<Particle> sparks;
            for (int i = 0; i < 6; ++i) {
                Particle p;
                p.position = {-1.5f + 0.37f * i, -0.6f + 0.05f * i, 0};
                p.size = 0.5f;
                p.color = {1, 0.78f, 0.4f, 0.5f};
                p.startLifetime = 1;
                p.remainingLifetime = 1 - 0.11f * frame - 0.01f * i;
                sparks.push_back(p);
            }
            for (int side = 0; side < 2; ++side) {
                movers[side]->Object()->SetPosition({-2 + 0.5f * frame, -0.5f + 0.1f * frame, 0});
                emitters[side]->SetParticles(sparks);
            }
            Difference d = Compare(Draw(*fr, fast.world), Draw(*pr, plain.world), 0);
            EXPECT_EQ(d.largest, 0.f) << "frame " << frame;
            if (!window && frame > 0) {
                EXPECT_LT(fr->LastFrameStats().redrawnPixels, 320 * 240) << "frame " << frame;
            }
        }
    }
}

TEST(DrawCaches, CopiesAreMadeForArtAtRestAndFollowItsPixels) {
    Scene fast, plain;
    auto fr = Headless(true), pr = Headless(false);
    ASSERT_TRUE(fr && pr);
    SpriteRenderer* sprite = fast.Add(Picture(64, 64, true), {0, 0, 0});
    SpriteRenderer* twin = plain.Add(Picture(64, 64, true), {0, 0, 0});
    // Every frame drawn whole, as a window draws; a size that changes every frame is not copied.
    auto frame = [&] {
        fr->Invalidate();
        Texture got = Draw(*fr, fast.world), want = Draw(*pr, plain.world);
        EXPECT_EQ(Compare(got, want).areaPixels, 0);
        return fr->LastFrameStats().copies;
    };
    int made = 0;
    for (int i = 0; i < 10; ++i) {
        for (SpriteRenderer* r : {sprite, twin})
            r->Object()->SetLocalScale({1.1f + 0.05f * i, 1.1f + 0.05f * i, 1});
        made += frame();
    }
    EXPECT_EQ(made, 0);
    // At rest: copied on its second frame at that size, then drawn from the copy.
    EXPECT_EQ(frame(), 1);
    EXPECT_EQ(frame(), 0);
    // New pixels: copied again, and showing them.
    for (SpriteRenderer* r : {sprite, twin}) {
        r->sprite->texture->Fill({0.9f, 0.1f, 0.1f, 1});
        r->sprite->texture->Apply();
    }
    std::vector<int> copies;
    for (int i = 0; i < 3; ++i) copies.push_back(frame());
    EXPECT_EQ(copies, (std::vector<int>{0, 1, 0}));
    EXPECT_NEAR(Draw(*fr, fast.world).GetPixel(160, 120).r, 0.9f, 0.01f);
}

TEST(DrawCaches, ArtLeftBehindMakesRoomForTheCopiesOfWhatIsDrawnNow) {
    // Far more copies than the budget holds (each about 1 MiB), then other art alone: within a
    // second or so of frames the copies of what is no longer drawn give way to its copy.
    Scene s;
    auto r = Headless(true);
    ASSERT_TRUE(r);
    auto tex = Picture(60, 45, true);
    std::vector<SpriteRenderer*> old;
    for (int i = 0; i < 120; ++i) old.push_back(s.Add(tex, {0, 0, 0}, 15.f + 0.02f * i));
    int made = 0;
    for (int frame = 0; frame < 3; ++frame) {
        r->Invalidate();
        r->Render(s.world);
        made += r->LastFrameStats().copies;
    }
    EXPECT_GT(made, 0);
    EXPECT_LT(made, 120) << "the budget is full";
    for (SpriteRenderer* o : old) o->SetEnabled(false);
    // Kept moving, so that it never rests in the picture of still art.
    SpriteRenderer* now = s.Add(Picture(60, 45, true, 0.3f), {0, 0, 0}, 14.f);
    made = 0;
    for (int frame = 0; frame < 90; ++frame) {
        now->Object()->SetPosition({0.05f * (frame % 2), 0, 0});
        r->Invalidate();
        r->Render(s.world);
        made += r->LastFrameStats().copies;
    }
    EXPECT_EQ(made, 1);
}

TEST(DrawCaches, TheBudgetHoldsAsManyCopiesOfASceneAtAnyOutputSize) {
    // One scene on outputs of two sizes asks for copies of two sizes; the budget, counted in
    // screens, holds as many of them either way, and not all of them.
    std::vector<int> made;
    for (int scale : {1, 2}) {
        Scene s;
        auto r = Renderer::CreateHeadless(320 * scale, 240 * scale);
        ASSERT_TRUE(r);
        r->SetDrawCaches(true);
        auto tex = Picture(60, 45, true);
        for (int i = 0; i < 40; ++i) s.Add(tex, {0, 0, 0}, 5.f + 0.02f * i);
        int n = 0;
        for (int frame = 0; frame < 3; ++frame) {
            r->Invalidate();
            r->Render(s.world);
            n += r->LastFrameStats().copies;
        }
        made.push_back(n);
    }
    EXPECT_GT(made[0], 0);
    EXPECT_LT(made[0], 40) << "the budget is full";
    EXPECT_NEAR(made[0], made[1], 1);
}

TEST(DrawCaches, OpaqueArtIsCopiedWithoutBlendingButOneSeeThroughPixelBlends) {
    // Unscaled (as many texture pixels per unit as the screen's) and scaled.
    for (float scale : {1.f, 1.7f}) {
        Scene fast, plain;
        auto fr = Headless(true), pr = Headless(false);
        ASSERT_TRUE(fr && pr);
        std::vector<std::shared_ptr<Texture>> textures;
        for (Scene* s : {&fast, &plain}) {
            auto tex = Picture(40, 40, false);
            textures.push_back(tex);
            s->Add(tex, {0, 0, 0}, scale, 0, 60);
        }
        for (int frame = 0; frame < 3; ++frame)
            EXPECT_EQ(Compare(Draw(*fr, fast.world), Draw(*pr, plain.world), 0).largest, 0.f);
        // A hole through the middle, then a half-transparent block: the background shows.
        for (float alpha : {0.f, 0.5f}) {
            for (auto& t : textures) {
                for (int y = 16; y < 24; ++y)
                    for (int x = 16; x < 24; ++x) t->SetPixel(x, y, {1, 1, 1, alpha});
                t->Apply();
            }
            for (int frame = 0; frame < 3; ++frame) {
                Texture got = Draw(*fr, fast.world), want = Draw(*pr, plain.world);
                EXPECT_LT(Compare(got, want, 0.02f).largest, 0.02f) << scale << " " << alpha;
                Rgba centre = got.GetPixel(160, 120);
                EXPECT_NEAR(centre.b, alpha * 1 + (1 - alpha) * 0.3f, 0.05f) << scale;
            }
        }
    }
}

// Random changes to a scene of moving, turning, recoloured, re-sorted, appearing and vanishing
// sprites with outlines and shadows, text and particles: a headless renderer that draws only
// what changed shows what one drawing every frame whole shows.
TEST(DrawCaches, RedrawingOnlyWhatChangedShowsTheWholeFrame) {
    struct Side {
        Scene scene;
        std::unique_ptr<Renderer> renderer;
        std::vector<SpriteRenderer*> sprites;
        std::vector<std::shared_ptr<Texture>> textures;
        TextLabel* label = nullptr;
        ParticleEmitter* sparks = nullptr;
    };
    Side sides[2];
    auto outline = Material::Create(Material::Kind::Outline);
    outline->outlineWidth = 5;
    auto shadow = Material::Create(Material::Kind::Shadow);
    shadow->softness = 6;
    auto glow = Material::Create(Material::Kind::Additive);
    for (Side& s : sides) {
        s.renderer = Headless(true);
        ASSERT_TRUE(s.renderer);
        s.sprites.push_back(s.scene.Add(Picture(160, 120, false), {0, 0, 5}, 3.5f, -100));
        s.sprites.push_back(s.scene.Add(Picture(120, 90, true, 0.2f), {-0.5f, 0.2f, 0}, 1.6f, -10));
        for (int i = 0; i < 8; ++i) {
            s.textures.push_back(Picture(60, 60, true, 0.05f * i));
            SpriteRenderer* r =
                s.scene.Add(s.textures.back(), {-1.8f + 0.5f * i, 0.3f * (i % 3), 0}, 0.9f, i);
            r->material = i % 3 == 0 ? shadow : i % 3 == 1 ? outline : glow;
            r->color = i % 3 == 0 ? Rgba{0, 0, 0, 0.5f} : Rgba{1, 0.9f, 0.2f, 1};
            s.sprites.push_back(r);
        }
        s.label = s.scene.world.CreateObject("Label")->AddComponent<TextLabel>();
        s.label->text = "Well done";
        s.label->fontSize = 30;
        s.label->sortOrder = 20;
        auto* em = s.scene.world.CreateObject("Sparks")->AddComponent<ParticleEmitter>();
        em->startSpeed = 1;
        em->lifetime = 0.4f;
        em->startSize = 0.1f;
        em->sortOrder = 30;
        em->playing = false;
        s.sparks = em;
    }
    Rng rng(7);
    auto& a = sides[0];
    auto& b = sides[1];
    for (int frame = 0; frame < 160; ++frame) {
        // One change of each side's copy of the scene, picked at random.
        const int what = rng.Range(0, 12);
        const size_t k = static_cast<size_t>(rng.Range(2, static_cast<int>(a.sprites.size())));
        const Vec3 step{rng.Range(-0.3f, 0.3f), rng.Range(-0.3f, 0.3f), 0};
        const float angle = rng.Range(0, 4) * 90.f + (rng.Range(0, 3) == 0 ? 17.f : 0.f);
        const int sort = rng.Range(-5, 12);
        const bool flip = rng.Range(0, 2);
        const float shade = rng.Range(0.3f, 1.f);
        for (Side* s : {&a, &b}) {
            Random::Seed(static_cast<uint32_t>(frame));  // the same sparks on both sides
            SpriteRenderer* r = s->sprites[k];
            SceneObject* o = r->Object();
            switch (what) {
                case 0:
                case 1:
                case 2:
                    o->SetPosition(o->Position() + step);
                    break;
                case 3:
                    o->SetRotation(Quat::AngleZ(angle));
                    break;
                case 4:
                    r->sortOrder = sort;
                    break;
                case 5:
                    r->flipX = flip;
                    break;
                case 6:
                    r->color = {shade, 1, 1 - shade, r->color.a};
                    break;
                case 7:
                    o->SetActive(!o->ActiveSelf());
                    break;
                case 8: {
                    Texture& t = *s->textures[k % s->textures.size()];
                    t.SetPixel(30, 30, {shade, 0, 0, 1});
                    t.Apply();
                    break;
                }
                case 9:
                    s->label->text = frame % 2 ? "Well done" : "Again";
                    s->label->Object()->SetPosition(step * 3);
                    break;
                case 10:
                    s->sparks->Emit(6);
                    break;
                case 11:
                    break;  // a frame where nothing changes
            }
            s->scene.world.Frame(1.f / 60.f);
        }
        b.renderer->Invalidate();  // drawn whole every frame
        Texture got = Draw(*a.renderer, a.scene.world), want = Draw(*b.renderer, b.scene.world);
        Difference d = Compare(got, want);
        ASSERT_EQ(d.areaPixels, 0) << "frame " << frame << " change " << what;
    }
}

TEST(DrawCaches, AStillFrameDrawsNothingAndAMoveOnlyItsOldAndNewPlace) {
    Scene s;
    auto r = Headless(true);
    ASSERT_TRUE(r);
    s.Add(Picture(160, 120, false), {0, 0, 5}, 3.5f, -1);
    SpriteRenderer* piece = s.Add(Picture(40, 40, true), {-1, 0, 0}, 1, 1);
    Texture first = Draw(*r, s.world);
    EXPECT_EQ(r->LastFrameStats().redrawnPixels, 320 * 240);
    Draw(*r, s.world);  // drawn again, from the copies made for them now
    EXPECT_EQ(r->LastFrameStats().copies, 2);
    Texture again = Draw(*r, s.world);
    EXPECT_EQ(r->LastFrameStats().drawn, 0);
    EXPECT_EQ(Compare(first, again, 0).largest, 0.f);

    piece->Object()->SetPosition({1, 0, 0});
    Draw(*r, s.world);
    const Renderer::FrameStats& st = r->LastFrameStats();
    EXPECT_GT(st.redrawnPixels, 2 * 24 * 24);
    EXPECT_LT(st.redrawnPixels, 2 * 30 * 30) << "about the piece's 24 x 24 pixels, twice";

    // Art at rest for half a second is drawn once into the base, which stands in for it after.
    for (int i = 0; i < 40; ++i) r->Render(s.world);
    piece->Object()->SetPosition({0.5f, 0, 0});
    Draw(*r, s.world);
    EXPECT_EQ(r->LastFrameStats().fromBase, 1) << "the backdrop, not the piece that moved";
    EXPECT_EQ(r->LastFrameStats().drawn, 2) << "a base without the piece, and the piece";
    Draw(*r, s.world);
    EXPECT_EQ(r->LastFrameStats().drawn, 0);

    // A new output size, and an output that no longer holds its frame, draw everything.
    r->Resize(160, 120);
    Draw(*r, s.world);
    EXPECT_EQ(r->LastFrameStats().redrawnPixels, 160 * 120);
    r->Invalidate();
    Draw(*r, s.world);
    EXPECT_EQ(r->LastFrameStats().redrawnPixels, 160 * 120);
}

}  // namespace
}  // namespace pw
