#include "engine/render/png_codec.h"

#include <png.h>

#include <cstring>

namespace pw {

// libpng's simplified reader: it checks every chunk's CRC and zlib's own sum, reports through
// `message` instead of printing or jumping, and frees itself on failure.
namespace {

// Reads one PNG file to `format`, with the file's own format checked by `accept` first.
bool DecodeAs(const uint8_t* bytes, size_t size, int max_side, png_uint_32 format,
              bool (*accept)(png_uint_32 file_format), int& width, int& height,
              const PngAllocate& allocate, std::string& error) {
    if (!bytes || size == 0 || max_side <= 0) {
        error = "no image data";
        return false;
    }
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
    if (accept && !accept(image.format)) {
        error = "not a plain 8-bit greyscale image";
        png_image_free(&image);
        return false;
    }
    image.format = format;
    uint8_t* pixels = allocate(PNG_IMAGE_SIZE(image));
    if (!pixels) {
        error = "no memory for the image";
        png_image_free(&image);
        return false;
    }
    // A negative stride has the rows filled from the bottom up, as textures hold them.
    const auto stride = -static_cast<png_int_32>(PNG_IMAGE_ROW_STRIDE(image));
    if (!png_image_finish_read(&image, nullptr, pixels, stride, nullptr)) {
        error = image.message;
        return false;
    }
    width = static_cast<int>(image.width);
    height = static_cast<int>(image.height);
    return true;
}

}  // namespace

bool DecodePng(const uint8_t* bytes, size_t size, int max_side, int& width, int& height,
               const PngAllocate& allocate, std::string& error) {
    return DecodeAs(bytes, size, max_side, PNG_FORMAT_RGBA, nullptr, width, height, allocate,
                    error);
}

bool DecodeGreyPng(const uint8_t* bytes, size_t size, int max_side, int& width, int& height,
                   std::vector<uint8_t>& grey, std::string& error) {
    // Plain 8-bit grey is handed over as stored; every other kind would be converted.
    auto plain = [](png_uint_32 file_format) { return file_format == PNG_FORMAT_GRAY; };
    std::vector<uint8_t> pixels;
    if (!DecodeAs(
            bytes, size, max_side, PNG_FORMAT_GRAY, plain, width, height,
            [&pixels](size_t n) {
                pixels.resize(n);
                return pixels.data();
            },
            error))
        return false;
    grey = std::move(pixels);
    return true;
}

bool DecodePng(const uint8_t* bytes, size_t size, int max_side, DecodedPng& out,
               std::string& error) {
    std::vector<uint8_t> pixels;
    int w = 0, h = 0;
    if (!DecodePng(
            bytes, size, max_side, w, h,
            [&pixels](size_t n) {
                pixels.resize(n);
                return pixels.data();
            },
            error))
        return false;
    out.width = w;
    out.height = h;
    out.rgba = std::move(pixels);
    return true;
}

bool DecodePngStream(const PngRead& read, int max_side, int& width, int& height,
                     const PngAllocate& allocate, std::string& error) {
    // The simplified reader takes a whole file: gathered here in pieces as they are read.
    std::vector<uint8_t> bytes;
    uint8_t chunk[64 * 1024];
    for (size_t got; (got = read(chunk, sizeof chunk)) > 0;) {
        if (got > sizeof chunk) {
            error = "the reader gave more than it was asked for";
            return false;
        }
        bytes.insert(bytes.end(), chunk, chunk + got);
    }
    return DecodePng(bytes.data(), bytes.size(), max_side, width, height, allocate, error);
}

bool EncodePng(const uint8_t* rgba, int width, int height, std::vector<uint8_t>& out,
               std::string& error) {
    if (!rgba || width <= 0 || height <= 0) {
        error = "no image data";
        return false;
    }
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = PNG_FORMAT_RGBA;
    // Bottom row first, as for reading.
    const auto stride = -static_cast<png_int_32>(PNG_IMAGE_ROW_STRIDE(image));
    // The first pass only measures the file.
    png_alloc_size_t size = 0;
    if (png_image_write_to_memory(&image, nullptr, &size, 0, rgba, stride, nullptr)) {
        out.resize(size);
        if (png_image_write_to_memory(&image, out.data(), &size, 0, rgba, stride, nullptr)) {
            out.resize(size);
            return true;
        }
    }
    error = image.message[0] ? image.message : "libpng could not write the image";
    png_image_free(&image);
    out.clear();
    return false;
}

}  // namespace pw
