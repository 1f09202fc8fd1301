/*
 * Turns a finished PuzzleCut into the files of a piece set: the mask atlas, the JSON that
 * describes sprites, layout and seams, and a picture for checking by eye. The functions share no
 * state and do no writing; what ties them together is naming. FilesFor gives the paths that the
 * sheet and layout refer to, and SeamTemplateName gives the keys that the layout uses to point
 * into the seams. Seam curves come from the cut's parameters, so one set of templates serves all
 * pieces of a grid.
 */
#include "tools/piecegen/outputs.h"

#include <algorithm>
#include <cmath>

#include "tools/piecegen/coverage.h"

namespace piecegen {

using Value = nlohmann::ordered_json;

// Draws each piece's coverage into the alpha of its own rectangle. The whole rectangle is
// overwritten, zeros included, so the rectangles must lie inside the atlas and not overlap. Two
// neighbours with half a pixel each get 128, as 127.5 rounds up, and together reach 256 / 255,
// which is close enough to one for the checker.
pwtools::Image8 BuildMaskAtlas(const PuzzleCut& cut) {
    pwtools::Image8 atlas(cut.atlas_w, cut.atlas_h);
    // White everywhere, so filtering at the soft edge never pulls in a dark fringe.
    for (size_t k = 0; k < atlas.rgba.size(); k += 4)
        atlas.rgba[k] = atlas.rgba[k + 1] = atlas.rgba[k + 2] = 255;
    for (const Piece& p : cut.pieces) {
        std::vector<double> cov = PolygonCoverage(p.outline, p.x0, p.y0, p.w, p.h);
        for (int v = 0; v < p.h; ++v)
            for (int u = 0; u < p.w; ++u)
                atlas.at(p.atlas_x + u, p.atlas_y + v)[3] =
                    uint8_t(std::lround(cov[size_t(v) * size_t(p.w) + size_t(u)] * 255.0));
    }
    return atlas;
}

// The default grid has plain names and the others carry their size, as in sheets/pieces_12x8.json.
// Only columns and rows count, so two cuts that differ in seed or cell size share the same paths.
PieceFiles FilesFor(const CutParams& params) {
    std::string grid;
    if (params.columns != CutParams{}.columns || params.rows != CutParams{}.rows) {
        // Appended: GCC 12 warns wrongly (-Wrestrict) about "_" + name.
        grid = "_";
        grid += GridName(params);
    }
    return {"sheets/pieces" + grid + ".png", "sheets/pieces" + grid + ".json",
            "sheets/pieces" + grid + "_layout.json", "curves/seams" + grid + ".json",
            "debug/contact_sheet" + grid + ".png"};
}

namespace {

// A whole number stays one in the files (100, not 100.0).
Value Number(double d) {
    // The cast needs a value within the range of int64_t.
    return d == std::floor(d) ? Value(int64_t(d)) : Value(d);
}

}  // namespace

// The rectangle is written as x, y, width, height and the pivot as an offset from its corner, all
// in pixels, the order CheckPieceSet reads. The ordered JSON type keeps the pieces in the order of
// the cut.
Value SheetJson(const PuzzleCut& cut) {
    Value sheet;
    sheet["texture"] = FilesFor(cut.params).atlas;
    sheet["pixelsPerUnit"] = Number(cut.params.pixels_per_unit);
    // The game cuts every puzzle's pieces out of this mask, so it stays in memory once drawn.
    sheet["readable"] = true;
    Value sprites = Value::object();
    for (const Piece& p : cut.pieces)
        sprites[p.Name()] = {{"rect", {p.atlas_x, p.atlas_y, p.w, p.h}},
                             {"pivot", {p.pivot_x, p.pivot_y}}};
    sheet["sprites"] = std::move(sprites);
    return sheet;
}

// The layout, the seams file and the checker must agree on these names to the letter, including
// the mixed case of "Bottom" and "bottom".
std::string SeamTemplateName(bool left, Edge kind) {
    switch (kind) {
        case Edge::Out:
            return left ? "curve_leftOut" : "curve_BottomOut";
        case Edge::In:
            return left ? "curve_leftIn" : "curve_BottomIn";
        default:
            return left ? "curve_leftStraight" : "curve_bottomStraight";
    }
}

Value LayoutJson(const PuzzleCut& cut) {
    const CutParams& pr = cut.params;
    // The distance between neighbouring cells in world units: 200 pixels at 100 per unit give 2.
    const double pitch = double(pr.cell) / pr.pixels_per_unit;
    const PieceFiles files = FilesFor(pr);
    // The seed is written as text, which keeps all its digits even for readers that hold JSON
    // numbers as doubles.
    Value layout = {{"columns", pr.columns},   {"rows", pr.rows},
                    {"cellPixels", pr.cell},   {"pixelsPerUnit", Number(pr.pixels_per_unit)},
                    {"pitch", {pitch, pitch}}, {"seed", std::to_string(pr.seed)},
                    {"sheet", files.sheet},    {"seams", files.seams}};
    Value pieces = Value::array();
    // All four edges get an Out flag, false for both In and Straight, but only left and bottom
    // name a seam: the seam on a right or top edge belongs to the neighbour there.
    for (const Piece& p : cut.pieces)
        pieces.push_back({{"sprite", p.Name()},
                          {"index_X", p.i},
                          {"index_Y", p.j},
                          {"leftOut", p.left == Edge::Out},
                          {"bottomOut", p.bottom == Edge::Out},
                          {"rightOut", p.right == Edge::Out},
                          {"topOut", p.top == Edge::Out},
                          {"leftSeam", SeamTemplateName(true, p.left)},
                          {"bottomSeam", SeamTemplateName(false, p.bottom)}});
    layout["pieces"] = std::move(pieces);
    return layout;
}

// Samples the curve into rows of x, y, z and section number. Three points at resolution 4 give 2 *
// 4 rows and the end point, 9 in all. Fewer than two points or a resolution below one gives an
// empty table.
std::vector<std::vector<float>> CurveTable(const std::vector<ControlPoint>& cps, int resolution) {
    std::vector<std::vector<float>> table;
    if (cps.size() < 2 || resolution < 1) return table;
    auto f = [](P2 p) { return std::vector<float>{float(p.x), float(p.y)}; };
    for (size_t s = 0; s + 1 < cps.size(); ++s) {
        std::vector<float> p0 = f(cps[s].position), p1 = f(cps[s].handleRight),
                           p2 = f(cps[s + 1].handleLeft), p3 = f(cps[s + 1].position);
        // Works in float and adds up t step by step, so its rounding differs from SampleOpenCurve,
        // which divides k anew in double. Changing either the type or the stepping alters the last
        // digits of the table.
        float step = 1.f / float(resolution), t = 0.f;
        for (int k = 0; k < resolution; ++k) {
            float u = 1.f - t;
            float w0 = u * (u * u), w1 = (u * u * 3.f) * t, w2 = (t * t) * (u * 3.f),
                  w3 = (t * t) * t;
            std::vector<float> q(3, 0.f);
            for (int c = 0; c < 2; ++c) {
                q[size_t(c)] = p0[size_t(c)] * w0;
                q[size_t(c)] += p1[size_t(c)] * w1;
                q[size_t(c)] += p2[size_t(c)] * w2;
                q[size_t(c)] += p3[size_t(c)] * w3;
            }
            // Lands in fourth place, after x, y and the z that stayed zero.
            q.push_back(float(s));
            table.push_back(q);
            t += step;
        }
    }
    std::vector<float> last = f(cps.back().position);
    // The end point is given the index of the last control point, one more than the last section.
    table.push_back({last[0], last[1], 0.f, float(cps.size() - 1)});
    return table;
}

namespace {

Value Vec3(P2 p) {
    return {p.x, p.y, 0.0};
}

// Seam positions are written rounded to a millionth of a world unit (a hundredth of a micro
// pixel), which keeps the file readable without moving the curve off the cut.
double Round6(double v) {
    return std::round(v * 1e6) / 1e6;
}
P2 Round6(P2 p) {
    return {Round6(p.x), Round6(p.y)};
}

// Takes the points by value, since they are rounded in place. The rounding comes before the table
// is made, so the table follows exactly the control points that are written beside it.
Value CurveJson(std::vector<ControlPoint> cps) {
    for (ControlPoint& c : cps) {
        c.position = Round6(c.position);
        c.handleLeft = Round6(c.handleLeft);
        c.handleRight = Round6(c.handleRight);
    }
    Value curve = {{"resolution", kSeamResolution}, {"closed", false}, {"is2D", true}};
    Value points = Value::array();
    for (const ControlPoint& c : cps)
        points.push_back({{"position", Vec3(c.position)},
                          {"handleLeft", Vec3(c.handleLeft)},
                          {"handleRight", Vec3(c.handleRight)}});
    curve["controlPoints"] = std::move(points);
    Value table = Value::array();
    for (const std::vector<float>& q : CurveTable(cps, kSeamResolution))
        table.push_back(
            {{"position", {double(q[0]), double(q[1]), double(q[2])}}, {"Section", int(q[3])}});
    curve["curvePoints"] = std::move(table);
    return curve;
}

}  // namespace

// Writes six templates, the curved ones first and then the two straight ones.
Value SeamsJson(const PuzzleCut& cut) {
    Value seams = Value::object();
    for (bool left : {true, false})
        for (Edge kind : {Edge::In, Edge::Out})
            seams[SeamTemplateName(left, kind)] =
                CurveJson(SeamControlPoints(left, kind, cut.params));
    for (bool left : {true, false})
        seams[SeamTemplateName(left, Edge::Straight)] =
            CurveJson(SeamControlPoints(left, Edge::Straight, cut.params));
    return seams;
}

namespace {

// Distance from p to the segment ab.
double SegmentDistance(P2 p, P2 a, P2 b) {
    P2 ab = b - a, ap = p - a;
    double len2 = ab.x * ab.x + ab.y * ab.y;
    // Clamping keeps the nearest point on the segment: from (0, 0) to (10, 0), the point (13, 4)
    // gives t = 1.3, cut to 1, and a distance of 5. A segment of no length gives the distance to
    // `a`.
    double t = len2 > 0 ? std::clamp((ap.x * ab.x + ap.y * ab.y) / len2, 0.0, 1.0) : 0.0;
    P2 q = a + ab * t - p;
    return std::sqrt(q.x * q.x + q.y * q.y);
}

// Anti-aliased polyline of the given width into a coverage layer (max, so joints do not darken).
void StrokePolyline(std::vector<float>& layer, int w, int h, const std::vector<P2>& pts,
                    double width) {
    const double half = width / 2;
    for (size_t k = 0; k + 1 < pts.size(); ++k) {
        P2 a = pts[k], b = pts[k + 1];
        // The box around the segment is padded by more than the soft edge and cut to the canvas,
        // so parts outside it are skipped.
        int xa = std::max(0, int(std::floor(std::min(a.x, b.x) - half - 1)));
        int xb = std::min(w - 1, int(std::ceil(std::max(a.x, b.x) + half + 1)));
        int ya = std::max(0, int(std::floor(std::min(a.y, b.y) - half - 1)));
        int yb = std::min(h - 1, int(std::ceil(std::max(a.y, b.y) + half + 1)));
        for (int y = ya; y <= yb; ++y)
            for (int x = xa; x <= xb; ++x) {
                double d = SegmentDistance({x + 0.5, y + 0.5}, a, b);
                // Fades over one pixel around the edge of the stroke: at width 1 the value is 1 on
                // the line, 0.5 at a distance of 0.5 and 0 from 1 on.
                float c = float(std::clamp(half + 0.5 - d, 0.0, 1.0));
                float& l = layer[size_t(y) * size_t(w) + size_t(x)];
                l = std::max(l, c);
            }
    }
}

// Adds a filled circle to the layer, with the same soft edge and the same maximum rule as the
// strokes.
void Disc(std::vector<float>& layer, int w, int h, P2 c, double r) {
    for (int y = std::max(0, int(c.y - r - 2)); y <= std::min(h - 1, int(c.y + r + 2)); ++y)
        for (int x = std::max(0, int(c.x - r - 2)); x <= std::min(w - 1, int(c.x + r + 2)); ++x) {
            double d = std::hypot(x + 0.5 - c.x, y + 0.5 - c.y);
            float v = float(std::clamp(r + 0.5 - d, 0.0, 1.0));
            float& l = layer[size_t(y) * size_t(w) + size_t(x)];
            l = std::max(l, v);
        }
}

// Lays one colour over the image with the layer as its opacity. The layer must have the image's
// width and height, since it is indexed by them.
void Paint(pwtools::ImageF& img, const std::vector<float>& layer, pwtools::Color c) {
    for (int y = 0; y < img.h; ++y)
        for (int x = 0; x < img.w; ++x) {
            float a = layer[size_t(y) * size_t(img.w) + size_t(x)];
            if (a > 0) img.Blend(x, y, {c.r, c.g, c.b, c.a * a});
        }
}

}  // namespace

// Draws the assembled pieces from the atlas, a frame around the picture, and the left and bottom
// seams of piece (seam_i, seam_j), which must exist in the cut.
pwtools::Image8 ContactSheet(const PuzzleCut& cut, const pwtools::Image8& atlas, int seam_i,
                             int seam_j) {
    // The canvas is fixed and leaves 1200 x 800 pixels between the margins; anything that falls
    // off it is skipped.
    const int W = 1400, H = 1000, margin = 100;
    const CutParams& pr = cut.params;
    const pwtools::Color background = pwtools::Hex(0x15181d);
    // Four tints, so each piece differs from all four of its neighbours.
    const pwtools::Color tints[4] = {pwtools::Hex(0xe8a25c), pwtools::Hex(0x5fa8d8),
                                     pwtools::Hex(0x8fcf7a), pwtools::Hex(0xc97ac9)};
    // Shapes are added as coverage times tint: where neighbours meet, their shares add up to the
    // full tint mix; a gap shows as dark background, an overlap as an over-bright seam.
    std::vector<pwtools::Color> sum(size_t(W) * H);
    std::vector<float> alpha(size_t(W) * H, 0.f);
    for (const Piece& p : cut.pieces) {
        // The tint follows from whether column and row are odd: piece (3, 2) gets tint 1, the
        // piece to its right 0 and the one above it 3.
        pwtools::Color tint = tints[(p.i % 2) + 2 * (p.j % 2)];
        int ox = margin + p.i * pr.cell - p.pivot_x, oy = margin + p.j * pr.cell - p.pivot_y;
        for (int v = 0; v < p.h; ++v)
            for (int u = 0; u < p.w; ++u) {
                int x = ox + u, y = oy + v;
                if (x < 0 || y < 0 || x >= W || y >= H) continue;
                float a = atlas.at(p.atlas_x + u, p.atlas_y + v)[3] / 255.f;
                sum[size_t(y) * W + size_t(x)] = sum[size_t(y) * W + size_t(x)] + tint * a;
                alpha[size_t(y) * W + size_t(x)] += a;
            }
    }
    pwtools::ImageF img(W, H);
    for (size_t k = 0; k < sum.size(); ++k) {
        float a = alpha[k];
        // The background fills the uncovered share, so a pixel with coverage 0.6 gets 0.4 of it.
        pwtools::Color c = sum[k] + background * std::max(0.f, 1.f - a);
        // An overlap shows up white-hot.
        if (a > 1.02f) c = pwtools::Hex(0xffffff);
        c.a = 1;
        img.px[k] = c;
    }

    std::vector<float> layer(size_t(W) * H, 0.f);
    const int pw = pr.columns * pr.cell, ph = pr.rows * pr.cell;
    // The frame runs 1.5 pixels outside the picture. With its soft edge it ends short of the
    // border pixels, so a fault there stays visible.
    StrokePolyline(layer, W, H,
                   {{margin - 1.5, margin - 1.5},
                    {margin + pw + 1.5, margin - 1.5},
                    {margin + pw + 1.5, margin + ph + 1.5},
                    {margin - 1.5, margin + ph + 1.5},
                    {margin - 1.5, margin - 1.5}},
                   1.0);
    Paint(img, layer, pwtools::Hex(0xf5e6b8));

    const Piece& sp = cut.At(seam_i, seam_j);
    const double ppu = pr.pixels_per_unit;
    auto to_canvas = [&](P2 q) {
        return P2{margin + sp.i * pr.cell + q.x * ppu, margin + sp.j * pr.cell + q.y * ppu};
    };
    const pwtools::Color seam_colors[2] = {pwtools::Hex(0xff2d55), pwtools::Hex(0x00e5ff)};
    for (int e = 0; e < 2; ++e) {
        bool left = e == 0;
        std::vector<ControlPoint> cps = SeamControlPoints(left, left ? sp.left : sp.bottom, pr);
        std::vector<P2> pts;
        for (const P2& q : SampleOpenCurve(cps, 48)) pts.push_back(to_canvas(q));
        // The layer is reused and strokes keep the larger value, so without clearing it the frame
        // or the previous seam would be painted again in this colour.
        std::fill(layer.begin(), layer.end(), 0.f);
        StrokePolyline(layer, W, H, pts, 1.2);
        Paint(img, layer, seam_colors[e]);
        std::fill(layer.begin(), layer.end(), 0.f);
        // White dots mark the control points and are painted after the line, so they stay on top
        // of it.
        for (const ControlPoint& c : cps) Disc(layer, W, H, to_canvas(c.position), 2.2);
        Paint(img, layer, pwtools::Hex(0xffffff));
    }
    return pwtools::ToImage8(img, false);
}

}  // namespace piecegen
