// Convex pieces of collider outlines: Box2D takes convex polygons of at most eight points only.
#include <algorithm>
#include <cmath>

#include "engine/physics/physics.h"
#include "engine/physics/physics_internal.h"

namespace pw {

namespace {

using physics_detail::kMinPieceArea;

// Positive when b points counter-clockwise from a, zero when they are parallel. The winding,
// corner and containment tests below all rest on this sign.
float Cross(Vec2 a, Vec2 b) {
    return a.x * b.y - a.y * b.x;
}

// Shoelace sum: positive for counter-clockwise outlines, negative for clockwise ones. The unit
// square from (0,0) counter-clockwise sums 0 + 1 + 1 + 0, giving area 1.
float SignedArea(const std::vector<Vec2>& p) {
    float a = 0;
    for (size_t i = 0; i < p.size(); ++i) a += Cross(p[i], p[(i + 1) % p.size()]);
    return a * 0.5f;
}

// Drops repeated points and points on a straight line between their neighbours.
std::vector<Vec2> CleanOutline(std::vector<Vec2> p, float area_scale) {
    bool changed = true;
    while (changed && p.size() >= 3) {
        changed = false;
        for (size_t i = 0; i < p.size() && p.size() >= 3; ++i) {
            Vec2 prev = p[(i + p.size() - 1) % p.size()];
            Vec2 next = p[(i + 1) % p.size()];
            bool repeated = Distance(p[i], prev) < 1e-6f;
            // The cross product grows with the square of the lengths, so the tolerance is scaled
            // by the squared extent: 1e-7 for an extent of 1, 1e-3 for an extent of 100. A spike
            // that doubles back on itself also counts as straight.
            bool straight = std::fabs(Cross(p[i] - prev, next - p[i])) <= 1e-7f * area_scale;
            if (repeated || straight) {
                p.erase(p.begin() + static_cast<long>(i));
                changed = true;
                // Removing a point gives its neighbours new edges, so the scan starts over until a
                // whole pass removes nothing.
                break;
            }
        }
    }
    if (p.size() < 3) p.clear();
    return p;
}

// Needs a, b, c counter-clockwise. Points on an edge count as inside.
bool PointInTriangle(Vec2 p, Vec2 a, Vec2 b, Vec2 c) {
    return Cross(b - a, p - a) >= 0 && Cross(c - b, p - b) >= 0 && Cross(a - c, p - c) >= 0;
}

}  // namespace

std::vector<std::vector<Vec2>> SplitIntoConvexPieces(const std::vector<Vec2>& outline,
                                                     size_t max_vertices) {
    std::vector<std::vector<Vec2>> pieces;
    // The fan below advances by max_vertices - 2, which must be at least 1 for its loop to end.
    max_vertices = std::max<size_t>(max_vertices, 3);
    float extent = 0;
    for (Vec2 v : outline) extent = std::max({extent, std::fabs(v.x), std::fabs(v.y)});
    std::vector<Vec2> p = CleanOutline(outline, std::max(extent * extent, 1e-12f));
    if (p.size() < 3 || std::fabs(SignedArea(p)) < kMinPieceArea) return pieces;
    // From here on the outline is counter-clockwise, so a positive cross product marks a convex
    // corner.
    if (SignedArea(p) < 0) std::reverse(p.begin(), p.end());

    const size_t n = p.size();
    bool convex = true;
    for (size_t i = 0; i < n && convex; ++i)
        convex = Cross(p[(i + 1) % n] - p[i], p[(i + 2) % n] - p[(i + 1) % n]) > 0;
    if (convex) {
        // A fan from the first point: every piece of a convex outline is convex.
        for (size_t start = 1; start + 1 < n; start += max_vertices - 2) {
            // Neighbouring pieces share a diagonal. With 10 points and a limit of 8 the pieces are
            // p0..p7 and then p0, p7, p8, p9; starting at p8 instead would leave a gap.
            std::vector<Vec2> piece{p[0]};
            for (size_t i = start; i < n && piece.size() < max_vertices; ++i) piece.push_back(p[i]);
            pieces.push_back(std::move(piece));
        }
        return pieces;
    }

    // Ear clipping. An outline that crosses itself can run out of ears; the rest is fanned so
    // that it still catches presses.
    std::vector<Vec2> ring = p;
    while (ring.size() > 3) {
        const size_t m = ring.size();
        bool clipped = false;
        for (size_t i = 0; i < m; ++i) {
            Vec2 a = ring[(i + m - 1) % m], b = ring[i], c = ring[(i + 1) % m];
            // A reflex or straight corner cannot be an ear.
            if (Cross(b - a, c - b) <= 0) continue;
            bool empty = true;
            for (size_t j = 0; j < m && empty; ++j) {
                if (j == i || j == (i + m - 1) % m || j == (i + 1) % m) continue;
                // Ring points at the same position as a corner are skipped too; as edges count as
                // inside, an outline touching itself there would otherwise block the ear.
                if (ring[j] == a || ring[j] == b || ring[j] == c) continue;
                empty = !PointInTriangle(ring[j], a, b, c);
            }
            if (!empty) continue;
            pieces.push_back({a, b, c});
            ring.erase(ring.begin() + static_cast<long>(i));
            clipped = true;
            break;
        }
        if (!clipped) {
            // The fan can contain triangles of either winding. Making the total area positive
            // first matters because the filter at the end drops clockwise triangles, whose area is
            // negative.
            if (SignedArea(ring) < 0) std::reverse(ring.begin(), ring.end());
            for (size_t i = 1; i + 1 < ring.size(); ++i)
                pieces.push_back({ring[0], ring[i], ring[i + 1]});
            // Ends the loop and keeps the three-point case below from adding anything more.
            ring.clear();
        }
    }
    if (ring.size() == 3) pieces.push_back(ring);
    std::erase_if(pieces, [](const std::vector<Vec2>& q) { return SignedArea(q) < kMinPieceArea; });
    return pieces;
}

}  // namespace pw
