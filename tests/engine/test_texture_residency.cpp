// Textures backed by a source they can decode again: decoded on first touch, given up after an
// upload, written pixels kept, failures transparent; and the renderer's side of it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <thread>
#include <vector>

#include "engine/core/engine_types.h"
#include "engine/core/log.h"
#include "engine/core/world.h"
#include "engine/io/streaming_assets.h"
#include "engine/render/camera.h"
#include "engine/render/material.h"
#include "engine/render/renderer.h"
#include "engine/render/sprite_renderer.h"
#include "engine/render/texture.h"
#include "engine/scene/asset_database.h"
#include "engine/scene/scene_file.h"
#include "engine/scene/scene_preload.h"
#include "tests/support/temp_folder.h"

namespace pw {
namespace {

// A 5 x 3 picture with a different colour in every pixel, alpha included.
Texture Pattern() {
    Texture t(5, 3);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) t.SetPixel(x, y, Rgba(x / 4.f, y / 2.f, 0.5f, 0.2f + x * 0.2f));
    return t;
}

// A texture backed by the pattern's PNG bytes, counting its decodes.
struct Backed {
    std::vector<uint8_t> png = Pattern().EncodePng();
    std::shared_ptr<std::atomic<int>> decodes = std::make_shared<std::atomic<int>>(0);
    std::shared_ptr<Texture> texture = std::make_shared<Texture>(0, 0);

    Backed() {
        int w = 0, h = 0;
        EXPECT_TRUE(Texture::PeekImageSize(png.data(), png.size(), w, h));
        texture->name = "backed";
        texture->SetReloader(
            [bytes = png, count = decodes](Texture& into, std::string& why) {
                ++*count;
                return into.LoadImage(bytes.data(), bytes.size(), 100, why);
            },
            w, h);
    }
};

std::vector<Rgba> Eager() {
    Texture t;
    EXPECT_TRUE(t.LoadImage(Pattern().EncodePng()));
    return t.GetPixels();
}

struct Access {
    const char* name;
    std::function<void(std::shared_ptr<Texture>&)> touch;
    bool writes;
};

const std::vector<Access>& Accesses() {
    static const std::vector<Access> all = {
        {"Data() const", [](auto& t) { (void)std::as_const(*t).Data(); }, false},
        {"GetPixel", [](auto& t) { (void)t->GetPixel(1, 1); }, false},
        {"GetPixels", [](auto& t) { (void)t->GetPixels(0, 0, 2, 2); }, false},
        {"GetPixelBilinear", [](auto& t) { (void)t->GetPixelBilinear(0.5f, 0.5f); }, false},
        {"EncodePng", [](auto& t) { (void)t->EncodePng(); }, false},
        {"Wrap", [](auto& t) { (void)Texture::Wrap(t); }, true},  // shares the pixel store
        {"Data()", [](auto& t) { (void)t->Data(); }, true},
        {"SetPixel", [](auto& t) { t->SetPixel(0, 0, Rgba(1, 1, 1, 1)); }, true},
        {"SetPixels", [](auto& t) { t->SetPixels(0, 0, 1, 1, {Rgba(1, 1, 1, 1)}); }, true},
        {"Fill", [](auto& t) { t->Fill(Rgba(1, 0, 0, 1)); }, true},
    };
    return all;
}

TEST(TextureResidency, SizeIsKnownAndEveryPixelAccessDecodesOnce) {
    for (const Access& a : Accesses()) {
        SCOPED_TRACE(a.name);
        Backed b;
        EXPECT_FALSE(b.texture->Resident());
        EXPECT_EQ(b.texture->Width(), 5);
        EXPECT_EQ(b.texture->Height(), 3);
        EXPECT_EQ(b.decodes->load(), 0);
        a.touch(b.texture);
        EXPECT_TRUE(b.texture->Resident());
        a.touch(b.texture);
        (void)b.texture->GetPixels();
        EXPECT_EQ(b.decodes->load(), 1);
        if (!a.writes) {
            EXPECT_EQ(b.texture->GetPixels(), Eager());
        }
        // Written (or shared) pixels exist nowhere else: they are never given up.
        EXPECT_EQ(b.texture->ReleasePixels(), !a.writes);
        EXPECT_EQ(b.texture->Reloadable(), !a.writes);
    }
}

TEST(TextureResidency, ReleasedPixelsComeBackTheSameWithoutANewVersion) {
    Backed b;
    (void)b.texture->GetPixel(0, 0);
    const uint64_t version = b.texture->Version();
    ASSERT_TRUE(b.texture->ReleasePixels());
    EXPECT_FALSE(b.texture->Resident());
    EXPECT_FALSE(b.texture->ReleasePixels());  // nothing left to give up
    EXPECT_EQ(b.texture->Width(), 5);
    EXPECT_EQ(b.texture->Version(), version);  // the renderer's copy is still good
    EXPECT_EQ(b.texture->GetPixels(), Eager());
    EXPECT_EQ(b.decodes->load(), 2);

    // A copy keeps the source and decodes on its own.
    ASSERT_TRUE(b.texture->ReleasePixels());
    Texture copy = *b.texture;
    EXPECT_FALSE(copy.Resident());
    EXPECT_EQ(copy.GetPixels(), Eager());
    EXPECT_FALSE(b.texture->Resident());
}

TEST(TextureResidency, PixelsWithoutASourceAreNeverGivenUp) {
    Texture made(4, 4);
    EXPECT_TRUE(made.Resident());
    EXPECT_FALSE(made.ReleasePixels());
    Texture loaded;
    ASSERT_TRUE(loaded.LoadImage(Pattern().EncodePng()));
    EXPECT_FALSE(loaded.ReleasePixels());
    // Loading bytes into a backed texture replaces its source.
    Backed b;
    ASSERT_TRUE(b.texture->LoadImage(Pattern().EncodePng()));
    EXPECT_FALSE(b.texture->ReleasePixels());
    EXPECT_EQ(b.decodes->load(), 0);
}

TEST(TextureResidency, DecodedPixelsMadeReloadableAreGivenUpAndMadeAgain) {
    const std::vector<uint8_t> png = Pattern().EncodePng();
    int decodes = 0;
    auto reload = [&](Texture& into, std::string& why) {
        ++decodes;
        return into.LoadImage(png.data(), png.size(), 100, why);
    };
    Texture t;
    ASSERT_TRUE(t.LoadImage(png));
    const uint64_t version = t.Version();
    t.MakeReloadable(reload);
    EXPECT_TRUE(t.Reloadable());
    EXPECT_TRUE(t.Resident());
    EXPECT_EQ(decodes, 0);  // the pixels in memory are kept until given up
    ASSERT_TRUE(t.ReleasePixels());
    EXPECT_FALSE(t.Resident());
    EXPECT_EQ(t.GetPixels(), Eager());
    EXPECT_EQ(decodes, 1);
    EXPECT_EQ(t.Version(), version);
    // Written afterwards, the pixels are the only copy again.
    t.SetPixel(0, 0, Rgba(1, 1, 1, 1));
    EXPECT_FALSE(t.ReleasePixels());
    EXPECT_EQ(t.GetPixel(0, 0), Rgba(1, 1, 1, 1));

    // A texture that already has a source keeps it.
    Backed b;
    b.texture->MakeReloadable(reload);
    (void)b.texture->GetPixel(0, 0);
    EXPECT_EQ(b.decodes->load(), 1);
    EXPECT_EQ(decodes, 1);
}

TEST(TextureResidency, AFailedDecodeLeavesATransparentTextureAndOneLine) {
    struct Case {
        const char* name;
        Texture::Reloader reload;
        const char* message;
    } cases[] = {
        {"refuses",
         [](Texture&, std::string& why) {
             why = "no such file";
             return false;
         },
         "no such file"},
        {"corrupt",
         [](Texture& into, std::string& why) {
             const uint8_t junk[] = {0x89, 'P', 'N', 'G', 1, 2, 3, 4, 5, 6};
             return into.LoadImage(junk, sizeof junk, 100, why);
         },
         "not a readable PNG"},
        {"other size",
         [](Texture& into, std::string&) {
             into = Texture(2, 2);
             return true;
         },
         "now 2 x 2 instead of 6 x 4"},
        {"throws", [](Texture&, std::string&) -> bool { throw std::runtime_error("disk gone"); },
         "disk gone"},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        Texture t(0, 0);
        t.name = "art.png";
        t.SetReloader(c.reload, 6, 4);
        EXPECT_EQ(t.GetPixel(1, 1), Rgba::Clear());
        EXPECT_EQ(t.Width(), 6);
        EXPECT_EQ(t.Height(), 4);
        EXPECT_EQ(t.GetPixels(), std::vector<Rgba>(24, Rgba::Clear()));
        // It stays so: no retry, no second line, and nothing to give up after a draw.
        EXPECT_FALSE(t.ReleasePixels());
        (void)t.GetPixel(0, 0);
        EXPECT_EQ(log.Count(Log::Level::Info), 1u);
        EXPECT_EQ(log.Count(Log::Level::Error, "art.png"), 1u);
        EXPECT_EQ(log.Count(Log::Level::Error, c.message), 1u);
    }
}

TEST(TextureResidency, ThreadsTouchingItAtOnceShareOneDecode) {
    Backed b;
    std::vector<std::thread> threads;
    std::vector<std::vector<Rgba>> seen(8);
    for (size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&, i] { seen[i] = b.texture->GetPixels(); });
    for (auto& t : threads) t.join();
    EXPECT_EQ(b.decodes->load(), 1);
    for (const auto& s : seen) EXPECT_EQ(s, Eager());
}

TEST(TextureResidency, DecodingAheadSkipsPixelsOnceGivenUpAndCanBeTakenBack) {
    Backed b;
    b.texture->releaseAfterUpload = true;
    EXPECT_TRUE(b.texture->DecodeAhead());
    EXPECT_TRUE(b.texture->Resident());
    EXPECT_FALSE(b.texture->DecodeAhead());  // already in memory
    EXPECT_EQ(b.decodes->load(), 1);
    // Taken back (its scene was dropped): it may be decoded ahead again.
    EXPECT_TRUE(b.texture->ForgetDecodeAhead());
    EXPECT_FALSE(b.texture->Resident());
    EXPECT_TRUE(b.texture->DecodeAhead());
    // Once given up after an upload, the renderer holds it: neither decoded ahead nor taken back.
    EXPECT_FALSE(b.texture->GivenUp());
    EXPECT_TRUE(b.texture->ReleasePixels());
    EXPECT_TRUE(b.texture->GivenUp());
    EXPECT_FALSE(b.texture->DecodeAhead());
    EXPECT_FALSE(b.texture->Resident());
    (void)b.texture->GetPixel(0, 0);
    EXPECT_FALSE(b.texture->ForgetDecodeAhead());
    EXPECT_TRUE(b.texture->Resident());
    EXPECT_EQ(b.decodes->load(), 3);

    // A readable sheet keeps what it decoded; pixels without a source have nothing to decode.
    Backed readable;
    EXPECT_TRUE(readable.texture->DecodeAhead());
    EXPECT_FALSE(readable.texture->ForgetDecodeAhead());
    Texture made(3, 3);
    EXPECT_FALSE(made.DecodeAhead());
    EXPECT_FALSE(made.ForgetDecodeAhead());
}

TEST(TextureResidency, PeekReadsTheHeaderOnly) {
    int w = 0, h = 0;
    std::vector<uint8_t> png = Texture(7, 2).EncodePng();
    png.resize(33);  // signature and header chunk, no image data
    EXPECT_TRUE(Texture::PeekImageSize(png.data(), png.size(), w, h));
    EXPECT_EQ(w, 7);
    EXPECT_EQ(h, 2);
    const uint8_t text[] = "plain text, not a picture";
    EXPECT_FALSE(Texture::PeekImageSize(text, sizeof text, w, h));
    EXPECT_EQ(w, 0);
    EXPECT_FALSE(Texture::PeekImageSize(png.data(), 20, w, h));
}

// The renderer gives up the pixels of art marked releaseAfterUpload once it has drawn it, and a
// later draw needs no decode while the picture is unchanged.
TEST(TextureResidency, TheRendererGivesUpArtItHasUploaded) {
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    auto renderer = Renderer::CreateHeadless(40, 30);
    ASSERT_NE(renderer, nullptr);
    World world;
    SceneObject* cam = world.CreateObject("Main Camera");
    cam->SetPosition({0, 0, -10});
    cam->AddComponent<Camera>()->orthographicSize = 1;

    Backed art, kept, outlined;
    art.texture->releaseAfterUpload = true;
    outlined.texture->releaseAfterUpload = true;
    auto add = [&](const std::shared_ptr<Texture>& t, float x) {
        auto* r = world.CreateObject("s")->AddComponent<SpriteRenderer>();
        r->Object()->SetPosition({x, 0, 0});
        r->sprite = Sprite::Create(t, {0, 0, 5, 3}, {0.5f, 0.5f}, 10);
        return r;
    };
    add(art.texture, -0.8f);
    add(kept.texture, 0.f);
    auto* o = add(outlined.texture, 0.8f);
    o->material = std::make_shared<Material>();
    o->material->kind = Material::Kind::Outline;
    o->material->outlineWidth = 2;

    EXPECT_FALSE(art.texture->Uploaded());
    for (int frame = 0; frame < 3; ++frame) {
        renderer->Render(world);
        EXPECT_TRUE(art.texture->Uploaded());
        Texture shot(1, 1);
        ASSERT_TRUE(renderer->ReadPixels(shot));
        // The art is on the screen all the same: the middle of the left sprite is not the
        // background.
        EXPECT_NE(shot.GetPixel(20 - 12, 15), shot.GetPixel(0, 0)) << frame;
    }
    EXPECT_FALSE(art.texture->Resident());
    EXPECT_FALSE(outlined.texture->Resident());
    EXPECT_TRUE(kept.texture->Resident());
    // One decode each: the outline is made from the decode the upload used.
    EXPECT_EQ(art.decodes->load(), 1);
    EXPECT_EQ(outlined.decodes->load(), 1);
    EXPECT_EQ(kept.decodes->load(), 1);

    // Art changed by code after its upload keeps its pixels and is uploaded again.
    art.texture->SetPixel(0, 0, Rgba(1, 1, 1, 1));
    art.texture->Apply();
    EXPECT_FALSE(art.texture->Uploaded());
    renderer->Render(world);
    EXPECT_TRUE(art.texture->Uploaded());
    EXPECT_TRUE(art.texture->Resident());
    EXPECT_EQ(art.decodes->load(), 2);
    EXPECT_EQ(art.texture->GetPixel(0, 0), Rgba(1, 1, 1, 1));
}

// Scenes whose sprites show pictures of an asset folder, loaded through the world's factory.
class SceneArt : public ::testing::Test {
  protected:
    void SetUp() override {
        setenv("SDL_VIDEODRIVER", "dummy", 0);
        RegisterEngineTypes();
        AssetDatabase::Global().Clear();
        root_ = pw::testing::UniqueTempFolder("scene_art");
        std::filesystem::create_directories(root_ / "art");
        std::filesystem::create_directories(root_ / "scenes");
        const std::vector<uint8_t> png = Pattern().EncodePng();
        for (const char* name : {"a", "b", "old", "dropped"})
            std::ofstream(root_ / "art" / (std::string(name) + ".png"), std::ios::binary)
                .write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
        Write("art/sheet.json",
              R"({"texture": "art/b.png", "sprites": {"s": {"rect": [0, 0, 5, 3]}}})");
        Write("scenes/before.json", Scene({"art/old.png"}));
        Write("scenes/level.json", Scene({"art/a.png", "art/sheet.json#s", "art/old.png"}));
        Write("scenes/other.json", Scene({"art/dropped.png"}));
        ASSERT_TRUE(StreamingAssets::Initialize(root_.string()));
    }
    void TearDown() override {
        AssetDatabase::Global().Clear();
        StreamingAssets::Shutdown();
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }
    static std::string Scene(std::vector<std::string> sprites) {
        std::string s = R"({"objects": [)";
        for (size_t i = 0; i < sprites.size(); ++i) {
            s += i ? "," : "";
            s += R"({"position": [)" + std::to_string(i * 0.6f - 0.6f) +
                 R"(, 0], "scale": 10, "components": [{"type": "SpriteRenderer", "sprite": ")" +
                 sprites[i] + R"("}]})";
        }
        return s + "]}";
    }
    void Write(const std::string& rel, const std::string& text) {
        pw::testing::WriteText(root_ / rel, text);
    }
    static std::shared_ptr<Texture> Art(const std::string& path) {
        std::string error;
        auto t = AssetDatabase::Global().Load<Texture>(path, error);
        EXPECT_TRUE(t) << error;
        return t;
    }
    // Frames until the scene is active (the worker needs real time).
    static bool FramesUntilActive(World& w, const std::string& name) {
        for (int i = 0; i < 5000 && w.ActiveScene().Name() != name; ++i) {
            w.Frame(0.01f);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return w.ActiveScene().Name() == name;
    }
    std::filesystem::path root_;
};

// A scene built in the background has its art decoded on the worker, so that the frame showing
// it only uploads; the art still gives its pixels up once drawn, and art the renderer already
// holds is not decoded again.
TEST_F(SceneArt, ABackgroundLoadDecodesItsArtOnTheWorker) {
    auto renderer = Renderer::CreateHeadless(40, 30);
    ASSERT_NE(renderer, nullptr);
    World world;
    world.SetSceneFactory(MakeSceneFileFactory());
    SceneObject* cam = world.CreateObject("Main Camera");
    cam->SetPosition({0, 0, -10});
    cam->AddComponent<Camera>()->orthographicSize = 1;
    world.DontDestroyOnLoad(cam);

    ASSERT_TRUE(world.LoadScene("before")) << world.LastLoadError();
    auto old = Art("art/old.png");
    EXPECT_FALSE(old->Resident());  // a load at once leaves decoding to the first draw
    renderer->Render(world);
    EXPECT_FALSE(old->Resident());  // drawn and given up

    world.LoadSceneAsync("level");
    ASSERT_TRUE(FramesUntilActive(world, "level")) << world.LastLoadError();
    auto a = Art("art/a.png"), b = Art("art/b.png");
    EXPECT_TRUE(a->Resident());
    EXPECT_TRUE(b->Resident());  // through a sprite sheet
    EXPECT_FALSE(old->Resident());

    renderer->Render(world);
    EXPECT_FALSE(a->Resident());
    EXPECT_FALSE(b->Resident());
    EXPECT_FALSE(old->Resident());
    Texture shot(1, 1);
    ASSERT_TRUE(renderer->ReadPixels(shot));
    EXPECT_NE(shot.GetPixel(20 - 9, 15), shot.GetPixel(0, 0));  // the art is on the screen
}

// A scene built ahead of its load has the pictures the game reads (a readable sheet) decoded on
// its worker; art that is only drawn waits for its draw.
TEST_F(SceneArt, APreloadDecodesWhatTheGameReadsAndLeavesArtToTheDraw) {
    Write(
        "art/readable.json",
        R"({"texture": "art/b.png", "readable": true, "sprites": {"s": {"rect": [0, 0, 5, 3]}}})");
    Write("scenes/reads.json", Scene({"art/readable.json#s", "art/a.png"}));
    World world;
    world.SetSceneFactory(PreloadScene(MakeSceneFileFactory(), "reads"));
    ASSERT_TRUE(world.LoadScene("reads")) << world.LastLoadError();
    EXPECT_TRUE(Art("art/b.png")->Resident());
    EXPECT_FALSE(Art("art/a.png")->Resident());
}

// A background load replaced before it is shown gives back the pixels it decoded.
TEST_F(SceneArt, ADroppedBackgroundLoadGivesItsDecodedArtBack) {
    {
        World world;
        world.SetSceneFactory(MakeSceneFileFactory());
        world.LoadSceneAsync("other");
        world.LoadSceneAsync("level");
        ASSERT_TRUE(FramesUntilActive(world, "level")) << world.LastLoadError();
        EXPECT_TRUE(Art("art/a.png")->Resident());
    }  // the dropped worker is waited for here at the latest
    auto dropped = Art("art/dropped.png");
    EXPECT_EQ(dropped->Width(), 5);
    EXPECT_FALSE(dropped->Resident());
}

}  // namespace
}  // namespace pw
