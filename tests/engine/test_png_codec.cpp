// PNG decoding: the art the build writes, in each of its colour types, decodes to the pixels the
// engine's earlier decoder gave, and a short or damaged file fails cleanly.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/log.h"
#include "engine/render/png_codec.h"
#include "engine/render/texture.h"

namespace fs = std::filesystem;

namespace pw {
namespace {

const fs::path kPngData = fs::path(PIECEWISE_TEST_DATA) / "png";

std::vector<uint8_t> ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<uint8_t> Bytes(const Texture& t) {
    return {t.Data(), t.Data() + static_cast<size_t>(t.Width()) * t.Height() * 4};
}

// Crops of the built art as the content tools write it, one per colour type they choose; next to
// each, its pixels (RGBA, bottom row first) as the earlier decoder gave them.
TEST(PngCodec, ArtOfEachKindDecodesToThePixelsItDecodedToBefore) {
    // The interlaced copy is no kind the build writes, but the decoder takes its own path for it.
    const struct {
        const char* png;
        const char* pixels;
        int colour_type, interlace;  // as the file's header states them
    } kinds[] = {
        {"frame_rgba", "frame_rgba", 6, 0},     {"thumb_rgba", "thumb_rgba", 6, 0},
        {"backdrop_rgb", "backdrop_rgb", 2, 0}, {"pieces_grey_alpha", "pieces_grey_alpha", 4, 0},
        {"white_grey", "white_grey", 0, 0},     {"thumb_rgba_interlaced", "thumb_rgba", 6, 1}};
    for (const auto& kind : kinds) {
        SCOPED_TRACE(kind.png);
        const std::vector<uint8_t> png = ReadFile(kPngData / (std::string(kind.png) + ".png"));
        const std::vector<uint8_t> before =
            ReadFile(kPngData / (std::string(kind.pixels) + ".rgba"));
        ASSERT_GT(png.size(), 33u);
        ASSERT_EQ(png[25], kind.colour_type);
        ASSERT_EQ(png[28], kind.interlace);
        int w = 0, h = 0;
        ASSERT_TRUE(Texture::PeekImageSize(png.data(), png.size(), w, h));
        ASSERT_EQ(before.size(), static_cast<size_t>(w) * h * 4);

        Texture t;
        LogCapture log;
        ASSERT_TRUE(t.LoadImage(png));
        EXPECT_EQ(t.Width(), w);
        EXPECT_EQ(t.Height(), h);
        EXPECT_TRUE(Bytes(t) == before);
        EXPECT_TRUE(log.Lines().empty());
    }
}

// A greyscale file decodes a byte a pixel to what RGBA decoding puts in its red channel (a
// frame's transparency, with every grey level, and the built white); files of any other kind are
// refused, for RGBA decoding to take.
TEST(PngCodec, GreyDecodingGivesTheGreyLevelsOfGreyFilesAlone) {
    const struct {
        fs::path png;
        bool grey;
    } files[] = {{fs::path(PIECEWISE_ASSETS) / "frames" / "B2_alpha.png", true},
                 {kPngData / "white_grey.png", true},
                 {kPngData / "pieces_grey_alpha.png", false},
                 {kPngData / "backdrop_rgb.png", false},
                 {kPngData / "frame_rgba.png", false}};
    for (const auto& file : files) {
        SCOPED_TRACE(file.png.string());
        const std::vector<uint8_t> png = ReadFile(file.png);
        Texture rgba;
        ASSERT_TRUE(rgba.LoadImage(png));
        int w = -1, h = -1;
        std::vector<uint8_t> grey{7};
        std::string error;
        ASSERT_EQ(DecodeGreyPng(png.data(), png.size(), Texture::kMaxSide, w, h, grey, error),
                  file.grey)
            << error;
        if (!file.grey) {
            EXPECT_EQ(grey, std::vector<uint8_t>{7});
            EXPECT_FALSE(error.empty());
            continue;
        }
        ASSERT_EQ(w, rgba.Width());
        ASSERT_EQ(h, rgba.Height());
        ASSERT_EQ(grey.size(), static_cast<size_t>(w) * h);
        const uint8_t* px = std::as_const(rgba).Data();
        size_t differ = 0;
        for (size_t i = 0; i < grey.size(); ++i) differ += grey[i] != px[4 * i];
        EXPECT_EQ(differ, 0u);
    }
    std::vector<uint8_t> grey;
    int w = 0, h = 0;
    std::string error;
    const std::vector<uint8_t> mask =
        ReadFile(fs::path(PIECEWISE_ASSETS) / "frames" / "B2_alpha.png");
    EXPECT_FALSE(DecodeGreyPng(mask.data(), mask.size(), 100, w, h, grey, error));
    EXPECT_TRUE(grey.empty());
}

TEST(PngCodec, ATruncatedFileFailsWithOneLineAndLeavesTheTextureAlone) {
    const std::vector<uint8_t> png = ReadFile(kPngData / "frame_rgba.png");
    ASSERT_GT(png.size(), 200u);
    // Inside the signature, the header chunk, its checksum, the image data and its checksums.
    const size_t cuts[] = {8,
                           16,
                           24,
                           25,
                           26,
                           28,
                           29,
                           32,
                           33,
                           37,
                           45,
                           60,
                           png.size() / 2,
                           png.size() - 20,
                           png.size() - 17};
    for (size_t cut : cuts) {
        SCOPED_TRACE(cut);
        // A copy of exactly `cut` bytes, so that reading past it is caught under the sanitizer.
        const std::vector<uint8_t> head(png.begin(), png.begin() + static_cast<long>(cut));
        Texture t(3, 2);
        t.Fill(Rgba(0.2f, 0.4f, 0.6f, 1.f));
        t.name = "short";
        const std::vector<uint8_t> pixels = Bytes(t);
        LogCapture log;
        EXPECT_FALSE(t.LoadImage(head));
        EXPECT_EQ(t.Width(), 3);
        EXPECT_EQ(t.Height(), 2);
        EXPECT_EQ(Bytes(t), pixels);
        const std::vector<LogCapture::Line> lines = log.Lines();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].level, Log::Level::Error);
        EXPECT_NE(lines[0].text.find("short"), std::string::npos) << lines[0].text;
    }
}

TEST(PngCodec, DamagedImageDataAndOversizeImagesAreRefused) {
    std::vector<uint8_t> png = ReadFile(kPngData / "thumb_rgba.png");
    ASSERT_GT(png.size(), 200u);
    DecodedPng out;
    std::string error;
    ASSERT_TRUE(DecodePng(png.data(), png.size(), 60, out, error)) << error;
    EXPECT_EQ(out.width, 60);
    EXPECT_EQ(out.height, 44);

    // 60 pixels wide: one pixel more than allowed is refused, with the reason.
    DecodedPng untouched;
    EXPECT_FALSE(DecodePng(png.data(), png.size(), 59, untouched, error));
    EXPECT_NE(error.find("larger than 59"), std::string::npos) << error;
    EXPECT_EQ(untouched.width, 0);
    EXPECT_TRUE(untouched.rgba.empty());

    // A flipped byte in the middle of the image data breaks the chunk's checksum.
    png[png.size() / 2] ^= 0x40;
    error.clear();
    EXPECT_FALSE(DecodePng(png.data(), png.size(), 1000, untouched, error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(DecodePng(nullptr, 0, 1000, untouched, error));
}

// Deflate cannot pack more than about a thousand bytes into one: a tiny PNG that claims to be
// huge is refused before its pixels are allocated.
TEST(PngCodec, AFileClaimingMoreThanItsBytesCanHoldIsRefused) {
    std::vector<uint8_t> png = Texture(8, 8).EncodePng();
    ASSERT_GT(png.size(), 24u);
    const uint32_t side = 7000;  // 49 million pixels: under the pixel limit
    for (int k = 0; k < 2; ++k)
        for (int b = 0; b < 4; ++b)
            png[16 + 4 * k + b] = static_cast<uint8_t>(side >> (24 - 8 * b));
    Texture t;
    std::string error;
    Texture::ImageLimits limits;
    limits.max_pixels = 50'000'000;
    EXPECT_FALSE(t.LoadImage(png.data(), png.size(), limits, error));
    EXPECT_NE(error.find("more than its"), std::string::npos) << error;
    EXPECT_EQ(t.Width(), 2) << "the texture is left as it was";
}

}  // namespace
}  // namespace pw
