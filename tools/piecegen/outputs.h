// The files piecegen writes into the asset tree, built from one cut.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tools/common/image.h"
#include "tools/piecegen/puzzle_cut.h"

namespace piecegen {

// Where one grid's files go in the asset tree. The 6 x 4 grid keeps the plain names
// (sheets/pieces.png ...); every other grid has its own (sheets/pieces_9x6.png ...).
struct PieceFiles {
    std::string atlas, sheet, layout, seams, contact;
};
PieceFiles FilesFor(const CutParams& params);
inline constexpr int kSeamResolution = 10;

// White RGBA atlas whose alpha holds every piece's shape in its own rectangle.
pwtools::Image8 BuildMaskAtlas(const PuzzleCut& cut);

// {"texture", "pixelsPerUnit", "sprites": {"piece_i_j": {"rect": [x, y, w, h], "pivot": [px, py]}}}
nlohmann::ordered_json SheetJson(const PuzzleCut& cut);

// Grid size, seed and, per piece in grid order, its indices, edge flags and seam template names.
nlohmann::ordered_json LayoutJson(const PuzzleCut& cut);

// Name of the seam template that traces a piece's left (or bottom) edge of the given kind.
std::string SeamTemplateName(bool left, Edge kind);

// All seam templates: curve_leftIn, curve_leftOut, curve_BottomIn, curve_BottomOut,
// curve_leftStraight, curve_bottomStraight.
nlohmann::ordered_json SeamsJson(const PuzzleCut& cut);

// The point table the game's curve component builds from control points (single precision,
// t accumulated by repeated addition), for an open curve.
std::vector<std::vector<float>> CurveTable(const std::vector<ControlPoint>& cps, int resolution);

// Every shape at its home cell on a 1400 x 1000 canvas with tinted neighbours, the picture area
// outlined and the seams of piece (seam_i, seam_j) drawn over the cut.
pwtools::Image8 ContactSheet(const PuzzleCut& cut, const pwtools::Image8& atlas, int seam_i,
                             int seam_j);

}  // namespace piecegen
