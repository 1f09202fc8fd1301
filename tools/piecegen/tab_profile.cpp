#include "tools/piecegen/tab_profile.h"

#include <algorithm>

namespace piecegen {

std::vector<ControlPoint> TabProfile() {
    // A flat shoulder that hooks into a narrow neck and a round head: a classic jigsaw knob that
    // locks visibly but leaves the picture on the piece readable.
    const P2 neck{0.42, 0.04};   // where the shoulder turns into the neck (left side)
    const P2 cheek{0.37, 0.14};  // widest point of the head (left side)
    const P2 crown{0.5, 0.245};  // top of the head
    const P2 lean{-0.03, 0.04};  // direction the neck leans in at its foot
    std::vector<ControlPoint> left = {
        {{0.0, 0.0}, {-0.1, 0.0}, {0.28, 0.0}},
        {neck, neck - lean * 0.6, neck + lean * 0.8},
        {cheek, {cheek.x, cheek.y - 0.05}, {cheek.x, cheek.y + 0.058}},
        {crown, {crown.x - 0.072, crown.y}, {crown.x + 0.072, crown.y}},
    };
    std::vector<ControlPoint> out = left;
    // The right half mirrors the left about x = 0.5; a mirrored point swaps its two handles.
    for (int k = int(left.size()) - 2; k >= 0; --k) {
        const ControlPoint& c = left[size_t(k)];
        auto m = [](P2 p) { return P2{1.0 - p.x, p.y}; };
        out.push_back({m(c.position), m(c.handleRight), m(c.handleLeft)});
    }
    return out;
}

std::vector<ControlPoint> StraightProfile() {
    // Evenly spaced along the edge, handles a third of the way to each neighbour, so the sampled
    // points advance at an even pace.
    const size_t n = TabProfile().size();
    const double step = 1.0 / double(n - 1);
    std::vector<ControlPoint> out;
    for (size_t k = 0; k < n; ++k) {
        double x = double(k) * step;
        out.push_back({{x, 0.0}, {x - step / 3.0, 0.0}, {x + step / 3.0, 0.0}});
    }
    return out;
}

double TabReach() {
    double reach = 0;
    for (const P2& p : SampleOpenCurve(TabProfile(), 256)) reach = std::max(reach, p.y);
    return reach;
}

}  // namespace piecegen
