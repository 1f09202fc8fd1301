// PNG files for the content tools, on libspng: writing 8-bit images in the smallest lossless
// colour type, reading any PNG into RGBA.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/common/image.h"

namespace pwtools {

// `img` (bottom row first) as PNG bytes, top row first as image files are. The colour type is the
// smallest that keeps every byte: grey when red, green and blue agree everywhere, no alpha
// channel when every pixel is opaque. Fully compressed (the game ships these files, so their size
// counts more than the build's time), the rows filtered when that makes the file more than a
// twentieth smaller. Empty (with `error` set) when the image cannot be encoded.
std::vector<uint8_t> EncodePng(const Image8& img, std::string& error);

// Writes EncodePng(img) to `path`. Returns false and sets `error` when it cannot.
bool WritePng(const std::string& path, const Image8& img, std::string& error);

// Reads a PNG of any colour type and bit depth into RGBA8, bottom row first. Returns false and
// sets `error` for a file that is missing, damaged or not a PNG.
bool ReadPng(const std::string& path, Image8& img, std::string& error);

}  // namespace pwtools
