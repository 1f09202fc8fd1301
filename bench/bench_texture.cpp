// Texture costs the puzzle pays while setting up a board: decoding a photograph and cutting
// piece-sized blocks through float colours, against a plain byte copy of the same pixels.
#include <benchmark/benchmark.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "engine/core/log.h"
#include "engine/render/texture.h"

namespace {

// Side of the square block in pixels: 122,500 pixels, or 490,000 bytes at four bytes a pixel.
constexpr int kBlock = 350;

// The path starts from this source file's own location rather than the working directory. A file
// that can't be opened gives an empty vector, which the decoding benchmark checks for.
std::vector<uint8_t> PictureBytes() {
    const auto path = (std::filesystem::path(__FILE__).parent_path() /
                       "../content/pictures/Landscapes/Birches_in_Snow.jpg")
                          .lexically_normal();
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A 1400 x 1000 picture with varied pixels, the size of a large board.
pw::Texture Board() {
    pw::Texture t(1400, 1000);
    uint8_t* p = t.Data();
    // Keeps bits 24 to 31 of each product, so neighbouring bytes differ widely yet every run gets
    // the same picture: i = 0, 1, 2 give 0, 158, 60.
    for (size_t i = 0; i < size_t{1400} * 1000 * 4; ++i)
        p[i] = static_cast<uint8_t>(i * 2654435761u >> 24);
    return t;
}

void BM_DecodeJpeg1200x800(benchmark::State& state) {
    const std::vector<uint8_t> bytes = PictureBytes();
    pw::Texture t;
    // This untimed load also proves the size that the byte count at the end takes for granted.
    if (bytes.empty() || !t.LoadImage(bytes) || t.Width() != 1200 || t.Height() != 800) {
        state.SkipWithError("the 1200 x 800 test picture did not load");
        return;
    }
    for (auto _ : state) {
        bool ok = t.LoadImage(bytes);
        benchmark::DoNotOptimize(ok);
        benchmark::DoNotOptimize(t.Data());
    }
    // Counts decoded output, 3,840,000 bytes a pass, not the size of the JPEG file.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 1200 * 800 * 4);
}
BENCHMARK(BM_DecodeJpeg1200x800)->Unit(benchmark::kMillisecond);

void BM_GetPixels350(benchmark::State& state) {
    const pw::Texture board = Board();
    for (auto _ : state) {
        // The vector is created and freed within the pass, so its allocation is part of the
        // measured cost.
        std::vector<pw::Rgba> block = board.GetPixels(500, 300, kBlock, kBlock);
        benchmark::DoNotOptimize(block.data());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kBlock * kBlock);
}
BENCHMARK(BM_GetPixels350)->Unit(benchmark::kMicrosecond);

void BM_SetPixels350(benchmark::State& state) {
    pw::Texture board = Board();
    // Read once outside the loop, so that only the writing is timed.
    const std::vector<pw::Rgba> block = board.GetPixels(100, 100, kBlock, kBlock);
    for (auto _ : state) {
        board.SetPixels(500, 300, kBlock, kBlock, block);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kBlock * kBlock);
}
BENCHMARK(BM_SetPixels350)->Unit(benchmark::kMicrosecond);

// The same bytes as one 350 x 350 block, copied row by row without any conversion.
void BM_Memcpy350(benchmark::State& state) {
    const pw::Texture board = Board();
    pw::Texture piece(kBlock, kBlock);
    // Bytes in one row of the block: 1400, which happens to equal the board's width in pixels used
    // in the offset below.
    const size_t row = kBlock * 4;
    for (auto _ : state) {
        // Rows of the block are not adjacent in the board, so each needs its own copy. The first
        // starts at byte (300 * 1400 + 500) * 4 = 1,682,000.
        for (int y = 0; y < kBlock; ++y)
            std::memcpy(piece.Data() + y * row, board.Data() + ((300 + y) * 1400 + 500) * 4, row);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kBlock * kBlock);
}
BENCHMARK(BM_Memcpy350)->Unit(benchmark::kMicrosecond);

// Cutting a board of 24 pieces: each block read as colours and painted into its own texture.
void BM_Cut24Blocks350ThroughFloats(benchmark::State& state) {
    const pw::Texture board = Board();
    std::vector<pw::Texture> pieces(24, pw::Texture(kBlock, kBlock));
    for (auto _ : state) {
        for (int i = 0; i < 24; ++i) {
            // Blocks start 200 pixels apart across but are 350 wide, so neighbours overlap. Piece
            // 0 starts at (-50, -50) and piece 23 at (950, 610), so GetPixels is also asked for
            // coordinates outside the board.
            const int x = (i % 6) * 200 - 50, y = (i / 6) * 220 - 50;  // edge pieces overhang
            pieces[i].SetPixels(0, 0, kBlock, kBlock, board.GetPixels(x, y, kBlock, kBlock));
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 24 * kBlock * kBlock);
}
BENCHMARK(BM_Cut24Blocks350ThroughFloats)->Unit(benchmark::kMillisecond);

void BM_Cut24Blocks350Memcpy(benchmark::State& state) {
    const pw::Texture board = Board();
    std::vector<pw::Texture> pieces(24, pw::Texture(kBlock, kBlock));
    const size_t row = kBlock * 4;
    for (auto _ : state) {
        for (int i = 0; i < 24; ++i) {
            const int x = (i % 6) * 200, y = (i / 6) * 220;
            for (int r = 0; r < kBlock; ++r)
                std::memcpy(pieces[i].Data() + r * row,
                            board.Data() + (static_cast<size_t>(y + r) * 1400 + x) * 4, row);
        }
        benchmark::ClobberMemory();
    }
    // An item is one pixel, 2,940,000 a pass as in the float version, so the two rates compare
    // directly.
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 24 * kBlock * kBlock);
}
BENCHMARK(BM_Cut24Blocks350Memcpy)->Unit(benchmark::kMillisecond);

}  // namespace
