// Anti-aliased polygon coverage: the share of each pixel inside a polygon, found on sub-rows with
// exact horizontal spans. Two polygons that share an edge, point for point, split every pixel on
// it between them with shares that add up to one.
#pragma once

#include <vector>

#include "tools/piecegen/bezier.h"

namespace piecegen {

// Coverage of the w x h pixels whose bottom-left pixel covers [x0, x0 + 1) x [y0, y0 + 1) in the
// polygon's coordinates; row-major from the bottom row, each value in [0, 1]. Even-odd rule.
std::vector<double> PolygonCoverage(const std::vector<P2>& polygon, int x0, int y0, int w, int h,
                                    int subrows = 16);

}  // namespace piecegen
