// JPEG decoding for textures, on TurboJPEG: baseline and progressive files, in colour or grey, and
// print files (CMYK or YCCK, converted to RGB), to RGBA8 rows counted from the bottom row up, as
// textures hold them; and, on libexif, the orientation a camera recorded in the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace pw {

struct JpegLimits {
    int max_side = 0;        // refused when larger than this on a side
    int64_t max_pixels = 0;  // refused when the header claims more pixels (0: no such limit)
    // Decoded at the smallest of the decoder's own reduced sizes (1/8 up to full) that is still
    // at least this large on both axes; 0 x 0 decodes at full size.
    int cover_width = 0, cover_height = 0;
};

// Where the pixels go: called once, with the image's byte size, before any row is decoded.
using JpegAllocate = std::function<uint8_t*(size_t bytes)>;

// Decodes `bytes`; `width` and `height` are the decoded (possibly reduced) size. The limits are
// checked on the header, before any pixel is allocated. False with `error` set when the bytes are
// no readable JPEG or break a limit. A damaged file that still decodes (a truncated one) succeeds
// with `warning` set.
bool DecodeJpeg(const uint8_t* bytes, size_t size, const JpegLimits& limits, int& width,
                int& height, const JpegAllocate& allocate, std::string& error,
                std::string& warning);

// The size in the file's header, without decoding; false when it is no readable JPEG.
bool JpegSize(const uint8_t* bytes, size_t size, int& width, int& height);

// The EXIF orientation (1 to 8) the file asks to be shown in: 1 is as stored, 6 turns it a
// quarter clockwise, 8 a quarter anticlockwise. 1 when there is none or it is not readable.
int JpegOrientation(const uint8_t* bytes, size_t size);

}  // namespace pw
