#include "engine/png_codec.h"

#include <png.h>

#include <cstring>

namespace pw {

bool DecodePng(const uint8_t* bytes, size_t size, int max_side, DecodedPng& out,
               std::string& error) {
    if (!bytes || size == 0 || max_side <= 0) {
        error = "no image data";
        return false;
    }
    // libpng's simplified reader: it checks every chunk's CRC and zlib's own sum, reports
    // through `message` instead of printing or jumping, and frees itself on failure.
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes, size)) {
        error = image.message;
        png_image_free(&image);
        return false;
    }
    const auto side = static_cast<png_uint_32>(max_side);
    if (image.width > side || image.height > side) {
        error = "the image is larger than " + std::to_string(max_side) + " on a side";
        png_image_free(&image);
        return false;
    }
    image.format = PNG_FORMAT_RGBA;
    std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
    // A negative stride has the rows filled from the bottom up, as textures hold them.
    const auto stride = -static_cast<png_int_32>(PNG_IMAGE_ROW_STRIDE(image));
    if (!png_image_finish_read(&image, nullptr, pixels.data(), stride, nullptr)) {
        error = image.message;
        return false;
    }
    out.width = static_cast<int>(image.width);
    out.height = static_cast<int>(image.height);
    out.rgba = std::move(pixels);
    return true;
}

}  // namespace pw
