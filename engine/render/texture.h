// A texture: CPU pixels in RGBA8, rows counted from the bottom row up (pixel (0, 0) is the
// bottom-left corner), each row left to right. The renderer uploads the pixels when Apply() has
// marked them changed. Pixel blocks are read and written as float colours.
//
// A texture read from a file can be backed by a reloader: its size is known at once, its pixels
// are decoded when something first touches them, and a texture marked releaseAfterUpload gives
// its CPU pixels up once the renderer holds a copy (a pixel read afterwards decodes them again).
// Pixels written by code are never given up.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "engine/core/math.h"

namespace pw {

// Allocates zeroed memory with calloc and leaves the elements as they are, so a vector of bytes
// starts zero without being written: fresh memory from the system is zero already, and pages
// that nothing writes then cost nothing until they are read.
template <class T>
struct ZeroedAllocator {
    using value_type = T;
    ZeroedAllocator() = default;
    template <class U>
    ZeroedAllocator(const ZeroedAllocator<U>&) {}
    T* allocate(size_t n) {
        if (void* p = std::calloc(n ? n : 1, sizeof(T))) return static_cast<T*>(p);
        throw std::bad_alloc();
    }
    void deallocate(T* p, size_t) { std::free(p); }
    template <class U>
    void construct(U* p) {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
    template <class U>
    bool operator==(const ZeroedAllocator<U>&) const {
        return true;
    }
};

// RGBA8 bytes of a texture.
using PixelBytes = std::vector<uint8_t, ZeroedAllocator<uint8_t>>;

class Texture {
  public:
    // Pictures larger than this on a side are refused before decoding: a hostile or mistaken
    // file must not take the memory.
    static constexpr int kMaxSide = 10000;

    Texture() : Texture(2, 2) {}
    Texture(int width, int height);  // all pixels (0, 0, 0, 0)

    int Width() const { return width_; }
    int Height() const { return height_; }
    std::string name;

    // Raw RGBA8 bytes, 4 per pixel, bottom row first. The non-const form counts as writing. The
    // pointer stays valid until the texture is next drawn, when it may be given up (see below).
    uint8_t* Data() {
        MarkWritten();
        return pixels_->data();
    }
    const uint8_t* Data() const {
        EnsureResident();
        return pixels_->data();
    }

    Rgba GetPixel(int x, int y) const;
    void SetPixel(int x, int y, Rgba c);
    // Block of w x h pixels with its bottom-left corner at (x, y), bottom row first. Pixels
    // outside the texture read as (0, 0, 0, 0) and are not written.
    std::vector<Rgba> GetPixels(int x, int y, int w, int h) const;
    std::vector<Rgba> GetPixels() const { return GetPixels(0, 0, width_, height_); }
    void SetPixels(int x, int y, int w, int h, const std::vector<Rgba>& block);
    void SetPixels(const std::vector<Rgba>& all) { SetPixels(0, 0, width_, height_, all); }
    void Fill(Rgba c);
    // Bilinear sample at normalised (u, v), clamped at the edges; texel centres at (i + 0.5) / w.
    Rgba GetPixelBilinear(float u, float v) const;

    // Marks the pixels changed so the renderer uploads them before the next draw.
    void Apply() { ++version_; }
    uint64_t Version() const { return version_; }
    // A renderer holds these pixels (this Version()) as its own copy.
    bool Uploaded() const { return native && native_version == version_; }

    // Fills `into` (a fresh, empty texture) with the pixels again, e.g. with LoadImage; false with
    // `why` set when it cannot. Runs on whichever thread first touches the pixels.
    using Reloader = std::function<bool(Texture& into, std::string& why)>;
    // Backs the texture by a source it can decode again: the texture becomes width x height with
    // no pixels in memory, and the first pixel access calls `reload`. When that fails (or gives
    // another size) one line is logged and the texture stays transparent, for good.
    void SetReloader(Reloader reload, int width, int height);
    // Where code paints a texture's pixels: width x height pixels, all (0, 0, 0, 0) before, with
    // `bottom_row` the first byte of the bottom row and `stride` the bytes from a row to the one
    // above it (negative when rows run downwards in memory). Each pixel is red, green, blue,
    // alpha, or blue, green, red, alpha with `swap_red_blue`.
    struct PaintTarget {
        uint8_t* bottom_row = nullptr;
        ptrdiff_t stride = 0;
        bool swap_red_blue = false;
    };
    using Painter = std::function<void(const PaintTarget& into)>;
    // Backs the texture by pixels that code paints, as SetReloader does by a decoder: a read
    // paints them into memory of the texture's own, while a renderer that can lets `paint` write
    // straight into its copy, so that a texture that is only drawn has no CPU pixels at all.
    void SetPainter(Painter paint, int width, int height);
    bool HasPainter() const { return static_cast<bool>(painter_); }
    // Paints the pixels into `into` when the texture has a painter and its pixels are not in
    // memory; false, with nothing written, otherwise.
    bool PaintInto(const PaintTarget& into) const;
    // The pixels in memory now are what `reload` makes (just decoded from a file, say): from now
    // on they can be given up as a reloader's are, and are made again when next read. Call it
    // before anything writes them; a later write pins them as usual. Nothing happens for a
    // texture that already has a reloader.
    void MakeReloadable(Reloader reload);
    // False while the pixels are not in memory (not decoded yet, or given up after an upload).
    bool Resident() const { return residency_.resident.load(std::memory_order_acquire); }
    // True while the pixels can be given up: they come from a reloader and no code wrote them.
    bool Reloadable() const { return residency_.backed.load(std::memory_order_acquire); }
    // True once ReleasePixels has given the pixels up (after an upload: a renderer holds them).
    bool GivenUp() const { return residency_.given_up.load(std::memory_order_acquire); }
    // Set on art that is only ever drawn: the renderer calls ReleasePixels() after uploading it.
    bool releaseAfterUpload = false;
    // Drops the CPU pixels when Reloadable(); size, version and reloader stay. True if dropped.
    // Const because the pixels are then only a cache of the source.
    bool ReleasePixels() const;
    // Decodes the pixels now, on the calling thread, if they come from a reloader and were never
    // given up: a background scene load decodes its art on its worker, so that the frame that
    // shows the scene only uploads. Pixels once given up (after an upload) are left to the draw
    // that needs them again: the renderer keeps its copy. Painted pixels are left to the
    // renderer too, which paints them where it keeps them. True if it decoded them.
    bool DecodeAhead() const;
    // Takes a DecodeAhead back for a scene that was dropped unseen: art (releaseAfterUpload)
    // whose pixels have not been given up since drops them again, and a later DecodeAhead may
    // decode it once more. True if dropped.
    bool ForgetDecodeAhead() const;

    // Width and height from a PNG or JPEG header, without decoding; false for anything else.
    static bool PeekImageSize(const uint8_t* bytes, size_t size, int& width, int& height);

    // What a picture from outside the game may ask of memory, checked on its header before any
    // pixel is allocated.
    struct ImageLimits {
        int max_side = kMaxSide;
        int64_t max_pixels = 0;  // 0: only max_side
        // A JPEG is decoded at the smallest of the decoder's reduced sizes that still covers
        // this many pixels on both axes (0 x 0: full size). PNG files decode at full size.
        int cover_width = 0, cover_height = 0;
    };

    // Replaces size and pixels with the decoded JPEG or PNG image. Returns false (and leaves the
    // texture as it was) when the bytes do not decode or the image is larger than max_side.
    bool LoadImage(const uint8_t* bytes, size_t size, int max_side = kMaxSide);
    // As LoadImage, within `limits`, with a failure put in `error`.
    bool LoadImage(const uint8_t* bytes, size_t size, const ImageLimits& limits,
                   std::string& error);
    // The EXIF orientation (1 to 8) a JPEG file asks to be shown in; 1 for none or a PNG.
    static int ImageOrientation(const uint8_t* bytes, size_t size);
    bool LoadImage(const std::vector<uint8_t>& bytes, int max_side = kMaxSide) {
        return LoadImage(bytes.data(), bytes.size(), max_side);
    }
    // As LoadImage, but a failure is put in `error` instead of the log.
    bool LoadImage(const uint8_t* bytes, size_t size, int max_side, std::string& error);
    // Reads up to `n` of a file's next bytes into `out`; how many (0 at its end or on a failure).
    using ByteReader = std::function<size_t(uint8_t* out, size_t n)>;
    // Decodes the common PNG (8-bit RGBA, not interlaced, at most max_side on a side) as `read`
    // delivers the file, without a copy of the whole file. False, leaving the texture as it was,
    // for any other file, and for a damaged one: LoadImage, given the whole file, takes those
    // (and says what is wrong).
    bool LoadSimplePng(const ByteReader& read, int max_side = kMaxSide);
    // Writes the texture as a PNG file (top row first, as image files are).
    bool SavePng(const std::string& path) const;
    // PNG bytes of the texture.
    std::vector<uint8_t> EncodePng() const;

    // A texture that shows the same pixels as `other` without copying them (so `other` keeps its
    // pixels from then on).
    static std::shared_ptr<Texture> Wrap(const std::shared_ptr<Texture>& other);

    // Renderer-owned upload state (opaque to everything else).
    mutable std::shared_ptr<void> native;
    mutable uint64_t native_version = ~0ull;

  private:
    // Lock and flags of the lazy decode; a copied texture gets a lock of its own.
    struct Residency {
        std::mutex mutex;
        std::atomic<bool> resident{true};
        std::atomic<bool> backed{false};
        std::atomic<bool> given_up{false};  // ReleasePixels has dropped them at least once
        Residency() = default;
        Residency(const Residency& o) { *this = o; }
        Residency& operator=(const Residency& o) {
            resident.store(o.resident.load());
            backed.store(o.backed.load());
            given_up.store(o.given_up.load());
            return *this;
        }
    };

    void EnsureResident() const {
        if (!residency_.resident.load(std::memory_order_acquire)) Reload(false);
    }
    // True if it decoded now. `ahead` leaves pixels once given up alone.
    bool Reload(bool ahead) const;
    bool DropPixels(bool given_up) const;
    // Pixels about to be written: decoded first, then never given up.
    void MarkWritten();
    void Pin() const;

    int width_, height_;
    mutable std::shared_ptr<PixelBytes> pixels_;
    // Takes decoded pixels as the texture's own (they have no source to reload from).
    bool Adopt(int w, int h, std::shared_ptr<PixelBytes> pixels);
    uint64_t version_ = 0;
    mutable Reloader reloader_;
    Painter painter_;
    mutable Residency residency_;
};

}  // namespace pw
