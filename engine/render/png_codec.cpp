#include "engine/render/png_codec.h"

#include <spng.h>

#include <cstring>
#include <memory>

namespace pw {
namespace {

struct CtxDeleter {
    void operator()(spng_ctx* ctx) const { spng_ctx_free(ctx); }
};

// The decoder shared by both sources: set up on a context that already has its input.
bool Decode(spng_ctx* ctx, int max_side, int& width, int& height, const PngAllocate& allocate,
            std::string& error) {
    spng_ihdr ihdr{};
    size_t length = 0;
    const auto side = static_cast<uint32_t>(max_side);
    int r = spng_set_image_limits(ctx, side, side);
    if (!r) r = spng_get_ihdr(ctx, &ihdr);
    if (!r) r = spng_decoded_image_size(ctx, SPNG_FMT_RGBA8, &length);
    // Rows arrive top first; a non-interlaced image goes row by row straight into its place.
    const bool interlaced = !r && ihdr.interlace_method != SPNG_INTERLACE_NONE;
    const size_t stride = static_cast<size_t>(ihdr.width) * 4;
    uint8_t* pixels = r ? nullptr : allocate(length);
    if (!r && !pixels) {
        error = "no memory for the image";
        return false;
    }
    std::vector<uint8_t> top_down(interlaced ? length : 0);
    if (!r) {
        r = spng_decode_image(ctx, interlaced ? top_down.data() : nullptr, length, SPNG_FMT_RGBA8,
                              SPNG_DECODE_TRNS | (interlaced ? 0 : SPNG_DECODE_PROGRESSIVE));
    }
    if (!r && interlaced) {
        for (uint32_t y = 0; y < ihdr.height; ++y)
            std::memcpy(pixels + (ihdr.height - 1 - y) * stride, top_down.data() + y * stride,
                        stride);
    } else if (!r) {
        spng_row_info row{};
        while (!r) {
            r = spng_get_row_info(ctx, &row);
            if (!r)
                r = spng_decode_row(ctx, pixels + (ihdr.height - 1 - row.row_num) * stride, stride);
        }
        if (r == SPNG_EOI) r = 0;
    }
    if (r) {
        error = r == SPNG_EUSER_WIDTH || r == SPNG_EUSER_HEIGHT
                    ? "the image is larger than " + std::to_string(max_side) + " on a side"
                    : std::string(spng_strerror(r));
        return false;
    }
    width = static_cast<int>(ihdr.width);
    height = static_cast<int>(ihdr.height);
    return true;
}

// libspng's stream callback over a PngRead: every request is filled whole or fails.
int ReadStream(spng_ctx*, void* user, void* dst, size_t length) {
    const PngRead& read = *static_cast<const PngRead*>(user);
    auto* out = static_cast<uint8_t*>(dst);
    while (length > 0) {
        const size_t got = read(out, length);
        if (got == 0 || got > length) return SPNG_IO_EOF;
        out += got;
        length -= got;
    }
    return 0;
}

}  // namespace

bool DecodePng(const uint8_t* bytes, size_t size, int max_side, DecodedPng& out,
               std::string& error) {
    if (!bytes || size == 0 || max_side <= 0) {
        error = "no image data";
        return false;
    }
    // zlib's checksum stays on (SPNG_CTX_IGNORE_ADLER32 would save a tenth of the time): it is
    // what catches damaged image data, since the last chunk's CRC is not read once the rows are in.
    std::unique_ptr<spng_ctx, CtxDeleter> ctx(spng_ctx_new(0));
    if (!ctx || spng_set_png_buffer(ctx.get(), bytes, size) != 0) {
        error = "cannot start the PNG decoder";
        return false;
    }
    std::vector<uint8_t> pixels;
    int w = 0, h = 0;
    if (!Decode(
            ctx.get(), max_side, w, h,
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
    if (max_side <= 0) {
        error = "no image data";
        return false;
    }
    std::unique_ptr<spng_ctx, CtxDeleter> ctx(spng_ctx_new(0));
    if (!ctx || spng_set_png_stream(ctx.get(), ReadStream, const_cast<PngRead*>(&read)) != 0) {
        error = "cannot start the PNG decoder";
        return false;
    }
    return Decode(ctx.get(), max_side, width, height, allocate, error);
}

}  // namespace pw
