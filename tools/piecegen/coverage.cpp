/*
 * Cuts the polygon with horizontal lines, `subrows` of them per pixel row, and adds the exact
 * length of each inside span to the pixels it crosses. Crossings are first gathered edge by edge,
 * then sorted and paired line by line.
 */
#include "tools/piecegen/coverage.h"

#include <algorithm>
#include <cmath>

namespace piecegen {

std::vector<double> PolygonCoverage(const std::vector<P2>& polygon, int x0, int y0, int w, int h,
                                    int subrows) {
    std::vector<double> cov(size_t(w) * size_t(h), 0.0);
    if (polygon.size() < 3 || w <= 0 || h <= 0 || subrows < 1) return cov;
    const int rows = h * subrows;
    std::vector<std::vector<double>> crossings(static_cast<size_t>(rows));
    auto row_y = [&](int k) { return double(y0) + (k + 0.5) / subrows; };

    for (size_t e = 0; e < polygon.size(); ++e) {
        P2 a = polygon[e], b = polygon[(e + 1) % polygon.size()];
        if (a.y == b.y) continue;
        // Ordered by y so that a shared edge, walked the other way by the neighbour, yields the
        // same crossings bit for bit.
        if (b.y < a.y) std::swap(a, b);
        // Widened by one line at each end against rounding; the exact test on y below decides.
        int k0 = std::max(0, int(std::floor((a.y - y0) * subrows - 0.5)) - 1);
        int k1 = std::min(rows - 1, int(std::ceil((b.y - y0) * subrows - 0.5)) + 1);
        for (int k = k0; k <= k1; ++k) {
            double y = row_y(k);
            if (y < a.y || y >= b.y) continue;  // half-open: a vertex is counted once
            crossings[size_t(k)].push_back(a.x + (y - a.y) * (b.x - a.x) / (b.y - a.y));
        }
    }

    const double weight = 1.0 / subrows;
    for (int k = 0; k < rows; ++k) {
        std::vector<double>& xs = crossings[size_t(k)];
        if (xs.size() < 2) continue;
        std::sort(xs.begin(), xs.end());
        double* line = &cov[size_t(k / subrows) * size_t(w)];
        // Sorted crossings alternate between entering and leaving the polygon, which gives the
        // even-odd rule.
        for (size_t s = 0; s + 1 < xs.size(); s += 2) {
            double fa = std::clamp(xs[s] - x0, 0.0, double(w));
            double fb = std::clamp(xs[s + 1] - x0, 0.0, double(w));
            if (fb <= fa) continue;
            int ua = int(std::floor(fa)), ub = int(std::floor(fb));
            if (ua == ub) {
                line[ua] += (fb - fa) * weight;
                continue;
            }
            // A span from 2.25 to 5.5 gives pixel 2 a share of 0.75, pixels 3 and 4 a full one and
            // pixel 5 a half, each times `weight`. A span clamped at the right border has ub == w,
            // which is no pixel.
            line[ua] += (ua + 1 - fa) * weight;
            for (int u = ua + 1; u < ub; ++u) line[u] += weight;
            if (ub < w) line[ub] += (fb - ub) * weight;
        }
    }
    for (double& c : cov) c = std::clamp(c, 0.0, 1.0);
    return cov;
}

}  // namespace piecegen
