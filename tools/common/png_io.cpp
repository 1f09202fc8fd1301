/*
 * Converts between bottom-first RGBA images and PNG files, whose rows run top first, using
 * libspng. Writing picks the smallest colour type that loses nothing, packs the rows into it,
 * compresses them twice in parallel and saves one of the two results. Reading expands whatever the
 * file holds to RGBA8 and flips the rows back. libspng's codes are turned into text in `error`
 * along the way, and an empty byte vector is how the encoder reports failure to the writer.
 */
#include "tools/common/png_io.h"

#include <spng.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <memory>
#include <utility>

#include "tools/common/files.h"

namespace pwtools {
namespace {

struct CtxDeleter {
    void operator()(spng_ctx* ctx) const { spng_ctx_free(ctx); }
};
using Ctx = std::unique_ptr<spng_ctx, CtxDeleter>;

struct Layout {
    uint8_t color_type;
    int channels;
};

// The smallest colour type that holds every byte of `img`.
Layout LayoutOf(const Image8& img) {
    bool grey = true, opaque = true;
    const uint8_t* p = img.rgba.data();
    // Stops early once a coloured pixel and a not fully opaque one have both been seen, as nothing
    // can change the answer after that.
    for (size_t i = 0, n = size_t(img.w) * size_t(img.h); i < n && (grey || opaque); ++i, p += 4) {
        grey = grey && p[0] == p[1] && p[1] == p[2];
        opaque = opaque && p[3] == 255;
    }
    if (grey)
        return opaque ? Layout{SPNG_COLOR_TYPE_GRAYSCALE, 1}
                      : Layout{SPNG_COLOR_TYPE_GRAYSCALE_ALPHA, 2};
    return opaque ? Layout{SPNG_COLOR_TYPE_TRUECOLOR, 3}
                  : Layout{SPNG_COLOR_TYPE_TRUECOLOR_ALPHA, 4};
}

// One encoding of top-down rows in the file's own channels; `error` is libspng's code, 0 when fine.
std::vector<uint8_t> Encode(const std::vector<uint8_t>& rows, int w, int h, uint8_t color_type,
                            int filters, int strategy, int& error) {
    Ctx ctx(spng_ctx_new(SPNG_CTX_ENCODER));
    if (!ctx) {
        error = SPNG_EMEM;
        return {};
    }
    spng_ihdr ihdr{};
    ihdr.width = uint32_t(w);
    ihdr.height = uint32_t(h);
    ihdr.bit_depth = 8;
    ihdr.color_type = color_type;
    // Each step runs only while `r` is still 0, so the first failure skips the rest and its code
    // is the one reported.
    int r = spng_set_option(ctx.get(), SPNG_ENCODE_TO_BUFFER, 1);
    if (!r) r = spng_set_option(ctx.get(), SPNG_IMG_COMPRESSION_LEVEL, 9);
    if (!r) r = spng_set_option(ctx.get(), SPNG_IMG_COMPRESSION_STRATEGY, strategy);
    if (!r) r = spng_set_option(ctx.get(), SPNG_FILTER_CHOICE, filters);
    if (!r) r = spng_set_ihdr(ctx.get(), &ihdr);
    if (!r)
        r = spng_encode_image(ctx.get(), rows.data(), rows.size(), SPNG_FMT_PNG,
                              SPNG_ENCODE_FINALIZE);
    size_t size = 0;
    void* buffer = r ? nullptr : spng_get_png_buffer(ctx.get(), &size, &r);
    // A missing buffer counts as an error even if libspng gave no code, so an empty result never
    // comes with error 0.
    error = buffer ? 0 : (r ? r : SPNG_EMEM);
    if (!buffer) return {};
    std::vector<uint8_t> bytes(static_cast<uint8_t*>(buffer), static_cast<uint8_t*>(buffer) + size);
    std::free(buffer);  // the encoder hands its buffer over
    return bytes;
}

}  // namespace

std::vector<uint8_t> EncodePng(const Image8& img, std::string& error) {
    // Must come before LayoutOf, which reads width times height pixels without checking the
    // buffer's size.
    if (img.w <= 0 || img.h <= 0 || img.rgba.size() != size_t(img.w) * size_t(img.h) * 4) {
        error = "cannot encode an image of " + std::to_string(img.w) + " x " +
                std::to_string(img.h) + " pixels";
        return {};
    }
    const Layout layout = LayoutOf(img);
    const size_t stride = size_t(img.w) * size_t(layout.channels);
    // The file's rows run top first, in the file's own channels.
    std::vector<uint8_t> rows(stride * size_t(img.h));
    // `y` runs down the image while `r` runs down the file: with a height of 3, image row 2
    // becomes file row 0.
    for (int y = img.h - 1, r = 0; y >= 0; --y, ++r) {
        const uint8_t* src = img.at(0, y);
        uint8_t* dst = rows.data() + size_t(r) * stride;
        for (int x = 0; x < img.w; ++x, src += 4, dst += layout.channels) {
            switch (layout.channels) {
                case 1:
                    dst[0] = src[0];
                    break;
                case 2:
                    dst[0] = src[0], dst[1] = src[3];
                    break;
                default:
                    // Three channels copy only the colour, which loses nothing because LayoutOf
                    // found every alpha to be 255.
                    std::memcpy(dst, src, size_t(layout.channels));
                    break;
            }
        }
    }

    // Row filters usually pay, but not on the painted art, whose faint dither defeats them, and
    // undoing them costs the game's decoder time: each image is compressed both ways at once, and
    // the filtered file is kept only when it is more than a twentieth smaller.
    int plain_error = 0, filtered_error = 0;
    // Both encodings only read `rows`, and each has its own error variable. The lambda captures by
    // reference, so `filtered_error` may be read only after get() has waited for it.
    auto filtering = std::async(std::launch::async, [&] {
        return Encode(rows, img.w, img.h, layout.color_type, SPNG_FILTER_CHOICE_ALL, Z_FILTERED,
                      filtered_error);
    });
    std::vector<uint8_t> plain = Encode(rows, img.w, img.h, layout.color_type,
                                        SPNG_FILTER_CHOICE_NONE, Z_DEFAULT_STRATEGY, plain_error);
    std::vector<uint8_t> filtered = filtering.get();
    if (plain_error || filtered_error) {
        error = std::string("cannot encode a PNG: ") +
                spng_strerror(plain_error ? plain_error : filtered_error);
        return {};
    }
    // The 95% test in whole numbers: against 1000 plain bytes, 949 filtered ones win (18980 <
    // 19000) but 950 do not. The conditional yields a named vector, so the move avoids copying it.
    return std::move(filtered.size() * 20 < plain.size() * 19 ? filtered : plain);
}

bool WritePng(const std::string& path, const Image8& img, std::string& error) {
    const std::vector<uint8_t> bytes = EncodePng(img, error);
    if (bytes.empty()) {
        error = path + ": " + error;
        return false;
    }
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        error = "cannot open " + path + " for writing";
        return false;
    }
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose stands first so that the file is closed even after a short write. Its result counts
    // because buffered bytes may only reach the disk at that point.
    ok = (std::fclose(f) == 0) && ok;
    if (!ok) error = "cannot write " + path;
    return ok;
}

bool ReadPng(const std::string& path, Image8& img, std::string& error) {
    std::vector<uint8_t> bytes;
    if (!ReadBytes(path, bytes)) {
        error = "cannot read " + path;
        return false;
    }
    Ctx ctx(spng_ctx_new(0));
    if (!ctx) {
        error = "cannot start the PNG decoder";
        return false;
    }
    spng_ihdr ihdr{};
    size_t size = 0;
    // Set before the header is read, so an image over 16384 pixels on a side is refused before its
    // size decides an allocation.
    int r = spng_set_image_limits(ctx.get(), 16384, 16384);
    if (!r) r = spng_set_png_buffer(ctx.get(), bytes.data(), bytes.size());
    if (!r) r = spng_get_ihdr(ctx.get(), &ihdr);
    if (!r) r = spng_decoded_image_size(ctx.get(), SPNG_FMT_RGBA8, &size);
    std::vector<uint8_t> rows(r ? 0 : size);
    // SPNG_DECODE_TRNS applies the file's transparency chunk, so a colour marked as transparent
    // there comes out with alpha 0.
    if (!r)
        r = spng_decode_image(ctx.get(), rows.data(), rows.size(), SPNG_FMT_RGBA8,
                              SPNG_DECODE_TRNS);
    if (r) {
        error = path + ": " + spng_strerror(r);
        return false;
    }
    // Replaced only after a successful decode, so a failed read leaves the caller's image as it
    // was.
    img = Image8(int(ihdr.width), int(ihdr.height));
    const size_t stride = size_t(img.w) * 4;
    for (int y = 0; y < img.h; ++y)
        std::memcpy(img.at(0, img.h - 1 - y), rows.data() + size_t(y) * stride, stride);
    return true;
}

}  // namespace pwtools
