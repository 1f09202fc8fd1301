// PNG files for the content tools: 8-bit RGBA writing and reading, on zlib alone.
#pragma once

#include <string>

#include "tools/common/image.h"

namespace pwtools {

// Writes `img` (bottom row first) as an 8-bit RGBA PNG (top row first, as image files are).
// Returns false and sets `error` when the file cannot be written. `level` is zlib's compression
// level: photographs gain little above 3, flat art compresses well at any level.
// Level 0 writes the rows unfiltered and uncompressed: bigger files that the game reads at the
// speed of a copy (its runtime art); higher levels filter and compress.
bool WritePng(const std::string& path, const Image8& img, std::string& error, int level = 6);

// Reads an 8-bit non-interlaced PNG (grey, grey+alpha, RGB or RGBA) into RGBA, bottom row first.
// Returns false and sets `error` for anything else or a damaged file.
bool ReadPng(const std::string& path, Image8& img, std::string& error);

}  // namespace pwtools
