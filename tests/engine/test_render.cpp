#include <gtest/gtest.h>

#include <unistd.h>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

#include "engine/core/anim_curve.h"
#include "engine/core/application.h"
#include "engine/core/log.h"
#include "engine/core/world.h"
#include "engine/io/streaming_assets.h"
#include "engine/render/camera.h"
#include "engine/render/material.h"
#include "engine/render/particles.h"
#include "engine/render/renderer.h"
#include "engine/render/sprite_renderer.h"
#include "engine/render/text_label.h"
#include "engine/render/texture.h"
#include "engine/scene/asset_database.h"
#include "engine/scene/registry.h"

namespace pw {
namespace {

constexpr float kTol = 0.04f;
constexpr Rgba kRed{1, 0, 0, 1};
constexpr Rgba kGreen{0, 1, 0, 1};
constexpr Rgba kBlue{0, 0, 1, 1};
constexpr Rgba kWhite{1, 1, 1, 1};
constexpr Rgba kBlack{0, 0, 0, 1};
// The game's labels name a font of its asset tree; these tests have none and use the system's
// copy of the same font by its absolute path.
constexpr const char* kSystemFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// An outline `width` texture pixels wide, and a shadow softened over `softness` pixels.
std::shared_ptr<Material> OutlineMaterial(float width) {
    auto m = Material::Create(Material::Kind::Outline);
    m->outlineWidth = width;
    return m;
}
std::shared_ptr<Material> ShadowMaterial(float softness) {
    auto m = Material::Create(Material::Kind::Shadow);
    m->softness = softness;
    return m;
}

std::shared_ptr<Texture> SolidTexture(Rgba c, int w = 10, int h = 10) {
    auto t = std::make_shared<Texture>(w, h);
    t->Fill(c);
    t->Apply();
    return t;
}

// A sprite of `w` x `h` texture pixels at `ppu` pixels per unit with its pivot at `pivot`
// (fractions of the rectangle).
std::shared_ptr<Sprite> SolidSprite(Rgba c, int w = 10, int h = 10, float ppu = 10,
                                    Vec2 pivot = {0.5f, 0.5f}) {
    return Sprite::Create(SolidTexture(c, w, h), {0, 0, float(w), float(h)}, pivot, ppu);
}

::testing::AssertionResult Near(Rgba got, Rgba want, float tol = kTol) {
    if (std::fabs(got.r - want.r) <= tol && std::fabs(got.g - want.g) <= tol &&
        std::fabs(got.b - want.b) <= tol)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "got (" << got.r << ", " << got.g << ", " << got.b << ") want (" << want.r << ", "
           << want.g << ", " << want.b << ")";
}

float Darkness(Rgba c) {
    return 3.f - (c.r + c.g + c.b);
}

// A world with a camera named "Main Camera" at z = -10 showing 2 world units vertically on a
// 160 x 120 off-screen picture (60 pixels per unit), background blue.
class RenderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        setenv("SDL_VIDEODRIVER", "dummy", 0);
        renderer = Renderer::CreateHeadless(160, 120);
        ASSERT_NE(renderer, nullptr);
        SceneObject* o = world.CreateObject("Main Camera");
        o->SetPosition({0, 0, -10});
        camera = o->AddComponent<Camera>();
        camera->orthographicSize = 1;
        camera->backgroundColor = kBlue;
    }

    SpriteRenderer* AddSprite(const std::shared_ptr<Sprite>& sprite, Vec3 pos, int sort = 0,
                              const std::string& name = "Sprite") {
        SceneObject* o = world.CreateObject(name);
        o->SetPosition(pos);
        auto* r = o->AddComponent<SpriteRenderer>();
        r->sprite = sprite;
        r->sortOrder = sort;
        return r;
    }

    const Texture& Frame() {
        renderer->Render(world);
        EXPECT_TRUE(renderer->ReadPixels(frame));
        return frame;
    }

    // The colour of the frame at a world point.
    Rgba At(Vec3 world_point) const {
        Vec3 s = camera->WorldToScreenPoint(world_point, frame.Width(), frame.Height());
        return frame.GetPixel(static_cast<int>(s.x), static_cast<int>(s.y));
    }

    World world;
    std::unique_ptr<Renderer> renderer;
    Camera* camera = nullptr;
    Texture frame{1, 1};
};

// ---- bounds ----------------------------------------------------------------------------------

TEST(SpriteBounds, FollowRotationScaleAndPivotThroughParents) {
    World world;
    SceneObject* parent = world.CreateObject("Parent");
    parent->SetPosition({1, 0, 0});
    parent->SetLocalScale({2, 2, 1});
    SceneObject* child = world.CreateObject("Child", parent);
    child->SetLocalPosition({1, 1, 0});
    child->SetLocalRotation(Quat::AngleZ(90));
    child->SetLocalScale({2, 1, 1});
    auto* r = child->AddComponent<SpriteRenderer>();
    // 100 x 50 pixels at 100 per unit, pivot at the bottom-left corner: local x 0..1, y 0..0.5.
    r->sprite = Sprite::Create(SolidTexture(kRed, 100, 50), {0, 0, 100, 50}, {0, 0}, 100);

    // Child scale: x 0..2, y 0..0.5; quarter turn: x -0.5..0, y 0..2; child offset: x 0.5..1,
    // y 1..3; parent scale: x 1..2, y 2..6; parent offset: x 2..3, y 2..6.
    Bounds b = r->Bounds();
    EXPECT_NEAR(b.center.x, 2.5f, 1e-4f);
    EXPECT_NEAR(b.center.y, 4.f, 1e-4f);
    EXPECT_NEAR(b.size.x, 1.f, 1e-4f);
    EXPECT_NEAR(b.size.y, 4.f, 1e-4f);
    EXPECT_NEAR(b.Min().x, 2.f, 1e-4f);
    EXPECT_NEAR(b.Max().y, 6.f, 1e-4f);

    // Mirrored about the pivot, the box swings to the other side of it: y -2..2.
    r->flipX = true;
    b = r->Bounds();
    EXPECT_NEAR(b.center.x, 2.5f, 1e-4f);
    EXPECT_NEAR(b.center.y, 0.f, 1e-4f);
    EXPECT_NEAR(b.size.y, 4.f, 1e-4f);

    r->sprite.reset();
    b = r->Bounds();
    EXPECT_NEAR(b.center.x, child->Position().x, 1e-5f);
    EXPECT_NEAR(b.center.y, child->Position().y, 1e-5f);
    EXPECT_EQ(b.size, Vec3{});
}

TEST(SpriteBounds, SortOrderOfAnObjectIsItsSpriteRenderers) {
    World world;
    SceneObject* plain = world.CreateObject("Plain");
    SceneObject* drawn = world.CreateObject("Drawn");
    drawn->AddComponent<SpriteRenderer>()->sortOrder = 7;
    EXPECT_EQ(SortOrderOf(*plain), 0);
    EXPECT_EQ(SortOrderOf(*drawn), 7);
}

// ---- camera ----------------------------------------------------------------------------------

TEST(CameraMapping, ScreenAndWorldPointsMapBothWays) {
    World world;
    Screen::SetSize(1280, 720);
    SceneObject* o = world.CreateObject("Main Camera");
    o->SetPosition({3, -2, -10});
    auto* cam = o->AddComponent<Camera>();
    cam->orthographicSize = 5;  // 72 pixels per unit on 720 rows

    Vec3 centre = cam->ScreenToWorldPoint({640, 360, 10});
    EXPECT_NEAR(centre.x, 3, 1e-5f);
    EXPECT_NEAR(centre.y, -2, 1e-5f);
    EXPECT_NEAR(centre.z, 0, 1e-5f);

    Vec3 corner = cam->ScreenToWorldPoint({0, 0, 0});
    EXPECT_NEAR(corner.x, 3 - 640.f / 72.f, 1e-4f);
    EXPECT_NEAR(corner.y, -7, 1e-4f);
    EXPECT_NEAR(corner.z, -10, 1e-5f);
    Vec3 top_right = cam->ScreenToWorldPoint({1280, 720, 0});
    EXPECT_NEAR(top_right.y, 3, 1e-4f);

    const Vec3 screens[] = {{0, 0, 1}, {1280, 720, 5}, {17.5f, 703, 10}, {640, 1, 0.3f}};
    for (Vec3 s : screens) {
        Vec3 back = cam->WorldToScreenPoint(cam->ScreenToWorldPoint(s));
        EXPECT_NEAR(back.x, s.x, 1e-3f);
        EXPECT_NEAR(back.y, s.y, 1e-3f);
        EXPECT_NEAR(back.z, s.z, 1e-4f);
    }
    Vec3 w = cam->WorldToScreenPoint({4, -1, 2});
    EXPECT_NEAR(w.x, 640 + 72, 1e-3f);
    EXPECT_NEAR(w.y, 360 + 72, 1e-3f);
    EXPECT_NEAR(w.z, 12, 1e-5f);
}

TEST(CameraMapping, MainPrefersTheCameraNamedMainCamera) {
    World world;
    EXPECT_EQ(Camera::Main(), nullptr);
    auto* other = world.CreateObject("Other")->AddComponent<Camera>();
    EXPECT_EQ(Camera::Main(), other);
    auto* main = world.CreateObject("Main Camera")->AddComponent<Camera>();
    EXPECT_EQ(Camera::Main(), main);
    main->Object()->SetActive(false);
    EXPECT_EQ(Camera::Main(), other);
    other->SetEnabled(false);
    EXPECT_EQ(Camera::Main(), nullptr);
}

// ---- drawing ---------------------------------------------------------------------------------

TEST_F(RenderTest, HeadlessFrameShowsSpritesOverTheBackground) {
    // A red square 1 x 1 centred on the origin; a green one on top of its right half.
    AddSprite(SolidSprite(kRed), {0, 0, 0}, 0);
    AddSprite(SolidSprite(kGreen), {0.5f, 0, 0}, 1);
    Frame();
    ASSERT_EQ(frame.Width(), 160);
    ASSERT_EQ(frame.Height(), 120);
    EXPECT_TRUE(Near(At({-0.25f, 0, 0}), kRed));
    EXPECT_TRUE(Near(At({-0.45f, 0.45f, 0}), kRed));
    EXPECT_TRUE(Near(At({0.25f, 0, 0}), kGreen));
    EXPECT_TRUE(Near(At({0.25f, -0.45f, 0}), kGreen));
    EXPECT_TRUE(Near(At({0.9f, 0, 0}), kGreen));
    EXPECT_TRUE(Near(At({-0.75f, 0, 0}), kBlue));
    EXPECT_TRUE(Near(At({0, 0.75f, 0}), kBlue));
    EXPECT_TRUE(Near(At({1.2f, 0, 0}), kBlue));
    EXPECT_TRUE(Near(frame.GetPixel(0, 0), kBlue));
    EXPECT_EQ(renderer->LastFrameStats().items, 2);

    // The screenshot file holds the same picture.
    std::string path = ::testing::TempDir() + "render_test_shot.png";
    ASSERT_TRUE(renderer->Screenshot(path));
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    Texture shot(1, 1);
    ASSERT_TRUE(shot.LoadImage(bytes));
    ASSERT_EQ(shot.Width(), 160);
    for (int y : {5, 60, 100})
        for (int x : {10, 60, 100, 130})
            EXPECT_TRUE(Near(shot.GetPixel(x, y), frame.GetPixel(x, y)));
    std::remove(path.c_str());
}

TEST(RenderOrder, SortOrderThenNearerZThenCreationOrder) {
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    struct Case {
        int red_sort;
        float red_z;
        int green_sort;
        float green_z;
        Rgba on_top;
    };
    const Case cases[] = {
        {0, 0, 1, 0, kGreen},                        // higher sort order on top
        {1, 0, 0, 0, kRed},                          // ... even when created first
        {1, 5, 0, 0, kRed},                          // ... and when farther away
        {0, 1, 0, 2, kRed},                          // same order: nearer (smaller z) on top
        {0, 2, 0, 1, kGreen}, {0, 0, 0, 0, kGreen},  // all equal: created last on top
    };
    auto renderer = Renderer::CreateHeadless(40, 40);
    ASSERT_NE(renderer, nullptr);
    for (const Case& c : cases) {
        World world;
        SceneObject* cam = world.CreateObject("Main Camera");
        cam->SetPosition({0, 0, -10});
        cam->AddComponent<Camera>()->orthographicSize = 1;
        SceneObject* red = world.CreateObject("Red");
        red->SetPosition({0, 0, c.red_z});
        auto* rr = red->AddComponent<SpriteRenderer>();
        rr->sprite = SolidSprite(kRed);
        rr->sortOrder = c.red_sort;
        SceneObject* green = world.CreateObject("Green");
        green->SetPosition({0, 0, c.green_z});
        auto* gr = green->AddComponent<SpriteRenderer>();
        gr->sprite = SolidSprite(kGreen);
        gr->sortOrder = c.green_sort;
        renderer->Render(world);
        Texture t(1, 1);
        ASSERT_TRUE(renderer->ReadPixels(t));
        EXPECT_TRUE(Near(t.GetPixel(20, 20), c.on_top))
            << "red " << c.red_sort << "/" << c.red_z << " green " << c.green_sort << "/"
            << c.green_z;
    }
}

TEST_F(RenderTest, TintMultipliesRendererAndMaterialColoursAndBlendsByAlpha) {
    struct Case {
        Rgba renderer_color;
        Rgba material_color;
        Rgba expected;  // over the blue background
    };
    const Case cases[] = {
        {{1, 0.5f, 0.25f, 1}, kWhite, {1, 0.5f, 0.25f}},
        {{1, 1, 1, 0.5f}, kWhite, {0.5f, 0.5f, 1}},
        {{1, 0.5f, 0.25f, 0.5f}, kWhite, {0.5f, 0.25f, 0.625f}},
        {kWhite, {0.5f, 1, 0, 1}, {0.5f, 1, 0}},
        {{0.5f, 1, 1, 1}, {1, 0.5f, 1, 1}, {0.5f, 0.5f, 1}},
        {{1, 1, 1, 0}, kWhite, kBlue},
    };
    auto* r = AddSprite(SolidSprite(kWhite), {0, 0, 0});
    for (const Case& c : cases) {
        r->color = c.renderer_color;
        r->material = Material::Create(Material::Kind::Sprite, c.material_color);
        Frame();
        EXPECT_TRUE(Near(At({0, 0, 0}), c.expected))
            << c.renderer_color.r << " " << c.renderer_color.g << " " << c.renderer_color.b << " "
            << c.renderer_color.a;
    }
}

TEST_F(RenderTest, ChangedPixelsAreUploadedOnlyAfterApply) {
    auto sprite = SolidSprite(kRed);
    AddSprite(sprite, {0, 0, 0});
    Frame();
    EXPECT_TRUE(Near(At({0, 0, 0}), kRed));
    EXPECT_EQ(renderer->LastFrameStats().uploads, 1);
    Frame();
    EXPECT_EQ(renderer->LastFrameStats().uploads, 0);

    sprite->texture->Fill(kGreen);
    Frame();
    EXPECT_TRUE(Near(At({0, 0, 0}), kRed)) << "drawn from the uploaded copy until Apply()";
    sprite->texture->Apply();
    Frame();
    EXPECT_TRUE(Near(At({0, 0, 0}), kGreen));
    EXPECT_EQ(renderer->LastFrameStats().uploads, 1);

    // A texture that changes size is uploaded afresh.
    Texture bigger(20, 20);
    bigger.Fill(kWhite);
    *sprite->texture = bigger;
    sprite->texture->Apply();
    sprite->rect = {0, 0, 20, 20};
    Frame();
    EXPECT_TRUE(Near(At({0.9f, 0.9f, 0}), kWhite));
}

TEST_F(RenderTest, ArtThatCannotReachTheOutputIsNeitherUploadedNorDrawn) {
    // A panel parked far above the screen until it slides in, and one drawn as a shadow.
    auto* panel = AddSprite(SolidSprite(kRed), {0, 500, 0});
    auto* shadowed = AddSprite(SolidSprite(kGreen, 20, 20, 60), {0, -500, 0});
    shadowed->material = Material::Create(Material::Kind::Shadow);
    Frame();
    EXPECT_EQ(renderer->LastFrameStats().uploads, 0);
    EXPECT_FALSE(panel->sprite->texture->Uploaded());
    EXPECT_TRUE(Near(At({0, 0, 0}), kBlue));
    panel->Object()->SetPosition({0, 0, 0});
    shadowed->Object()->SetPosition({0.5f, 0, 0});
    Frame();
    EXPECT_TRUE(panel->sprite->texture->Uploaded());
    EXPECT_EQ(renderer->LastFrameStats().uploads, 2) << "the panel and the shadow's texture";
    EXPECT_TRUE(Near(At({0, 0, 0}), kRed));
}

TEST_F(RenderTest, TextureIsUploadedAgainForANewRenderer) {
    auto sprite = SolidSprite(kGreen);
    AddSprite(sprite, {0, 0, 0});
    Frame();
    EXPECT_TRUE(Near(At({0, 0, 0}), kGreen));
    renderer = Renderer::CreateHeadless(160, 120);
    ASSERT_NE(renderer, nullptr);
    Frame();
    EXPECT_TRUE(Near(At({0, 0, 0}), kGreen));
    EXPECT_EQ(renderer->LastFrameStats().uploads, 1);
}

TEST_F(RenderTest, RotationFlipAndScaleReachThePicture) {
    // Two texture pixels, red then green, drawn 1 x 0.5 units.
    auto tex = std::make_shared<Texture>(2, 1);
    tex->SetPixel(0, 0, kRed);
    tex->SetPixel(1, 0, kGreen);
    tex->Apply();
    auto* r = AddSprite(Sprite::Create(tex, {0, 0, 2, 1}, {0.5f, 0.5f}, 2), {0, 0, 0});
    Frame();
    EXPECT_TRUE(Near(At({-0.3f, 0, 0}), kRed));
    EXPECT_TRUE(Near(At({0.3f, 0, 0}), kGreen));
    EXPECT_TRUE(Near(At({0, 0.4f, 0}), kBlue));

    r->flipX = true;
    Frame();
    EXPECT_TRUE(Near(At({-0.3f, 0, 0}), kGreen));
    EXPECT_TRUE(Near(At({0.3f, 0, 0}), kRed));
    r->flipX = false;

    // A quarter turn counter-clockwise puts the red end at the bottom.
    r->Object()->SetRotation(Quat::AngleZ(90));
    Frame();
    EXPECT_TRUE(Near(At({0, -0.3f, 0}), kRed));
    EXPECT_TRUE(Near(At({0, 0.3f, 0}), kGreen));
    EXPECT_TRUE(Near(At({0.4f, 0, 0}), kBlue));

    r->Object()->SetRotation(Quat::Identity());
    r->Object()->SetLocalScale({2, 1, 1});
    Frame();
    EXPECT_TRUE(Near(At({-0.9f, 0, 0}), kRed));
    EXPECT_TRUE(Near(At({0.9f, 0, 0}), kGreen));
}

TEST_F(RenderTest, ClipPlanesAndInactiveObjectsHideSprites) {
    auto* r = AddSprite(SolidSprite(kRed), {0, 0, -9.8f});  // 0.2 in front: nearer than 0.3
    Frame();
    EXPECT_TRUE(Near(At({0, 0, 0}), kBlue));
    r->Object()->SetPosition({0, 0, -9.6f});
    Frame();
    EXPECT_TRUE(Near(At({0, 0, 0}), kRed));
    r->Object()->SetPosition({0, 0, 991});  // 1001 in front: beyond the far plane
    Frame();
    EXPECT_TRUE(Near(At({0, 0, 0}), kBlue));
    r->Object()->SetPosition({0, 0, 0});
    r->SetEnabled(false);
    Frame();
    EXPECT_TRUE(Near(At({0, 0, 0}), kBlue));
    r->SetEnabled(true);
    r->Object()->SetActive(false);
    Frame();
    EXPECT_TRUE(Near(At({0, 0, 0}), kBlue));
}

TEST_F(RenderTest, WithoutACameraTheFrameIsBlackAndTheLogSaysWhy) {
    LogCapture log;
    AddSprite(SolidSprite(kRed), {0, 0, 0});
    camera->SetEnabled(false);
    Frame();
    Frame();
    EXPECT_TRUE(Near(At({0, 0, 0}), kBlack));
    EXPECT_EQ(log.Count(Log::Level::Warn, "camera"), 1u);
}

// ---- materials -------------------------------------------------------------------------------

// ---- outline and shadow planes ----------------------------------------------------------------

// A plane with an opaque disc of radius `r` about (cx, cy), its rim anti-aliased.
AlphaPlane Disc(int w, int h, float cx, float cy, float r) {
    AlphaPlane p(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            float d = std::hypot(x + 0.5f - cx, y + 0.5f - cy);
            p.At(x, y) = static_cast<uint8_t>(std::lround(Clamp01(r + 0.5f - d) * 255));
        }
    return p;
}

// A plane opaque left of column `edge`.
AlphaPlane HalfPlane(int w, int h, int edge) {
    AlphaPlane p(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < edge; ++x) p.At(x, y) = 255;
    return p;
}

float AlphaAt(const AlphaPlane& p, int x, int y) {
    return p.At(x, y) / 255.f;
}

TEST(OutlinePlane, GrowsTheShapeByTheWidthWithARoundRim) {
    // A disc of radius 10 grown by 4: opaque to about 14 from the centre in every direction,
    // diagonals included (a square grow would reach 10 + 4 * sqrt(2) along them), clear by 15.5.
    const AlphaPlane disc = Disc(64, 64, 32, 32, 10);
    AlphaPlane out;
    DilateAlpha(disc, 4, out);
    ASSERT_EQ(out.width, 64);
    ASSERT_EQ(out.height, 64);
    for (int i = 0; i < 16; ++i) {
        float a = i * 3.14159265f / 8;
        auto at = [&](float d) {
            return AlphaAt(out, static_cast<int>(32 + std::cos(a) * d),
                           static_cast<int>(32 + std::sin(a) * d));
        };
        EXPECT_EQ(at(0), 1.f);
        EXPECT_GT(at(13), 0.95f) << "direction " << i;
        EXPECT_EQ(at(15.6f), 0.f) << "direction " << i;
    }
    // Never below the shape's own alpha, even where the shape is faint.
    for (size_t i = 0; i < out.alpha.size(); ++i) ASSERT_GE(out.alpha[i], disc.alpha[i]);
}

TEST(OutlinePlane, RimCoversTheWidthToAFractionOfAPixel) {
    // Across a straight edge, pixels wholly within the width are opaque, the one the width ends
    // in is covered by its share, the next is clear.
    struct Case {
        float width;
        float beyond[4];  // alpha of the first four pixels past the edge
    };
    const Case cases[] = {
        {1, {1, 0, 0, 0}},
        {2.5f, {1, 1, 0.5f, 0}},
        {3.25f, {1, 1, 1, 0.25f}},
        {0.5f, {0.5f, 0, 0, 0}},
    };
    const AlphaPlane half = HalfPlane(40, 6, 20);
    for (const Case& c : cases) {
        AlphaPlane out;
        DilateAlpha(half, c.width, out);
        EXPECT_EQ(AlphaAt(out, 19, 3), 1.f);
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(AlphaAt(out, 20 + i, 3), c.beyond[i], 0.06f)
                << "width " << c.width << ", pixel " << i;
    }
}

TEST(OutlinePlane, FollowsTheShapeNotItsBox) {
    // Two blobs at opposite corners: the empty corners between them stay clear.
    AlphaPlane p(40, 40);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            p.At(4 + x, 4 + y) = 255;
            p.At(28 + x, 28 + y) = 255;
        }
    AlphaPlane out;
    DilateAlpha(p, 3, out);
    EXPECT_EQ(AlphaAt(out, 14, 8), 1.f);
    EXPECT_EQ(AlphaAt(out, 8, 1), 1.f);
    EXPECT_EQ(AlphaAt(out, 32, 8), 0.f);
    EXPECT_EQ(AlphaAt(out, 8, 32), 0.f);
    EXPECT_EQ(AlphaAt(out, 20, 20), 0.f);

    AlphaPlane same;
    DilateAlpha(p, 0, same);
    EXPECT_EQ(same.alpha, p.alpha) << "no width, no outline";
}

TEST(ShadowPlane, FallsOffGraduallyAcrossAnEdgeOverAboutTheSoftness) {
    // An edge at column 80, read along the middle row, well away from the plane's borders.
    const AlphaPlane half = HalfPlane(160, 61, 80);
    for (float softness : {4.f, 8.f, 13.f}) {
        AlphaPlane out;
        SoftenAlpha(half, softness, out);
        std::vector<float> row;  // columns 40 to 119
        for (int x = 40; x < 120; ++x) row.push_back(AlphaAt(out, x, 30));
        for (size_t i = 1; i < row.size(); ++i) ASSERT_LE(row[i], row[i - 1]) << softness;
        EXPECT_EQ(row.front(), 1.f);
        EXPECT_EQ(row.back(), 0.f);
        // Half-way at the edge, symmetric about it.
        EXPECT_NEAR((row[39] + row[40]) * 0.5f, 0.5f, 0.02f) << softness;
        EXPECT_NEAR(row[35], 1.f - row[44], 0.02f) << softness;
        // From 90% down to 10% over about the softness, with no step anywhere.
        int from = 0, to = 0;
        while (row[from] > 0.9f) ++from;
        while (row[to] > 0.1f) ++to;
        EXPECT_GE(to - from, 0.9f * softness) << softness;
        EXPECT_LE(to - from, 1.6f * softness) << softness;
        for (size_t i = 1; i < row.size(); ++i) EXPECT_LT(row[i - 1] - row[i], 1.5f / softness);
        EXPECT_LE(SoftenReach(softness), 2 * softness);
        EXPECT_EQ(row[40 + SoftenReach(softness)], 0.f) << "nothing beyond the reach";
    }
}

TEST(ShadowPlane, SpotIsRoundAndNoSoftnessChangesNothing) {
    const AlphaPlane dot = Disc(61, 61, 30.5f, 30.5f, 3);
    AlphaPlane out;
    SoftenAlpha(dot, 10, out);
    for (int d : {4, 7, 10}) {
        float axis = AlphaAt(out, 30 + d, 30);
        EXPECT_NEAR(AlphaAt(out, 30 - d, 30), axis, 0.01f);
        EXPECT_NEAR(AlphaAt(out, 30, 30 + d), axis, 0.01f);
        int k = static_cast<int>(std::lround(d / std::sqrt(2.f)));
        EXPECT_NEAR(AlphaAt(out, 30 + k, 30 + k), axis, 0.04f) << d;
    }
    AlphaPlane same;
    SoftenAlpha(dot, 0, same);
    EXPECT_EQ(same.alpha, dot.alpha);
}

// ---- materials -------------------------------------------------------------------------------

TEST_F(RenderTest, OutlineSurroundsTheUntintedSpriteInTheRendererColour) {
    // 1 x 1 unit, 10 texture pixels per unit; an outline 2 texture pixels (0.2 units) wide.
    const Rgba paint{0.2f, 0.4f, 0.6f, 1};
    auto* r = AddSprite(SolidSprite(paint), {0, 0, 0});
    auto outline = OutlineMaterial(2);
    r->material = outline;
    r->color = kRed;
    Frame();
    EXPECT_TRUE(Near(At({0, 0, 0}), paint)) << "the sprite is not tinted";
    EXPECT_TRUE(Near(At({0.4f, 0.4f, 0}), paint));
    for (Vec3 p : {Vec3{0.6f, 0, 0}, Vec3{-0.6f, 0.2f, 0}, Vec3{0, 0.62f, 0}, Vec3{0.1f, -0.6f, 0}})
        EXPECT_TRUE(Near(At(p), kRed)) << p.x << ", " << p.y;
    EXPECT_TRUE(Near(At({0.8f, 0, 0}), kBlue));
    EXPECT_TRUE(Near(At({0, -0.8f, 0}), kBlue));
    EXPECT_EQ(renderer->LastFrameStats().quads, 2) << "one quad for the outline";

    // The colour's own alpha, not more: half red over blue.
    r->color = {1, 0, 0, 0.5f};
    Frame();
    EXPECT_TRUE(Near(At({0.6f, 0, 0}), {0.5f, 0, 0.5f}, 0.05f));
    r->color = kGreen;
    Frame();
    EXPECT_TRUE(Near(At({0.6f, 0, 0}), kGreen)) << "a new colour shows at once";

    r->color = {1, 0, 0, 0};  // no outline where the colour is transparent
    Frame();
    EXPECT_TRUE(Near(At({0.6f, 0, 0}), kBlue));
    EXPECT_TRUE(Near(At({0, 0, 0}), paint));
    EXPECT_EQ(renderer->LastFrameStats().quads, 1);
}

TEST_F(RenderTest, OutlineFollowsTheAlphaShapeThroughFlipsAndTurns) {
    // An opaque L, lopsided both ways within its own box: the top-right quarter of the texture
    // and a leg down its right edge. The outline (two texture pixels, 0.1 units) hugs it
    // wherever flips and turns put it.
    auto tex = std::make_shared<Texture>(20, 20);
    for (int y = 0; y < 20; ++y)
        for (int x = 10; x < 20; ++x)
            if (y >= 10 || x >= 16) tex->SetPixel(x, y, kGreen);
    tex->Apply();
    auto* r = AddSprite(Sprite::Create(tex, {0, 0, 20, 20}, {0.5f, 0.5f}, 20), {0, 0, 0});
    auto outline = OutlineMaterial(2);
    r->material = outline;
    r->color = kWhite;
    // The software renderer places a copy to half a screen pixel, a twelfth of the band.
    const float kBand = 0.15f;
    for (float angle : {0.f, 90.f, 180.f, 270.f, 30.f})
        for (int flips = 0; flips < 4; ++flips) {
            r->flipX = flips & 1;
            r->flipY = flips & 2;
            r->Object()->SetRotation(Quat::AngleZ(angle));
            Frame();
            // Where the texture's x and y axes point on screen.
            float ax = (angle + (r->flipX ? 180 : 0)) * 3.14159265f / 180;
            float ay = (angle + 90 + (r->flipY ? 180 : 0)) * 3.14159265f / 180;
            auto at = [&](float x, float y) {
                return At(
                    {std::cos(ax) * x + std::cos(ay) * y, std::sin(ax) * x + std::sin(ay) * y, 0});
            };
            std::string label = "angle " + std::to_string(static_cast<int>(angle)) + " flips " +
                                std::to_string(flips);
            EXPECT_TRUE(Near(at(0.25f, 0.25f), kGreen)) << label;
            EXPECT_TRUE(Near(at(0.4f, -0.25f), kGreen)) << label;
            EXPECT_TRUE(Near(at(-0.05f, 0.25f), kWhite, kBand)) << label;
            EXPECT_TRUE(Near(at(0.15f, -0.05f), kWhite, kBand)) << label;
            EXPECT_TRUE(Near(at(0.55f, -0.25f), kWhite, kBand)) << label;
            EXPECT_TRUE(Near(at(0.25f, 0.55f), kWhite, kBand)) << label;
            EXPECT_TRUE(Near(at(0.05f, -0.3f), kBlue)) << label;
            EXPECT_TRUE(Near(at(-0.3f, 0.25f), kBlue)) << label;
            EXPECT_TRUE(Near(at(0.4f, -0.7f), kBlue)) << label;
        }
}

TEST_F(RenderTest, OutlineAndShadowFollowNewPixelsAndParameters) {
    auto tex = std::make_shared<Texture>(10, 10);
    for (int y = 0; y < 10; ++y)
        for (int x = 5; x < 10; ++x) tex->SetPixel(x, y, kGreen);
    tex->Apply();
    auto sprite = Sprite::Create(tex, {0, 0, 10, 10}, {0.5f, 0.5f}, 10);
    auto* r = AddSprite(sprite, {0, 0, 0});
    auto outline = OutlineMaterial(2);
    r->material = outline;
    r->color = kWhite;
    Frame();
    EXPECT_TRUE(Near(At({-0.35f, 0, 0}), kBlue));

    // Opaque all over: drawn from the old outline until Apply(), then around the whole square.
    tex->Fill(kGreen);
    Frame();
    EXPECT_TRUE(Near(At({-0.6f, 0, 0}), kBlue));
    tex->Apply();
    Frame();
    EXPECT_TRUE(Near(At({-0.6f, 0, 0}), kWhite));
    EXPECT_TRUE(Near(At({-0.35f, 0, 0}), kGreen));

    outline->outlineWidth = 4;
    Frame();
    EXPECT_TRUE(Near(At({-0.85f, 0, 0}), kWhite)) << "a wider outline";
    EXPECT_TRUE(Near(At({-0.95f, 0, 0}), kBlue));

    // A shadow of the same texture shares nothing with the outline.
    camera->backgroundColor = kWhite;
    auto shadow = ShadowMaterial(2);
    r->material = shadow;
    r->color = kBlack;
    Frame();
    EXPECT_TRUE(Near(At({0, 0, 0}), kBlack));
    EXPECT_TRUE(Near(At({-0.85f, 0, 0}), kWhite));
    EXPECT_EQ(renderer->LastFrameStats().quads, 1);
    r->color = {0, 0, 0, 0};
    Frame();
    EXPECT_EQ(renderer->LastFrameStats().quads, 0) << "a transparent shadow is not drawn";
}

TEST_F(RenderTest, ShadowIsASoftSilhouetteInTheRendererColour) {
    // One texture pixel per screen pixel: 40 x 40, centred, its right edge at column 100.
    camera->backgroundColor = kWhite;
    auto* r = AddSprite(SolidSprite(kRed, 40, 40, 60), {0, 0, 0});
    auto shadow = Material::Create(Material::Kind::Shadow);
    r->material = shadow;
    r->color = {0, 0, 0, 0.5f};
    for (float softness : {4.f, 8.f}) {
        shadow->softness = softness;
        Frame();
        EXPECT_TRUE(Near(frame.GetPixel(80, 60), {0.5f, 0.5f, 0.5f}, 0.03f))
            << "only the silhouette, half dark";
        std::vector<float> dark;  // across the right edge, 0 for none, 1 for the colour's
        for (int x = 80; x < 130; ++x) dark.push_back(Darkness(frame.GetPixel(x, 60)) / 1.5f);
        for (size_t i = 1; i < dark.size(); ++i) {
            EXPECT_LE(dark[i], dark[i - 1] + 0.02f) << softness << " at " << 80 + i;
            EXPECT_LT(dark[i - 1] - dark[i], 2.f / softness) << "no hard edge";
        }
        EXPECT_NEAR(dark[20], 0.5f, 0.1f) << "half at the edge";
        int from = 0, to = 0;
        while (dark[from] > 0.9f) ++from;
        while (dark[to] > 0.1f) ++to;
        EXPECT_GE(to - from, 0.8f * softness);
        EXPECT_LE(to - from, 1.8f * softness);
        EXPECT_LT(dark.back(), 0.01f);
    }
}

TEST_F(RenderTest, AtlasNeighboursStayOutOfEachOthersShadow) {
    // Two sprites of one texture, 3 pixels apart: the left one's shadow is as soft on its
    // right, towards its neighbour, as on its left.
    camera->backgroundColor = kWhite;
    auto tex = std::make_shared<Texture>(43, 20);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 43; ++x)
            if (x < 20 || x >= 23) tex->SetPixel(x, y, kRed);
    tex->Apply();
    auto* r = AddSprite(Sprite::Create(tex, {0, 0, 20, 20}, {0.5f, 0.5f}, 60), {0, 0, 0});
    auto shadow = ShadowMaterial(8);
    r->material = shadow;
    r->color = kBlack;
    Frame();
    // The sprite spans columns 70 to 89.
    for (int d = 1; d < 14; ++d)
        EXPECT_NEAR(Darkness(frame.GetPixel(90 + d - 1, 60)), Darkness(frame.GetPixel(70 - d, 60)),
                    0.08f)
            << d << " pixels out";
}

// SDL's software rasteriser works out texture coordinates in 32-bit fixed point from the texel
// position and the triangle's area; a large turned sprite whose texels lie far into a wide
// texture (a piece sheet on a tall screen) overflowed that and read outside the texture.
TEST_F(RenderTest, LargeTurnedSpriteFromFarIntoAWideTextureShowsItsOwnTexels) {
    renderer = Renderer::CreateHeadless(1400, 1400);
    ASSERT_NE(renderer, nullptr);
    camera->orthographicSize = 7;  // 100 pixels per unit
    auto tex = std::make_shared<Texture>(4096, 16);
    tex->Fill(kRed);
    for (int y = 0; y < 16; ++y)
        for (int x = 3968; x < 4096; ++x) tex->SetPixel(x, y, kGreen);
    tex->Apply();
    // 128 x 16 texels shown 12 x 12 units, turned 30 degrees so it is drawn as triangles.
    auto* r = AddSprite(Sprite::Create(tex, {3968, 0, 128, 16}, {0.5f, 0.5f}, 10), {0, 0, 0});
    r->Object()->SetLocalScale({0.9375f, 7.5f, 1});
    r->Object()->SetRotation(Quat::AngleZ(30));
    Frame();
    for (Vec3 p : {Vec3{0, 0, 0}, Vec3{2, 1, 0}, Vec3{-3, -2, 0}, Vec3{1, -4, 0}})
        EXPECT_TRUE(Near(At(p), kGreen)) << p.x << ", " << p.y;
    EXPECT_TRUE(Near(At({6.8f, 6.8f, 0}), kBlue));
}

TEST_F(RenderTest, OutlinesAndShadowsMadeTogetherMatchThoseMadeAlone) {
    // Six pieces of one atlas, each a different shape (a bar of its own width), with an outline
    // or a shadow: made side by side in one frame, every one looks as it does drawn alone.
    camera->backgroundColor = kWhite;
    auto atlas = std::make_shared<Texture>(96, 16);
    for (int k = 0; k < 6; ++k)
        for (int y = 2; y < 14; ++y)
            for (int x = 16 * k + 2; x < 16 * k + 4 + 2 * k; ++x) atlas->SetPixel(x, y, kRed);
    atlas->Apply();
    auto outline = OutlineMaterial(2);
    auto shadow = ShadowMaterial(3);
    std::vector<SpriteRenderer*> pieces;
    for (int k = 0; k < 6; ++k) {
        auto* r = AddSprite(Sprite::Create(atlas, {16.f * k, 0, 16, 16}, {0.5f, 0.5f}, 60),
                            {-1.1f + 0.44f * k, 0, 0});
        r->material = k % 2 ? shadow : outline;
        r->color = k % 2 ? kBlack : kGreen;
        pieces.push_back(r);
    }
    Frame();
    const Texture together = frame;
    for (int k = 0; k < 6; ++k) {
        for (int j = 0; j < 6; ++j) pieces[j]->SetEnabled(j == k);
        renderer = Renderer::CreateHeadless(160, 120);  // nothing cached from the frame above
        Frame();
        Vec3 c = camera->WorldToScreenPoint(pieces[k]->Object()->Position(), 160, 120);
        for (int y = 40; y < 80; ++y)
            for (int x = static_cast<int>(c.x) - 10; x < static_cast<int>(c.x) + 10; ++x)
                ASSERT_TRUE(Near(frame.GetPixel(x, y), together.GetPixel(x, y), 0.001f))
                    << "piece " << k << " at " << x << ", " << y;
    }
}

// A texture painted by code is painted straight into the renderer's copy: plain, outlined and
// shadowed it looks as the same pixels uploaded from memory do, it has no CPU pixels until read,
// and painted again it shows nothing of its first painting.
TEST_F(RenderTest, PaintedTextureLooksAsTheSamePixelsUploadedDo) {
    // Rows of their own colour (a flip or a channel swap shows) in a shape that is not symmetric
    // (an outline read upside down shows); `reach` sets how far each row goes.
    auto painter = [](int reach) {
        return [reach](const Texture::PaintTarget& into) {
            for (int y = 0; y < 24; ++y)
                for (int x = 0; x < std::min(32, reach + y); ++x) {
                    uint8_t* p = into.bottom_row + y * into.stride + x * 4;
                    const uint8_t r = static_cast<uint8_t>(10 * y), b = static_cast<uint8_t>(8 * x);
                    p[0] = into.swap_red_blue ? b : r;
                    p[1] = static_cast<uint8_t>(255 - 10 * y);
                    p[2] = into.swap_red_blue ? r : b;
                    p[3] = x < reach + y / 2 ? 255 : 128;
                }
        };
    };
    auto same = [](const Texture& a, const Texture& b) {
        return a.Width() == b.Width() && a.Height() == b.Height() &&
               std::memcmp(a.Data(), b.Data(), static_cast<size_t>(a.Width()) * a.Height() * 4) ==
                   0;
    };
    auto fromMemory = [](const Texture::Painter& paint) {
        auto t = std::make_shared<Texture>(32, 24);
        paint({t->Data(), 32 * 4, false});
        t->Apply();
        return t;
    };
    auto outline = OutlineMaterial(2);
    auto shadow = ShadowMaterial(3);
    std::vector<SpriteRenderer*> shown;
    for (int k = 0; k < 3; ++k) {
        shown.push_back(AddSprite(nullptr, {-0.8f + 0.8f * k, 0, 0}));
        shown.back()->material = k == 1 ? outline : k == 2 ? shadow : nullptr;
        shown.back()->color = k == 2 ? kBlack : kWhite;
    }
    auto show = [&](const std::shared_ptr<Texture>& tex) {
        for (SpriteRenderer* r : shown)
            r->sprite = Sprite::Create(tex, {0, 0, 32, 24}, {0.5f, 0.5f}, 40);
        return Texture(Frame());
    };
    auto painted = std::make_shared<Texture>(0, 0);
    painted->SetPainter(painter(3), 32, 24);
    const Texture paintedFrame = show(painted);
    EXPECT_FALSE(painted->Resident());
    EXPECT_TRUE(painted->Uploaded());
    // Painted again, smaller, into the renderer's copy it has already: the first painting goes.
    painted->SetPainter(painter(1), 32, 24);
    const Texture repaintedFrame = show(painted);
    EXPECT_FALSE(painted->Resident());

    renderer = Renderer::CreateHeadless(160, 120);
    EXPECT_TRUE(same(paintedFrame, show(fromMemory(painter(3)))));
    const auto repaintedInMemory = fromMemory(painter(1));
    EXPECT_TRUE(same(repaintedFrame, show(repaintedInMemory)));
    // Read, it is painted into memory of its own, red before blue: the same bytes.
    EXPECT_TRUE(same(*painted, *repaintedInMemory));
    EXPECT_TRUE(painted->Uploaded()) << "reading is not a change";
}

TEST_F(RenderTest, ArtDrawnOnlyAsAShadowGetsNoCopyOfItsOwn) {
    camera->backgroundColor = kWhite;
    auto* r = AddSprite(SolidSprite(kRed, 20, 20, 60), {0, 0, 0});
    r->material = Material::Create(Material::Kind::Shadow);
    r->color = kBlack;
    Frame();
    EXPECT_TRUE(Near(At({0, 0, 0}), kBlack));
    EXPECT_EQ(renderer->LastFrameStats().uploads, 1) << "the shadow's texture alone";
    EXPECT_FALSE(r->sprite->texture->Uploaded());
    r->material = nullptr;
    r->color = kWhite;
    Frame();
    EXPECT_TRUE(Near(At({0, 0, 0}), kRed)) << "uploaded once it is drawn itself";
    EXPECT_TRUE(r->sprite->texture->Uploaded());
}

// Art that a frame draws only through its shadow has given up its pixels before the art drawn
// after it is decoded for its upload; art also drawn itself later in the frame keeps them for
// its own upload.
TEST_F(RenderTest, ArtDrawnOnlyAsAShadowGivesItsPixelsUpBeforeTheLaterUploads) {
    auto reloadable = [](Rgba c, std::function<void()> on_decode = {}) {
        auto t = std::make_shared<Texture>(0, 0);
        t->SetReloader(
            [c, on_decode](Texture& into, std::string&) {
                if (on_decode) on_decode();
                into = Texture(20, 20);
                into.Fill(c);
                return true;
            },
            20, 20);
        return t;
    };
    for (const bool also_drawn : {false, true}) {
        SCOPED_TRACE(also_drawn ? "drawn itself too" : "only a shadow");
        world.NewScene("fresh");
        renderer = Renderer::CreateHeadless(160, 120);
        camera = world.CreateObject("Main Camera")->AddComponent<Camera>();
        camera->Object()->SetPosition({0, 0, -10});
        camera->orthographicSize = 6;
        camera->backgroundColor = kWhite;
        auto shape = reloadable(kRed);
        shape->releaseAfterUpload = true;
        auto* shadow =
            AddSprite(Sprite::Create(shape, {0, 0, 20, 20}, {0.5f, 0.5f}, 10), {-2, 0, 0}, 0);
        shadow->material = Material::Create(Material::Kind::Shadow);
        shadow->color = kBlack;
        if (also_drawn) AddSprite(shadow->sprite, {2, 2, 0}, 2);
        int decoded_later = 0, shape_resident_then = -1;
        auto later = reloadable(kGreen, [&] {
            ++decoded_later;
            shape_resident_then = shape->Resident();
        });
        AddSprite(Sprite::Create(later, {0, 0, 20, 20}, {0.5f, 0.5f}, 10), {2, -2, 0}, 1);
        Frame();
        ASSERT_EQ(decoded_later, 1);
        EXPECT_EQ(shape_resident_then, also_drawn ? 1 : 0);
        EXPECT_FALSE(shape->Resident()) << "given up by the end of the frame either way";
        EXPECT_TRUE(Near(At({-2, 0, 0}), kBlack)) << "the shadow is drawn";
        EXPECT_TRUE(Near(At({2, -2, 0}), kGreen));
        if (also_drawn) {
            EXPECT_TRUE(Near(At({2, 2, 0}), kRed));
        }
    }
}

TEST_F(RenderTest, AdditiveMaterialAddsOntoTheBackground) {
    camera->backgroundColor = kGreen;
    auto* r = AddSprite(SolidSprite(kRed), {0, 0, 0});
    r->material = Material::Create(Material::Kind::Additive);
    Frame();
    EXPECT_TRUE(Near(At({0, 0, 0}), {1, 1, 0}));
    r->color = {0.5f, 0.5f, 0.5f, 1};
    Frame();
    EXPECT_TRUE(Near(At({0, 0, 0}), {0.5f, 1, 0}));
}

TEST(MaterialData, ParsesKindsColoursAndWidths) {
    struct Case {
        const char* json;
        bool ok;
        Material::Kind kind;
        float width;
        Rgba color;
    };
    const Case cases[] = {
        {R"({"kind": "Outline", "outlineWidth": 5})", true, Material::Kind::Outline, 5, kWhite},
        {R"({"kind": "shadow", "color": [0, 0, 0, 0.5], "softness": 3})",
         true,
         Material::Kind::Shadow,
         4,
         {0, 0, 0, 0.5f}},
        {R"({"kind": "Additive", "color": "#ff8000"})",
         true,
         Material::Kind::Additive,
         4,
         {1, 128 / 255.f, 0, 1}},
        {R"({})", true, Material::Kind::Sprite, 4, kWhite},
        {R"({"kind": "Glow"})", false, {}, 0, {}},
        {R"({"outlineWidth": -1})", false, {}, 0, {}},
        {R"({"color": "red"})", false, {}, 0, {}},
        {R"([1, 2])", false, {}, 0, {}},
    };
    for (const Case& c : cases) {
        Value v;
        std::string error;
        ASSERT_TRUE(Value::Parse(c.json, v, error)) << c.json;
        Material m;
        EXPECT_EQ(Material::Parse(v, m, error), c.ok) << c.json;
        if (!c.ok) {
            EXPECT_FALSE(error.empty()) << c.json;
            EXPECT_EQ(m.kind, Material::Kind::Sprite) << "left as it was: " << c.json;
            continue;
        }
        EXPECT_EQ(m.kind, c.kind) << c.json;
        EXPECT_FLOAT_EQ(m.outlineWidth, c.width) << c.json;
        EXPECT_TRUE(Near(m.color, c.color, 1e-3f)) << c.json;
        EXPECT_NEAR(m.color.a, c.color.a, 1e-3f) << c.json;
    }
}

// A streaming-asset folder of its own for the loaders and fonts read from it.
class RenderAssetsTest : public RenderTest {
  protected:
    void SetUp() override {
        RenderTest::SetUp();
        root_ = std::filesystem::path(::testing::TempDir()) /
                ("render_assets_" + std::to_string(::getpid()));
        std::filesystem::create_directories(root_ / "materials");
        std::filesystem::create_directories(root_ / "curves");
        std::filesystem::create_directories(root_ / "fonts");
        ASSERT_TRUE(StreamingAssets::Initialize(root_.string()));
        db_.RegisterLoader<Material>(LoadMaterialAsset);
        db_.RegisterLoader<AnimationCurve>(LoadAnimationCurveAsset);
    }
    void TearDown() override {
        StreamingAssets::Shutdown();
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }
    void Write(const std::string& rel, const std::string& text) {
        std::ofstream(root_ / rel, std::ios::binary) << text;
    }
    std::filesystem::path root_;
    AssetDatabase db_;
};

TEST_F(RenderAssetsTest, MaterialAndCurveFilesLoadThroughTheAssetDatabase) {
    Write("materials/piece.json", R"({"kind": "Outline", "outlineWidth": 5})");
    Write("materials/broken.json", R"({"kind": "Outline", )");
    Write("materials/odd.json", R"({"kind": "Sparkle"})");
    Write("curves/ease.json", R"({"keys": [[0, 0, 0, 0], [1, 1, 0, 0]]})");

    std::string error;
    auto m = db_.Load<Material>("materials/piece.json", error);
    ASSERT_NE(m, nullptr) << error;
    EXPECT_EQ(m->kind, Material::Kind::Outline);
    EXPECT_FLOAT_EQ(m->outlineWidth, 5);
    EXPECT_EQ(db_.Load<Material>("materials/piece.json", error), m) << "loaded once, shared";

    auto curve = db_.Load<AnimationCurve>("curves/ease.json", error);
    ASSERT_NE(curve, nullptr) << error;
    EXPECT_NEAR(curve->Evaluate(0.25f), 0.15625f, 1e-5f);

    for (const char* bad : {"materials/broken.json", "materials/odd.json", "materials/none.json"}) {
        error.clear();
        EXPECT_EQ(db_.Load<Material>(bad, error), nullptr) << bad;
        EXPECT_NE(error.find(bad), std::string::npos) << bad << ": " << error;
    }
}

TEST_F(RenderAssetsTest, FontsMayComeFromTheAssetArea) {
    std::filesystem::copy_file(kSystemFont, root_ / "fonts/label.ttf");
    auto* label = world.CreateObject("Label")->AddComponent<TextLabel>();
    label->text = "Hello";
    label->fontPath = "fonts/label.ttf";
    Frame();
    EXPECT_EQ(renderer->LastFrameStats().textRenders, 1);
    int ink = 0;
    for (int y = 0; y < frame.Height(); ++y)
        for (int x = 0; x < frame.Width(); ++x) ink += !Near(frame.GetPixel(x, y), kBlue, 0.1f);
    EXPECT_GT(ink, 50);
}

TEST_F(RenderTest, ResizeChangesTheOutputAndTheScreen) {
    AddSprite(SolidSprite(kRed), {0, 0, 0});
    Frame();
    renderer->Resize(320, 100);
    EXPECT_EQ(renderer->Width(), 320);
    EXPECT_EQ(Screen::Width(), 320);
    EXPECT_EQ(Screen::Height(), 100);
    Frame();
    ASSERT_EQ(frame.Width(), 320);
    ASSERT_EQ(frame.Height(), 100);
    EXPECT_EQ(renderer->LastFrameStats().uploads, 1) << "a new picture needs the textures again";
    // Still 2 units tall: 50 pixels per unit, the square spans 50 pixels about the centre.
    EXPECT_TRUE(Near(frame.GetPixel(160, 50), kRed));
    EXPECT_TRUE(Near(frame.GetPixel(160 + 20, 50 + 20), kRed));
    EXPECT_TRUE(Near(frame.GetPixel(160 + 30, 50), kBlue));
}

// ---- text ------------------------------------------------------------------------------------

int CountNotBackground(const Texture& t, int x0, int x1, Rgba bg) {
    int n = 0;
    for (int y = 0; y < t.Height(); ++y)
        for (int x = std::max(0, x0); x < std::min(t.Width(), x1); ++x)
            if (!Near(t.GetPixel(x, y), bg, 0.1f)) ++n;
    return n;
}

TEST_F(RenderTest, ALabelParkedFarOffScreenIsNotRenderedButOneReachingInIs) {
    auto label = [&](const char* text, Vec3 at) {
        auto* l = world.CreateObject("Label")->AddComponent<TextLabel>();
        l->fontPath = kSystemFont;
        l->text = text;
        l->fontSize = 40;
        l->alignment = TextLabel::Alignment::Left;
        l->Object()->SetPosition(at);
        return l;
    };
    label("Leave the puzzle?", {0, -80, 0});
    // Anchored about 60 px left of the output, the text runs well into it.
    label("Hello, world, hello", {-2.3f, 0, 0});
    Frame();
    EXPECT_EQ(renderer->LastFrameStats().textRenders, 1);
    EXPECT_GT(CountNotBackground(frame, 0, 60, kBlue), 50);
}

TEST_F(RenderTest, TextLabelIsDrawnAlignedAndRasterisedOnlyWhenItChanges) {
    SceneObject* o = world.CreateObject("Label");
    auto* label = o->AddComponent<TextLabel>();
    label->fontPath = kSystemFont;
    label->text = "Hello";
    label->fontSize = 40;  // 0.4 units: 24 pixels here
    label->color = kWhite;
    label->alignment = TextLabel::Alignment::Left;
    Frame();
    EXPECT_EQ(renderer->LastFrameStats().textRenders, 1);
    EXPECT_GT(CountNotBackground(frame, 80, 160, kBlue), 50) << "text right of the position";
    EXPECT_EQ(CountNotBackground(frame, 0, 78, kBlue), 0);
    // Vertically centred on the position.
    int rows_with_ink = 0;
    for (int y = 0; y < 120; ++y) {
        bool ink = false;
        for (int x = 80; x < 160; ++x) ink = ink || !Near(frame.GetPixel(x, y), kBlue, 0.1f);
        if (ink) {
            ++rows_with_ink;
            EXPECT_GT(y, 40);
            EXPECT_LT(y, 80);
        }
    }
    EXPECT_GT(rows_with_ink, 10);

    Frame();
    EXPECT_EQ(renderer->LastFrameStats().textRenders, 0);
    label->color = kRed;
    Frame();
    EXPECT_EQ(renderer->LastFrameStats().textRenders, 0) << "a colour change only re-tints";
    bool red_ink = false;
    for (int y = 0; y < 120 && !red_ink; ++y)
        for (int x = 80; x < 160 && !red_ink; ++x) red_ink = Near(frame.GetPixel(x, y), kRed, 0.1f);
    EXPECT_TRUE(red_ink);

    label->alignment = TextLabel::Alignment::Right;
    Frame();
    EXPECT_EQ(renderer->LastFrameStats().textRenders, 1);
    EXPECT_GT(CountNotBackground(frame, 0, 80, kBlue), 50);
    EXPECT_EQ(CountNotBackground(frame, 82, 160, kBlue), 0);

    label->text = "Hi\nthere";
    Frame();
    EXPECT_EQ(renderer->LastFrameStats().textRenders, 1);
}

TEST_F(RenderTest, MissingFontIsLoggedOnceAndDrawsNothing) {
    LogCapture log;
    auto* label = world.CreateObject("Label")->AddComponent<TextLabel>();
    label->text = "Hello";
    label->fontPath = "/no/such/font.ttf";
    Frame();
    Frame();
    EXPECT_EQ(CountNotBackground(frame, 0, 160, kBlue), 0);
    EXPECT_EQ(log.Count(Log::Level::Warn, "font.ttf"), 1u);
}

// ---- particles -------------------------------------------------------------------------------

TEST(Particles, EmitWithinTheCapAtStartSpeedInRandomDirections) {
    World world;
    SceneObject* o = world.CreateObject("Sparks");
    o->SetPosition({2, 3, 0});
    auto* e = o->AddComponent<ParticleEmitter>();
    e->maxParticles = 5;
    e->startSpeed = 2;
    e->startSize = 0.3f;
    e->lifetime = 1.5f;
    e->Emit(8);
    ASSERT_EQ(e->ParticleCount(), 5);
    std::vector<Particle> ps;
    ASSERT_EQ(e->GetParticles(ps), 5);
    bool directions_differ = false;
    for (const Particle& p : ps) {
        EXPECT_EQ(p.position, (Vec3{2, 3, 0})) << "world space starts at the object";
        EXPECT_NEAR(p.velocity.Length(), 2, 1e-4f);
        EXPECT_FLOAT_EQ(p.size, 0.3f);
        EXPECT_FLOAT_EQ(p.remainingLifetime, 1.5f);
        EXPECT_FLOAT_EQ(p.startLifetime, 1.5f);
        directions_differ = directions_differ || Distance(p.velocity, ps[0].velocity) > 1e-3f;
    }
    EXPECT_TRUE(directions_differ);

    e->Clear();
    e->simulationSpace = ParticleEmitter::SimulationSpace::Local;
    e->Emit(1);
    ASSERT_EQ(e->GetParticles(ps), 1);
    EXPECT_EQ(ps[0].position, Vec3{}) << "local space starts at the object's own origin";
}

TEST(Particles, MoveUnderGravityAgeAndDie) {
    World world;
    auto* e = world.CreateObject("Sparks")->AddComponent<ParticleEmitter>();
    e->playing = false;
    e->gravity = {0, -10};
    Particle p;
    p.velocity = {1, 0, 0};
    p.remainingLifetime = 0.25f;
    p.startLifetime = 0.5f;
    p.color = kWhite;
    Particle dead = p;
    dead.remainingLifetime = 0;
    e->SetParticles({p, dead});
    ASSERT_EQ(e->ParticleCount(), 1) << "dead particles are dropped";

    e->Simulate(0.1f);
    std::vector<Particle> ps;
    ASSERT_EQ(e->GetParticles(ps), 1);
    EXPECT_NEAR(ps[0].velocity.y, -1, 1e-5f);
    EXPECT_NEAR(ps[0].position.x, 0.1f, 1e-5f);
    EXPECT_NEAR(ps[0].position.y, -0.1f, 1e-5f);
    EXPECT_NEAR(ps[0].remainingLifetime, 0.15f, 1e-5f);
    // A third of its life left: drawn at a third of its alpha.
    ps[0].remainingLifetime = 0.5f / 3;
    EXPECT_NEAR(ParticleEmitter::DrawColor(ps[0]).a, 1.f / 3, 1e-5f);
    EXPECT_NEAR(ParticleEmitter::DrawColor(ps[0]).r, 1.f, 1e-5f);

    e->Simulate(0.2f);
    EXPECT_EQ(e->ParticleCount(), 0);
}

TEST(Particles, RateEmissionAccumulatesAcrossFramesWhilePlaying) {
    World world;
    auto* e = world.CreateObject("Sparks")->AddComponent<ParticleEmitter>();
    e->emissionRate = 10;
    e->lifetime = 100;
    e->maxParticles = 1000;
    for (int i = 0; i < 7; ++i) e->Simulate(1.f / 60);  // 1.17 owed
    EXPECT_EQ(e->ParticleCount(), 1);
    for (int i = 0; i < 53; ++i) e->Simulate(1.f / 60);
    EXPECT_NEAR(e->ParticleCount(), 10, 1);
    e->Stop();
    for (int i = 0; i < 60; ++i) e->Simulate(1.f / 60);
    EXPECT_NEAR(e->ParticleCount(), 10, 1);

    // Through the world's frame loop as well.
    e->Play();
    e->Clear();
    world.Frame(0.5f);  // one frame is capped at the world's maximum frame time
    world.Frame(0.3f);
    EXPECT_NEAR(e->ParticleCount(), 10 * (world.Time()), 1.01);
}

TEST_F(RenderTest, ParticlesAreDrawnAdditivelyWhereTheyAre) {
    camera->backgroundColor = {0, 0, 0.5f, 1};
    SceneObject* o = world.CreateObject("Sparks");
    o->SetPosition({-0.5f, 0, 0});
    auto* e = o->AddComponent<ParticleEmitter>();
    e->playing = false;
    Particle p;
    p.position = {0.5f, 0.5f, 0};
    p.size = 0.5f;
    p.color = {1, 0, 0, 1};
    p.remainingLifetime = p.startLifetime = 1;
    e->SetParticles({p});
    Frame();
    EXPECT_TRUE(Near(At({0.5f, 0.5f, 0}), {1, 0, 0.5f}, 0.08f)) << "red added onto blue";
    EXPECT_TRUE(Near(At({-0.5f, 0.5f, 0}), {0, 0, 0.5f}));

    // In local space the particle goes with the object.
    e->simulationSpace = ParticleEmitter::SimulationSpace::Local;
    Frame();
    EXPECT_TRUE(Near(At({0, 0.5f, 0}), {1, 0, 0.5f}, 0.08f));
    EXPECT_TRUE(Near(At({0.5f, 0.5f, 0}), {0, 0, 0.5f}));
}

TEST(Particles, ReadAndWrittenByCountThroughBuffersThatStayPut) {
    World world;
    auto* e = world.CreateObject("Sparks")->AddComponent<ParticleEmitter>();
    e->maxParticles = 3;
    e->lifetime = 10;
    e->Emit(3);
    Particle buf[2];
    EXPECT_EQ(e->GetParticles(buf, 2), 2) << "no more than the buffer holds";
    EXPECT_EQ(e->GetParticles(buf, 0), 0);
    EXPECT_EQ(e->GetParticles(nullptr, 2), 0);

    Particle in[5];
    for (int i = 0; i < 5; ++i) {
        in[i].remainingLifetime = in[i].startLifetime = 1;
        in[i].size = static_cast<float>(i);
    }
    in[1].remainingLifetime = 0;
    e->SetParticles(in, 5);
    ASSERT_EQ(e->ParticleCount(), 3) << "the dead one dropped, the cap kept";
    EXPECT_EQ(e->Particles()[1].size, 2.f);
    EXPECT_EQ(e->Particles()[2].size, 3.f);
    e->SetParticles(in, -1);
    EXPECT_EQ(e->ParticleCount(), 0);

    // A caller that reads, changes and writes back every frame, as a follower does: once the
    // emitter has particles, neither its storage nor the caller's moves again while the emitter
    // fills to its cap and runs on.
    e = world.CreateObject("Stream")->AddComponent<ParticleEmitter>();
    e->maxParticles = 40;
    e->lifetime = 2;
    e->emissionRate = 30;
    std::vector<Particle> mine(static_cast<size_t>(e->maxParticles));
    const Particle* storage = nullptr;
    size_t capacity = 0;
    for (int frame = 0; frame < 300; ++frame) {
        world.Frame(1.f / 30);
        int n = e->GetParticles(mine.data(), static_cast<int>(mine.size()));
        for (int i = 0; i < n; ++i) mine[i].rotation += 1;
        e->SetParticles(mine.data(), n);
        if (!storage && e->ParticleCount() > 0) {
            storage = e->Particles().data();
            capacity = e->Particles().capacity();
        }
    }
    EXPECT_EQ(e->ParticleCount(), 40);
    EXPECT_EQ(e->Particles().data(), storage);
    EXPECT_EQ(e->Particles().capacity(), capacity);
    EXPECT_EQ(mine.size(), 40u);
}

TEST(Particles, GravityPullsDownTheScreenInEitherSpace) {
    World world;
    SceneObject* o = world.CreateObject("Sparks");
    o->SetPosition({1, 1, 0});
    o->SetLocalRotation(Quat::AngleZ(90));
    o->SetLocalScale({2, 2, 1});
    auto* e = o->AddComponent<ParticleEmitter>();
    e->playing = false;
    e->gravity = {0, -10};
    for (auto space :
         {ParticleEmitter::SimulationSpace::World, ParticleEmitter::SimulationSpace::Local}) {
        bool local = space == ParticleEmitter::SimulationSpace::Local;
        SCOPED_TRACE(local ? "Local" : "World");
        e->simulationSpace = space;
        Particle p;
        p.remainingLifetime = p.startLifetime = 1;
        e->SetParticles({p});
        e->Simulate(0.1f);
        Vec3 q = e->Particles()[0].position;
        Vec3 moved = local ? o->TransformPoint(q) - o->TransformPoint({}) : q;
        EXPECT_NEAR(moved.x, 0, 1e-5f);
        EXPECT_NEAR(moved.y, -0.1f, 1e-5f);
    }
}

// A 2 x 1 particle sprite, red on its left half and green on its right, drawn as it is.
std::shared_ptr<Sprite> HalvesSprite() {
    auto t = std::make_shared<Texture>(20, 10);
    t->Fill(kRed);
    for (int y = 0; y < 10; ++y)
        for (int x = 10; x < 20; ++x) t->SetPixel(x, y, kGreen);
    t->Apply();
    return Sprite::Create(t, {0, 0, 20, 10}, {0.5f, 0.5f}, 10);
}

TEST_F(RenderTest, ParticlesAreDrawnTurnedByTheirRotation) {
    auto* e = world.CreateObject("Sparks")->AddComponent<ParticleEmitter>();
    e->playing = false;
    e->sprite = HalvesSprite();
    e->material = Material::Create(Material::Kind::Sprite);
    // The particle is 1.2 wide and 0.6 tall unturned; where its green half lies after the turn.
    const struct {
        float rotation;
        Vec3 green, red;
    } cases[] = {
        {0, {0.4f, 0, 0}, {-0.4f, 0, 0}},
        {90, {0, 0.4f, 0}, {0, -0.4f, 0}},
        {180, {-0.4f, 0, 0}, {0.4f, 0, 0}},
        {-90, {0, -0.4f, 0}, {0, 0.4f, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rotation);
        Particle p;
        p.size = 1.2f;
        p.rotation = c.rotation;
        p.color = kWhite;
        p.remainingLifetime = p.startLifetime = 1;
        e->SetParticles({p});
        Frame();
        EXPECT_TRUE(Near(At(c.green), kGreen));
        EXPECT_TRUE(Near(At(c.red), kRed));
        // Across the short side, beyond the particle: the background.
        Vec3 side{c.green.y, c.green.x, 0};
        EXPECT_TRUE(Near(At(side), kBlue));
    }
}

// A round glow looks the same at any turn, so its particles may be drawn upright (the fast way);
// a square one must still be turned.
TEST_F(RenderTest, RoundParticlesLookTheSameAtAnyTurnAndSquareOnesAreTurned) {
    auto* e = world.CreateObject("Sparks")->AddComponent<ParticleEmitter>();
    e->playing = false;
    e->material = Material::Create(Material::Kind::Sprite);
    auto draw = [&](float rotation) {
        Particle p;
        p.size = 1.6f;
        p.rotation = rotation;
        p.color = kWhite;
        p.remainingLifetime = p.startLifetime = 1;
        e->SetParticles({p});
        Frame();
        return frame;
    };
    auto glow = std::make_shared<Texture>(32, 32);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            const float r = std::hypot(x - 15.5f, y - 15.5f) / 16.f;
            glow->SetPixel(x, y, {1, 0.8f, 0.3f, std::max(0.f, 1.f - r)});
        }
    glow->Apply();
    e->sprite = Sprite::Create(glow, {0, 0, 32, 32}, {0.5f, 0.5f}, 20);
    const Texture upright = draw(0);
    for (float turn : {37.f, 90.f, -121.f}) {
        const Texture turned = draw(turn);
        for (int y = 0; y < turned.Height(); y += 2)
            for (int x = 0; x < turned.Width(); x += 2)
                ASSERT_TRUE(Near(turned.GetPixel(x, y), upright.GetPixel(x, y), 0.06f))
                    << turn << " degrees, at " << x << ", " << y;
    }
    e->sprite = SolidSprite(kRed, 16, 16, 20);
    draw(0);
    EXPECT_TRUE(Near(At({0.7f, 0.7f, 0}), kRed)) << "a corner of the upright square";
    draw(45);
    EXPECT_TRUE(Near(At({0.7f, 0.7f, 0}), kBlue)) << "the turned square leaves that corner";
    EXPECT_TRUE(Near(At({1.0f, 0, 0}), kRed)) << "and reaches further along its diagonal";
}

TEST_F(RenderTest, LocalParticlesMoveTurnAndScaleWithTheirObjectWorldOnesDoNot) {
    SceneObject* o = world.CreateObject("Sparks");
    o->SetPosition({-0.5f, 0, 0});
    o->SetLocalRotation(Quat::AngleZ(90));
    o->SetLocalScale({2, 2, 1});
    auto* e = o->AddComponent<ParticleEmitter>();
    e->playing = false;
    e->sprite = HalvesSprite();
    e->material = Material::Create(Material::Kind::Sprite);
    Particle p;
    p.position = {0.25f, 0, 0};
    p.size = 0.6f;
    p.color = kWhite;
    p.remainingLifetime = p.startLifetime = 1;
    e->SetParticles({p});

    // World: at (0.25, 0), 0.6 x 0.3, unturned, whatever the object does.
    Frame();
    EXPECT_TRUE(Near(At({0.4f, 0, 0}), kGreen));
    EXPECT_TRUE(Near(At({0.1f, 0, 0}), kRed));
    EXPECT_TRUE(Near(At({0.25f, 0.25f, 0}), kBlue));

    // Local: at the object's (0.25, 0), that is world (-0.5, 0.5); turned a quarter and twice
    // the size: 0.6 wide across x, 1.2 tall, green on top.
    e->simulationSpace = ParticleEmitter::SimulationSpace::Local;
    Frame();
    EXPECT_TRUE(Near(At({-0.5f, 0.9f, 0}), kGreen));
    EXPECT_TRUE(Near(At({-0.5f, 0.1f, 0}), kRed));
    EXPECT_TRUE(Near(At({-0.25f, 0.5f, 0}), kRed)) << "twice as wide as in world space";
    EXPECT_TRUE(Near(At({-0.1f, 0.5f, 0}), kBlue));
    EXPECT_TRUE(Near(At({0.4f, 0, 0}), kBlue));
}

// ---- registration ----------------------------------------------------------------------------

class NullReader : public FieldReader {
  public:
    void ReadObjectRef(const Value&, Ref<SceneObject>&) override {}
    void ReadComponentRef(const Value&, std::function<bool(Component*)>) override {}
    AssetDatabase& Assets() override { return db; }
    void Error(const std::string& m) override { errors.push_back(m); }
    AssetDatabase db;
    std::vector<std::string> errors;
};

void SetField(Component& c, const std::string& field, const char* json, NullReader& r) {
    const ComponentType* t = ComponentRegistry::Global().FindFor(c);
    ASSERT_NE(t, nullptr);
    const FieldInfo* f = t->FindField(field);
    ASSERT_NE(f, nullptr) << field;
    Value v;
    std::string error;
    ASSERT_TRUE(Value::Parse(json, v, error)) << json;
    EXPECT_TRUE(f->read(c, v, r)) << field << " = " << json;
}

TEST(RenderTypes, FieldsAreReadByName) {
    RegisterRenderTypes();
    RegisterRenderTypes();
    for (const char* name : {"Camera", "SpriteRenderer", "TextLabel", "ParticleEmitter"})
        EXPECT_NE(ComponentRegistry::Global().Find(name), nullptr) << name;

    World world;
    SceneObject* o = world.CreateObject("Thing");
    NullReader r;
    auto* sr = o->AddComponent<SpriteRenderer>();
    SetField(*sr, "sortOrder", "7", r);
    SetField(*sr, "color", R"("#ff0000")", r);
    SetField(*sr, "flipY", "true", r);
    EXPECT_EQ(sr->sortOrder, 7);
    EXPECT_EQ(sr->color, kRed);
    EXPECT_TRUE(sr->flipY);

    auto* label = o->AddComponent<TextLabel>();
    SetField(*label, "alignment", R"("Right")", r);
    SetField(*label, "text", R"("Well done")", r);
    EXPECT_EQ(label->alignment, TextLabel::Alignment::Right);
    EXPECT_EQ(label->text, "Well done");

    auto* em = o->AddComponent<ParticleEmitter>();
    SetField(*em, "simulationSpace", R"("Local")", r);
    SetField(*em, "gravity", "[0, -9.8]", r);
    EXPECT_EQ(em->simulationSpace, ParticleEmitter::SimulationSpace::Local);
    EXPECT_FLOAT_EQ(em->gravity.y, -9.8f);

    auto* cam = o->AddComponent<Camera>();
    SetField(*cam, "orthographicSize", "3.5", r);
    EXPECT_FLOAT_EQ(cam->orthographicSize, 3.5f);
    EXPECT_TRUE(r.errors.empty());

    // An enum written wrongly is an error of the load, the field stays.
    const FieldInfo* f = ComponentRegistry::Global().FindFor(*label)->FindField("alignment");
    Value v = Value::String("Justified");
    EXPECT_FALSE(f->read(*label, v, r));
    EXPECT_EQ(label->alignment, TextLabel::Alignment::Right);
    EXPECT_EQ(r.errors.size(), 1u);
}

}  // namespace
}  // namespace pw
