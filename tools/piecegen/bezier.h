// Cubic Bézier sections with absolute handles, evaluated the same way the game's curve component
// evaluates them, so outlines cut from these sections and seam curves laid on them coincide.
#pragma once

#include <cstddef>
#include <vector>

namespace piecegen {

struct P2 {
    double x = 0, y = 0;
    P2 operator+(P2 o) const { return {x + o.x, y + o.y}; }
    P2 operator-(P2 o) const { return {x - o.x, y - o.y}; }
    P2 operator*(double s) const { return {x * s, y * s}; }
    bool operator==(const P2&) const = default;
};

// A point the curve passes through, with the handle towards the previous point and the handle
// towards the next one, both as absolute positions.
struct ControlPoint {
    P2 position, handleLeft, handleRight;
};

// Weights formed and summed in the order the game's curve uses.
inline P2 BezierPoint(P2 p0, P2 p1, P2 p2, P2 p3, double t) {
    double u = 1.0 - t;
    double w0 = u * (u * u), w1 = (u * u * 3.0) * t, w2 = (t * t) * (u * 3.0), w3 = (t * t) * t;
    return p0 * w0 + p1 * w1 + p2 * w2 + p3 * w3;
}

// Section s runs from control point s to s + 1.
inline P2 SectionPoint(const std::vector<ControlPoint>& cps, size_t s, double t) {
    return BezierPoint(cps[s].position, cps[s].handleRight, cps[s + 1].handleLeft,
                       cps[s + 1].position, t);
}

// `per_section` samples of every section (t = k / per_section) and the last control point.
inline std::vector<P2> SampleOpenCurve(const std::vector<ControlPoint>& cps, int per_section) {
    std::vector<P2> out;
    if (cps.empty()) return out;
    for (size_t s = 0; s + 1 < cps.size(); ++s)
        for (int k = 0; k < per_section; ++k)
            out.push_back(SectionPoint(cps, s, double(k) / per_section));
    out.push_back(cps.back().position);
    return out;
}

template <class F>
std::vector<ControlPoint> MapControlPoints(const std::vector<ControlPoint>& cps, F map) {
    std::vector<ControlPoint> out;
    out.reserve(cps.size());
    for (const ControlPoint& c : cps)
        out.push_back({map(c.position), map(c.handleLeft), map(c.handleRight)});
    return out;
}

}  // namespace piecegen
