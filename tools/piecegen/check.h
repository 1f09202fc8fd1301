// Re-reads a generated piece set from an asset tree and verifies it can be cut into a puzzle.
#pragma once

#include <ostream>
#include <string>

#include "tools/piecegen/puzzle_cut.h"

namespace piecegen {

// Checks the sheet, atlas, layout and seams of the grid of `grid` (FilesFor) under `assets`: the
// layout's grid being that one, every sprite within the size limits of a piece, the shapes at their
// home cells covering each picture pixel exactly once and nothing outside the picture, and every
// piece's left and bottom seam template running along its cut. Prints each fault to `log`; true
// when none.
bool CheckPieceSet(const std::string& assets, const CutParams& grid, std::ostream& log);

}  // namespace piecegen
