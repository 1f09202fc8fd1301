// A texture: CPU pixels in RGBA8, rows counted from the bottom row up (pixel (0, 0) is the
// bottom-left corner), each row left to right. The renderer uploads the pixels when Apply() has
// marked them changed. Pixel blocks are read and written as float colours.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/math.h"

namespace pw {

class Texture {
  public:
    Texture() : Texture(2, 2) {}
    Texture(int width, int height);  // all pixels (0, 0, 0, 0)

    int Width() const { return width_; }
    int Height() const { return height_; }
    std::string name;

    // Raw RGBA8 bytes, 4 per pixel, bottom row first.
    uint8_t* Data() { return pixels_->data(); }
    const uint8_t* Data() const { return pixels_->data(); }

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

    // Replaces size and pixels with the decoded JPEG or PNG image. Returns false (and leaves the
    // texture as it was) when the bytes do not decode or the image is larger than max_side.
    bool LoadImage(const uint8_t* bytes, size_t size, int max_side = 10000);
    bool LoadImage(const std::vector<uint8_t>& bytes, int max_side = 10000) {
        return LoadImage(bytes.data(), bytes.size(), max_side);
    }
    // Writes the texture as a PNG file (top row first, as image files are).
    bool SavePng(const std::string& path) const;
    // PNG bytes of the texture.
    std::vector<uint8_t> EncodePng() const;

    // A texture that shows the same pixels as `other` without copying them.
    static std::shared_ptr<Texture> Wrap(const std::shared_ptr<Texture>& other);

    // Renderer-owned upload state (opaque to everything else).
    mutable std::shared_ptr<void> native;
    mutable uint64_t native_version = ~0ull;

  private:
    int width_, height_;
    std::shared_ptr<std::vector<uint8_t>> pixels_;
    uint64_t version_ = 0;
};

}  // namespace pw
