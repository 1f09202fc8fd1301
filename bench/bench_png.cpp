// The art's file format, chosen by decode time and file size on the build's own art: a frame, a
// backdrop, the piece sheet and the thumbnail atlases, each decoded from
//   png_shipped  the file as the build writes it (lossless, fully compressed), by libpng (the
//                engine's decoder) and by libspng for comparison,
//   png_stored   the same pixels in an uncompressed PNG (how the art used to ship), by libpng,
//   qoi          the same pixels as QOI, by the reference decoder.
// Every decoder delivers what a texture holds, RGBA rows from the bottom up. The counter "file_kB"
// is the size that would ship.
#include <benchmark/benchmark.h>
#include <png.h>
#include <spng.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "engine/render/png_codec.h"

#define QOI_IMPLEMENTATION
#define QOI_NO_STDIO
#include <qoi.h>

namespace {

namespace fs = std::filesystem;

// The name becomes part of the benchmark's name; the file is joined to the asset root when the
// benchmark runs.
struct Kind {
    const char* name;
    const char* file;  // in the asset tree
};
const Kind kKinds[] = {{"frame", "frames/B1.png"},
                       {"backdrop", "ui/backdrop_play.png"},
                       {"pieces", "sheets/pieces.png"},
                       {"thumbs", "thumbs/Landscapes.png"},
                       {"covers", "thumbs/categories.png"}};

// A file that cannot be opened gives an empty vector, which BM_ArtDecode checks for before it
// decodes.
std::vector<uint8_t> ReadFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The shipped file's pixels, top row first, as encoders take them.
bool TopDown(const std::vector<uint8_t>& png, std::vector<uint8_t>& rgba, uint32_t& w,
             uint32_t& h) {
    pw::DecodedPng d;
    std::string error;
    if (!pw::DecodePng(png.data(), png.size(), 10000, d, error)) return false;
    w = static_cast<uint32_t>(d.width);
    h = static_cast<uint32_t>(d.height);
    const size_t stride = size_t{w} * 4;
    rgba.resize(stride * h);
    // DecodePng delivers the bottom row first, so the rows are copied in reverse: with h = 4, row
    // 0 comes from row 3 and row 3 from row 0.
    for (uint32_t y = 0; y < h; ++y)
        std::memcpy(rgba.data() + y * stride, d.rgba.data() + (h - 1 - y) * stride, stride);
    return true;
}

// Compression level 0 and no row filters leave the pixels stored as they are inside a valid PNG.
// An encoding error gives an empty vector, which then fails the check in BM_ArtDecode instead of
// being timed.
std::vector<uint8_t> StoredPng(const std::vector<uint8_t>& rgba, uint32_t w, uint32_t h) {
    std::unique_ptr<spng_ctx, decltype(&spng_ctx_free)> ctx(spng_ctx_new(SPNG_CTX_ENCODER),
                                                            spng_ctx_free);
    spng_ihdr ihdr{};
    ihdr.width = w;
    ihdr.height = h;
    ihdr.bit_depth = 8;
    ihdr.color_type = SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
    spng_set_option(ctx.get(), SPNG_ENCODE_TO_BUFFER, 1);
    spng_set_option(ctx.get(), SPNG_IMG_COMPRESSION_LEVEL, 0);
    spng_set_option(ctx.get(), SPNG_FILTER_CHOICE, SPNG_DISABLE_FILTERING);
    spng_set_ihdr(ctx.get(), &ihdr);
    int r =
        spng_encode_image(ctx.get(), rgba.data(), rgba.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE);
    size_t size = 0;
    // The encoder hands its buffer over to the caller, so it is copied and then freed here; on an
    // error it is null, which free accepts.
    void* buffer = r ? nullptr : spng_get_png_buffer(ctx.get(), &size, &r);
    std::vector<uint8_t> out;
    if (buffer) out.assign(static_cast<uint8_t*>(buffer), static_cast<uint8_t*>(buffer) + size);
    std::free(buffer);
    return out;
}

std::vector<uint8_t> Qoi(const std::vector<uint8_t>& rgba, uint32_t w, uint32_t h) {
    bool opaque = true;
    // Looks at the alpha bytes only (offsets 3, 7, 11 and so on) and stops at the first that is
    // not 255.
    for (size_t i = 3; i < rgba.size() && opaque; i += 4) opaque = rgba[i] == 255;
    std::vector<uint8_t> pixels = rgba;
    unsigned char channels = 4;
    if (opaque) {  // QOI's three-channel form, as a writer for it would choose
        channels = 3;
        // Packs the pixels to three bytes each: pixel 2 moves from offset 8 to offset 6. The
        // vector keeps its old length, but the encoder reads only w * h * channels bytes, so the
        // tail is ignored.
        for (size_t i = 0, o = 0; i < rgba.size(); i += 4, o += 3)
            std::memcpy(pixels.data() + o, rgba.data() + i, 3);
    }
    const qoi_desc desc{w, h, channels, QOI_SRGB};
    int size = 0;
    // The encoder allocates the result with malloc, hence the free below. If it fails, size stays
    // 0 and the vector comes out empty.
    void* encoded = qoi_encode(pixels.data(), &desc, &size);
    std::vector<uint8_t> out(static_cast<uint8_t*>(encoded), static_cast<uint8_t*>(encoded) + size);
    std::free(encoded);
    return out;
}

enum class Decoder { Spng, Libpng, QoiReference };

// Fills bottom_up with RGBA rows, last picture row first, and returns false if the file does not
// decode; the buffer may then be partly written. The flip belongs to the work being timed, since a
// texture needs it whichever decoder is used.
bool Decode(Decoder d, const std::vector<uint8_t>& file, std::vector<uint8_t>& bottom_up) {
    switch (d) {
        case Decoder::Spng: {
            std::unique_ptr<spng_ctx, decltype(&spng_ctx_free)> ctx(spng_ctx_new(0), spng_ctx_free);
            spng_ihdr ihdr{};
            size_t size = 0;
            int r = spng_set_png_buffer(ctx.get(), file.data(), file.size());
            // Each step runs only if the one before returned 0, so the first error code survives
            // to the test below.
            if (!r) r = spng_get_ihdr(ctx.get(), &ihdr);
            if (!r) r = spng_decoded_image_size(ctx.get(), SPNG_FMT_RGBA8, &size);
            if (r) return false;
            bottom_up.resize(size);
            // In progressive mode this call only prepares the decoding, so it takes no output
            // buffer. The rows are fetched one by one below and written straight to their flipped
            // places, which saves a second pass. The TRNS flag applies a transparency chunk to the
            // alpha.
            r = spng_decode_image(ctx.get(), nullptr, size, SPNG_FMT_RGBA8,
                                  SPNG_DECODE_TRNS | SPNG_DECODE_PROGRESSIVE);
            const size_t stride = size_t{ihdr.width} * 4;
            spng_row_info row{};
            while (!r) {
                r = spng_get_row_info(ctx.get(), &row);
                if (!r)
                    r = spng_decode_row(ctx.get(),
                                        bottom_up.data() + (ihdr.height - 1 - row.row_num) * stride,
                                        stride);
            }
            // The last row is reported with SPNG_EOI instead of 0, which ends the loop; another
            // code here means that decoding broke off early.
            return r == SPNG_EOI;
        }
        case Decoder::Libpng: {
            pw::DecodedPng out;
            std::string error;
            if (!pw::DecodePng(file.data(), file.size(), 10000, out, error)) return false;
            // DecodePng already delivers rows from the bottom up, so the buffer is moved without a
            // copy.
            bottom_up = std::move(out.rgba);
            return true;
        }
        case Decoder::QoiReference: {
            qoi_desc desc{};
            // The 4 asks for RGBA even when the file holds three channels; alpha is then filled
            // with 255, matching what Qoi left out.
            auto* rgba = static_cast<uint8_t*>(
                qoi_decode(file.data(), static_cast<int>(file.size()), &desc, 4));
            if (!rgba) return false;
            const size_t stride = size_t{desc.width} * 4;
            bottom_up.resize(stride * desc.height);
            for (uint32_t y = 0; y < desc.height; ++y)
                std::memcpy(bottom_up.data() + (desc.height - 1 - y) * stride, rgba + y * stride,
                            stride);
            std::free(rgba);
            return true;
        }
    }
    // Reached only by a value outside the enumeration, as each case returns.
    return false;
}

// Reading, re-encoding and one checked decode happen before the timed loop, so the loop measures
// decoding from memory alone.
void BM_ArtDecode(benchmark::State& state, const Kind& kind, const std::string& format, Decoder d) {
    const std::vector<uint8_t> shipped = ReadFile(fs::path(PIECEWISE_ASSETS) / kind.file);
    std::vector<uint8_t> rgba;
    uint32_t w = 0, h = 0;
    if (shipped.empty() || !TopDown(shipped, rgba, w, h)) {
        state.SkipWithError("the asset tree has no such art: build the assets first");
        return;
    }
    const std::vector<uint8_t> file = format == "png_shipped"  ? shipped
                                      : format == "png_stored" ? StoredPng(rgba, w, h)
                                                               : Qoi(rgba, w, h);
    std::vector<uint8_t> pixels;
    // The sizes are compared first, because the row comparison below reads both buffers up to h
    // rows of w pixels.
    bool same = Decode(d, file, pixels) && pixels.size() == rgba.size();
    const size_t stride = size_t{w} * 4;
    for (uint32_t y = 0; same && y < h; ++y)
        same = std::memcmp(pixels.data() + (h - 1 - y) * stride, rgba.data() + y * stride,
                           stride) == 0;
    if (!same) {
        state.SkipWithError("the candidate does not give back the art's pixels");
        return;
    }
    for (auto _ : state) {
        // The buffer is kept between iterations. The checked decode has already sized it, so the
        // spng and QOI paths do not allocate it again, while the libpng path replaces it with a
        // new one each time.
        Decode(d, file, pixels);
        benchmark::DoNotOptimize(pixels.data());
    }
    state.counters["file_kB"] = static_cast<double>(file.size()) / 1000.0;
    // Counts decoded bytes, not file bytes, so rates compare across formats: a 100 x 100 picture
    // adds 40,000 per iteration however small its file is.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(rgba.size()));
}

// The initializer runs before main, so the benchmarks are registered by the time the library looks
// for them.
const bool kRegistered = [] {
    const struct {
        const char* format;
        const char* decoder_name;
        Decoder decoder;
    } candidates[] = {{"png_shipped", "libpng", Decoder::Libpng},
                      {"png_shipped", "libspng", Decoder::Spng},
                      {"png_stored", "libpng", Decoder::Libpng},
                      {"qoi", "reference", Decoder::QoiReference}};
    // Pairs each kind with each candidate under names such as
    // BM_ArtDecode/frame/png_shipped/libpng. The lambda captures by value because it runs long
    // after the candidates array is gone.
    for (const Kind& kind : kKinds)
        for (const auto& c : candidates)
            benchmark::RegisterBenchmark(
                (std::string("BM_ArtDecode/") + kind.name + "/" + c.format + "/" + c.decoder_name)
                    .c_str(),
                [kind, format = std::string(c.format), d = c.decoder](benchmark::State& s) {
                    BM_ArtDecode(s, kind, format, d);
                })
                ->Unit(benchmark::kMillisecond);
    return true;
}();

}  // namespace
