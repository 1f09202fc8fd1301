// The cut of the puzzle: which side of every inner edge gets the tab, the outline of every piece
// in picture pixels, and where each piece's shape sits in the mask atlas.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/piecegen/bezier.h"

namespace piecegen {

struct CutParams {
    int columns = 6;
    int rows = 4;
    int cell = 200;                // mask pixels per cell
    double pixels_per_unit = 100;  // mask pixels per world unit
    int samples_per_section = 64;
    uint64_t seed = 0x9e3779b97f4a7c15ull;
};

// What a piece's edge looks like from the piece itself.
enum class Edge { Straight, Out, In };

struct Piece {
    int i = 0, j = 0;  // column (0 left) and row (0 bottom)
    Edge left = Edge::Straight, bottom = Edge::Straight, right = Edge::Straight,
         top = Edge::Straight;
    std::vector<P2> outline;  // closed polygon in picture pixels (y up), last point not repeated
    // Tight rectangle around the outline in picture pixels, 1 px of margin for the soft edge.
    int x0 = 0, y0 = 0, w = 0, h = 0;
    // Bottom-left corner of the rectangle in the mask atlas (pixels, from the bottom row).
    int atlas_x = 0, atlas_y = 0;
    // The bottom-left corner of the piece's cell, in pixels from the rectangle's bottom-left.
    int pivot_x = 0, pivot_y = 0;
    std::string Name() const { return "piece_" + std::to_string(i) + "_" + std::to_string(j); }
};

struct PuzzleCut {
    CutParams params;
    // vertical_out[j][c]: the edge on column line c (1..columns-1) in row j carries its tab on the
    // piece to its right (the tab bulges left, the piece's leftOut). Lines 0 and `columns` are the
    // straight border.
    std::vector<std::vector<bool>> vertical_out;
    // horizontal_out[r][i]: the edge on row line r (1..rows-1) in column i carries its tab on the
    // piece above it (the tab bulges down, the piece's bottomOut).
    std::vector<std::vector<bool>> horizontal_out;
    std::vector<Piece> pieces;  // grid order: by row from the bottom, then by column
    int atlas_w = 0, atlas_h = 0;
    int slot = 0;

    const Piece& At(int i, int j) const { return pieces[size_t(j * params.columns + i)]; }
};

PuzzleCut MakeCut(const CutParams& params);

// The cut of a grid on the 1200 x 800 picture, which is 12 x 8 world units whatever the grid: cells
// of a whole number of mask pixels (1200 / columns, rounded down), and as many mask pixels per
// world unit as make a cell exactly 12 / columns units wide.
CutParams GridParams(int columns, int rows);
// Every grid the game offers, smallest piece count first; the first is CutParams{}.
std::vector<CutParams> AllGrids();
// "9x6".
std::string GridName(const CutParams& params);

// Control points of a piece's edge in its own space: pivot (bottom-left of its cell) at the
// origin, world units. `left` selects the left edge (x = 0, running up), otherwise the bottom edge
// (y = 0, running right).
std::vector<ControlPoint> SeamControlPoints(bool left, Edge kind, const CutParams& params);

}  // namespace piecegen
