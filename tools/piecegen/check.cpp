/*
 * Loads a piece set's sheet, layout, seams and atlas and tests them against each other, logging
 * what disagrees. Faults gather in one Checker, whose count decides the result. An unreadable
 * file, an unusable grid size or any fault up to the end of the sprite tests ends the run early,
 * because the later steps index the atlas with those values. After that the shapes are summed at
 * their home cells, the seam templates are tested alone, and each usable template is laid over the
 * alpha of the pieces that name it.
 */
#include "tools/piecegen/check.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <sstream>
#include <vector>

#include "tools/common/json_file.h"
#include "tools/common/png_io.h"
#include "tools/piecegen/bezier.h"
#include "tools/piecegen/outputs.h"

namespace piecegen {
namespace {

using Value = pwtools::Json;

// The most a shape may reach beyond its cell, and the largest shape rectangle, in pixels.
constexpr int kReach = 100;
constexpr int kSlot = 350;

// Counts faults and hands out the stream their text goes to; the caller writes the rest of the
// message and its line end.
class Checker {
  public:
    explicit Checker(std::ostream& log) : log_(log) {}
    bool ok() const { return faults_ == 0; }
    // The call itself counts the fault, so it is made once per fault with the whole message
    // chained onto it. From the 41st on the text goes to sink_, which keeps a badly broken set
    // from flooding the log while ok() still returns false.
    std::ostream& Fault() {
        ++faults_;
        if (faults_ > 40) return sink_;
        return log_ << "piecegen --check: ";
    }

  private:
    std::ostream& log_;
    std::ostringstream sink_;
    int faults_ = 0;
};

// Turns a failed read into a fault and returns false instead of stopping, so the caller can go on
// to the other files.
bool Load(const std::string& path, Value& out, Checker& c) {
    std::string error;
    if (pwtools::ReadJson(path, out, error)) return true;
    c.Fault() << error << "\n";
    return false;
}

// The member `key` of an object, or nullptr when `v` is none or has no such member.
const Value* Find(const Value* v, const char* key) {
    // Accepting nullptr lets lookups be nested: Find(Find(seams, name), "controlPoints") is
    // nullptr when either level is missing, and the caller needs one test.
    if (!v || !v->is_object()) return nullptr;
    auto it = v->find(key);
    return it == v->end() ? nullptr : &*it;
}
// The result points into `v`, so `v` must outlive it and stay unchanged while it is used.
const Value* Find(const Value& v, const char* key) {
    return Find(&v, key);
}

// The string `v` holds, or an empty one.
std::string String(const Value* v) {
    // The type is tested first because get throws on a value of another type.
    return v && v->is_string() ? v->get<std::string>() : std::string();
}

// Numbers beyond this are no pixel position or size of any piece set, and would not convert to int.
constexpr double kLargest = 1e6;

// Reads an array of exactly `n` numbers. On false, `out` may be untouched or partly filled, so
// callers use it only after true.
bool Numbers(const Value* v, size_t n, std::vector<double>& out) {
    if (!v || !v->is_array() || v->size() != n) return false;
    out.clear();
    for (const Value& e : *v) {
        // Written as a negated <= so that a NaN, for which every ordered comparison is false, is
        // rejected too.
        if (!e.is_number() || !(std::abs(e.get<double>()) <= kLargest)) return false;
        out.push_back(e.get<double>());
    }
    return true;
}

// A whole number of reasonable size, or `fallback`.
int Int(const Value* v, int fallback = -1) {
    if (!v || !v->is_number()) return fallback;
    double d = v->get<double>();
    // 12 and 12.0 both give 12, while 3.5 or 2e6 gives the fallback. The default of -1 then fails
    // the callers' own tests: it is below the smallest grid size and matches no sprite index.
    return (std::abs(d) <= kLargest && d == std::floor(d)) ? int(d) : fallback;
}

// Reads one template's control points in world units. On false a fault has been logged and `cps`
// may hold only the points before the bad one.
bool ReadCurve(const Value& seams, const std::string& name, std::vector<ControlPoint>& cps,
               Checker& c) {
    const Value* points = Find(Find(seams, name.c_str()), "controlPoints");
    if (!points || !points->is_array() || points->size() < 2) {
        c.Fault() << "seam template " << name
                  << " is missing or has fewer than two control points\n";
        return false;
    }
    cps.clear();
    for (const Value& p : *points) {
        std::vector<double> pos, hl, hr;
        // Three numbers are required per position, though only x and y are kept for the flat
        // curve.
        if (!Numbers(Find(p, "position"), 3, pos) || !Numbers(Find(p, "handleLeft"), 3, hl) ||
            !Numbers(Find(p, "handleRight"), 3, hr)) {
            c.Fault() << "seam template " << name << " has a malformed control point\n";
            return false;
        }
        cps.push_back({{pos[0], pos[1]}, {hl[0], hl[1]}, {hr[0], hr[1]}});
    }
    return true;
}

// x and y are the rectangle's bottom-left corner in atlas pixels. px and py are the pivot's offset
// from that corner, and the pivot is the point that lands on the bottom-left corner of the piece's
// cell.
struct Sprite {
    int x = 0, y = 0, w = 0, h = 0, px = 0, py = 0;
};

// Alpha from 0 to 1 at a point in atlas pixels, blended from the four nearest texels. Reading zero
// outside the sprite keeps a neighbour in the atlas from leaking into the probe.
float AlphaBilinear(const pwtools::Image8& img, const Sprite& s, double x, double y) {
    // Texel centres at +0.5; outside the sprite's rectangle counts as transparent.
    double fx = x - 0.5, fy = y - 0.5;
    // floor, not a plain cast, since a cast would round -0.3 up to 0. For x = 10.75, fx is 10.25,
    // so texel 10 weighs 0.75 and texel 11 weighs 0.25.
    int x0 = int(std::floor(fx)), y0 = int(std::floor(fy));
    double tx = fx - x0, ty = fy - y0;
    auto a = [&](int xi, int yi) -> double {
        if (xi < s.x || yi < s.y || xi >= s.x + s.w || yi >= s.y + s.h) return 0.0;
        return img.at(xi, yi)[3] / 255.0;
    };
    double bottom = a(x0, y0) * (1 - tx) + a(x0 + 1, y0) * tx;
    double top = a(x0, y0 + 1) * (1 - tx) + a(x0 + 1, y0 + 1) * tx;
    return float(bottom * (1 - ty) + top * ty);
}

// Radius of the circle through the samples k - 1, k and k + 1 (in the samples' units); a straight
// run gives a huge value.
double BendRadius(const std::vector<P2>& pts, size_t k) {
    // Needs a sample on both sides, so k runs from 1 to size - 2.
    const P2 a = pts[k - 1], b = pts[k], c = pts[k + 1];
    const double ab = std::hypot(b.x - a.x, b.y - a.y), bc = std::hypot(c.x - b.x, c.y - b.y),
                 ca = std::hypot(a.x - c.x, a.y - c.y);
    const double cross = std::abs((b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x));
    // The circumradius is the product of the sides over four times the area, and cross is twice
    // the area. Sides 3, 4 and 5 give cross 12 and 60 / 24 = 2.5. Coinciding samples also give a
    // zero cross and count as straight.
    return cross <= 0 ? 1e30 : ab * bc * ca / (2 * cross);
}

// The smallest BendRadius within `reach` (along the curve) of sample k.
double SharpestBend(const std::vector<P2>& pts, size_t k, double reach) {
    double r = BendRadius(pts, k);
    for (int dir : {-1, 1}) {
        double walked = 0;
        // The bounds on m leave the next sample with a neighbour on both sides, as BendRadius
        // needs. The last step may go a little past `reach`.
        for (size_t m = k; m > 1 && m + 2 < pts.size() && walked < reach;) {
            const size_t next = dir < 0 ? m - 1 : m + 1;
            walked += std::hypot(pts[next].x - pts[m].x, pts[next].y - pts[m].y);
            m = next;
            r = std::min(r, BendRadius(pts, m));
        }
    }
    return r;
}

}  // namespace

bool CheckPieceSet(const std::string& assets, const CutParams& grid, std::ostream& log) {
    Checker c(log);
    const PieceFiles files = FilesFor(grid);
    Value sheet, layout, seams;
    // Load stands before `&& loaded` in the lines below, so each file is tried even after an
    // earlier one failed and one run reports all unreadable files.
    bool loaded = Load(assets + "/" + files.sheet, sheet, c);
    loaded = Load(assets + "/" + files.layout, layout, c) && loaded;
    loaded = Load(assets + "/" + files.seams, seams, c) && loaded;
    pwtools::Image8 atlas;
    std::string error;
    if (!pwtools::ReadPng(assets + "/" + files.atlas, atlas, error)) {
        c.Fault() << error << "\n";
        loaded = false;
    }
    if (!loaded) return false;

    const int columns = Int(Find(layout, "columns")), rows = Int(Find(layout, "rows"));
    const int cell = Int(Find(layout, "cellPixels"));
    const Value* layout_ppu = Find(layout, "pixelsPerUnit");
    const double ppu = layout_ppu && layout_ppu->is_number() ? layout_ppu->get<double>() : -1.0;
    // Must come before any division by ppu or loop over the grid. A missing or fractional size
    // arrives as -1 and fails here, and the upper limits keep columns * cell at 64000 or less.
    if (columns < 1 || rows < 1 || columns > 64 || rows > 64 || cell < 2 || cell > 1000 ||
        ppu <= 0) {
        c.Fault() << "the layout has no usable grid size\n";
        return false;
    }
    if (columns != grid.columns || rows != grid.rows)
        c.Fault() << "the layout is a " << columns << " x " << rows << " grid, not "
                  << GridName(grid) << "\n";
    // The picture is 12 world units wide whatever the grid.
    if (std::abs(double(cell) * columns / ppu - 12.0) > 1e-9)
        c.Fault() << "the layout's grid is " << double(cell) * columns / ppu
                  << " world units wide, not 12\n";
    if (String(Find(sheet, "texture")) != files.atlas)
        c.Fault() << "the sheet does not name " << files.atlas << " as its texture\n";
    const Value* sheet_ppu = Find(sheet, "pixelsPerUnit");
    if (!sheet_ppu || !sheet_ppu->is_number() || sheet_ppu->get<double>() != ppu)
        c.Fault() << "the sheet's pixelsPerUnit differs from the layout's\n";

    // Sprites: all present, inside the atlas, within the limits, apart from each other.
    std::map<std::pair<int, int>, Sprite> sprites;
    const Value* list = Find(sheet, "sprites");
    if (!list || !list->is_object()) {
        c.Fault() << "the sheet has no sprites\n";
        return false;
    }
    // Together with the loop below, which asks for each expected name, an equal count means there
    // are no sprites with other names.
    if (list->size() != size_t(columns * rows))
        c.Fault() << "the sheet has " << list->size() << " sprites, the grid " << columns * rows
                  << " pieces\n";
    for (int j = 0; j < rows; ++j)
        for (int i = 0; i < columns; ++i) {
            std::string name = "piece_" + std::to_string(i) + "_" + std::to_string(j);
            const Value* s = Find(list, name.c_str());
            std::vector<double> rect, pivot;
            if (!Numbers(Find(s, "rect"), 4, rect) || !Numbers(Find(s, "pivot"), 2, pivot)) {
                c.Fault() << "sprite " << name << " is missing or malformed\n";
                continue;
            }
            // Fractions are cut off here. Numbers has already held the values to a million, so
            // neither the casts nor the sums below can overflow.
            Sprite sp{int(rect[0]), int(rect[1]),  int(rect[2]),
                      int(rect[3]), int(pivot[0]), int(pivot[1])};
            // The coverage loop reads the atlas through these rectangles without further tests. A
            // sprite that fails is also left out of the overlap test.
            if (sp.x < 0 || sp.y < 0 || sp.w < 1 || sp.h < 1 || sp.x + sp.w > atlas.w ||
                sp.y + sp.h > atlas.h) {
                c.Fault() << name << ": rectangle outside the " << atlas.w << " x " << atlas.h
                          << " atlas\n";
                continue;
            }
            // The pivot offset is the reach to the left and below, and what remains past the cell
            // is the reach to the right and above. With cell 200, w = 330 and px = 60, the shape
            // extends 270 right of the pivot, within the allowed 300.
            if (sp.w > kSlot || sp.h > kSlot || sp.px < 0 || sp.py < 0 || sp.px > kReach ||
                sp.py > kReach || sp.w - sp.px > cell + kReach || sp.h - sp.py > cell + kReach)
                c.Fault() << name << ": rectangle " << sp.w << " x " << sp.h << " with pivot ("
                          << sp.px << ", " << sp.py << ") breaks the size limits of a piece\n";
            // Rectangles that merely touch do not overlap, as the comparisons are strict.
            // Comparing with the earlier sprites alone tests each pair once.
            for (const auto& [key, other] : sprites)
                if (sp.x < other.x + other.w && other.x < sp.x + sp.w && sp.y < other.y + other.h &&
                    other.y < sp.y + sp.h)
                    c.Fault() << name << " overlaps piece_" << key.first << "_" << key.second
                              << " in the atlas\n";
            sprites[{i, j}] = sp;
        }
    // With a sprite missing or misplaced, the sums below would report its whole area again as
    // gaps.
    if (!c.ok()) return false;

    // Coverage: the shapes at their home cells add up to one over the picture and to nothing
    // outside it (the border is straight).
    const int margin = kReach;
    const int pw = columns * cell, ph = rows * cell;
    const int W = pw + 2 * margin, H = ph + 2 * margin;
    std::vector<float> sum(size_t(W) * H, 0.f);
    int not_white = 0;
    for (const auto& [key, sp] : sprites) {
        // Puts the pivot on the cell corner: with cell 200, column 1 and px = 60, ox is 100 + 200
        // - 60 = 240, so the pivot falls on 300, where the cell begins.
        int ox = margin + key.first * cell - sp.px, oy = margin + key.second * cell - sp.py;
        for (int v = 0; v < sp.h; ++v)
            for (int u = 0; u < sp.w; ++u) {
                const uint8_t* p = atlas.at(sp.x + u, sp.y + v);
                // Colour matters only where alpha is above zero; fully transparent pixels may have
                // any.
                if (p[3] > 0 && (p[0] != 255 || p[1] != 255 || p[2] != 255)) ++not_white;
                int x = ox + u, y = oy + v;
                if (x >= 0 && y >= 0 && x < W && y < H)
                    sum[size_t(y) * W + size_t(x)] += p[3] / 255.f;
            }
    }
    if (not_white) c.Fault() << not_white << " shape pixels are not white\n";
    // Rounding alpha to 8 bits moves a share by at most 0.5 / 255, so four shapes meeting in a
    // pixel stray by less than 0.008, well within 0.02. Sums off by 0.02 to 0.05 are accepted for
    // up to 0.5% of the picture; beyond 0.05 a single pixel is a fault.
    long inside = 0, close = 0, bad = 0, outside_claimed = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            float s = sum[size_t(y) * W + size_t(x)];
            bool in_picture = x >= margin && y >= margin && x < margin + pw && y < margin + ph;
            if (!in_picture) {
                if (s > 0.02f) ++outside_claimed;
                continue;
            }
            ++inside;
            if (std::abs(s - 1.f) <= 0.02f) ++close;
            if (std::abs(s - 1.f) > 0.05f) {
                // Five positions are enough to find the place; more would use up the messages that
                // Fault lets through.
                if (bad < 5)
                    c.Fault() << "picture pixel (" << x - margin << ", " << y - margin
                              << ") is covered " << s << " times\n";
                ++bad;
            }
        }
    if (bad > 5) c.Fault() << bad << " picture pixels in all are covered by a gap or an overlap\n";
    if (close < inside * 0.995)
        c.Fault() << "only " << close << " of " << inside << " picture pixels are covered once\n";
    if (outside_claimed)
        c.Fault() << outside_claimed << " pixels outside the picture are claimed by shapes\n";

    // Seam templates: the right shape each, and laid on every piece along its cut.
    const double edge = cell / ppu;
    // The order carries meaning: entries 0, 1 and 4 run up a left edge, the others along a bottom
    // edge, and among the first four the even ones are In and the odd ones Out. The spelling must
    // match the keys in the seams file.
    const char* names[6] = {"curve_leftIn",    "curve_leftOut",      "curve_BottomIn",
                            "curve_BottomOut", "curve_leftStraight", "curve_bottomStraight"};
    std::map<std::string, std::vector<ControlPoint>> curves;
    for (int k = 0; k < 6; ++k) {
        std::vector<ControlPoint> cps;
        // A template that cannot be read stays out of `curves`, and the pieces using it skip their
        // seam test instead of reporting it again.
        if (!ReadCurve(seams, names[k], cps, c)) continue;
        bool left = k == 0 || k == 1 || k == 4;
        int kind = k < 4 ? k % 2 : 2;  // 0 In, 1 Out, 2 straight
        P2 end = left ? P2{0, edge} : P2{edge, 0};
        auto near = [](P2 a, P2 b) { return std::hypot(a.x - b.x, a.y - b.y) < 1e-4; };
        if (!near(cps.front().position, {0, 0}) || !near(cps.back().position, end))
            c.Fault() << names[k] << " does not run from the cell corner along the whole edge\n";
        double lo = 1e9, hi = -1e9;
        for (const P2& q : SampleOpenCurve(cps, 32)) {
            double across = left ? q.x : q.y;
            lo = std::min(lo, across), hi = std::max(hi, across);
        }
        // Positive `across` points into the cell for both edges. With an edge of 2 units, In must
        // reach beyond 0.2 and Out below -0.2, while a straight one stays within 0.0001 of zero.
        bool shaped = kind == 0   ? (lo > -1e-4 && hi > 0.1 * edge)
                      : kind == 1 ? (hi < 1e-4 && lo < -0.1 * edge)
                                  : (lo > -1e-4 && hi < 1e-4);
        if (!shaped) c.Fault() << names[k] << " bulges the wrong way\n";
        curves[names[k]] = cps;
    }

    const Value* listed = Find(layout, "pieces");
    const Value none = Value::array();
    // A missing list is treated as an empty one, which the count after the loop then reports.
    const Value& pieces = listed && listed->is_array() ? *listed : none;
    std::map<std::pair<int, int>, int> seen;
    for (const Value& e : pieces) {
        const Value *ix = Find(e, "index_X"), *iy = Find(e, "index_Y"), *lo = Find(e, "leftOut"),
                    *bo = Find(e, "bottomOut");
        if (!ix || !iy || !lo || !bo || !lo->is_boolean() || !bo->is_boolean()) {
            c.Fault() << "a layout entry lacks index_X, index_Y, leftOut or bottomOut\n";
            continue;
        }
        int i = Int(ix), j = Int(iy);
        auto it = sprites.find({i, j});
        // The increment returns the old count, so the first visit passes and a repeat fails.
        // Indices outside the grid stop at the first test and never enter `seen`, which keeps its
        // size comparable with that of `sprites`.
        if (it == sprites.end() || seen[{i, j}]++) {
            c.Fault() << "layout entry (" << i << ", " << j
                      << ") is outside the grid or repeated\n";
            continue;
        }
        if ((i == 0 && lo->get<bool>()) || (j == 0 && bo->get<bool>()))
            c.Fault() << "piece (" << i << ", " << j << ") claims a tab on the straight border\n";
        const Sprite& sp = it->second;
        // Right and top edges need no test here, since inside the grid they are the left and
        // bottom edges of the neighbours.
        for (bool left : {true, false}) {
            bool border = left ? i == 0 : j == 0;
            bool out = left ? lo->get<bool>() : bo->get<bool>();
            std::string name =
                border ? (left ? "curve_leftStraight" : "curve_bottomStraight")
                       : std::string(left ? "curve_left" : "curve_Bottom") + (out ? "Out" : "In");
            auto cv = curves.find(name);
            if (cv == curves.end()) continue;
            std::vector<P2> pts = SampleOpenCurve(cv->second, 32);
            // Either side of the seam is probed 3 px away on 200-px cells and proportionally
            // closer on smaller ones, but never within the 1-px soft edge. Where the seam bends
            // more sharply than the probe can follow, or near such a bend (the tab's neck on a
            // small cell is a few pixels across), a probe could land beyond the other side of
            // the bend, so there only the seam itself is tested.
            const double probe = std::max(1.5, 3.0 * cell / 200.0);
            int off_cut = 0;
            for (size_t k = 1; k + 1 < pts.size(); ++k) {
                // Template coordinates start at the cell corner, which is the pivot, so adding the
                // pivot's place in the atlas gives atlas pixels.
                P2 q{sp.x + sp.px + pts[k].x * ppu, sp.y + sp.py + pts[k].y * ppu};
                P2 d = (pts[k + 1] - pts[k - 1]) * ppu;
                double len = std::hypot(d.x, d.y);
                double dist_to_end =
                    std::min(std::hypot(pts[k].x - pts.front().x, pts[k].y - pts.front().y),
                             std::hypot(pts[k].x - pts.back().x, pts[k].y - pts.back().y));
                // Near its ends the seam meets the cuts of other edges, where alpha is no longer
                // about half. The test on len also keeps the division below from dividing by zero.
                if (len <= 0 || dist_to_end * ppu < 3) continue;
                float on = AlphaBilinear(atlas, sp, q.x, q.y);
                // A pixel that the cut halves has alpha near 0.5.
                bool off = on < 0.25f || on > 0.75f;
                // The bend is measured in world units, hence the ppu. On a 200-pixel cell the
                // probe is 3, so the radius must be at least 12 pixels for about 9 pixels either
                // way.
                if (SharpestBend(pts, k, 3 * probe / ppu) * ppu >= 4 * probe) {
                    // The piece lies right of a left edge walked upwards and left of a bottom
                    // edge walked rightwards.
                    P2 n = left ? P2{d.y / len, -d.x / len} : P2{-d.y / len, d.x / len};
                    // n has length one and points into the piece: a left edge going straight up, d
                    // = (0, 1), gives (1, 0).
                    float in = AlphaBilinear(atlas, sp, q.x + n.x * probe, q.y + n.y * probe);
                    float outside = AlphaBilinear(atlas, sp, q.x - n.x * probe, q.y - n.y * probe);
                    off = off || in < 0.9f || outside > 0.1f;
                }
                if (off) ++off_cut;
            }
            if (off_cut)
                c.Fault() << "piece (" << i << ", " << j << "): " << name << " leaves the cut at "
                          << off_cut << " points\n";
        }
    }
    // Repeats were reported above, so a smaller count here means that some piece has no usable
    // entry.
    if (seen.size() != sprites.size()) c.Fault() << "the layout does not list every piece once\n";
    return c.ok();
}

}  // namespace piecegen
