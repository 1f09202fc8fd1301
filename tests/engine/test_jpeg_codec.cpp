#include "engine/render/jpeg_codec.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <vector>

#include "engine/render/texture.h"
#include "tests/support/jpeg_fixtures.h"

using pw::testing::EncodeJpeg;
using pw::testing::JpegKind;

namespace {

std::array<uint8_t, 3> Red(int, int) {
    return {220, 30, 40};
}

// Decodes with the given limits, counting what was asked of memory.
struct Decoded {
    bool ok = false;
    int w = 0, h = 0;
    int allocations = 0;
    std::vector<uint8_t> rgba;
    std::string error, warning;
};

Decoded Decode(const std::vector<uint8_t>& bytes, pw::JpegLimits limits) {
    Decoded d;
    d.ok = pw::DecodeJpeg(
        bytes.data(), bytes.size(), limits, d.w, d.h,
        [&d](size_t n) {
            ++d.allocations;
            d.rgba.resize(n);
            return d.rgba.data();
        },
        d.error, d.warning);
    return d;
}

}  // namespace

TEST(JpegCodec, ReadsTheOrientationACameraRecorded) {
    const std::vector<uint8_t> plain = EncodeJpeg(16, 8, Red);
    EXPECT_EQ(pw::JpegOrientation(plain.data(), plain.size()), 1) << "no EXIF block";
    for (int orientation = 1; orientation <= 8; ++orientation) {
        const auto tagged = pw::testing::WithExifOrientation(plain, orientation);
        EXPECT_EQ(pw::JpegOrientation(tagged.data(), tagged.size()), orientation);
    }
    const auto nonsense = pw::testing::WithExifOrientation(plain, 9);
    EXPECT_EQ(pw::JpegOrientation(nonsense.data(), nonsense.size()), 1);
    const std::vector<uint8_t> png = pw::Texture(4, 4).EncodePng();
    EXPECT_EQ(pw::Texture::ImageOrientation(png.data(), png.size()), 1);
}

// A camera's photo is decoded at the smallest reduced size that still covers the target, never
// below it; a picture smaller than the target is decoded whole.
TEST(JpegCodec, DecodesAtTheSmallestSizeThatCovers) {
    const std::vector<uint8_t> photo = EncodeJpeg(4000, 3000, Red, JpegKind::Colour, 60);
    pw::JpegLimits limits{10000, 50'000'000, 1200, 800};
    const Decoded d = Decode(photo, limits);
    ASSERT_TRUE(d.ok) << d.error;
    EXPECT_EQ(d.w, 1500);  // 3/8: 1/4 would give 1000 x 750
    EXPECT_EQ(d.h, 1125);
    EXPECT_EQ(d.rgba.size(), size_t{1500} * 1125 * 4);

    const Decoded small = Decode(EncodeJpeg(300, 200, Red), limits);
    ASSERT_TRUE(small.ok);
    EXPECT_EQ(small.w, 300);
    EXPECT_EQ(small.h, 200);
}

// A header that claims more than the limits is refused before anything is allocated, and the
// reason names the size.
TEST(JpegCodec, RefusesAHugeClaimBeforeAllocating) {
    const auto claim = pw::testing::WithClaimedSize(EncodeJpeg(16, 16, Red), 10000, 10000);
    const Decoded d = Decode(claim, {10000, 50'000'000, 1200, 800});
    EXPECT_FALSE(d.ok);
    EXPECT_EQ(d.allocations, 0);
    EXPECT_NE(d.error.find("10000 x 10000"), std::string::npos) << d.error;
    EXPECT_NE(d.error.find("million pixels"), std::string::npos) << d.error;
}

// Print files (stored as YCCK) come out in RGB, and grey and progressive files decode too.
TEST(JpegCodec, DecodesCmykGreyAndProgressiveFiles) {
    struct Case {
        JpegKind kind;
        std::array<int, 3> rgb;
    };
    for (const Case& c : {Case{JpegKind::Cmyk, {220, 30, 40}}, Case{JpegKind::Grey, {84, 84, 84}},
                          Case{JpegKind::Progressive, {220, 30, 40}}}) {
        SCOPED_TRACE(static_cast<int>(c.kind));
        pw::Texture t;
        std::string error;
        const auto bytes = EncodeJpeg(64, 48, Red, c.kind);
        ASSERT_FALSE(bytes.empty());
        ASSERT_TRUE(t.LoadImage(bytes.data(), bytes.size(), pw::Texture::ImageLimits{}, error))
            << error;
        ASSERT_EQ(t.Width(), 64);
        const uint8_t* p = t.Data() + (24 * 64 + 32) * 4;
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(p[i], c.rgb[i], 8) << "channel " << i;
        EXPECT_EQ(p[3], 255);
    }
}

// The size comes from the header alone: a file whose header claims more than its data holds is
// measured as it claims, and bytes that stop before the header give no size.
TEST(JpegCodec, PeekReadsTheSizeFromTheHeader) {
    int w = 0, h = 0;
    const std::vector<uint8_t> plain = EncodeJpeg(24, 10, Red);
    ASSERT_TRUE(pw::Texture::PeekImageSize(plain.data(), plain.size(), w, h));
    EXPECT_EQ(w, 24);
    EXPECT_EQ(h, 10);
    const auto claim = pw::testing::WithClaimedSize(plain, 5000, 3000);
    ASSERT_TRUE(pw::Texture::PeekImageSize(claim.data(), claim.size(), w, h));
    EXPECT_EQ(w, 5000);
    EXPECT_EQ(h, 3000);
    EXPECT_FALSE(pw::Texture::PeekImageSize(plain.data(), 8, w, h));
    EXPECT_EQ(w, 0);
    EXPECT_EQ(h, 0);
}
