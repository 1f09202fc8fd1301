// PNG files for textures, on libpng. Decoding reads every colour type, bit depth, palette,
// transparency and interlacing, to RGBA8 rows counted from the bottom row up, as textures hold
// them; encoding writes such rows (screenshots, painted textures).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace pw {

struct DecodedPng {
    int width = 0, height = 0;
    std::vector<uint8_t> rgba;  // 4 bytes per pixel, bottom row first
};

// Decodes a whole PNG file held in `bytes`. False, with `error` set and `out` untouched, when the
// bytes are not a sound, complete PNG (a damaged checksum, a short file, bad image data) or the
// image is larger than `max_side` on a side; the size is checked before any pixel is allocated.
bool DecodePng(const uint8_t* bytes, size_t size, int max_side, DecodedPng& out,
               std::string& error);

// Reads up to `n` more bytes of a file into `out`; 0 at its end or on failure.
using PngRead = std::function<size_t(uint8_t* out, size_t n)>;
// Where the pixels go: called once, with the image's byte size, before any row is decoded.
using PngAllocate = std::function<uint8_t*(size_t bytes)>;

// The same into storage of the caller's. `width` and `height` are set on success.
bool DecodePng(const uint8_t* bytes, size_t size, int max_side, int& width, int& height,
               const PngAllocate& allocate, std::string& error);

// The grey levels of a greyscale PNG file, one byte a pixel, bottom row first, as stored. False,
// with `error` set and `grey` untouched, for a damaged file, one larger than `max_side` on a
// side, and any file that is not plain 8-bit grey (colour, a palette, transparency or 16 bits:
// RGBA decoding takes those).
bool DecodeGreyPng(const uint8_t* bytes, size_t size, int max_side, int& width, int& height,
                   std::vector<uint8_t>& grey, std::string& error);

// The same from a file given by a reader.
bool DecodePngStream(const PngRead& read, int max_side, int& width, int& height,
                     const PngAllocate& allocate, std::string& error);

// The PNG file of `width` x `height` RGBA8 pixels, rows from the bottom row up, into `out`. False,
// with `error` set, when libpng cannot write it.
bool EncodePng(const uint8_t* rgba, int width, int height, std::vector<uint8_t>& out,
               std::string& error);

}  // namespace pw
