// The asset cache (once per path, shared, safe across threads) and the picture loaders reading a
// real asset folder through StreamingAssets.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <typeindex>
#include <utility>
#include <vector>

#include "engine/core/log.h"
#include "engine/core/world.h"
#include "engine/io/streaming_assets.h"
#include "engine/render/sprite_renderer.h"
#include "engine/scene/asset_database.h"
#include "engine/scene/asset_loaders.h"
#include "engine/scene/scene.h"
#include "engine/scene/unused_assets.h"
#include "tests/support/temp_folder.h"

namespace pw {
namespace {

namespace fs = std::filesystem;

struct Note {
    std::string text;
};

TEST(AssetDatabase, LoadsOncePerPathAndShares) {
    AssetDatabase db;
    int calls = 0;
    db.RegisterLoader<Note>([&](AssetDatabase&, const std::string& path, std::string&) {
        ++calls;
        return std::make_shared<Note>(Note{path});
    });
    std::string error;
    auto a = db.Load<Note>("a", error);
    auto a2 = db.Load<Note>("a", error);
    auto b = db.Load<Note>("b", error);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a, a2);
    EXPECT_EQ(b->text, "b");
    EXPECT_EQ(calls, 2);

    db.Clear();
    auto a3 = db.Load<Note>("a", error);
    EXPECT_EQ(calls, 3);
    EXPECT_NE(a3, a);
    EXPECT_EQ(a->text, "a");  // holders keep theirs

    // An asset put in by code is found without a loader call, under its type only.
    db.Put<Note>("made", std::make_shared<Note>(Note{"by code"}));
    EXPECT_EQ(db.Load<Note>("made", error)->text, "by code");
    EXPECT_EQ(calls, 3);
    EXPECT_EQ(db.Load<int>("made", error), nullptr);
    EXPECT_NE(error.find("no loader"), std::string::npos) << error;
}

// A note that holds another asset, as a sheet holds its sprites.
struct Pair {
    std::shared_ptr<Note> first;
};

TEST(AssetDatabase, UnusedAssetsAreForgottenAndLoadedAgainWhenAskedFor) {
    AssetDatabase db;
    std::map<std::string, int> calls;
    db.RegisterLoader<Note>([&](AssetDatabase&, const std::string& path, std::string&) {
        ++calls[path];
        return std::make_shared<Note>(Note{path});
    });
    db.RegisterLoader<Pair>([&](AssetDatabase& self, const std::string& path, std::string& e) {
        ++calls[path];
        return std::make_shared<Pair>(Pair{self.Load<Note>(path + ".part", e)});
    });
    std::string error;
    auto held = db.Load<Note>("held", error);
    db.Load<Note>("dropped", error);
    auto pair = db.Load<Pair>("pair", error);
    db.Load<Pair>("unused pair", error);
    db.Put<Note>("made", std::make_shared<Note>(Note{"by code"}));
    EXPECT_EQ(db.CachedCount(), 7u);

    // Gone: "dropped", "unused pair" and then the part only it held; "pair" keeps its part,
    // and what code put in stays.
    EXPECT_EQ(db.ReleaseUnused(), 3u);
    EXPECT_EQ(db.CachedCount(), 4u);
    EXPECT_EQ(db.Load<Note>("held", error), held);
    EXPECT_EQ(db.Load<Note>("pair.part", error), pair->first);
    EXPECT_EQ(db.Load<Note>("made", error)->text, "by code");
    EXPECT_EQ(calls["held"], 1);
    EXPECT_EQ(calls["pair.part"], 1);
    ASSERT_NE(db.Load<Note>("dropped", error), nullptr);
    ASSERT_NE(db.Load<Pair>("unused pair", error), nullptr);
    EXPECT_EQ(calls["dropped"], 2);
    EXPECT_EQ(calls["unused pair"], 2);
    EXPECT_EQ(calls["unused pair.part"], 2);

    // Let go by their holders, the rest follows at the next sweep.
    held.reset();
    pair.reset();
    EXPECT_EQ(db.ReleaseUnused(), 6u);
    EXPECT_EQ(db.CachedCount(), 1u);
}

TEST(AssetDatabase, FailuresAreReportedAndNotRemembered) {
    AssetDatabase db;
    bool available = false;
    db.RegisterLoader<Note>(
        [&](AssetDatabase&, const std::string& path, std::string& error) -> std::shared_ptr<Note> {
            if (!available) {
                error = path + ": not there yet";
                return nullptr;
            }
            return std::make_shared<Note>(Note{path});
        });
    std::string error;
    EXPECT_EQ(db.Load<Note>("x", error), nullptr);
    EXPECT_EQ(error, "x: not there yet");
    available = true;
    EXPECT_NE(db.Load<Note>("x", error), nullptr);
    EXPECT_EQ(db.Load<Note>("", error), nullptr);
    EXPECT_EQ(error, "empty asset path");
}

TEST(AssetDatabase, ALoaderThatThrowsOrNeedsItselfFailsCleanly) {
    AssetDatabase db;
    db.RegisterLoader<Note>([](AssetDatabase& self, const std::string& path,
                               std::string& error) -> std::shared_ptr<Note> {
        if (path == "throws") throw std::runtime_error("boom");
        return self.Load<Note>(path, error);  // would wait for itself forever
    });
    std::string error;
    EXPECT_EQ(db.Load<Note>("loop", error), nullptr);
    EXPECT_NE(error.find("needs itself"), std::string::npos) << error;
    EXPECT_EQ(db.Load<Note>("throws", error), nullptr);
    EXPECT_NE(error.find("boom"), std::string::npos) << error;
    // Neither left the path marked as loading.
    EXPECT_EQ(db.Load<Note>("throws", error), nullptr);
    EXPECT_NE(error.find("boom"), std::string::npos) << error;
}

// A composite asset: a note made of other notes, loaded through the database.
struct Bundle {
    std::vector<std::shared_ptr<Note>> notes;
};

// Notes hold their own paths; the bundle at a path holds the notes at that path + each part.
void RegisterNotesAndBundles(AssetDatabase& db, std::vector<std::string> parts) {
    db.RegisterLoader<Note>([](AssetDatabase&, const std::string& path, std::string&) {
        return std::make_shared<Note>(Note{path});
    });
    db.RegisterLoader<Bundle>(
        [parts = std::move(parts)](AssetDatabase& self, const std::string& path, std::string& e) {
            auto b = std::make_shared<Bundle>();
            for (const std::string& part : parts)
                b->notes.push_back(self.Load<Note>(path + part, e));
            return b;
        });
}

TEST(AssetDatabase, AUseRecordSeesWhatItsThreadIsHandedAndWhatThatIsMadeOf) {
    AssetDatabase db;
    RegisterNotesAndBundles(db, {"/x", "/y", "/x"});
    auto texts = [](const AssetUses& uses) {
        std::vector<std::string> out;
        for (auto& n : uses.Of<Note>()) out.push_back(n->text);
        return out;
    };
    std::string error;
    {
        AssetUseRecord record;
        ASSERT_TRUE(db.Load<Bundle>("b", error));
        ASSERT_TRUE(db.Load<Note>("b/y", error));  // seen before: listed once
        EXPECT_EQ(texts(record.Uses()), (std::vector<std::string>{"b/x", "b/y"}));
        EXPECT_EQ(record.Uses().Of<Bundle>().size(), 1u);
    }
    {
        // From the cache, the bundle still brings its parts; an inner record passes its finds on.
        AssetUseRecord outer;
        {
            AssetUseRecord inner;
            ASSERT_TRUE(db.Load<Bundle>("b", error));
            EXPECT_EQ(texts(inner.Uses()), (std::vector<std::string>{"b/x", "b/y"}));
        }
        db.Put<Note>("made", std::make_shared<Note>(Note{"by code"}));
        ASSERT_TRUE(db.Load<Note>("made", error));
        // Another thread's loads are its own.
        std::thread([&] { ASSERT_TRUE(db.Load<Note>("elsewhere", error)); }).join();
        EXPECT_EQ(texts(outer.Uses()), (std::vector<std::string>{"b/x", "b/y", "by code"}));
    }
    // No record, nothing kept: loading goes on as before.
    EXPECT_TRUE(db.Load<Bundle>("c", error));
}

TEST(AssetDatabase, AUseRecordsWatcherHearsOfEachAssetOnceWhenItIsComplete) {
    AssetDatabase db;
    RegisterNotesAndBundles(db, {"/x", "/y"});
    // What the watcher was told, in order; a bundle with the number of notes it held by then.
    std::vector<std::string> heard;
    const std::thread::id recording = std::this_thread::get_id();
    std::string error;
    {
        AssetUseRecord record([&](std::type_index type, const std::shared_ptr<void>& asset) {
            EXPECT_EQ(std::this_thread::get_id(), recording);
            if (type == std::type_index(typeid(Bundle)))
                heard.push_back("bundle of " +
                                std::to_string(static_cast<Bundle*>(asset.get())->notes.size()));
            else
                heard.push_back(static_cast<Note*>(asset.get())->text);
        });
        ASSERT_TRUE(db.Load<Bundle>("b", error));
        ASSERT_TRUE(db.Load<Note>("b/x", error));  // already heard of
        ASSERT_TRUE(db.Load<Note>("n", error));
    }
    EXPECT_EQ(heard, (std::vector<std::string>{"bundle of 2", "b/x", "b/y", "n"}));
}

// A slow load on one thread neither blocks other paths nor gets loaded a second time by a thread
// that asks for the same path meanwhile.
TEST(AssetDatabase, ConcurrentLoadsShareOneLoadAndDoNotBlockOthers) {
    AssetDatabase db;
    std::atomic<int> slow_calls{0};
    std::promise<void> started, release;
    std::shared_future<void> released = release.get_future().share();
    db.RegisterLoader<Note>([&](AssetDatabase&, const std::string& path, std::string&) {
        if (path == "slow") {
            ++slow_calls;
            started.set_value();
            released.wait();
        }
        return std::make_shared<Note>(Note{path});
    });
    std::string e1, e2, e3;
    auto first = std::async(std::launch::async, [&] { return db.Load<Note>("slow", e1); });
    started.get_future().wait();
    auto second = std::async(std::launch::async, [&] { return db.Load<Note>("slow", e2); });
    auto other = std::async(std::launch::async, [&] { return db.Load<Note>("quick", e3); });
    // Generous guard against a deadlock, not a speed check.
    ASSERT_EQ(other.wait_for(std::chrono::seconds(10)), std::future_status::ready)
        << "a slow load blocked an unrelated one";
    EXPECT_EQ(other.get()->text, "quick");
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // let `second` reach the wait
    release.set_value();
    auto a = first.get(), b = second.get();
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a, b);
    EXPECT_EQ(slow_calls.load(), 1);
}

// ---- pictures from an asset folder ------------------------------------------------------------

class PictureAssets : public ::testing::Test {
  protected:
    void SetUp() override {
        root_ = pw::testing::UniqueTempFolder("assets");
        fs::create_directories(root_ / "sheets");
        fs::create_directories(root_ / "ui");
        // 8 x 4 picture: bottom row red, everything else blue, one green pixel at (6, 3).
        Texture t(8, 4);
        t.Fill(Rgba(0, 0, 1, 1));
        for (int x = 0; x < 8; ++x) t.SetPixel(x, 0, Rgba(1, 0, 0, 1));
        t.SetPixel(6, 3, Rgba(0, 1, 0, 1));
        Write("sheets/items.png", t.EncodePng());
        Write("ui/button.png", t.EncodePng());
        Write("sheets/items.json", R"({
            "texture": "sheets/items.png", "pixelsPerUnit": 4,
            "sprites": {
                "bottom": {"rect": [0, 0, 8, 1]},
                "corner": {"rect": [6, 2, 2, 2], "pivot": [0, 0]}
            }})");
        ASSERT_TRUE(StreamingAssets::Initialize(root_.string()));
        RegisterAssetLoaders(db_);
    }
    void TearDown() override {
        StreamingAssets::Shutdown();
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    void Write(const std::string& rel, const std::string& text) {
        pw::testing::WriteText(root_ / rel, text);
    }
    void Write(const std::string& rel, const std::vector<uint8_t>& bytes) {
        std::ofstream(root_ / rel, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }

    fs::path root_;
    AssetDatabase db_;
};

TEST_F(PictureAssets, SpritesOfASheetShareItsTexture) {
    std::string error;
    auto bottom = db_.Load<Sprite>("sheets/items.json#bottom", error);
    auto corner = db_.Load<Sprite>("sheets/items.json#corner", error);
    ASSERT_TRUE(bottom && corner) << error;
    EXPECT_EQ(bottom->name, "bottom");
    EXPECT_EQ(bottom->rect, (RectF{0, 0, 8, 1}));
    EXPECT_EQ(bottom->pivot, Vec2(4, 0.5f));  // the rect's centre by default
    EXPECT_EQ(bottom->pixels_per_unit, 4.f);
    EXPECT_EQ(bottom->Size(), Vec2(2, 0.25f));
    EXPECT_EQ(corner->pivot, Vec2(0, 0));
    EXPECT_EQ(bottom->texture, corner->texture);
    EXPECT_EQ(bottom->texture, db_.Load<Texture>("sheets/items.png", error));
    // Rect y counts from the bottom row: "bottom" covers the red row, "corner" the green pixel.
    const Texture& tex = *bottom->texture;
    EXPECT_EQ(tex.GetPixel(int(bottom->rect.x), int(bottom->rect.y)), Rgba(1, 0, 0, 1));
    EXPECT_EQ(tex.GetPixel(int(corner->rect.x), int(corner->rect.y + 1)), Rgba(0, 1, 0, 1));
    EXPECT_EQ(tex.name, "sheets/items.png");
}

TEST_F(PictureAssets, ASheetTakesItsTransparencyFromASecondPicture) {
    // Grey levels by column: 36 x for column x.
    Texture mask(8, 4);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x) {
            const float v = float(36 * x) / 255.f;
            mask.SetPixel(x, y, Rgba(v, v, v, 1));
        }
    Write("sheets/items_alpha.png", mask.EncodePng());
    Write("sheets/small_alpha.png", Texture(4, 4).EncodePng());
    const char* sheet = R"({"texture": "sheets/items.png", "alpha": "sheets/items_alpha.png",
                            "sprites": {"all": {"rect": [0, 0, 8, 4]}}})";
    Write("sheets/masked.json", sheet);
    Write("sheets/masked_too.json", sheet);
    Write("sheets/wrong_size.json", R"({"texture": "sheets/items.png",
        "alpha": "sheets/small_alpha.png", "sprites": {}})");
    std::string error;
    auto s = db_.Load<Sprite>("sheets/masked.json#all", error);
    ASSERT_TRUE(s) << error;
    const Texture& tex = *s->texture;
    EXPECT_EQ(tex.GetPixel(0, 0), Rgba(1, 0, 0, 0));
    EXPECT_EQ(tex.GetPixel(7, 0), Rgba(1, 0, 0, 252 / 255.f));
    EXPECT_EQ(tex.GetPixel(6, 3), Rgba(0, 1, 0, 216 / 255.f));
    // Both sheets draw one texture; the plain picture stays opaque.
    auto again = db_.Load<Sprite>("sheets/masked_too.json#all", error);
    ASSERT_TRUE(again) << error;
    EXPECT_EQ(again->texture, s->texture);
    auto plain = db_.Load<Texture>("sheets/items.png", error);
    ASSERT_TRUE(plain) << error;
    EXPECT_NE(plain, s->texture);
    EXPECT_EQ(plain->GetPixel(0, 0).a, 1.f);

    EXPECT_EQ(db_.Load<SpriteSheet>("sheets/wrong_size.json", error), nullptr);
    EXPECT_NE(error.find("alpha: \"sheets/small_alpha.png\" is 4 x 4, its picture 8 x 4"),
              std::string::npos)
        << error;
}

TEST_F(PictureAssets, APlainPictureIsAWholeSprite) {
    std::string error;
    auto s = db_.Load<Sprite>("ui/button.png", error);
    ASSERT_TRUE(s) << error;
    EXPECT_EQ(s->rect, (RectF{0, 0, 8, 4}));
    EXPECT_EQ(s->pivot, Vec2(4, 2));
    EXPECT_EQ(s->pixels_per_unit, 100.f);
}

TEST_F(PictureAssets, BadSheetsAndPathsSayWhatIsWrong) {
    Write("sheets/broken.json", "{\"texture\": \"sheets/items.png\",\n \"sprites\": {,}}");
    Write("sheets/outside.json",
          R"({"texture": "sheets/items.png", "sprites": {"big": {"rect": [4, 0, 5, 4]}}})");
    Write("sheets/nopic.json", R"({"texture": "sheets/none.png", "sprites": {}})");
    Write(
        "sheets/badpivot.json",
        R"({"texture": "sheets/items.png", "sprites": {"a": {"rect": [0, 0, 1, 1], "pivot": 3}}})");
    Write("ui/notapicture.png", "plain text");
    struct Case {
        const char* path;
        const char* message;
    } cases[] = {
        {"sheets/items.json#nope", "sheets/items.json: no sprite named \"nope\""},
        {"sheets/items.json", "is a sprite sheet: name one of its sprites"},
        {"ui/button.png#x", "only a sprite sheet (.json) names sprites"},
        {"sheets/missing.json#a", "sheets/missing.json: no such file"},
        {"sheets/broken.json#a", "sheets/broken.json: line 2, column 14: "},
        {"sheets/outside.json#big",
         "sheets/outside.json: sprites.big.rect: the rectangle does not lie inside the 8 x 4"},
        {"sheets/nopic.json#a", "sheets/nopic.json: texture: \"sheets/none.png\": no such file"},
        {"sheets/badpivot.json#a", "sheets/badpivot.json: sprites.a.pivot: expected [px, py]"},
        {"ui/notapicture.png", "\"ui/notapicture.png\": not a PNG or JPEG picture"},
        {"../outside.png", "not a path inside the asset area"},
    };
    LogCapture log;
    for (const Case& c : cases) {
        std::string error;
        EXPECT_EQ(db_.Load<Sprite>(c.path, error), nullptr) << c.path;
        EXPECT_NE(error.find(c.message), std::string::npos) << c.path << " -> " << error;
        EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    }
    // The loaders report through `error` only; the one who asked logs it once.
    EXPECT_EQ(log.Count(Log::Level::Info, "StreamingAssets"), 0u);
}

TEST_F(PictureAssets, PicturesDecodeWhenTouchedAndReadTheFileAgainAfterRelease) {
    Write(
        "sheets/readable.json",
        R"({"texture": "ui/button.png", "readable": true, "sprites": {"a": {"rect": [0, 0, 1, 1]}}})");
    std::string error;
    auto tex = db_.Load<Texture>("sheets/items.png", error);
    ASSERT_TRUE(tex) << error;
    EXPECT_FALSE(tex->Resident());
    EXPECT_EQ(tex->Width(), 8);
    EXPECT_EQ(tex->Height(), 4);
    EXPECT_TRUE(tex->releaseAfterUpload);
    EXPECT_EQ(tex->GetPixel(6, 3), Rgba(0, 1, 0, 1));

    // Given up after an upload, the pixels come from the file again; a picture whose file has
    // gone since stays transparent with one line naming it.
    ASSERT_TRUE(tex->ReleasePixels());
    EXPECT_EQ(tex->GetPixel(0, 0), Rgba(1, 0, 0, 1));
    ASSERT_TRUE(tex->ReleasePixels());
    fs::remove(root_ / "sheets/items.png");
    LogCapture log;
    EXPECT_EQ(tex->GetPixel(0, 0), Rgba::Clear());
    EXPECT_EQ(tex->Width(), 8);
    EXPECT_EQ(log.Count(Log::Level::Info), 1u);
    EXPECT_EQ(
        log.Count(Log::Level::Error, "sheets/items.png: cannot load the pixels: no such file"), 1u);

    // A readable sheet keeps its picture's pixels after upload.
    auto kept = db_.Load<Sprite>("sheets/readable.json#a", error);
    ASSERT_TRUE(kept) << error;
    EXPECT_FALSE(kept->texture->releaseAfterUpload);
    EXPECT_EQ(kept->texture, db_.Load<Texture>("ui/button.png", error));
}

TEST_F(PictureAssets, SizesComeFromTheHeaderAndMatchTheDecodedPicture) {
    const fs::path photo =
        fs::path(PIECEWISE_TEST_DATA) / "../../content/pictures/Landscapes/Birches_in_Snow.jpg";
    std::ifstream in(photo.lexically_normal(), std::ios::binary);
    const std::vector<uint8_t> jpeg{std::istreambuf_iterator<char>(in),
                                    std::istreambuf_iterator<char>()};
    ASSERT_GT(jpeg.size(), 1000u);
    // The same photograph behind two long metadata segments: its frame header lies past the
    // part of the file read first.
    std::vector<uint8_t> segment(0xFFFF + 2, 'm');
    segment[0] = segment[2] = segment[3] = 0xFF;
    segment[1] = 0xE1;
    std::vector<uint8_t> padded = jpeg;
    for (int i = 0; i < 2; ++i) padded.insert(padded.begin() + 2, segment.begin(), segment.end());
    Write("ui/photo.jpg", jpeg);
    Write("ui/padded.jpg", padded);
    Texture wide(300, 17);
    Write("ui/wide.png", wide.EncodePng());
    // A header that promises a picture the rest of the file does not hold: sized, then kept
    // transparent when the pixels are wanted.
    std::vector<uint8_t> hollow = wide.EncodePng();
    hollow.resize(40);
    Write("ui/hollow.png", hollow);

    struct Case {
        const char* path;
        int width, height;
    };
    for (const Case c : {Case{"ui/photo.jpg", 1200, 800}, Case{"ui/padded.jpg", 1200, 800},
                         Case{"ui/wide.png", 300, 17}, Case{"ui/hollow.png", 300, 17}}) {
        SCOPED_TRACE(c.path);
        std::string error;
        auto tex = db_.Load<Texture>(c.path, error);
        ASSERT_TRUE(tex) << error;
        EXPECT_FALSE(tex->Resident());
        EXPECT_EQ(tex->Width(), c.width);
        EXPECT_EQ(tex->Height(), c.height);
        LogCapture log;
        tex->Data();
        EXPECT_TRUE(tex->Resident());
        EXPECT_EQ(tex->Width(), c.width);
        EXPECT_EQ(tex->Height(), c.height);
        const bool whole = std::string(c.path) != "ui/hollow.png";
        EXPECT_EQ(log.Count(Log::Level::Error, "cannot load the pixels"), whole ? 0u : 1u);
    }
    // The decode of a file read whole gives the header's size as well.
    Texture decoded(0, 0);
    ASSERT_TRUE(decoded.LoadImage(padded));
    EXPECT_EQ(decoded.Width(), 1200);
}

// Once a scene has gone, the pictures only it showed leave the cache (and so memory); those the
// next scene shows stay shared.
TEST_F(PictureAssets, ASceneLeftBehindTakesItsPicturesWithIt) {
    World world;
    world.AddSystem(std::make_unique<UnusedAssetRelease>(db_));
    auto scene_with = [&](const std::string& sprite) {
        auto scene = std::make_unique<Scene>("with " + sprite);
        std::string error;
        auto* r = scene->CreateObject("s")->AddComponent<SpriteRenderer>();
        r->sprite = db_.Load<Sprite>(sprite, error);
        EXPECT_TRUE(r->sprite) << error;
        return scene;
    };
    world.ActivateScene(scene_with("ui/button.png"));
    world.Frame(0.01f);
    std::string error;
    std::weak_ptr<Texture> button = db_.Load<Texture>("ui/button.png", error);
    auto next = scene_with("sheets/items.json#bottom");
    const auto items = db_.Load<Texture>("sheets/items.png", error);
    world.ActivateScene(std::move(next));
    EXPECT_FALSE(button.expired());  // the old scene's objects went only just now
    world.Frame(0.01f);
    EXPECT_TRUE(button.expired());
    EXPECT_EQ(db_.Load<Texture>("sheets/items.png", error), items);
    // Asked for again, it is loaded again.
    auto again = db_.Load<Texture>("ui/button.png", error);
    ASSERT_TRUE(again) << error;
    EXPECT_EQ(again->Width(), 8);
}

TEST_F(PictureAssets, ReadableMustBeTrueOrFalse) {
    Write("sheets/odd.json", R"({"texture": "sheets/items.png", "readable": 1, "sprites": {}})");
    Write("sheets/typo.json",
          R"({"texture": "sheets/items.png", "readabel": true, "sprites": {}})");
    std::string error;
    EXPECT_EQ(db_.Load<SpriteSheet>("sheets/odd.json", error), nullptr);
    EXPECT_NE(error.find("sheets/odd.json: readable: expected true or false"), std::string::npos)
        << error;
    EXPECT_EQ(db_.Load<SpriteSheet>("sheets/typo.json", error), nullptr);
    EXPECT_NE(error.find("readabel: unknown key"), std::string::npos) << error;
    auto plain = db_.Load<SpriteSheet>("sheets/items.json", error);
    ASSERT_TRUE(plain) << error;
    EXPECT_TRUE(plain->texture->releaseAfterUpload);
}

}  // namespace
}  // namespace pw
