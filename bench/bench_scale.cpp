// How the play scene's logic grows with the size of the puzzle: a quiet frame, a frame in which a
// finger goes down on a piece, a frame of a block being dragged, a drop that welds four seams and
// the renderer drawing the whole board afresh, on boards of 24, 96, 294 and 1000 pieces (half of
// them in the tray, half on the board, for the frames). Each benchmark fits its growth over the
// sizes (the BigO line).
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <utility>
#include <vector>

#include "engine/core/log.h"
#include "engine/render/renderer.h"
#include "tests/game/board_test_scene.h"

using board_test::BoardScene;
using board_test::SceneOptions;
using pw::Touch;
using pw::TouchPhase;
using pw::Vec3;

namespace {

constexpr float kFrame = 1.f / 60;

// Board shapes near 3 : 2 for each piece count.
std::pair<int, int> GridFor(int pieces) {
    switch (pieces) {
        case 24:
            return {6, 4};
        case 96:
            return {12, 8};
        case 294:
            return {21, 14};
        case 1000:
            return {40, 25};
        default:
            break;
    }
    const int rows = std::max(1, static_cast<int>(std::lround(std::sqrt(pieces / 1.5))));
    return {std::max(1, pieces / rows), rows};
}

SceneOptions Options(int pieces, bool tray) {
    SceneOptions o;
    std::tie(o.columns, o.rows) = GridFor(pieces);
    o.withTray = tray;
    o.withPicture = false;  // the benchmarks time logic, not painting
    o.oneShapeCell = true;
    return o;
}

// Keeps the tray's insertion lines off the benchmark output.
struct QuietLog {
    pw::LogCapture capture;
};

// Every other piece (in grid order) leaves the tray for its home cell, each turned a quarter more
// than its left neighbour and two quarters more than the one below, so that no two true
// neighbours on the board ever weld.
void HalfOnTheBoard(BoardScene& s) {
    for (int j = 0; j < s.options.rows; ++j)
        for (int i = 0; i < s.options.columns; ++i) {
            if ((i + j) % 2 != 0) continue;
            PuzzleTile* t = s.At(i, j);
            s.Place(t, s.Home(i, j));
            s.board->SetRotation(t, 90.f * static_cast<float>((i + 2 * j) % 4));
        }
}

// A board piece near the middle of the board.
PuzzleTile* MiddlePiece(BoardScene& s) {
    const int i = s.options.columns / 2, j = s.options.rows / 2;
    return s.At((i + j) % 2 == 0 ? i : i - 1, j);
}

// Builds the scene with the tray to the right of the whole board (a piece dropped right of the
// tray's edge goes back into the tray) and runs its set-up frame.
void Start(BoardScene& s) {
    s.Build();
    if (s.tray) {
        const float right = 2.f * static_cast<float>(s.options.columns);
        s.edgeObject->SetPosition({right + 0.5f, 0, 0});
        s.tray->Object()->SetPosition({right + 2.f, 0, 0});
    }
    s.Frame(kFrame);
}

// Starts the scene with every other piece on the board and lets it settle for a few frames.
void StartHalfOnTheBoard(BoardScene& s) {
    Start(s);
    HalfOnTheBoard(s);
    s.Frames(5, kFrame);
}

void SetSize(benchmark::State& state, const BoardScene& s) {
    state.SetComplexityN(static_cast<int64_t>(s.grid.size()));
    state.counters["pieces"] = static_cast<double>(s.grid.size());
}

// The sizes every benchmark here runs over, with the growth fitted across them.
void OverPieceCounts(benchmark::internal::Benchmark* b) {
    for (const int pieces : {24, 96, 294, 1000}) b->Arg(pieces);
    b->Unit(benchmark::kMicrosecond)->Complexity();
}

}  // namespace

// A frame with no finger on the screen: every piece's step, the tray keeping its column in place,
// physics.
static void BM_ScaleQuietFrame(benchmark::State& state) {
    QuietLog quiet;
    BoardScene s(Options(static_cast<int>(state.range(0)), true));
    StartHalfOnTheBoard(s);
    for (auto _ : state) s.Frame(kFrame);
    SetSize(state, s);
}
BENCHMARK(BM_ScaleQuietFrame)->Apply(OverPieceCounts);

// The frame in which a finger goes down on a board piece: every piece asks whether the press is
// its own, the pressed piece's block is lifted and every piece re-layered. The finger then rests
// and lifts (not timed), which puts the piece back on its cell.
static void BM_ScalePressFrame(benchmark::State& state) {
    QuietLog quiet;
    BoardScene s(Options(static_cast<int>(state.range(0)), true));
    StartHalfOnTheBoard(s);
    PuzzleTile* piece = MiddlePiece(s);
    const pw::Vec2 at = s.ToScreen(piece->RotationCenter());
    bool pressed = true;
    for (auto _ : state) {
        s.input->PushScriptedFrame({Touch{1, at, {}, TouchPhase::Began}});
        s.Frame(kFrame);
        state.PauseTiming();
        pressed = pressed && piece->dragging;
        // Held long enough not to count as a tap.
        for (int k = 0; k < 10; ++k) {
            s.input->PushScriptedFrame({Touch{1, at, {}, TouchPhase::Stationary}});
            s.Frame(kFrame);
        }
        s.input->PushScriptedFrame({Touch{1, at, {}, TouchPhase::Ended}});
        s.Frame(kFrame);
        state.ResumeTiming();
    }
    if (!pressed) state.SkipWithError("the press did not reach the piece");
    SetSize(state, s);
}
BENCHMARK(BM_ScalePressFrame)->Apply(OverPieceCounts);

// A frame in which a block of four on the board is dragged in a circle.
static void BM_ScaleDragFrame(benchmark::State& state) {
    QuietLog quiet;
    BoardScene s(Options(static_cast<int>(state.range(0)), true));
    Start(s);
    s.PlaceAllHome();
    // The block sits near the board's middle; the other pieces wait in the tray.
    const int bi = s.options.columns / 2, bj = s.options.rows / 2;
    std::vector<PuzzleTile*> back;
    for (PuzzleTile* t : s.grid)
        if (std::abs(t->index_X - bi) > 1 || std::abs(t->index_Y - bj) > 1) back.push_back(t);
    s.tray->StickToSlider(back);
    for (auto [i, j] : {std::pair{bi, bj}, {bi + 1, bj}, {bi, bj + 1}, {bi + 1, bj + 1}})
        s.At(i, j)->BlockIndex = 1;
    s.board->blockCounter = 1;
    s.Frames(5, kFrame);
    const Vec3 grab = s.At(bi, bj)->RotationCenter();
    s.input->PushScriptedFrame({Touch{1, s.ToScreen(grab), {}, TouchPhase::Began}});
    s.Frame(kFrame);
    int k = 0;
    for (auto _ : state) {
        const float a = 0.1f * static_cast<float>(k++);
        const Vec3 to = grab + Vec3{0.5f * std::cos(a), 0.5f * std::sin(a), 0};
        s.input->PushScriptedFrame({Touch{1, s.ToScreen(to), {1, 1}, TouchPhase::Moved}});
        s.Frame(kFrame);
    }
    if (!s.At(bi, bj)->dragging) state.SkipWithError("the block was not being dragged");
    SetSize(state, s);
}
BENCHMARK(BM_ScaleDragFrame)->Apply(OverPieceCounts);

// One drop beside four true neighbours on a board of pieces at home: snap, the weld passes, four
// seam effects started, sounds, the block merge and the completion check.
static void BM_ScaleDropWithWelds(benchmark::State& state) {
    QuietLog quiet;
    BoardScene s(Options(static_cast<int>(state.range(0)), false));
    Start(s);
    s.Frames(2, kFrame);
    const int i = s.options.columns / 2, j = s.options.rows / 2;
    PuzzleTile* p = s.At(i, j);
    bool welded = true;
    for (auto _ : state) {
        p->Object()->SetPosition(s.Home(i, j) + Vec3{0.15f, 0.1f, 0});
        s.board->SnapToPosition(p);
        s.board->CheckNewPosition(p);
        state.PauseTiming();
        welded = welded && s.board->GetConnected(p).size() == 5;
        // Undo the welds and clear their effects so every pass welds afresh.
        s.board->StopAllTasks();
        for (int dj = -1; dj <= 1; ++dj)
            for (int di = -1; di <= 1; ++di) {
                PuzzleTile* t = s.At(i + di, j + dj);
                for (pw::SceneObject* seam : s.SeamsUnder(t)) s.world.DestroyImmediate(seam);
            }
        for (PuzzleTile* t : s.grid) t->BlockIndex = -1;
        s.board->blockCounter = 0;
        s.boardAus->ClearHistory();
        s.boardAus2->ClearHistory();
        state.ResumeTiming();
    }
    if (!welded) state.SkipWithError("the drop did not weld four seams");
    SetSize(state, s);
}
BENCHMARK(BM_ScaleDropWithWelds)->Apply(OverPieceCounts);

// The renderer's frame over the whole board (half the pieces on it, turned, half in the tray),
// drawn afresh at 1920 x 1080 with the board filling the view, one piece moved each frame.
static void BM_ScaleRenderFrame(benchmark::State& state) {
    QuietLog quiet;
    BoardScene s(Options(static_cast<int>(state.range(0)), true));
    StartHalfOnTheBoard(s);
    auto renderer = pw::Renderer::CreateHeadless(1920, 1080);
    if (!renderer) {
        state.SkipWithError("no headless renderer");
        return;
    }
    const Vec3 first = s.Home(0, 0), last = s.Home(s.options.columns - 1, s.options.rows - 1);
    s.camera->Object()->SetPosition({(first.x + last.x) / 2 + 1.f, (first.y + last.y) / 2, -10});
    s.camera->orthographicSize = 0.5f * std::max(std::fabs(last.y - first.y) + 4.f,
                                                 (std::fabs(last.x - first.x) + 6.f) * 9.f / 16.f);
    PuzzleTile* piece = MiddlePiece(s);
    const Vec3 at = piece->Object()->Position();
    int k = 0;
    for (auto _ : state) {
        piece->Object()->SetPosition(at + Vec3{0.01f * static_cast<float>(k++ % 50), 0, 0});
        renderer->Invalidate();
        renderer->Render(s.world);
        renderer->Present();
        benchmark::ClobberMemory();
    }
    state.counters["drawn"] = renderer->LastFrameStats().drawn;
    SetSize(state, s);
}
BENCHMARK(BM_ScaleRenderFrame)->Apply(OverPieceCounts);
