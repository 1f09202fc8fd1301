// Picture files and textures: reading a picture from the asset area (missing, exact, any other
// size, broken), fitting a picture onto the board's size, ScaleTexture's sample points, texture
// sharing, asset paths and the screen-shape suffix.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/application.h"
#include "engine/core/log.h"
#include "engine/io/streaming_assets.h"
#include "engine/render/texture.h"
#include "game/util/picture_fit.h"
#include "game/util/texture_extentions.h"
#include "game/util/utils.h"
#include "tests/support/temp_folder.h"

namespace fs = std::filesystem;
using pw::Rgba;
using pw::Texture;

namespace {

constexpr float kByte = 1.f / 255.f;

void ExpectColor(const Rgba& got, const Rgba& want, float tol, const std::string& where) {
    EXPECT_NEAR(got.r, want.r, tol) << where;
    EXPECT_NEAR(got.g, want.g, tol) << where;
    EXPECT_NEAR(got.b, want.b, tol) << where;
    EXPECT_NEAR(got.a, want.a, tol) << where;
}

// A puzzle picture of the built asset tree (a 1200 x 800 JPEG outside the thumbnails), found
// rather than named so that content can change.
std::string SomeShippedPicture() {
    const fs::path root(PIECEWISE_ASSETS);
    if (!fs::exists(root)) return {};
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        if (!e.is_regular_file() || e.path().extension() != ".jpg") continue;
        const std::string rel = fs::relative(e.path(), root).generic_string();
        if (rel.find("thumb") != std::string::npos) continue;
        std::ifstream in(e.path(), std::ios::binary);
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
        Texture probe;
        if (probe.LoadImage(bytes) && probe.Width() == 1200 && probe.Height() == 800) return rel;
    }
    return {};
}

// An asset area of its own in a temporary folder.
class PictureFolder : public ::testing::Test {
  protected:
    void SetUp() override {
        root_ = pw::testing::UniqueTempFolder("pictures");
        fs::remove_all(root_);
        fs::create_directories(root_ / "pics");
        ASSERT_TRUE(pw::StreamingAssets::Initialize(root_.string()));
    }
    void TearDown() override {
        pw::StreamingAssets::Initialize(PIECEWISE_ASSETS);
        fs::remove_all(root_);
    }
    void Write(const std::string& rel, const std::vector<uint8_t>& bytes) {
        std::ofstream(root_ / rel, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    fs::path root_;
};

TEST(PictureFiles, AMissingPictureGivesNothingAndSaysNothing) {
    ASSERT_TRUE(pw::StreamingAssets::Initialize(PIECEWISE_ASSETS));
    pw::LogCapture log;
    EXPECT_EQ(Utils::GetTextureFromFile("pictures/NoSuchCategory/Nothing.jpg"), nullptr);
    EXPECT_EQ(Utils::GetTextureFromFile("../outside.jpg"), nullptr);
    EXPECT_EQ(log.Count(pw::Log::Level::Warn), 0u);
}

TEST(PictureFiles, AShippedPictureComesBackAtItsOwnPixels) {
    ASSERT_TRUE(pw::StreamingAssets::Initialize(PIECEWISE_ASSETS));
    const std::string path = SomeShippedPicture();
    ASSERT_FALSE(path.empty()) << "no picture in " << PIECEWISE_ASSETS;
    auto tex = Utils::GetTextureFromFile(path);
    ASSERT_NE(tex, nullptr);
    EXPECT_EQ(tex->Width(), 1200);
    EXPECT_EQ(tex->Height(), 800);
    // Exactly the decoded file: a picture of the right size is not resampled.
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(pw::StreamingAssets::ReadAll(path, bytes));
    Texture direct;
    ASSERT_TRUE(direct.LoadImage(bytes));
    for (auto [x, y] : {std::pair{0, 0}, std::pair{1199, 799}, std::pair{613, 401}})
        EXPECT_EQ(tex->GetPixel(x, y), direct.GetPixel(x, y)) << x << "," << y;
    // Once painted the picture may give its pixels up: they are read from the file again.
    ASSERT_TRUE(tex->ReleasePixels());
    EXPECT_FALSE(tex->Resident());
    EXPECT_EQ(std::memcmp(std::as_const(*tex).Data(), direct.Data(), 1200 * 800 * 4), 0);
}

TEST(PictureFiles, APrefetchedPictureIsHandedOverOnceAndOthersReadAsUsual) {
    ASSERT_TRUE(pw::StreamingAssets::Initialize(PIECEWISE_ASSETS));
    const std::string path = SomeShippedPicture();
    ASSERT_FALSE(path.empty());
    auto direct = Utils::GetTextureFromFile(path);
    ASSERT_NE(direct, nullptr);

    Utils::PrefetchPicture(path);
    Utils::PrefetchPicture(path);  // asked twice: still one read
    auto first = Utils::GetTextureFromFile(path);
    auto second = Utils::GetTextureFromFile(path);  // the prefetch is used up: read again
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second);
    for (auto [x, y] : {std::pair{0, 0}, std::pair{1199, 799}, std::pair{613, 401}}) {
        EXPECT_EQ(first->GetPixel(x, y), direct->GetPixel(x, y));
        EXPECT_EQ(second->GetPixel(x, y), direct->GetPixel(x, y));
    }

    // A prefetch of a missing file gives nothing, and does not stand in for another path.
    Utils::PrefetchPicture("Nowhere/None.jpg");
    EXPECT_NE(Utils::GetTextureFromFile(path), nullptr);
    EXPECT_EQ(Utils::GetTextureFromFile("Nowhere/None.jpg"), nullptr);
}

TEST(PictureFiles, APeekedPictureStaysForTheOneItIsHandedToAndIsReadOnce) {
    ASSERT_TRUE(pw::StreamingAssets::Initialize(PIECEWISE_ASSETS));
    const std::string path = SomeShippedPicture();
    ASSERT_FALSE(path.empty());
    // Peeked with or without a prefetch running: the texture handed over afterwards is the very
    // one peeked at, and only then is the prefetch used up.
    for (bool prefetched : {false, true}) {
        if (prefetched) Utils::PrefetchPicture(path);
        auto peeked = Utils::PeekPicture(path);
        ASSERT_NE(peeked, nullptr);
        EXPECT_EQ(Utils::PeekPicture(path), peeked);
        EXPECT_EQ(Utils::GetTextureFromFile(path), peeked) << prefetched;
        EXPECT_NE(Utils::GetTextureFromFile(path), peeked) << prefetched;
    }
    // A missing picture peeks as nothing and is handed over as nothing.
    EXPECT_EQ(Utils::PeekPicture("Nowhere/None.jpg"), nullptr);
    EXPECT_EQ(Utils::GetTextureFromFile("Nowhere/None.jpg"), nullptr);
}

TEST_F(PictureFolder, ASquarePictureIsScaledToCoverAndCutToItsCentre) {
    // 600 x 600: blue bands above and below the centred 600 x 400 window that survives the cut;
    // inside it red runs with x and green with y, so each output pixel shows where it came from.
    Texture src(600, 600);
    for (int y = 0; y < 600; ++y)
        for (int x = 0; x < 600; ++x) {
            const bool kept = y >= 100 && y < 500;
            src.SetPixel(x, y, kept ? Rgba(x / 599.f, (y - 100) / 399.f, 0, 1) : Rgba(0, 0, 1, 1));
        }
    Write("pics/square.png", src.EncodePng());

    auto tex = Utils::GetTextureFromFile("pics/square.png");
    ASSERT_NE(tex, nullptr);
    ASSERT_EQ(tex->Width(), 1200);
    ASSERT_EQ(tex->Height(), 800);
    // Output pixel (x, y) shows source point ((x + 0.5) / 2, 100 + (y + 0.5) / 2), a pixel
    // centre of the source minus half a pixel.
    for (auto [x, y] :
         {std::pair{1, 1}, std::pair{600, 400}, std::pair{1198, 798}, std::pair{300, 700}}) {
        const float sx = (x + 0.5f) / 2.f - 0.5f, sy = (y + 0.5f) / 2.f - 0.5f;
        ExpectColor(tex->GetPixel(x, y), Rgba(sx / 599.f, sy / 399.f, 0, 1), 1.5f * kByte,
                    std::to_string(x) + "," + std::to_string(y));
    }
    // Given up, the scaled picture is read and scaled again to the same bytes.
    const pw::Texture& read = *tex;
    const std::vector<uint8_t> scaled(read.Data(), read.Data() + 1200 * 800 * 4);
    ASSERT_TRUE(tex->ReleasePixels());
    EXPECT_EQ(std::memcmp(read.Data(), scaled.data(), scaled.size()), 0);
}

TEST_F(PictureFolder, ABrokenFileGivesNothingAndOneLineNamingIt) {
    Write("pics/garbage.jpg", {0xFF, 0xD8, 0x13, 0x37, 0x00, 0x42, 0x99, 0x01, 0x02});
    Write("pics/text.jpg", std::vector<uint8_t>(64, 'x'));
    Write("pics/empty.jpg", {});
    Write("pics/huge.png", Texture(10001, 1).EncodePng());
    fs::create_directories(root_ / "pics/folder.jpg");
    for (const char* path : {"pics/garbage.jpg", "pics/text.jpg", "pics/empty.jpg", "pics/huge.png",
                             "pics/folder.jpg"}) {
        pw::LogCapture log;
        EXPECT_EQ(Utils::GetTextureFromFile(path), nullptr) << path;
        EXPECT_EQ(log.Count(pw::Log::Level::Warn), 1u) << path;
        EXPECT_EQ(log.Count(pw::Log::Level::Warn, path), 1u) << path << " is not named";
    }
    // Exactly at the limit still loads.
    Write("pics/wide.png", Texture(10000, 1).EncodePng());
    EXPECT_NE(Utils::GetTextureFromFile("pics/wide.png"), nullptr);
}

// ---- fitting -----------------------------------------------------------------------------------

TEST(PictureFit, ShrinkingAveragesTheWholeFootprint) {
    // A one-pixel checkerboard shrunk 3:1: every output pixel averages a 3 x 3 block (4 or 5 of
    // 9 white). Point sampling would give pure black or white.
    Texture src(36, 24);
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 36; ++x)
            src.SetPixel(x, y, ((x + y) & 1) ? Rgba::White() : Rgba(0, 0, 0, 1));
    auto out = ScaleToCover(src, 12, 8);
    ASSERT_NE(out, nullptr);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 12; ++x) {
            const float g = out->GetPixel(x, y).g;
            EXPECT_GE(g, 4.f / 9.f - kByte);
            EXPECT_LE(g, 5.f / 9.f + kByte);
        }
}

TEST(PictureFit, TransparentPixelsDoNotLendTheirColour) {
    Texture src(4, 2);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x)
            src.SetPixel(x, y, (x & 1) ? Rgba(0, 0, 1, 1) : Rgba(1, 0, 0, 0));
    auto out = ScaleToCover(src, 2, 1);
    ASSERT_NE(out, nullptr);
    ExpectColor(out->GetPixel(0, 0), Rgba(0, 0, 1, 0.5f), kByte, "premultiplied average");
}

TEST(PictureFit, AWidePictureKeepsItsMiddle) {
    // 30 x 10 into 12 x 8: scaled by 0.8, the kept window is columns 7.5 .. 22.5.
    Texture src(30, 10);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 30; ++x)
            src.SetPixel(x, y,
                         x < 7 ? Rgba(1, 0, 0, 1) : (x > 22 ? Rgba(0, 0, 1, 1) : Rgba(0, 1, 0, 1)));
    auto out = ScaleToCover(src, 12, 8);
    ASSERT_NE(out, nullptr);
    for (int x = 0; x < 12; ++x)
        for (int y : {0, 7})
            ExpectColor(out->GetPixel(x, y), Rgba(0, 1, 0, 1), kByte, std::to_string(x));
    EXPECT_EQ(ScaleToCover(src, 0, 8), nullptr);
    EXPECT_EQ(ScaleToCover(Texture(0, 0), 12, 8), nullptr);
}

// ---- texture helpers ---------------------------------------------------------------------------

TEST(ScaleTexture, SamplesAtEachPixelsLowerLeftCorner) {
    // Columns 0, 0.2, 0.6, 1 in red; rows 0, 0.2, 0.6, 1 in green. Down to 2 x 2 the samples sit
    // at u, v = 0 and 0.5: the edge texel and the midpoint of texels 1 and 2 (0.4). Centre
    // sampling (0.25, 0.75) would read 0.1 and 0.8.
    const float level[4] = {0.f, 0.2f, 0.6f, 1.f};
    Texture src(4, 4);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) src.SetPixel(x, y, Rgba(level[x], level[y], 0.5f, 1));
    const std::vector<uint8_t> before(src.Data(), src.Data() + 4 * 4 * 4);

    auto out = Utils::ScaleTexture(src, 2, 2);
    ASSERT_NE(out, nullptr);
    ASSERT_EQ(out->Width(), 2);
    ASSERT_EQ(out->Height(), 2);
    const float at[2] = {0.f, 0.4f};
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x)
            ExpectColor(out->GetPixel(x, y), Rgba(at[x], at[y], 0.5f, 1), 1.5f * kByte,
                        std::to_string(x) + "," + std::to_string(y));
    EXPECT_TRUE(std::equal(before.begin(), before.end(), src.Data()))
        << "the source is not changed";
    EXPECT_EQ(Utils::ScaleTexture(src, 0, 2), nullptr);
}

TEST(TextureExtentions, TheWrappedTextureSharesThePixels) {
    auto original = std::make_shared<Texture>(3, 2);
    auto wrapped = TextureExtentions::ToTexture2D(original);
    ASSERT_NE(wrapped, nullptr);
    EXPECT_NE(wrapped, original);
    EXPECT_EQ(wrapped->Width(), 3);
    EXPECT_EQ(wrapped->Height(), 2);
    original->SetPixel(2, 1, Rgba(1, 0, 0, 1));
    EXPECT_EQ(wrapped->GetPixel(2, 1), Rgba(1, 0, 0, 1));
    EXPECT_EQ(wrapped->Data(), original->Data());
    EXPECT_EQ(TextureExtentions::ToTexture2D(nullptr), nullptr);
}

TEST(StreamingPath, JoinsTheRootWithTheFirstTwoParts) {
    ASSERT_TRUE(pw::StreamingAssets::Initialize(PIECEWISE_ASSETS));
    const std::string root = pw::StreamingAssets::RootPath();
    ASSERT_FALSE(root.empty());
    EXPECT_EQ(Utils::GetStramingPath({"a", "b.jpg"}), root + "/a/b.jpg");
    EXPECT_EQ(Utils::GetStramingPath({"a", "b.jpg", "ignored"}), root + "/a/b.jpg");
}

// ---- screen shape ------------------------------------------------------------------------------

TEST(AspectRatio, TheNearestShapeWinsAndTiesFollowAFixedOrder) {
    struct Case {
        int w, h;
        const char* want;
    } cases[] = {
        {1920, 1080, "16_9"},
        {1280, 720, "16_9"},
        {2340, 1080, "18_9"},
        {2160, 1080, "18_9"},
        {3000, 1000, "18_9"},
        {2560, 1600, "16_10"},
        {800, 480, "16_10"},
        {2048, 1536, "4_3"},
        {1024, 768, "4_3"},
        {1080, 1920, "4_3"},
        {600, 601, "4_3"},
        {1000, 1000, "4_3"},
        // Exact ties in single precision: 16:10 wins over 4:3 and over 16:9.
        {22, 15, "16_10"},
        {76, 45, "16_10"},
    };
    for (const Case& c : cases) {
        pw::Screen::SetSize(c.w, c.h);
        EXPECT_EQ(Utils::GetAspectRatioString(), c.want) << c.w << " x " << c.h;
    }
    // The two tie cases really are ties.
    const float r1 = 22.f / 15.f, r2 = 76.f / 45.f;
    EXPECT_EQ(std::fabs(r1 - 1.6f), std::fabs(r1 - 1.3333334f));
    EXPECT_EQ(std::fabs(r2 - 1.7777778f), std::fabs(r2 - 1.6f));
    pw::Screen::SetSize(1280, 720);
}

}  // namespace
