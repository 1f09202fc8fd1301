// PNG decoding for textures, on libpng: every colour type, bit depth, palette, transparency and
// interlacing, to RGBA8 rows counted from the bottom row up, as textures hold them.
#pragma once

#include <cstddef>
#include <cstdint>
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

}  // namespace pw
