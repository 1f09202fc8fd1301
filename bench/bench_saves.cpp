// Saving a puzzle, as the frame of a drop does it: the whole puzzle in one transaction of the
// saves database (a temporary file, like the player's own on the same disk).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "game/save/save_store.h"

namespace {

// A puzzle half done: every other piece on the board in a block of two, the rest in the tray.
SavedPuzzle HalfDone(int32_t count) {
    SavedPuzzle s;
    s.picture = "Landscapes/Birches_in_Snow.jpg";
    s.pieceCount = count;
    s.secondsPlayed = 123.5;
    int32_t tray = 0, block = 0;
    for (int32_t i = 0; i < count; ++i) {
        SavedPiece p;
        p.piece = i;
        p.layer = i;
        p.quarterTurns = i % 4;
        if (i % 4 < 2) {
            p.quarterTurns = 0;
            p.x = 0.5f * static_cast<float>(i);
            p.y = -0.25f * static_cast<float>(i);
            p.block = i % 4 == 0 ? ++block : block;
        } else {
            p.trayPlace = tray++;
        }
        s.pieces.push_back(p);
    }
    s.blockCounter = block;
    return s;
}

void BM_SavePuzzle(benchmark::State& state) {
    const auto folder =
        std::filesystem::temp_directory_path() / ("pw_bench_saves_" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder);
    {
        SaveStore store((folder / SaveStore::kFileName).string());
        SavedPuzzle s = HalfDone(static_cast<int32_t>(state.range(0)));
        if (!store.Save(s)) state.SkipWithError("the puzzle could not be saved");
        for (auto _ : state) {
            // A move per save, as in play.
            s.pieces[0].x += 0.001f;
            s.secondsPlayed += 0.5;
            benchmark::DoNotOptimize(store.Save(s));
        }
    }
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_SavePuzzle)->Arg(24)->Arg(294)->Unit(benchmark::kMicrosecond);

}  // namespace
