// JPEG files for the content tools, on TurboJPEG: photographs and painted art without sharp
// edges take a fraction of their lossless PNG size. JPEG has no transparency, so art that needs
// it ships its alpha as a second, grey PNG (the sheet's "alpha").
#pragma once

#include <string>

#include "tools/common/image.h"

namespace pwtools {

// The colour of `img` (bottom row first; alpha ignored) as a baseline 4:2:0 JPEG at `quality`
// (1..100), into `out`. False with `error` set when it cannot be encoded.
bool EncodeJpeg(const Image8& img, int quality, std::string& out, std::string& error);

// The same, written to `path`.
bool WriteJpeg(const std::string& path, const Image8& img, int quality, std::string& error);

// The colour of `img` as a JPEG at `jpg_path` and its alpha as a grey PNG at `alpha_path`. The
// colour under clear pixels, which nobody sees, is first filled in from the nearest visible
// pixels, so the JPEG spends nothing on it and does not bleed it into the visible edge.
bool WriteJpegAndAlpha(const std::string& jpg_path, const std::string& alpha_path, Image8 img,
                       int quality, std::string& error);

}  // namespace pwtools
