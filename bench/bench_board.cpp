// The board's costs: painting the picture onto 24 pieces against plain copies of the same
// pixels, one frame of 24 pieces while a block is dragged, and one drop that welds three seams.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "engine/core/log.h"
#include "tests/game/board_test_scene.h"

using board_test::BoardScene;
using board_test::SceneOptions;
using pw::Vec3;

namespace {

SceneOptions SixByFour(bool tray) {
    SceneOptions o;
    o.columns = 6;
    o.rows = 4;
    o.withTray = tray;
    return o;
}

// Keeps the tray's insertion lines off the benchmark output.
struct QuietLog {
    pw::LogCapture capture;
};

}  // namespace

// ColorTiles on a 6 x 4 board: the picture into its margin, 24 pieces cut into their slots, one
// shared texture. The shape sprites are put back before each pass so every pass cuts shapes.
static void BM_PaintSixByFour(benchmark::State& state) {
    BoardScene s(SixByFour(false));
    s.Start();
    std::vector<pw::SpriteRenderer*> renderers;
    for (PuzzleTile* t : s.created) renderers.push_back(t->GetComponent<pw::SpriteRenderer>());
    for (auto _ : state) {
        for (size_t k = 0; k < renderers.size(); ++k) renderers[k]->sprite = s.shapeSprites[k];
        s.board->ColorTiles();
        benchmark::DoNotOptimize(s.board->DrawingImage->Data());
    }
    const int64_t bytes = (1400LL * 1000 + 2100LL * 1400 + 24LL * 300 * 300) * 4;
    state.SetBytesProcessed(state.iterations() * bytes);
}
BENCHMARK(BM_PaintSixByFour)->Unit(benchmark::kMillisecond);

// The same pixels moved by memset and memcpy alone: both textures cleared, the picture copied
// into its margin, and 24 blocks of 300 x 300 copied row by row into their slots.
static void BM_PaintSixByFourMemcpyBaseline(benchmark::State& state) {
    const auto picture = board_test::MakePicture();
    for (auto _ : state) {
        auto offset = std::make_shared<pw::Texture>(1400, 1000);
        std::memset(offset->Data(), 0, 1400 * 1000 * 4);
        for (int y = 0; y < 800; ++y)
            std::memcpy(offset->Data() + ((y + 100) * 1400 + 100) * 4,
                        picture->Data() + y * 1200 * 4, 1200 * 4);
        auto drawing = std::make_shared<pw::Texture>(2100, 1400);
        for (int j = 0; j < 4; ++j)
            for (int i = 0; i < 6; ++i)
                for (int r = 0; r < 300; ++r)
                    std::memcpy(drawing->Data() + ((350 * j + r) * 2100 + 350 * i) * 4,
                                offset->Data() + ((200 * j + 50 + r) * 1400 + 200 * i + 50) * 4,
                                300 * 4);
        benchmark::DoNotOptimize(drawing->Data());
        benchmark::ClobberMemory();
    }
    const int64_t bytes = (1400LL * 1000 + 2100LL * 1400 + 24LL * 300 * 300) * 4;
    state.SetBytesProcessed(state.iterations() * bytes);
}
BENCHMARK(BM_PaintSixByFourMemcpyBaseline)->Unit(benchmark::kMillisecond);

// One frame of the play scene with 24 pieces on the board while a block of four is dragged in
// circles: every piece's step (shadow, pointer queries), the block's move, the tray, physics.
static void BM_FrameWhileDraggingABlock(benchmark::State& state) {
    QuietLog quiet;
    BoardScene s(SixByFour(true));
    s.Start();
    s.PlaceAllHome();
    for (auto [i, j] : {std::pair{2, 1}, {3, 1}, {2, 2}, {3, 2}}) s.At(i, j)->BlockIndex = 1;
    s.board->blockCounter = 1;
    const Vec3 grab = s.At(2, 1)->RotationCenter();
    s.input->SetScript({{pw::Touch{0, s.ToScreen(grab), {}, pw::TouchPhase::Began}}});
    s.Frame();
    int k = 0;
    for (auto _ : state) {
        const float a = 0.1f * static_cast<float>(k++);
        const Vec3 at = grab + Vec3{0.5f * std::cos(a), 0.5f * std::sin(a), 0};
        s.input->PushScriptedFrame({pw::Touch{0, s.ToScreen(at), {1, 1}, pw::TouchPhase::Moved}});
        s.Frame();
    }
    if (!s.At(2, 1)->dragging) state.SkipWithError("the block was not being dragged");
}
BENCHMARK(BM_FrameWhileDraggingABlock)->Unit(benchmark::kMicrosecond);

// One drop that welds the dropped piece to three neighbours: snap, the weld passes, three seam
// effects started, sounds, block merge and the completion check.
static void BM_DropWithTripleWeld(benchmark::State& state) {
    BoardScene s(SixByFour(false));
    s.Start();
    PuzzleTile* p = s.At(2, 0);  // between (1, 0) and (3, 0), below (2, 1)
    for (auto _ : state) {
        p->Object()->SetPosition(s.Home(2, 0) + Vec3{0.15f, 0.1f, 0});
        s.board->SnapToPosition(p);
        s.board->CheckNewPosition(p);
        state.PauseTiming();
        if (p->BlockIndex == -1) state.SkipWithError("no weld");
        // Undo the weld and clear its effects so every pass welds afresh.
        s.board->StopAllTasks();
        for (PuzzleTile* t : s.grid) {
            t->BlockIndex = -1;
            for (pw::SceneObject* seam : s.SeamsUnder(t)) s.world.DestroyImmediate(seam);
        }
        s.board->blockCounter = 0;
        s.boardAus->ClearHistory();
        s.boardAus2->ClearHistory();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_DropWithTripleWeld)->Unit(benchmark::kMicrosecond);
