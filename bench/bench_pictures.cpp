// Fitting pictures that are not 1200 x 800 onto the board's picture, against reading one that is:
// the fit runs once, inside the play scene's set-up, so it should stay in the range of a decode.
#include <benchmark/benchmark.h>

#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/io/streaming_assets.h"
#include "engine/render/texture.h"
#include "game/util/picture_fit.h"
#include "game/util/utils.h"
#include "tests/support/jpeg_fixtures.h"

namespace {

pw::Texture Pattern(int w, int h) {
    pw::Texture t(w, h);
    uint8_t* p = t.Data();
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x, p += 4) {
            p[0] = static_cast<uint8_t>(x * 7);
            p[1] = static_cast<uint8_t>(y * 5);
            p[2] = static_cast<uint8_t>((x ^ y) & 0xFF);
            p[3] = 255;
        }
    return t;
}

void BM_FitPicture(benchmark::State& state) {
    const pw::Texture src =
        Pattern(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    for (auto _ : state) benchmark::DoNotOptimize(ScaleToCover(src, 1200, 800));
}
BENCHMARK(BM_FitPicture)
    ->Args({4000, 3000})  // a camera photo: shrink with area averaging
    ->Args({1920, 1080})  // a screen capture
    ->Args({600, 600})    // a small square: enlarge
    ->Unit(benchmark::kMillisecond);

// Reading and decoding a shipped 1200 x 800 picture (no fitting).
void BM_GetTextureFromFile1200x800(benchmark::State& state) {
    pw::StreamingAssets::Initialize(PIECEWISE_ASSETS);
    std::string path;
    for (const auto& e : std::filesystem::recursive_directory_iterator(PIECEWISE_ASSETS)) {
        const std::string rel =
            std::filesystem::relative(e.path(), PIECEWISE_ASSETS).generic_string();
        if (e.path().extension() == ".jpg" && rel.find("thumb") == std::string::npos) {
            path = rel;
            break;
        }
    }
    if (path.empty()) {
        state.SkipWithError("no picture in the asset tree");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(Utils::GetTextureFromFile(path));
}
BENCHMARK(BM_GetTextureFromFile1200x800)->Unit(benchmark::kMillisecond);

// A 4000 x 3000 camera photo to the board's picture: decoded whole and then shrunk (argument 0),
// or decoded by the JPEG decoder at the smallest of its reduced sizes that still covers the
// board (argument 1), as the game reads photos. The bytes of pixels decoded are reported too.
void BM_CameraPhotoToBoard(benchmark::State& state) {
    const std::vector<uint8_t> jpeg = pw::testing::EncodeJpeg(
        4000, 3000,
        [](int x, int y) {
            return std::array<uint8_t, 3>{static_cast<uint8_t>(x * 7), static_cast<uint8_t>(y * 5),
                                          static_cast<uint8_t>((x ^ y) & 0xFF)};
        },
        pw::testing::JpegKind::Colour, 85);
    pw::Texture::ImageLimits limits;
    if (state.range(0)) {
        limits.cover_width = 1200;
        limits.cover_height = 800;
    }
    size_t decoded = 0;
    for (auto _ : state) {
        pw::Texture t;
        std::string error;
        if (!t.LoadImage(jpeg.data(), jpeg.size(), limits, error)) {
            state.SkipWithError(error.c_str());
            return;
        }
        decoded = static_cast<size_t>(t.Width()) * t.Height() * 4;
        benchmark::DoNotOptimize(ScaleToCover(t, 1200, 800));
    }
    state.counters["decoded_MB"] = static_cast<double>(decoded) / 1e6;
}
BENCHMARK(BM_CameraPhotoToBoard)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
