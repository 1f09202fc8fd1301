// What a scene load pays for each sound it names: the clip's format and length read from its
// header (an effect and a streamed music track, as the asset tree ships them); the samples wait
// for the clip's first play.
#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/audio/audio.h"

namespace {

std::vector<uint8_t> ReadAsset(const std::string& rel) {
    std::ifstream f(std::string(PIECEWISE_ASSETS) + "/" + rel, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

void BM_SoundClipHeader(benchmark::State& state, const char* rel) {
    const std::vector<uint8_t> bytes = ReadAsset(rel);
    if (bytes.empty()) {
        state.SkipWithError("no asset tree (make build)");
        return;
    }
    std::string error;
    for (auto _ : state) {
        auto clip = pw::SoundClip::FromBytes(bytes, "clip", error);
        if (!clip) state.SkipWithError(error.c_str());
        benchmark::DoNotOptimize(clip);
    }
}
BENCHMARK_CAPTURE(BM_SoundClipHeader, effect, "sounds/complete.ogg")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_SoundClipHeader, music, "music/offshore.ogg")->Unit(benchmark::kMicrosecond);

}  // namespace
