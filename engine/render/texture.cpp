// Texture pixels: float-colour access over RGBA8 rows, and JPEG/PNG decoding and PNG encoding.
#include "engine/render/texture.h"

#include <SDL.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "engine/core/big_blocks.h"
#include "engine/core/log.h"
#include "engine/render/jpeg_codec.h"
#include "engine/render/png_codec.h"

namespace pw {

namespace {

inline float ToFloat(uint8_t b) {
    return static_cast<float>(b) / 255.f;
}

// Written so that NaN lands on 0 and the loops over blocks vectorise.
inline uint8_t ToByte(float v) {
    v = v > 0.f ? v : 0.f;
    v = v < 1.f ? v : 1.f;
    return static_cast<uint8_t>(v * 255.f + 0.5f);
}

inline Rgba ReadTexel(const uint8_t* p) {
    return {ToFloat(p[0]), ToFloat(p[1]), ToFloat(p[2]), ToFloat(p[3])};
}

inline void WriteTexel(uint8_t* p, const Rgba& c) {
    p[0] = ToByte(c.r);
    p[1] = ToByte(c.g);
    p[2] = ToByte(c.b);
    p[3] = ToByte(c.a);
}

static_assert(sizeof(Rgba) == 4 * sizeof(float), "a colour is four packed floats");

void ReadRow(const uint8_t* src, Rgba* dst, int n) {
    for (int i = 0; i < n; ++i) dst[i] = ReadTexel(src + 4 * i);
}

// The compiler will not vectorise the clamping compares itself (they could trap), and writing
// blocks is the hot path when a board is cut into pieces, so four pixels go at a time here.
// The steps and their order match ToByte exactly, NaN included (maxps returns its second
// operand when one is NaN).
void WriteRow(uint8_t* dst, const Rgba* src, int n) {
    int i = 0;
#if defined(__SSE2__)
    const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.f);
    const __m128 scale = _mm_set1_ps(255.f), half = _mm_set1_ps(0.5f);
    auto convert = [&](const Rgba& c) {
        __m128 v;
        std::memcpy(&v, &c, sizeof v);
        v = _mm_min_ps(_mm_max_ps(v, zero), one);
        return _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(v, scale), half));
    };
    for (; i + 4 <= n; i += 4) {
        const __m128i lo = _mm_packs_epi32(convert(src[i]), convert(src[i + 1]));
        const __m128i hi = _mm_packs_epi32(convert(src[i + 2]), convert(src[i + 3]));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 4 * i), _mm_packus_epi16(lo, hi));
    }
#endif
    for (; i < n; ++i) WriteTexel(dst + 4 * i, src[i]);
}

// The part of a block [x, x + w) x [y, y + h) that lies inside a width x height texture.
struct Span {
    int x0, x1, y0, y1;
    bool Empty() const { return x0 >= x1 || y0 >= y1; }
};

Span Clip(int x, int y, int w, int h, int width, int height) {
    auto lo = [](int64_t v, int64_t n) { return static_cast<int>(std::clamp<int64_t>(v, 0, n)); };
    return {lo(x, width), lo(int64_t{x} + w, width), lo(y, height), lo(int64_t{y} + h, height)};
}

std::string Label(const std::string& name) {
    return name.empty() ? std::string("Texture") : "Texture " + name;
}

uint32_t BigEndian32(const uint8_t* p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

// The size in a PNG's header chunk, which must come first; false when the bytes start no PNG or
// a side does not fit an int.
bool PngHeaderSize(const uint8_t* bytes, size_t size, uint32_t& width, uint32_t& height) {
    static constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (size < 24 || std::memcmp(bytes, kSignature, 8) != 0 ||
        std::memcmp(bytes + 12, "IHDR", 4) != 0)
        return false;
    width = BigEndian32(bytes + 16);
    height = BigEndian32(bytes + 20);
    return width <= static_cast<uint32_t>(INT_MAX) && height <= static_cast<uint32_t>(INT_MAX);
}

// A decoder's allocation callback that puts the pixels into a fresh store held in `pixels`. A
// decoder writes every byte, row after row on one thread: a big store is touched side by side
// first, so that its pages do not reach the process one by one in the decoder's way.
auto AllocateInto(std::shared_ptr<PixelBytes>& pixels) {
    return [&pixels](size_t n) {
        pixels = std::make_shared<PixelBytes>(n);
        if (n >= BigBlocks::kThreshold) BigBlocks::TouchSideBySide(pixels->data(), n);
        return pixels->data();
    };
}

}  // namespace

Texture::Texture(int width, int height)
    : width_(std::max(width, 0)),
      height_(std::max(height, 0)),
      pixels_(std::make_shared<PixelBytes>(static_cast<size_t>(width_) * height_ * 4)) {}

Rgba Texture::GetPixel(int x, int y) const {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return Rgba::Clear();
    return ReadTexel(Data() + (static_cast<size_t>(y) * width_ + x) * 4);
}

void Texture::SetPixel(int x, int y, Rgba c) {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
    WriteTexel(Data() + (static_cast<size_t>(y) * width_ + x) * 4, c);
}

std::vector<Rgba> Texture::GetPixels(int x, int y, int w, int h) const {
    if (w <= 0 || h <= 0) return {};
    std::vector<Rgba> out(static_cast<size_t>(w) * h);
    const Span s = Clip(x, y, w, h, width_, height_);
    if (s.Empty()) return out;
    const int n = s.x1 - s.x0;
    for (int ty = s.y0; ty < s.y1; ++ty) {
        const uint8_t* src = Data() + (static_cast<size_t>(ty) * width_ + s.x0) * 4;
        Rgba* dst = out.data() + static_cast<size_t>(ty - y) * w + (s.x0 - x);
        ReadRow(src, dst, n);
    }
    return out;
}

void Texture::SetPixels(int x, int y, int w, int h, const std::vector<Rgba>& block) {
    if (w <= 0 || h <= 0) return;
    if (block.size() < static_cast<size_t>(w) * h) {
        Log::Error(Label(name) + ": SetPixels got " + std::to_string(block.size()) +
                   " colours for a block of " + std::to_string(w) + " x " + std::to_string(h));
        return;
    }
    const Span s = Clip(x, y, w, h, width_, height_);
    if (s.Empty()) return;
    const int n = s.x1 - s.x0;
    for (int ty = s.y0; ty < s.y1; ++ty) {
        uint8_t* dst = Data() + (static_cast<size_t>(ty) * width_ + s.x0) * 4;
        const Rgba* src = block.data() + static_cast<size_t>(ty - y) * w + (s.x0 - x);
        WriteRow(dst, src, n);
    }
}

void Texture::Fill(Rgba c) {
    uint8_t texel[4];
    WriteTexel(texel, c);
    uint8_t* p = Data();
    const size_t count = static_cast<size_t>(width_) * height_;
    for (size_t i = 0; i < count; ++i) std::memcpy(p + 4 * i, texel, 4);
}

Rgba Texture::GetPixelBilinear(float u, float v) const {
    if (width_ <= 0 || height_ <= 0) return Rgba::Clear();
    // Past the outer texel centres the result is the edge texel anyway; clamping first also
    // keeps NaN and huge coordinates away from the integer conversion.
    u = u > 0.f ? (u < 1.f ? u : 1.f) : 0.f;
    v = v > 0.f ? (v < 1.f ? v : 1.f) : 0.f;
    const float fx = u * width_ - 0.5f;
    const float fy = v * height_ - 0.5f;
    const float flx = std::floor(fx), fly = std::floor(fy);
    const float tx = fx - flx, ty = fy - fly;
    const int ix = static_cast<int>(flx), iy = static_cast<int>(fly);
    const int x0 = std::clamp(ix, 0, width_ - 1), x1 = std::clamp(ix + 1, 0, width_ - 1);
    const int y0 = std::clamp(iy, 0, height_ - 1), y1 = std::clamp(iy + 1, 0, height_ - 1);
    auto at = [this](int x, int y) {
        return ReadTexel(Data() + (static_cast<size_t>(y) * width_ + x) * 4);
    };
    auto mix = [](const Rgba& a, const Rgba& b, float t) { return a + (b - a) * t; };
    return mix(mix(at(x0, y0), at(x1, y0), tx), mix(at(x0, y1), at(x1, y1), tx), ty);
}

void Texture::SetReloader(Reloader reload, int width, int height) {
    std::lock_guard lock(residency_.mutex);
    width_ = std::max(width, 0);
    height_ = std::max(height, 0);
    reloader_ = std::move(reload);
    painter_ = nullptr;
    const bool backed = static_cast<bool>(reloader_);
    if (backed)
        pixels_.reset();
    else
        pixels_ = std::make_shared<PixelBytes>(static_cast<size_t>(width_) * height_ * 4);
    residency_.backed.store(backed);
    residency_.resident.store(!backed, std::memory_order_release);
    Apply();
}

void Texture::SetPainter(Painter paint, int width, int height) {
    if (!paint) {
        SetReloader(nullptr, width, height);
        return;
    }
    const int w = std::max(width, 0);
    SetReloader(
        [paint, w, h = std::max(height, 0)](Texture& into, std::string&) {
            into = Texture(w, h);
            paint({into.Data(), ptrdiff_t{w} * 4, false});
            return true;
        },
        width, height);
    painter_ = std::move(paint);
}

bool Texture::PaintInto(const PaintTarget& into) const {
    std::lock_guard lock(residency_.mutex);
    if (!painter_ || !residency_.backed.load(std::memory_order_relaxed) ||
        residency_.resident.load(std::memory_order_relaxed))
        return false;
    painter_(into);
    return true;
}

void Texture::MakeReloadable(Reloader reload) {
    std::lock_guard lock(residency_.mutex);
    if (!reload || residency_.backed.load() || !residency_.resident.load()) return;
    reloader_ = std::move(reload);
    residency_.backed.store(true, std::memory_order_release);
}

bool Texture::Reload(bool ahead) const {
    std::lock_guard lock(residency_.mutex);
    if (residency_.resident.load(std::memory_order_relaxed)) return false;
    if (ahead && residency_.given_up.load(std::memory_order_relaxed)) return false;
    Texture fresh(0, 0);
    fresh.name = name;
    std::string why;
    bool ok = false;
    try {
        ok = reloader_ && reloader_(fresh, why);
    } catch (const std::exception& e) {
        why = e.what();
    }
    if (ok && (fresh.width_ != width_ || fresh.height_ != height_)) {
        ok = false;
        why = "it is now " + std::to_string(fresh.width_) + " x " + std::to_string(fresh.height_) +
              " instead of " + std::to_string(width_) + " x " + std::to_string(height_);
    }
    if (ok) {
        fresh.EnsureResident();
        pixels_ = std::move(fresh.pixels_);
    } else {
        // Kept transparent for good: retrying would log again every time it is drawn.
        Log::Error(Label(name) + ": cannot load the pixels" + (why.empty() ? "" : ": " + why) +
                   "; it stays transparent");
        pixels_ = std::make_shared<PixelBytes>(static_cast<size_t>(width_) * height_ * 4);
        reloader_ = nullptr;
        residency_.backed.store(false);
    }
    residency_.resident.store(true, std::memory_order_release);
    return true;
}

bool Texture::DecodeAhead() const {
    if (painter_ || !residency_.backed.load(std::memory_order_acquire)) return false;
    return Reload(true);
}

bool Texture::ForgetDecodeAhead() const {
    return releaseAfterUpload && DropPixels(false);
}

void Texture::Pin() const {
    if (!residency_.backed.load(std::memory_order_acquire)) return;
    std::lock_guard lock(residency_.mutex);
    // The reloader stays until the pixels are in, which may not have happened yet.
    residency_.backed.store(false, std::memory_order_release);
}

void Texture::MarkWritten() {
    // Pinned before the decode so that no upload can give the pixels up in between.
    Pin();
    EnsureResident();
}

bool Texture::ReleasePixels() const {
    return DropPixels(true);
}

bool Texture::DropPixels(bool given_up) const {
    std::lock_guard lock(residency_.mutex);
    if (!residency_.backed.load(std::memory_order_relaxed) ||
        !residency_.resident.load(std::memory_order_relaxed))
        return false;
    // Taking a decode back only undoes one that nothing has given up since.
    if (!given_up && residency_.given_up.load(std::memory_order_relaxed)) return false;
    if (given_up) residency_.given_up.store(true, std::memory_order_relaxed);
    residency_.resident.store(false, std::memory_order_release);
    pixels_.reset();
    return true;
}

bool Texture::PeekImageSize(const uint8_t* bytes, size_t size, int& width, int& height) {
    width = height = 0;
    if (!bytes || size < 4) return false;
    if (bytes[0] == 0xFF && bytes[1] == 0xD8) {
        if (!JpegSize(bytes, size, width, height)) return false;
    } else if (uint32_t w = 0, h = 0; PngHeaderSize(bytes, size, w, h)) {
        width = static_cast<int>(w);
        height = static_cast<int>(h);
    } else {
        return false;
    }
    if (width > 0 && height > 0) return true;
    width = height = 0;
    return false;
}

bool Texture::LoadImage(const uint8_t* bytes, size_t size, int max_side) {
    std::string error;
    if (LoadImage(bytes, size, max_side, error)) return true;
    Log::Error(Label(name) + ": " + error);
    return false;
}

bool Texture::LoadImage(const uint8_t* bytes, size_t size, int max_side, std::string& error) {
    ImageLimits limits;
    limits.max_side = max_side;
    return LoadImage(bytes, size, limits, error);
}

int Texture::ImageOrientation(const uint8_t* bytes, size_t size) {
    return JpegOrientation(bytes, size);
}

bool Texture::LoadImage(const uint8_t* bytes, size_t size, const ImageLimits& limits,
                        std::string& error) {
    const int max_side = limits.max_side;
    auto fail = [&](std::string why) {
        error = std::move(why);
        return false;
    };
    if (!bytes || size < 4) {
        return fail(std::string("no image data"));
    }
    auto too_large = [&](int w, int h) {
        if (w > max_side || h > max_side) {
            error = std::string("the image is ") + std::to_string(w) + " x " + std::to_string(h) +
                    ", larger than " + std::to_string(max_side) + " on a side";
            return true;
        }
        if (limits.max_pixels > 0 && int64_t{w} * h > limits.max_pixels) {
            error = std::string("the image is ") + std::to_string(w) + " x " + std::to_string(h) +
                    ", more than " + std::to_string(limits.max_pixels / 1000000) +
                    " million pixels";
            return true;
        }
        return false;
    };

    if (bytes[0] == 0xFF && bytes[1] == 0xD8) {
        JpegLimits jpeg;
        jpeg.max_side = max_side;
        jpeg.max_pixels = limits.max_pixels;
        jpeg.cover_width = limits.cover_width;
        jpeg.cover_height = limits.cover_height;
        std::shared_ptr<PixelBytes> pixels;
        int w = 0, h = 0;
        std::string warning;
        if (!DecodeJpeg(bytes, size, jpeg, w, h, AllocateInto(pixels), error, warning))
            return false;
        // A damaged but decodable picture (a truncated file, say) is still worth showing.
        if (!warning.empty()) Log::Warn(Label(name) + ": JPEG decoded with a warning: " + warning);
        return Adopt(w, h, std::move(pixels));
    }

    if (bytes[0] == 0x89 && bytes[1] == 'P' && bytes[2] == 'N' && bytes[3] == 'G') {
        // The header's size check spares the decoder's allocation.
        uint32_t hw = 0, hh = 0;
        if (size > static_cast<size_t>(INT_MAX) || !PngHeaderSize(bytes, size, hw, hh))
            return fail(std::string("not a readable PNG"));
        if (too_large(static_cast<int>(hw), static_cast<int>(hh))) return false;
        // Deflate packs at most about 1032 bytes into one: a header that claims more pixels than
        // the file could hold belongs to a damaged file, refused before its pixels are allocated.
        if (size >= 26 && limits.max_pixels > 0) {
            static constexpr int kChannels[7] = {1, 0, 3, 1, 2, 0, 4};
            const int channels = bytes[25] < 7 ? kChannels[bytes[25]] : 0;
            const uint64_t row_bits = uint64_t{hw} * bytes[24] * static_cast<uint64_t>(channels);
            const uint64_t raw = uint64_t{hh} * (row_bits / 8 + 1);
            if (raw > uint64_t{size} * 1100)
                return fail("the PNG's header claims " + std::to_string(hw) + " x " +
                            std::to_string(hh) + " pixels, more than its " + std::to_string(size) +
                            " bytes can hold");
        }

        std::shared_ptr<PixelBytes> pixels;
        int w = 0, h = 0;
        std::string why;
        if (!DecodePng(bytes, size, max_side, w, h, AllocateInto(pixels), why))
            return fail("cannot decode the PNG: " + why);
        return Adopt(w, h, std::move(pixels));
    }

    return fail(std::string("the data is neither a JPEG nor a PNG image"));
}

bool Texture::LoadSimplePng(const ByteReader& read, int max_side) {
    std::shared_ptr<PixelBytes> pixels;
    int w = 0, h = 0;
    std::string why;
    if (!DecodePngStream(read, max_side, w, h, AllocateInto(pixels), why)) return false;
    return Adopt(w, h, std::move(pixels));
}

bool Texture::Adopt(int w, int h, std::shared_ptr<PixelBytes> pixels) {
    // Pixels put in from bytes have no source to reload from, so they are never given up.
    std::lock_guard lock(residency_.mutex);
    width_ = w;
    height_ = h;
    pixels_ = std::move(pixels);
    reloader_ = nullptr;
    residency_.backed.store(false);
    residency_.resident.store(true, std::memory_order_release);
    Apply();
    return true;
}

bool Texture::SavePng(const std::string& path) const {
    std::vector<uint8_t> bytes;
    std::string why = "the texture is empty";
    bool ok = width_ > 0 && height_ > 0 && pw::EncodePng(Data(), width_, height_, bytes, why);
    if (ok) {
        std::FILE* f = std::fopen(path.c_str(), "wb");
        ok = f && std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
        if (f && std::fclose(f) != 0) ok = false;
        if (!ok) why = std::strerror(errno);
    }
    if (!ok) Log::Error(Label(name) + ": cannot save " + path + ": " + why);
    return ok;
}

std::vector<uint8_t> Texture::EncodePng() const {
    std::vector<uint8_t> bytes;
    std::string why = "the texture is empty";
    if (width_ <= 0 || height_ <= 0 || !pw::EncodePng(Data(), width_, height_, bytes, why)) {
        Log::Error(Label(name) + ": cannot encode a PNG: " + why);
        bytes.clear();
    }
    return bytes;
}

std::shared_ptr<Texture> Texture::Wrap(const std::shared_ptr<Texture>& other) {
    if (!other) return nullptr;
    // Both show one pixel store from now on, so the original may no longer give it up.
    other->Pin();
    other->EnsureResident();
    auto t = std::make_shared<Texture>(0, 0);
    t->name = other->name;
    t->width_ = other->width_;
    t->height_ = other->height_;
    t->pixels_ = other->pixels_;
    return t;
}

}  // namespace pw
