#include "engine/png_codec.h"

#include <spng.h>

#include <cstring>
#include <memory>

namespace pw {
namespace {

struct CtxDeleter {
    void operator()(spng_ctx* ctx) const { spng_ctx_free(ctx); }
};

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
    if (!ctx) {
        error = "cannot start the PNG decoder";
        return false;
    }
    spng_ihdr ihdr{};
    size_t length = 0;
    const auto side = static_cast<uint32_t>(max_side);
    int r = spng_set_image_limits(ctx.get(), side, side);
    if (!r) r = spng_set_png_buffer(ctx.get(), bytes, size);
    if (!r) r = spng_get_ihdr(ctx.get(), &ihdr);
    if (!r) r = spng_decoded_image_size(ctx.get(), SPNG_FMT_RGBA8, &length);
    // Rows arrive top first; a non-interlaced image goes row by row straight into its place.
    const bool interlaced = !r && ihdr.interlace_method != SPNG_INTERLACE_NONE;
    const size_t stride = static_cast<size_t>(ihdr.width) * 4;
    std::vector<uint8_t> pixels(r ? 0 : length), top_down(interlaced ? length : 0);
    if (!r) {
        r = spng_decode_image(ctx.get(), interlaced ? top_down.data() : nullptr, length,
                              SPNG_FMT_RGBA8,
                              SPNG_DECODE_TRNS | (interlaced ? 0 : SPNG_DECODE_PROGRESSIVE));
    }
    if (!r && interlaced) {
        for (uint32_t y = 0; y < ihdr.height; ++y)
            std::memcpy(pixels.data() + (ihdr.height - 1 - y) * stride,
                        top_down.data() + y * stride, stride);
    } else if (!r) {
        spng_row_info row{};
        while (!r) {
            r = spng_get_row_info(ctx.get(), &row);
            if (!r)
                r = spng_decode_row(
                    ctx.get(), pixels.data() + (ihdr.height - 1 - row.row_num) * stride, stride);
        }
        if (r == SPNG_EOI) r = 0;
    }
    if (r) {
        error = r == SPNG_EUSER_WIDTH || r == SPNG_EUSER_HEIGHT
                    ? "the image is larger than " + std::to_string(max_side) + " on a side"
                    : std::string(spng_strerror(r));
        return false;
    }
    out.width = static_cast<int>(ihdr.width);
    out.height = static_cast<int>(ihdr.height);
    out.rgba = std::move(pixels);
    return true;
}

}  // namespace pw
