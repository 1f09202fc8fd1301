#include "tools/piecegen/puzzle_cut.h"

#include <algorithm>
#include <cmath>

#include "tools/piecegen/tab_profile.h"

namespace piecegen {
namespace {

// splitmix64: a tiny generator whose output is fixed by its definition, so the cut is the same on
// every compiler and standard library.
struct SplitMix {
    uint64_t state;
    uint64_t Next() {
        uint64_t z = (state += 0x9e3779b97f4a7c15ull);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        return z ^ (z >> 31);
    }
};

// An edge from picture point `start`, running along unit direction `along` for `length` pixels;
// `out` is the unit direction the tab bulges into (the empty vector for a straight edge).
std::vector<P2> EdgePolyline(P2 start, P2 along, P2 out, double length, bool straight,
                             int samples) {
    if (straight) return {start, start + along * length};
    auto map = [&](P2 p) { return start + along * (p.x * length) + out * (p.y * length); };
    return SampleOpenCurve(MapControlPoints(TabProfile(), map), samples);
}

void Append(std::vector<P2>& poly, const std::vector<P2>& part, bool reversed) {
    std::vector<P2> seg = part;
    if (reversed) std::reverse(seg.begin(), seg.end());
    size_t first = (!poly.empty() && poly.back() == seg.front()) ? 1 : 0;
    poly.insert(poly.end(), seg.begin() + long(first), seg.end());
}

}  // namespace

PuzzleCut MakeCut(const CutParams& params) {
    PuzzleCut cut;
    cut.params = params;
    const int C = params.columns, R = params.rows, cell = params.cell;
    SplitMix rng{params.seed};
    cut.vertical_out.assign(size_t(R), std::vector<bool>(size_t(C + 1), false));
    cut.horizontal_out.assign(size_t(R + 1), std::vector<bool>(size_t(C), false));
    for (int j = 0; j < R; ++j)
        for (int c = 1; c < C; ++c)
            cut.vertical_out[size_t(j)][size_t(c)] = (rng.Next() >> 63) != 0;
    for (int r = 1; r < R; ++r)
        for (int i = 0; i < C; ++i)
            cut.horizontal_out[size_t(r)][size_t(i)] = (rng.Next() >> 63) != 0;

    // Every edge is sampled once, in picture pixels; both pieces on an edge take the very same
    // points, so their outlines meet without a gap or an overlap.
    const int n = params.samples_per_section;
    auto vertical = [&](int c, int j) {
        bool straight = c == 0 || c == C;
        bool tab_left = !straight && cut.vertical_out[size_t(j)][size_t(c)];
        return EdgePolyline({double(c * cell), double(j * cell)}, {0, 1},
                            {tab_left ? -1.0 : 1.0, 0}, cell, straight, n);
    };
    auto horizontal = [&](int i, int r) {
        bool straight = r == 0 || r == R;
        bool tab_down = !straight && cut.horizontal_out[size_t(r)][size_t(i)];
        return EdgePolyline({double(i * cell), double(r * cell)}, {1, 0},
                            {0, tab_down ? -1.0 : 1.0}, cell, straight, n);
    };

    for (int j = 0; j < R; ++j) {
        for (int i = 0; i < C; ++i) {
            Piece p;
            p.i = i;
            p.j = j;
            auto kind = [](bool straight, bool tab_is_ours) {
                return straight ? Edge::Straight : (tab_is_ours ? Edge::Out : Edge::In);
            };
            p.left = kind(i == 0, i > 0 && cut.vertical_out[size_t(j)][size_t(i)]);
            p.right = kind(i == C - 1, i < C - 1 && !cut.vertical_out[size_t(j)][size_t(i + 1)]);
            p.bottom = kind(j == 0, j > 0 && cut.horizontal_out[size_t(j)][size_t(i)]);
            p.top = kind(j == R - 1, j < R - 1 && !cut.horizontal_out[size_t(j + 1)][size_t(i)]);
            Append(p.outline, horizontal(i, j), false);
            Append(p.outline, vertical(i + 1, j), false);
            Append(p.outline, horizontal(i, j + 1), true);
            Append(p.outline, vertical(i, j), true);
            if (p.outline.size() > 1 && p.outline.back() == p.outline.front()) p.outline.pop_back();

            double minx = 1e9, miny = 1e9, maxx = -1e9, maxy = -1e9;
            for (const P2& q : p.outline) {
                minx = std::min(minx, q.x), maxx = std::max(maxx, q.x);
                miny = std::min(miny, q.y), maxy = std::max(maxy, q.y);
            }
            p.x0 = int(std::floor(minx)) - 1;
            p.y0 = int(std::floor(miny)) - 1;
            p.w = int(std::ceil(maxx)) + 1 - p.x0;
            p.h = int(std::ceil(maxy)) + 1 - p.y0;
            p.pivot_x = i * cell - p.x0;
            p.pivot_y = j * cell - p.y0;
            cut.pieces.push_back(std::move(p));
        }
    }

    // A grid of equal slots with a transparent gutter, so filtering never bleeds between shapes.
    int biggest = 0;
    for (const Piece& p : cut.pieces) biggest = std::max({biggest, p.w, p.h});
    cut.slot = biggest + 4;
    cut.atlas_w = cut.slot * C;
    cut.atlas_h = cut.slot * R;
    for (Piece& p : cut.pieces) {
        p.atlas_x = p.i * cut.slot + 2;
        p.atlas_y = p.j * cut.slot + 2;
    }
    return cut;
}

CutParams GridParams(int columns, int rows) {
    CutParams params;
    params.columns = columns;
    params.rows = rows;
    params.cell = 1200 / columns;
    params.pixels_per_unit = double(params.cell) * columns / 12.0;
    return params;
}

std::vector<CutParams> AllGrids() {
    return {GridParams(6, 4), GridParams(9, 6), GridParams(12, 8), GridParams(15, 10),
            GridParams(21, 14)};
}

std::string GridName(const CutParams& params) {
    return std::to_string(params.columns) + "x" + std::to_string(params.rows);
}

std::vector<ControlPoint> SeamControlPoints(bool left, Edge kind, const CutParams& params) {
    const double edge = double(params.cell) / params.pixels_per_unit;  // world units
    const double sign = kind == Edge::Out ? -1.0 : 1.0;  // Out bulges away from the piece
    auto map = [&](P2 p) {
        double along = p.x * edge, across = sign * p.y * edge;
        return left ? P2{across, along} : P2{along, across};
    };
    return MapControlPoints(kind == Edge::Straight ? StraightProfile() : TabProfile(), map);
}

}  // namespace piecegen
