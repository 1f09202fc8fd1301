// The one knob-and-neck profile that every inner edge of the puzzle is cut along.
#pragma once

#include <vector>

#include "tools/piecegen/bezier.h"

namespace piecegen {

// The profile in edge space: x runs along the edge from 0 (start) to 1 (end), y is the distance
// the tab reaches out of the edge, both as fractions of the edge length. It is symmetric about
// x = 0.5, so an edge traced from either end gives the same outline, and it has six sections.
std::vector<ControlPoint> TabProfile();

// A straight edge with as many control points as the tab profile, so straight and tabbed seams
// carry the same number of curve points.
std::vector<ControlPoint> StraightProfile();

// How far the tab reaches out of its edge, as a fraction of the edge length.
double TabReach();

}  // namespace piecegen
