// What the renderer draws over the world and when it draws at all: screen-space labels that stay
// put under a moving camera, frames skipped when nothing visible changed, and the diagnostic
// corner's frame rate and log lines.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include "engine/camera.h"
#include "engine/debug_overlay.h"
#include "engine/log.h"
#include "engine/material.h"
#include "engine/particles.h"
#include "engine/renderer.h"
#include "engine/sprite_renderer.h"
#include "engine/text_label.h"
#include "engine/texture.h"
#include "engine/world.h"

namespace pw {
namespace {

// The game's labels name a font of its asset tree; these tests have none and use the system's
// copy of the same font by its absolute path.
constexpr const char* kSystemFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// The bounding box of the frame's pixels that are not the background (blue).
struct Box {
    int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
    bool Empty() const { return x1 < 0; }
};

Box InkBox(const Texture& frame) {
    Box b;
    for (int y = 0; y < frame.Height(); ++y)
        for (int x = 0; x < frame.Width(); ++x) {
            Rgba c = frame.GetPixel(x, y);
            if (c.r > 0.5f || c.g > 0.5f) {
                b.x0 = std::min(b.x0, x);
                b.y0 = std::min(b.y0, y);
                b.x1 = std::max(b.x1, x);
                b.y1 = std::max(b.y1, y);
            }
        }
    return b;
}

class Overlay : public ::testing::Test {
  protected:
    void SetUp() override {
        setenv("SDL_VIDEODRIVER", "dummy", 0);
        renderer = Renderer::CreateHeadless(200, 100);
        ASSERT_NE(renderer, nullptr);
        SceneObject* o = world.CreateObject("Main Camera");
        o->SetPosition({0, 0, -10});
        camera = o->AddComponent<Camera>();
        camera->orthographicSize = 1;
        camera->backgroundColor = {0, 0, 1, 1};
    }
    TextLabel* AddLabel(const std::string& text, bool screen) {
        SceneObject* o = world.CreateObject("Label");
        auto* l = o->AddComponent<TextLabel>();
        l->fontPath = kSystemFont;
        l->text = text;
        l->screenSpace = screen;
        l->fontSize = screen ? 20.f : 40.f;
        return l;
    }
    Box Draw() {
        renderer->Render(world);
        EXPECT_TRUE(renderer->ReadPixels(frame));
        return InkBox(frame);
    }

    World world;
    std::unique_ptr<Renderer> renderer;
    Camera* camera = nullptr;
    Texture frame{1, 1};
};

TEST_F(Overlay, AScreenSpaceLabelStaysPutWhenTheCameraMovesOrZooms) {
    TextLabel* l = AddLabel("Hi", true);
    // 20 pixels right of the top-left corner, its top 5 pixels below the screen's top edge.
    l->screenAnchor = {0, 1};
    l->alignment = TextLabel::Alignment::Left;
    l->verticalAlignment = TextLabel::VerticalAlignment::Top;
    l->Object()->SetPosition({20, -5, 0});
    Box before = Draw();
    ASSERT_FALSE(before.Empty());
    EXPECT_GE(before.x0, 20);
    EXPECT_LE(before.x0, 24);
    // ReadPixels gives the bottom row first: the top of the screen is row 99.
    EXPECT_LE(before.y1, 100 - 5);
    EXPECT_GE(before.y1, 100 - 5 - 6);

    camera->Object()->SetPosition({3, -2, -10});
    camera->orthographicSize = 0.5f;
    Box after = Draw();
    EXPECT_EQ(after.x0, before.x0);
    EXPECT_EQ(after.x1, before.x1);
    EXPECT_EQ(after.y0, before.y0);
    EXPECT_EQ(after.y1, before.y1);
}

TEST_F(Overlay, AWorldLabelMovesWithTheCameraAndOverlayLabelsDrawOnTop) {
    TextLabel* world_label = AddLabel("Hi", false);
    Box before = Draw();
    ASSERT_FALSE(before.Empty());
    camera->Object()->SetPosition({0.5f, 0, -10});  // 25 pixels at 50 pixels per unit
    Box after = Draw();
    EXPECT_NEAR(after.x0, before.x0 - 25, 1);

    // An overlay square drawn over a world sprite of a higher sort order wins the pixel.
    auto tex = std::make_shared<Texture>(4, 4);
    tex->Fill({1, 0, 0, 1});
    tex->Apply();
    SceneObject* s = world.CreateObject("Red");
    s->SetPosition({0.5f, 0, 0});
    s->SetLocalScale({10, 10, 1});
    auto* r = s->AddComponent<SpriteRenderer>();
    r->sprite = Sprite::Create(tex, {0, 0, 4, 4}, {0.5f, 0.5f}, 4);
    r->sortOrder = 50;
    world_label->Object()->SetActive(false);
    TextLabel* top = AddLabel("\u2588\u2588", true);
    top->color = {0, 1, 0, 1};
    top->screenAnchor = {0.5f, 0.5f};
    Draw();
    Rgba mid = frame.GetPixel(100, 50);
    EXPECT_GT(mid.g, 0.8f);
    EXPECT_LT(mid.r, 0.2f);
}

TEST_F(Overlay, UnchangedFramesAreSkippedAndAnyVisibleChangeDrawsAgain) {
    auto tex = std::make_shared<Texture>(4, 4);
    tex->Fill({1, 0, 0, 1});
    tex->Apply();
    SceneObject* o = world.CreateObject("Sprite");
    auto* r = o->AddComponent<SpriteRenderer>();
    r->sprite = Sprite::Create(tex, {0, 0, 4, 4}, {0.5f, 0.5f}, 8);
    TextLabel* label = AddLabel("a", false);
    label->Object()->SetPosition({0, 0.6f, 0});

    // Without skipping every frame is drawn.
    EXPECT_TRUE(renderer->Render(world));
    EXPECT_TRUE(renderer->Render(world));

    renderer->SetSkipUnchangedFrames(true);
    EXPECT_TRUE(renderer->Render(world));  // the first frame after switching is always drawn
    EXPECT_FALSE(renderer->Render(world));
    EXPECT_TRUE(renderer->LastFrameStats().skipped);

    auto particles_emitter = [&] {
        SceneObject* p = world.CreateObject("Sparks");
        auto* em = p->AddComponent<ParticleEmitter>();
        em->playing = false;
        em->Emit(3);
        return em;
    };
    const std::pair<const char*, std::function<void()>> changes[] = {
        {"moved",
         [&] {
             o->SetPosition({0.1f, 0, 0});
         }},
        {"turned", [&] { o->SetRotation(Quat::AngleZ(90)); }},
        {"scaled",
         [&] {
             o->SetLocalScale({2, 1, 1});
         }},
        {"recoloured",
         [&] {
             r->color = {1, 1, 1, 0.5f};
         }},
        {"hidden", [&] { r->SetEnabled(false); }},
        {"shown", [&] { r->SetEnabled(true); }},
        {"material", [&] { r->material = Material::Create(Material::Kind::Additive); }},
        {"pixels",
         [&] {
             tex->SetPixel(0, 0, {0, 1, 0, 1});
             tex->Apply();
         }},
        {"text", [&] { label->text.back() = 'b'; }},
        {"camera",
         [&] {
             camera->Object()->SetPosition({0, 0.2f, -10});
         }},
        {"zoom", [&] { camera->orthographicSize = 2; }},
        {"background",
         [&] {
             camera->backgroundColor = {0, 0, 0, 1};
         }},
        {"particles", [&] { particles_emitter(); }},
    };
    for (const auto& [what, change] : changes) {
        change();
        EXPECT_TRUE(renderer->Render(world)) << what;
        EXPECT_FALSE(renderer->Render(world)) << what << " (nothing changed since)";
    }

    // The output no longer holds the frame (a window exposed): drawn again though unchanged.
    renderer->Invalidate();
    EXPECT_TRUE(renderer->Render(world));
}

TEST(DebugOverlayCorner, ShowsTheFrameRateAndTheLatestLogLines) {
    World world;
    LogCapture outer;  // the overlay passes every line on to the sink it found
    SceneObject* o = world.CreateObject("DebugOverlay");
    auto* label = o->AddComponent<TextLabel>();
    auto* overlay = o->AddComponent<DebugOverlay>();
    overlay->maxLines = 2;
    overlay->refreshSeconds = 0;
    Log::Info("first");
    Log::Warn("second");
    Log::Error("third");
    world.Frame(0.016f);
    EXPECT_EQ(label->text.find("fps\n"), label->text.find('\n') - 3);
    EXPECT_EQ(label->text.find("first"), std::string::npos);  // only the last two are kept
    EXPECT_NE(label->text.find("warning: second\nerror: third"), std::string::npos);
    EXPECT_EQ(outer.Count(Log::Level::Info), 3u);

    // Gone with its object, it stops taking lines; the outer sink gets them directly.
    world.DestroyImmediate(o);
    Log::Info("after");
    EXPECT_EQ(outer.Count(Log::Level::Info, "after"), 1u);
}

}  // namespace
}  // namespace pw
