// Texture pixels (bottom row first, float colours, blocks, bilinear samples), decoding JPEG and
// PNG pictures, PNG encoding, shared pixels, and sprites cut from a texture.
#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/core/log.h"
#include "engine/render/sprite.h"
#include "engine/render/texture.h"

namespace fs = std::filesystem;

namespace pw {
namespace {

// A 1200 x 800 photograph from the game's own content.
const std::string kPicture =
    (fs::path(PIECEWISE_TEST_DATA) / "../../content/pictures/Landscapes/Birches_in_Snow.jpg")
        .lexically_normal()
        .string();

// A path that cannot be opened gives an empty vector, not an error, because the stream iterator
// equals the end iterator at once. Tests that use the picture therefore assert on its size or rely
// on a later decode failing.
std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A distinct, exactly representable colour for every pixel of a small texture.
Rgba ColourAt(int x, int y) {
    // The channels are the bytes 10x, 20y, x + y and 255 - x over 255, so (2, 1) stores 20, 20, 3,
    // 253. Red passes 1 from x = 26 and green from y = 13, where the stored byte no longer equals
    // this colour. Larger textures must be compared through Bytes, not against ColourAt.
    return {static_cast<float>(x * 10) / 255.f, static_cast<float>(y * 20) / 255.f,
            static_cast<float>((x + y) % 256) / 255.f, static_cast<float>(255 - x) / 255.f};
}

// The result depends only on the size, so tests call this again with the same size to get the
// expected bytes of a texture that must not have changed.
Texture Numbered(int w, int h) {
    Texture t(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) t.SetPixel(x, y, ColourAt(x, y));
    return t;
}

// The cast comes before the products, so the length is computed in size_t and not in int. The
// result is a copy and stays valid after the texture changes.
std::vector<uint8_t> Bytes(const Texture& t) {
    return {t.Data(), t.Data() + static_cast<size_t>(t.Width()) * t.Height() * 4};
}

void ExpectNear(const Rgba& a, const Rgba& b, float eps = 1e-6f) {
    EXPECT_NEAR(a.r, b.r, eps);
    EXPECT_NEAR(a.g, b.g, eps);
    EXPECT_NEAR(a.b, b.b, eps);
    EXPECT_NEAR(a.a, b.a, eps);
}

// --- A minimal PNG writer, independent of the engine: stored (uncompressed) deflate blocks. ---

uint32_t Crc32(const uint8_t* p, size_t n, uint32_t crc = 0xFFFFFFFFu) {
    // Subtracting the low bit from zero gives a mask of all ones or all zeros, which applies the
    // polynomial only when the bit shifted out was set.
    for (size_t i = 0; i < n; ++i) {
        crc ^= p[i];
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    // The final inversion is left to the caller: Chunk XORs the result with 0xFFFFFFFF before
    // storing it.
    return crc;
}

// Writes the most significant byte first, so 1800 becomes 00 00 07 08. PNG sizes, chunk lengths
// and CRCs need this order, and so does the checksum that ends a zlib stream.
void Put32(std::vector<uint8_t>& out, uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<uint8_t>(v >> s));
}

// The length counts the data alone while the CRC covers the type and the data, which is why the
// two are first joined in `body`. `type` must point to at least four characters.
void Chunk(std::vector<uint8_t>& png, const char* type, const std::vector<uint8_t>& data) {
    Put32(png, static_cast<uint32_t>(data.size()));
    std::vector<uint8_t> body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    png.insert(png.end(), body.begin(), body.end());
    Put32(png, Crc32(body.data(), body.size()) ^ 0xFFFFFFFFu);
}

// `top_down` holds RGBA rows top row first, as the file stores them.
std::vector<uint8_t> MakePng(uint32_t w, uint32_t h, const std::vector<uint8_t>& top_down) {
    std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<uint8_t> ihdr;
    Put32(ihdr, w);
    Put32(ihdr, h);
    ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0});  // 8 bits, RGBA
    Chunk(png, "IHDR", ihdr);
    std::vector<uint8_t> raw;
    // An empty `top_down` writes no rows while the header still claims w x h. The size tests
    // depend on this: they can claim a height of 0x7FFFFFFF without building any pixels.
    for (uint32_t r = 0; r < h && !top_down.empty(); ++r) {
        raw.push_back(0);  // no filter
        raw.insert(raw.end(), top_down.begin() + r * w * 4, top_down.begin() + (r + 1) * w * 4);
    }
    // Two bytes of zlib header, then the byte that opens a stored block and marks it as the last
    // one.
    std::vector<uint8_t> z = {0x78, 0x01, 0x01};
    // A stored block has a 16-bit length and only one is written here, so the rows with their
    // filter bytes must fit in 65535 bytes. A 2 x 3 picture needs 3 * (1 + 8) = 27.
    const uint16_t len = static_cast<uint16_t>(raw.size());
    // The length goes in low byte first, followed by its complement: 27 becomes 1B 00 E4 FF.
    z.insert(z.end(), {static_cast<uint8_t>(len), static_cast<uint8_t>(len >> 8),
                       static_cast<uint8_t>(~len), static_cast<uint8_t>(~len >> 8)});
    z.insert(z.end(), raw.begin(), raw.end());
    // Adler-32 over the uncompressed bytes, filter bytes included. The sum `a` starts at 1, so an
    // empty stream has checksum 1.
    uint32_t a = 1, b = 0;
    for (uint8_t c : raw) {
        a = (a + c) % 65521;
        b = (b + a) % 65521;
    }
    Put32(z, (b << 16) | a);
    Chunk(png, "IDAT", z);
    Chunk(png, "IEND", {});
    return png;
}

// The same picture with each row under another of the five PNG filters (row r under filter
// r % 5), deflated in stored blocks of at most `block` bytes and cut into IDAT chunks of at most
// `chunk` bytes, so block and chunk ends fall inside rows. `rows` leaves the last rows out.
std::vector<uint8_t> MakeFilteredPng(uint32_t w, uint32_t h, const std::vector<uint8_t>& top_down,
                                     size_t block, size_t chunk, uint32_t rows) {
    const size_t stride = size_t{w} * 4;
    std::vector<uint8_t> raw;
    for (uint32_t r = 0; r < rows; ++r) {
        const uint8_t filter = static_cast<uint8_t>(r % 5);
        raw.push_back(filter);
        // Predictions come from the original picture, not from filtered output, because a decoder
        // predicts from bytes it has already restored.
        const uint8_t* cur = top_down.data() + r * stride;
        const uint8_t* up = r > 0 ? cur - stride : nullptr;
        for (size_t i = 0; i < stride; ++i) {
            // The left neighbour is four bytes back, the same channel of the previous pixel.
            // Neighbours outside the picture count as zero, so the first row has b = c = 0 and the
            // first pixel of a row has a = c = 0.
            const int a = i >= 4 ? cur[i - 4] : 0, b = up ? up[i] : 0;
            const int c = (i >= 4 && up) ? up[i - 4] : 0;
            const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b),
                      pc = std::abs(p - c);
            // Ties must resolve in the order a, b, c, or a decoder would pick another neighbour.
            // With a = 10, b = 20, c = 10, p is 20 and the distances are 10, 0, 10, so b is
            // chosen.
            const int paeth = (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c);
            const int pred[5] = {0, a, b, (a + b) / 2, paeth};
            // The difference wraps modulo 256: a byte 5 predicted as 10 is stored as 251, and
            // adding 10 while decoding wraps back to 5.
            raw.push_back(static_cast<uint8_t>(cur[i] - pred[filter]));
        }
    }
    std::vector<uint8_t> z = {0x78, 0x01};
    // The `at == 0` test lets an empty stream still get one final block. `block` must lie between
    // 1 and 65535: zero would never advance, and more would not fit the 16-bit length.
    for (size_t at = 0; at < raw.size() || at == 0; at += block) {
        const size_t n = std::min(block, raw.size() - at);
        const uint16_t len = static_cast<uint16_t>(n);
        // Only the block that reaches the end of `raw` carries the final flag; a decoder stops at
        // the first block that has it.
        z.push_back(at + n >= raw.size() ? 1 : 0);
        z.insert(z.end(), {static_cast<uint8_t>(len), static_cast<uint8_t>(len >> 8),
                           static_cast<uint8_t>(~len), static_cast<uint8_t>(~len >> 8)});
        z.insert(z.end(), raw.begin() + static_cast<ptrdiff_t>(at),
                 raw.begin() + static_cast<ptrdiff_t>(at + n));
        if (raw.empty()) break;
    }
    // The checksum covers the filtered rows but not the block headers, so it is the same for each
    // block size.
    uint32_t a = 1, b = 0;
    for (uint8_t c : raw) {
        a = (a + c) % 65521;
        b = (b + a) % 65521;
    }
    Put32(z, (b << 16) | a);
    std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<uint8_t> ihdr;
    Put32(ihdr, w);
    Put32(ihdr, h);
    ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0});
    Chunk(png, "IHDR", ihdr);
    // The cut ignores the structure of the stream. With `chunk` = 2 the first IDAT holds just the
    // zlib header, and the five-byte block headers and the checksum are split across chunks.
    for (size_t at = 0; at < z.size(); at += chunk)
        Chunk(png, "IDAT",
              std::vector<uint8_t>(
                  z.begin() + static_cast<ptrdiff_t>(at),
                  z.begin() + static_cast<ptrdiff_t>(std::min(z.size(), at + chunk))));
    Chunk(png, "IEND", {});
    return png;
}

// --- Pixels ---

TEST(Texture, BlocksRunBottomRowFirstThenLeftToRight) {
    Texture t = Numbered(3, 2);
    const std::vector<Rgba> all = t.GetPixels();
    ASSERT_EQ(all.size(), 6u);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) EXPECT_EQ(all[y * 3 + x], ColourAt(x, y)) << x << "," << y;
    // The raw bytes use the same order: pixel (1, 1) is the fifth.
    EXPECT_EQ(t.Data()[4 * 4 + 1], 20);

    // A block written at (1, 0) lands with its first entry at its bottom-left corner.
    const std::vector<Rgba> block = {Rgba(1, 0, 0), Rgba(0, 1, 0), Rgba(0, 0, 1), Rgba(1, 1, 1)};
    // The entries go to (1, 0), (2, 0), (1, 1) and (2, 1). Pixel (0, 1) lies between the two
    // written runs in memory, so it would change if the second row started at the wrong offset.
    t.SetPixels(1, 0, 2, 2, block);
    EXPECT_EQ(t.GetPixel(1, 0), Rgba(1, 0, 0));
    EXPECT_EQ(t.GetPixel(2, 0), Rgba(0, 1, 0));
    EXPECT_EQ(t.GetPixel(1, 1), Rgba(0, 0, 1));
    EXPECT_EQ(t.GetPixel(0, 1), ColourAt(0, 1));
    EXPECT_EQ(t.GetPixels(1, 0, 2, 2), block);
}

TEST(Texture, PixelsOutsideReadClearAndAreNotWritten) {
    const Texture original = Numbered(4, 3);
    struct Case {
        int x, y, w, h;
    };
    // Blocks that overlap a corner, miss the texture, start just above its top row or cover it
    // completely, then origins near the limits of int, where x + w can overflow.
    const Case cases[] = {
        {-1, -1, 3, 3}, {2, 1, 5, 5},           {-10, 0, 3, 2},     {0, 3, 4, 1},
        {-2, -2, 8, 7}, {INT_MAX - 1, 0, 4, 1}, {0, INT_MIN, 2, 2}, {INT_MIN, INT_MIN, 3, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
        const std::vector<Rgba> got = original.GetPixels(c.x, c.y, c.w, c.h);
        // The result keeps the requested size even when the block lies fully outside, so entry j *
        // w + i always belongs to offset (i, j).
        ASSERT_EQ(got.size(), static_cast<size_t>(c.w * c.h));
        for (int j = 0; j < c.h; ++j)
            for (int i = 0; i < c.w; ++i) {
                // The expected position is computed in 64 bits because INT_MAX - 1 + 3 does not
                // fit an int.
                const int64_t x = int64_t{c.x} + i, y = int64_t{c.y} + j;
                const bool inside = x >= 0 && y >= 0 && x < 4 && y < 3;
                EXPECT_EQ(got[j * c.w + i], inside
                                                ? ColourAt(static_cast<int>(x), static_cast<int>(y))
                                                : Rgba::Clear());
            }

        // A fresh texture for each case, so that white pixels from an earlier case cannot pass for
        // newly written ones.
        Texture t = Numbered(4, 3);
        t.SetPixels(c.x, c.y, c.w, c.h, std::vector<Rgba>(c.w * c.h, Rgba::White()));
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 4; ++x) {
                const bool covered = x >= int64_t{c.x} && x < int64_t{c.x} + c.w &&
                                     y >= int64_t{c.y} && y < int64_t{c.y} + c.h;
                EXPECT_EQ(t.GetPixel(x, y), covered ? Rgba::White() : ColourAt(x, y));
            }
    }
    Texture t = Numbered(2, 2);
    EXPECT_EQ(t.GetPixel(2, 0), Rgba::Clear());
    EXPECT_EQ(t.GetPixel(0, -1), Rgba::Clear());
    t.SetPixel(-1, 0, Rgba::White());
    t.SetPixel(0, 2, Rgba::White());
    EXPECT_EQ(Bytes(t), Bytes(Numbered(2, 2)));
    // A zero or negative side gives an empty block, even when the other side is positive.
    EXPECT_TRUE(t.GetPixels(0, 0, 0, 5).empty());
    EXPECT_TRUE(t.GetPixels(0, 0, -3, 2).empty());
}

TEST(Texture, TooShortBlockIsRefusedWhole) {
    Texture t = Numbered(3, 3);
    LogCapture log;
    // A 2 x 2 block needs four colours and gets three. The byte comparison below shows that not
    // even those three are written.
    t.SetPixels(0, 0, 2, 2, std::vector<Rgba>(3, Rgba::White()));
    EXPECT_EQ(Bytes(t), Bytes(Numbered(3, 3)));
    EXPECT_EQ(log.Count(Log::Level::Error, "SetPixels"), 1u);
}

TEST(Texture, FloatColoursRoundTripEveryByteAndClampOnWrite) {
    Texture t(256, 1);
    // Red takes each byte value once, and the read must equal i / 255 exactly. Writing the floats
    // back must then restore the same bytes, so rounding on write has to undo the division.
    for (int i = 0; i < 256; ++i) t.Data()[i * 4] = static_cast<uint8_t>(i);
    const std::vector<Rgba> read = t.GetPixels();
    for (int i = 0; i < 256; ++i) EXPECT_EQ(read[i].r, static_cast<float>(i) / 255.f) << i;
    Texture copy(256, 1);
    copy.SetPixels(read);
    EXPECT_EQ(Bytes(copy), Bytes(t));

    struct Case {
        float in;
        uint8_t out;
    };
    // Values are clamped, scaled by 255 and rounded to nearest: 0.5 gives 127.5 and so 128, while
    // 0.99 gives 252.45 and so 252. NaN must become 0.
    const Case cases[] = {{-1.f, 0},
                          {0.f, 0},
                          {0.5f, 128},
                          {1.f / 510.f, 1},  // exactly half a step rounds up
                          {0.99f, 252},
                          {1.f, 255},
                          {7.f, 255},
                          {std::numeric_limits<float>::infinity(), 255},
                          {-std::numeric_limits<float>::infinity(), 0},
                          {std::numeric_limits<float>::quiet_NaN(), 0}};
    Texture one(1, 1);
    for (const Case& c : cases) {
        // Each value goes through the block write and then the single-pixel write, which must
        // round and clamp alike.
        one.SetPixels(0, 0, 1, 1, {Rgba(c.in, c.in, c.in, c.in)});
        EXPECT_EQ(one.Data()[0], c.out) << c.in;
        EXPECT_EQ(one.Data()[3], c.out) << c.in;
        one.SetPixel(0, 0, Rgba(0.f, c.in, 0.f, 0.f));
        EXPECT_EQ(one.Data()[1], c.out) << c.in;
    }
    // The same values written as one row (where blocks take their fast path) give the same bytes.
    std::vector<Rgba> row;
    for (const Case& c : cases) row.push_back(Rgba(c.in, c.in, c.in, c.in));
    Texture wide(static_cast<int>(row.size()), 1);
    wide.SetPixels(row);
    for (size_t i = 0; i < row.size(); ++i) EXPECT_EQ(wide.Data()[4 * i + 2], cases[i].out) << i;

    one.Fill(Rgba(0.2f, 0.4f, 0.6f, 0.8f));
    EXPECT_EQ(std::vector<uint8_t>(one.Data(), one.Data() + 4),
              (std::vector<uint8_t>{51, 102, 153, 204}));
}

TEST(Texture, BlockWritesMatchSinglePixelWrites) {
    // The fixed seed makes a failure repeatable. The range runs past 0 and 1, so clamping is
    // compared too, and the width of 1001 is no multiple of 2, 4 or 8, which leaves a remainder
    // for code that works in groups.
    std::mt19937 gen(3);
    std::uniform_real_distribution<float> dist(-0.1f, 1.1f);
    std::vector<Rgba> block(1001 * 3);
    for (Rgba& c : block) c = Rgba(dist(gen), dist(gen), dist(gen), dist(gen));
    Texture fast(1001, 3), slow(1001, 3);
    fast.SetPixels(block);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 1001; ++x) slow.SetPixel(x, y, block[y * 1001 + x]);
    EXPECT_EQ(Bytes(fast), Bytes(slow));
    EXPECT_EQ(fast.GetPixels(), slow.GetPixels());
}

TEST(Texture, SizesAndFill) {
    Texture t(3, 2);
    EXPECT_EQ(Bytes(t), std::vector<uint8_t>(24, 0));
    t.Fill(Rgba::White());
    EXPECT_EQ(Bytes(t), std::vector<uint8_t>(24, 255));
    // A negative width becomes 0 instead of failing, and reads from such a texture give an empty
    // block or the clear colour.
    Texture none(-4, 5);
    EXPECT_EQ(none.Width(), 0);
    EXPECT_TRUE(none.GetPixels().empty());
    EXPECT_EQ(none.GetPixelBilinear(0.5f, 0.5f), Rgba::Clear());
    // The version is read before Apply because only its growth is promised here, not a particular
    // value.
    const uint64_t v = t.Version();
    t.Apply();
    EXPECT_GT(t.Version(), v);
}

TEST(Texture, BilinearSamplesTexelCentresAndClampsAtEdges) {
    Texture t(2, 2);
    const Rgba bl(0, 0, 0, 1), br(1, 0, 0, 1), tl(0, 1, 0, 1), tr(1, 1, 1, 0);
    t.SetPixel(0, 0, bl);
    t.SetPixel(1, 0, br);
    t.SetPixel(0, 1, tl);
    t.SetPixel(1, 1, tr);
    struct Case {
        float u, v;
        Rgba want;
    };
    const Rgba centre = (bl + br + tl + tr) * 0.25f;
    // On a 2 x 2 texture the texel centres lie at 0.25 and 0.75. A u of 0.375 is 0.375 * 2 - 0.5 =
    // 0.25 of the way from left to right, hence three quarters `bl` and one quarter `br`.
    // Coordinates past the outer centres clamp to the edge texel, and a NaN is expected to act
    // like the low edge.
    const Case cases[] = {
        {0.25f, 0.25f, bl},
        {0.75f, 0.25f, br},
        {0.25f, 0.75f, tl},
        {0.75f, 0.75f, tr},
        {0.f, 0.f, bl},
        {1.f, 1.f, tr},
        {0.f, 1.f, tl},
        {-3.f, 0.1f, bl},
        {0.9f, 12.f, tr},
        {0.5f, 0.5f, centre},
        {0.5f, 0.25f, (bl + br) * 0.5f},
        {0.375f, 0.25f, bl * 0.75f + br * 0.25f},
        {std::numeric_limits<float>::quiet_NaN(), 0.25f, bl},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.u) + "," + std::to_string(c.v));
        ExpectNear(t.GetPixelBilinear(c.u, c.v), c.want);
    }
    Texture single(1, 1);
    single.Fill(Rgba(0.2f, 0.4f, 0.6f, 0.8f));
    // With a single texel there is no neighbour to blend with, so off-centre coordinates must
    // still return its colour.
    ExpectNear(single.GetPixelBilinear(0.9f, 0.1f), Rgba(0.2f, 0.4f, 0.6f, 0.8f), 1e-2f);
}

// --- Images ---

TEST(Texture, DecodesAJpegPictureWithItsTopRowLast) {
    const std::vector<uint8_t> file = ReadFile(kPicture);
    ASSERT_FALSE(file.empty()) << kPicture;
    Texture t;
    const uint64_t v = t.Version();
    ASSERT_TRUE(t.LoadImage(file));
    ASSERT_EQ(t.Width(), 1200);
    ASSERT_EQ(t.Height(), 800);
    EXPECT_GT(t.Version(), v);

    // Reference: the same decoder writing the file's own order, top row first.
    tjhandle tj = tjInitDecompress();
    std::vector<uint8_t> top_down(1200 * 800 * 4);
    // A pitch of 0 means tightly packed rows, which matches the row size of 1200 * 4 bytes used in
    // the comparison below.
    ASSERT_EQ(
        tjDecompress2(tj, file.data(), file.size(), top_down.data(), 1200, 0, 800, TJPF_RGBA, 0),
        0);
    tjDestroy(tj);
    const size_t row = 1200 * 4;
    // File row r must sit at row 799 - r of the texture. ASSERT stops at the first wrong row
    // instead of reporting up to 800 of them.
    for (int r = 0; r < 800; ++r)
        ASSERT_EQ(std::memcmp(t.Data() + (799 - r) * row, top_down.data() + r * row, row), 0)
            << "file row " << r;
    // JPEG has no alpha channel, so decoded pixels must come out opaque.
    EXPECT_EQ(t.Data()[3], 255);
}

TEST(Texture, TruncatedJpegStillDecodesWithAWarning) {
    std::vector<uint8_t> file = ReadFile(kPicture);
    ASSERT_GT(file.size(), 1000u);
    // Half of the file keeps the header, so the full size is still known. The load must succeed
    // and report the damage as one warning rather than an error.
    file.resize(file.size() / 2);
    Texture t;
    LogCapture log;
    EXPECT_TRUE(t.LoadImage(file));
    EXPECT_EQ(t.Width(), 1200);
    EXPECT_EQ(log.Count(Log::Level::Warn, "warning"), 1u);
}

TEST(Texture, DecodesAPngWithItsTopRowLast) {
    // Two columns, three rows; the file's first row is red, its last blue.
    const std::vector<uint8_t> rows = {255, 0,   0,   255, 255, 0,  0,   128,  // top
                                       0,   255, 0,   255, 10,  20, 30,  0,    // middle
                                       0,   0,   255, 255, 0,   0,  255, 1};   // bottom
    Texture t;
    ASSERT_TRUE(t.LoadImage(MakePng(2, 3, rows)));
    ASSERT_EQ(t.Width(), 2);
    ASSERT_EQ(t.Height(), 3);
    // Only the order of the rows is reversed; pixels within a row keep theirs. The pixel 10, 20,
    // 30 with zero alpha must keep its colour.
    const std::vector<uint8_t> bottom_up = {0,  0,  255, 255, 0,   0, 255, 1,   0,   255, 0, 255,
                                            10, 20, 30,  0,   255, 0, 0,   255, 255, 0,   0, 128};
    EXPECT_EQ(Bytes(t), bottom_up);
}

TEST(Texture, PngRowsDecodeUnderEveryFilterWhereverBlocksAndChunksEnd) {
    // Eleven rows put each of the five filters to use at least twice. A stored row is 1 + 7 * 4 =
    // 29 bytes, 319 for the picture.
    const uint32_t w = 7, h = 11;
    std::vector<uint8_t> rows(size_t{w} * h * 4);
    // The term i >> 5 keeps the bytes from repeating after 256: byte 0 is 0, while byte 256 is 8.
    for (size_t i = 0; i < rows.size(); ++i) rows[i] = static_cast<uint8_t>(i * 37 + (i >> 5));
    std::vector<uint8_t> bottom_up;
    for (uint32_t r = h; r-- > 0;)
        bottom_up.insert(bottom_up.end(), rows.begin() + r * w * 4, rows.begin() + (r + 1) * w * 4);
    struct Case {
        size_t block, chunk;
    };
    // In turn: one block in one chunk, blocks that end exactly at row ends, one block spread over
    // small chunks, and blocks and chunks both much shorter than a row.
    for (const Case c : {Case{65535, 65535}, Case{29, 65535}, Case{65535, 5}, Case{3, 2}}) {
        SCOPED_TRACE(std::to_string(c.block) + "/" + std::to_string(c.chunk));
        Texture t;
        ASSERT_TRUE(t.LoadImage(MakeFilteredPng(w, h, rows, c.block, c.chunk, h)));
        EXPECT_EQ(Bytes(t), bottom_up);
        // Image data that stops a row short decodes nowhere.
        Texture cut = Numbered(2, 2);
        LogCapture log;
        // The header still claims h rows, and the stream is otherwise complete with a matching
        // checksum, so only the missing row can give the error away.
        EXPECT_FALSE(cut.LoadImage(MakeFilteredPng(w, h, rows, c.block, c.chunk, h - 1)));
        EXPECT_EQ(cut.Width(), 2);
    }
}

// A reader over bytes that hands out at most `piece` of them at a time.
Texture::ByteReader PiecesOf(const std::vector<uint8_t>& bytes, size_t piece) {
    // The position is shared, so copies of the returned reader continue from the same place. The
    // bytes are captured by reference and must outlive the reader.
    auto pos = std::make_shared<size_t>(0);
    return [&bytes, piece, pos](uint8_t* out, size_t n) {
        // Once the bytes run out this is 0, which is how the reader signals the end of the data.
        const size_t take = std::min({n, piece, bytes.size() - *pos});
        std::memcpy(out, bytes.data() + *pos, take);
        *pos += take;
        return take;
    };
}

TEST(Texture, APngDecodesAsItIsReadAndAnythingElseIsLeftAlone) {
    const uint32_t w = 7, h = 11;
    std::vector<uint8_t> rows(size_t{w} * h * 4);
    for (size_t i = 0; i < rows.size(); ++i) rows[i] = static_cast<uint8_t>(i * 37 + (i >> 5));
    const std::vector<uint8_t> png = MakeFilteredPng(w, h, rows, 29, 5, h);
    const std::vector<uint8_t> encoded = Numbered(40, 30).EncodePng();  // compressed, filtered
    Texture whole;
    ASSERT_TRUE(whole.LoadImage(png));
    // Pieces of 1 and 3 bytes split chunk headers and CRCs between reads, while 4096 exceeds the
    // 1337 bytes of `png` and can deliver it at once.
    for (size_t piece : {size_t{1}, size_t{3}, size_t{4096}}) {
        SCOPED_TRACE(piece);
        Texture t = Numbered(2, 2);
        const uint64_t v = t.Version();
        ASSERT_TRUE(t.LoadSimplePng(PiecesOf(png, piece)));
        EXPECT_EQ(t.Width(), 7);
        EXPECT_EQ(Bytes(t), Bytes(whole));
        EXPECT_GT(t.Version(), v);
        EXPECT_FALSE(t.Reloadable());
        // The same texture is loaded again, so the 40 x 30 picture must fully replace the 7 x 11
        // one.
        ASSERT_TRUE(t.LoadSimplePng(PiecesOf(encoded, piece)));
        EXPECT_EQ(Bytes(t), Bytes(Numbered(40, 30)));
    }
    // A JPEG, cut-off data, a picture too large: not taken, the texture unchanged.
    std::vector<uint8_t> cut(png.begin(), png.end() - 40);
    std::vector<uint8_t> jpeg = ReadFile(kPicture);
    // The 40 bytes cut off are the 12 of IEND, the 17 of the last IDAT and 11 of the one before
    // it, so the last row is incomplete as well.
    for (const std::vector<uint8_t>* bytes : {&cut, &jpeg}) {
        Texture t = Numbered(2, 2);
        EXPECT_FALSE(t.LoadSimplePng(PiecesOf(*bytes, 100)));
        EXPECT_EQ(Bytes(t), Bytes(Numbered(2, 2)));
    }
    Texture t = Numbered(2, 2);
    // The limit of 6 is below both sides of the 7 x 11 picture.
    EXPECT_FALSE(t.LoadSimplePng(PiecesOf(png, 100), 6));
}

TEST(Texture, PngEncodingRoundTripsExactly) {
    // Colour under zero alpha must survive too (no premultiplication anywhere).
    Texture t = Numbered(37, 19);
    // Stored as 204, 153, 102, 0; multiplying by alpha at any stage would turn the colour into
    // zeros.
    t.SetPixel(3, 4, Rgba(0.8f, 0.6f, 0.4f, 0.f));
    const std::vector<uint8_t> png = t.EncodePng();
    ASSERT_GT(png.size(), 8u);
    EXPECT_EQ(png[1], 'P');
    Texture back;
    ASSERT_TRUE(back.LoadImage(png));
    EXPECT_EQ(back.Width(), 37);
    EXPECT_EQ(back.Height(), 19);
    EXPECT_EQ(Bytes(back), Bytes(t));

    // The process id in the name keeps test runs at the same time from overwriting each other's
    // file.
    const fs::path path =
        fs::temp_directory_path() / ("pw_texture_" + std::to_string(::getpid()) + ".png");
    ASSERT_TRUE(t.SavePng(path.string()));
    Texture from_file;
    ASSERT_TRUE(from_file.LoadImage(ReadFile(path.string())));
    EXPECT_EQ(Bytes(from_file), Bytes(t));
    fs::remove(path);

    LogCapture log;
    EXPECT_FALSE(t.SavePng("/nonexistent-folder/x.png"));
    EXPECT_TRUE(Texture(0, 0).EncodePng().empty());
    // One error comes from the folder that does not exist and one from encoding a texture without
    // pixels.
    EXPECT_EQ(log.Count(Log::Level::Error), 2u);
}

TEST(Texture, UndecodableBytesLeaveTheTextureAsItWas) {
    const std::vector<uint8_t> jpeg = ReadFile(kPicture);
    ASSERT_GT(jpeg.size(), 1000u) << kPicture;
    std::vector<uint8_t> png = Numbered(4, 4).EncodePng();
    std::vector<uint8_t> broken_png = png;
    // The signature and the header chunk take 33 bytes, so they stay intact, as do the last 12
    // bytes, the IEND chunk. The damage can show only once the decoder gets past the header.
    for (size_t i = 40; i < broken_png.size() - 12; ++i) broken_png[i] ^= 0x5A;
    std::vector<uint8_t> jpeg_header_only(jpeg.begin(), jpeg.begin() + 20);
    std::vector<uint8_t> noise(5000);
    for (size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<uint8_t>(i * 131 + 7);
    std::vector<uint8_t> jpeg_magic_noise = noise;
    // FF D8 opens a JPEG file, so this input gets past a check of the first bytes and has to fail
    // inside the decoder.
    jpeg_magic_noise[0] = 0xFF;
    jpeg_magic_noise[1] = 0xD8;
    std::vector<uint8_t> png_magic_noise = noise;
    std::memcpy(png_magic_noise.data(), "\x89PNG\r\n\x1a\n", 8);

    // The inputs fail at different depths: no data, too short to identify, unknown formats, a
    // matching start followed by noise, and files cut early. The PNG cut at 30 bytes ends inside
    // the CRC of its header chunk.
    const std::vector<std::vector<uint8_t>> inputs = {
        {},
        {0xFF},
        {0xFF, 0xD8, 0xFF},
        noise,
        jpeg_magic_noise,
        png_magic_noise,
        jpeg_header_only,
        std::vector<uint8_t>(png.begin(), png.begin() + 30),
        broken_png,
        {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0}};
    for (size_t i = 0; i < inputs.size(); ++i) {
        SCOPED_TRACE(i);
        Texture t = Numbered(3, 2);
        t.name = "probe";
        const uint64_t v = t.Version();
        LogCapture log;
        EXPECT_FALSE(t.LoadImage(inputs[i]));
        EXPECT_EQ(t.Width(), 3);
        EXPECT_EQ(t.Height(), 2);
        EXPECT_EQ(Bytes(t), Bytes(Numbered(3, 2)));
        // An unchanged version matters as much as unchanged pixels, since it tells that no new
        // picture arrived.
        EXPECT_EQ(t.Version(), v);
        EXPECT_GE(log.Count(Log::Level::Error, "probe"), 1u);
    }
    Texture t = Numbered(3, 2);
    LogCapture log;
    EXPECT_FALSE(t.LoadImage(nullptr, 100));
}

TEST(Texture, OversizeImagesAreRefused) {
    const std::vector<uint8_t> jpeg = ReadFile(kPicture);
    ASSERT_GT(jpeg.size(), 1000u) << kPicture;
    LogCapture log;
    Texture t = Numbered(2, 2);
    EXPECT_FALSE(t.LoadImage(jpeg, 1199));
    // 799 is below both sides of the picture. The limit is inclusive, so 1200 is accepted below.
    EXPECT_FALSE(t.LoadImage(jpeg.data(), jpeg.size(), 799));
    EXPECT_EQ(Bytes(t), Bytes(Numbered(2, 2)));
    EXPECT_TRUE(t.LoadImage(jpeg, 1200));

    // Only the header claims the size: refusing it must not depend on decoding the pixels.
    Texture p = Numbered(2, 2);
    EXPECT_FALSE(p.LoadImage(MakePng(30000, 1, {})));
    EXPECT_FALSE(p.LoadImage(MakePng(1, 0x7FFFFFFF, {})));
    // Read as a signed 32-bit number this width would be -1, which a plain upper limit would let
    // through.
    EXPECT_FALSE(p.LoadImage(MakePng(0xFFFFFFFF, 1, {})));
    // Five loads have been refused by now, but only four have to mention the limit. PNG allows no
    // side above 0x7FFFFFFF, so the last header is invalid in itself and may be reported
    // differently.
    EXPECT_EQ(log.Count(Log::Level::Error, "larger than"), 4u);
    EXPECT_EQ(Bytes(p), Bytes(Numbered(2, 2)));
    EXPECT_TRUE(p.LoadImage(Numbered(9, 9).EncodePng(), 9));
    EXPECT_FALSE(p.LoadImage(Numbered(10, 9).EncodePng(), 9));
}

TEST(Texture, WrapSharesThePixels) {
    auto original = std::make_shared<Texture>(Numbered(4, 4));
    original->name = "board";
    auto wrapped = Texture::Wrap(original);
    ASSERT_TRUE(wrapped);
    // Comparing the pointers, not the contents, proves that the pixels are shared rather than
    // copied.
    EXPECT_EQ(wrapped->Data(), original->Data());
    EXPECT_EQ(wrapped->Width(), 4);
    EXPECT_EQ(wrapped->name, "board");
    wrapped->SetPixel(1, 2, Rgba::White());
    EXPECT_EQ(original->GetPixel(1, 2), Rgba::White());
    original->SetPixels(0, 0, 2, 1, {Rgba(1, 0, 0), Rgba(0, 1, 0)});
    EXPECT_EQ(wrapped->GetPixel(1, 0), Rgba(0, 1, 0));
    EXPECT_EQ(Texture::Wrap(nullptr), nullptr);

    // A new picture in the original gives it new pixels; the wrapper keeps the old ones intact.
    ASSERT_TRUE(original->LoadImage(Numbered(2, 3).EncodePng()));
    // Loading has to give the original new storage. Decoding into the shared pixels would change
    // the wrapper's picture while it still reports a width of 4.
    EXPECT_EQ(original->Width(), 2);
    EXPECT_EQ(wrapped->Width(), 4);
    EXPECT_EQ(wrapped->GetPixel(1, 2), Rgba::White());
}

TEST(Sprite, PivotIsAFractionOfTheRectangle) {
    auto tex = std::make_shared<Texture>(64, 64);
    // The pivot is relative to the rectangle, not the texture: 0.5 * 40 = 20 and 0.25 * 30 = 7.5.
    // At 50 pixels per unit the size is 40 / 50 = 0.8 by 30 / 50 = 0.6.
    auto s = Sprite::Create(tex, {10, 20, 40, 30}, {0.5f, 0.25f}, 50.f);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->texture, tex);
    EXPECT_EQ(s->rect, (RectF{10, 20, 40, 30}));
    EXPECT_EQ(s->pivot, Vec2(20.f, 7.5f));
    EXPECT_EQ(s->Size(), Vec2(0.8f, 0.6f));
    EXPECT_EQ(Sprite::Create(tex, {0, 0, 8, 8}, {1.f, 0.f})->pivot, Vec2(8.f, 0.f));
    // Without a fourth argument a sprite has 100 pixels per unit.
    EXPECT_EQ(Sprite::Create(tex, {0, 0, 8, 8}, {0.f, 0.f})->pixels_per_unit, 100.f);
}

}  // namespace
}  // namespace pw
