/*
 * Samples chained cubic Bezier sections into a point table, then measures and walks that table
 * instead of the exact curve. CaluculateCurve sizes the table, lets CaluculateCurveSection fill
 * one stretch per section, and finishes by measuring the result. Length and along-the-curve
 * queries use the table as it stands, so an edit to the control points or Resolution shows in them
 * only after CaluculateCurve runs again. The codecs at the end read the curve's records and
 * generation mode from scene data and report bad input through the FieldReader.
 */
#include "game/curves/simple_bezier_curve.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "engine/core/log.h"

using pw::Rgba;
using pw::Vec3;

// ---- records ------------------------------------------------------------------------------------

void SimpleBezierCurveControlPoint::ChangePosition(Vec3 newPosition) {
    // Taken before position is overwritten: a move from x = 2 to x = 5 has to shift both handles
    // by 3.
    Vec3 offset = newPosition - position;
    position = newPosition;
    handleLeft += offset;
    handleRight += offset;
}

// The handles are flattened too, because a sample is a weighted sum of points and handles, and a
// handle with depth would pull it off the z = 0 plane. The point table is not touched here.
void SimpleBezierCurveControlPoint::Flatten2D() {
    position.z = 0;
    handleLeft.z = 0;
    handleRight.z = 0;
}

SimpleBezierCurvePoint SimpleBezierCurvePoint::Create(Vec3 position, int32_t section) {
    SimpleBezierCurvePoint p;
    p.position = position;
    p.Section = section;
    return p;
}

// ---- the curve ----------------------------------------------------------------------------------

SimpleBezierCurve::SimpleBezierCurve(const SimpleBezierCurve& o)
    : Component(o),
      freeze(o.freeze),
      is2D(o.is2D),
      ControlPoints(o.ControlPoints),
      Length(o.Length),
      CurvePoints(o.CurvePoints),
      BezierCurveGeneration(o.BezierCurveGeneration),
      EditorControlsSize(o.EditorControlsSize),
      isClosed(o.isClosed),
      Resolution(o.Resolution) {
    // Runs once the members above are copied, since the build reads the copied control points,
    // Resolution and isClosed. A field added to the class must join that list, or copies take its
    // default.
    BuildIfEmpty();
}

// A table that already has points is kept as it is, even if the control points no longer match it.
void SimpleBezierCurve::BuildIfEmpty() {
    if (CurvePoints.empty() && !ControlPoints.empty()) CaluculateCurve();
}

void SimpleBezierCurve::CaluculateCurve() {
    const size_t n = ControlPoints.size();
    // A lone control point has no section to sample, so the table is just its position, with
    // default values.
    if (n == 1) {
        CurvePoints.assign(1, SimpleBezierCurvePoint::Create(ControlPoints[0].position, 0));
    } else if (n >= 2) {
        if (Resolution < 0)
            pw::Log::Error("SimpleBezierCurve: negative Resolution " + std::to_string(Resolution) +
                           " treated as 0");
        // Resolution 0 is allowed: an open curve then keeps just its end point, and a closed one
        // gets an empty table.
        int32_t R = std::max(Resolution, 0);
        const int32_t last = static_cast<int32_t>(n) - 1;
        // The table is made whole at once: a resolution that would ask for more points than any
        // curve needs is brought down to what fits.
        const int64_t sections = last + (isClosed ? 1 : 0);
        // Multiplied in 64 bits, because a large Resolution times the section count could overflow
        // 32.
        if (static_cast<int64_t>(R) * sections > kMaxCurvePoints) {
            const auto fitting = static_cast<int32_t>(kMaxCurvePoints / sections);
            pw::Log::Error("SimpleBezierCurve: Resolution " + std::to_string(R) + " would make " +
                           "more than " + std::to_string(kMaxCurvePoints) + " points; using " +
                           std::to_string(fitting));
            // The member is lowered along with R because CaluculateCurveSection loops over
            // Resolution; if the two differed, sections would overrun their stretches. With 3
            // sections the limit works out at 349525.
            R = Resolution = fitting;
        }
        // Each section writes R points from its start and leaves out its end, which the next
        // section supplies. Three control points at R = 10 give 2 * 10 + 1 = 21 entries when open,
        // and 3 * 10 = 30 when closed.
        CurvePoints.assign(static_cast<size_t>(last) * R + (isClosed ? R : 1),
                           SimpleBezierCurvePoint{});
        // Section s starts at entry s * R, so for R of at least 1 control point s sits exactly
        // there: at R = 10, control point 1 is entry 10.
        for (int32_t s = 0; s < last; ++s) {
            const SimpleBezierCurveControlPoint& a = ControlPoints[s];
            const SimpleBezierCurveControlPoint& b = ControlPoints[s + 1];
            CaluculateCurveSection(a.position, a.handleRight, b.handleLeft, b.position, s,
                                   a.FloatValue, b.FloatValue, a.ColorValue, b.ColorValue, s * R);
        }
        const SimpleBezierCurveControlPoint& end = ControlPoints[last];
        // The closing section runs from the last control point back to the first. Its end is not
        // stored again, as entry 0 already holds it.
        if (isClosed) {
            const SimpleBezierCurveControlPoint& first = ControlPoints[0];
            CaluculateCurveSection(end.position, end.handleRight, first.handleLeft, first.position,
                                   last, end.FloatValue, first.FloatValue, end.ColorValue,
                                   first.ColorValue, last * R);
        } else {
            // No section samples t = 1, so the end point of an open curve is written by hand, with
            // its own values whatever the generation mode.
            SimpleBezierCurvePoint p = SimpleBezierCurvePoint::Create(end.position, last);
            p.FloatValue = end.FloatValue;
            p.ColorValue = end.ColorValue;
            CurvePoints[static_cast<size_t>(last) * R] = p;
        }
    }
    CalculateLength();
}

void SimpleBezierCurve::CaluculateCurveSection(Vec3 p1, Vec3 p1_handle, Vec3 p2_handle, Vec3 p2,
                                               int32_t sectionIndex, float p1_float, float p2_float,
                                               Rgba p1_color, Rgba p2_color, int32_t write_index) {
    // Also keeps the division for step below away from zero.
    if (Resolution < 1) return;
    // The method is public and may be called with a table of another size, so the whole stretch is
    // checked before anything is written.
    if (write_index < 0 || static_cast<size_t>(write_index) + Resolution > CurvePoints.size()) {
        pw::Log::Error("SimpleBezierCurve: section " + std::to_string(sectionIndex) +
                       " does not fit the point table");
        return;
    }
    const float step = 1.f / static_cast<float>(Resolution);
    // t is accumulated, not computed as k / Resolution: the content's tables were built this way.
    float t = 0;
    for (int32_t k = 0; k < Resolution; ++k) {
        SimpleBezierCurvePoint point = SimpleBezierCurvePoint::Create(
            BezierPathCalculatePoint(p1, p1_handle, p2_handle, p2, t), sectionIndex);
        switch (BezierCurveGeneration) {
            case SimpleBezierCurveGeneration::None:
                point.FloatValue = 0;
                point.ColorValue = Rgba(0, 0, 0, 1);
                break;
            case SimpleBezierCurveGeneration::Steps:
                point.FloatValue = p1_float;
                point.ColorValue = p1_color;
                break;
            case SimpleBezierCurveGeneration::Lerp:
                point.FloatValue = pw::Lerp(p1_float, p2_float, t);
                point.ColorValue = pw::Lerp(p1_color, p2_color, t);
                break;
            // Only the section's first sample carries the control point's values; the rest get
            // zero and a fully transparent colour.
            case SimpleBezierCurveGeneration::Discrete:
                point.FloatValue = k == 0 ? p1_float : 0.f;
                point.ColorValue = k == 0 ? p1_color : Rgba(0, 0, 0, 0);
                break;
        }
        CurvePoints[static_cast<size_t>(write_index) + k] = point;
        t = t + step;
    }
}

// Cubic Bernstein weights, which sum to 1: t = 0.5 gives 0.125, 0.375, 0.375 and 0.125. At t = 0
// the result is p0, so a section's first sample lies on its control point.
Vec3 SimpleBezierCurve::BezierPathCalculatePoint(Vec3 p0, Vec3 p1, Vec3 p2, Vec3 p3, float t) {
    const float u = 1.f - t;
    const float w0 = u * (u * u);
    const float w1 = (u * u * 3.f) * t;
    const float w2 = (t * t) * (u * 3.f);
    const float w3 = (t * t) * t;
    return p0 * w0 + p1 * w1 + p2 * w2 + p3 * w3;
}

// A table of 21 points has 20 segments when open; a closed one of 30 has 30, the last leading back
// to entry 0.
size_t SimpleBezierCurve::SegmentCount() const {
    const size_t n = CurvePoints.size();
    if (n < 2) return 0;
    return isClosed ? n : n - 1;
}

float SimpleBezierCurve::SegmentLength(size_t k) const {
    const size_t n = CurvePoints.size();
    // The modulo turns the closing segment of a closed curve into last point to first. The table
    // must not be empty; callers here ensure that by checking SegmentCount or the table size
    // first.
    return pw::Distance(CurvePoints[k].position, CurvePoints[(k + 1) % n].position);
}

float SimpleBezierCurve::CalculateLength() {
    const size_t m = SegmentCount();
    if (m == 0) return 0;
    float sum = 0;
    for (size_t k = 0; k < m; ++k) sum += SegmentLength(k);
    Length = sum;
    return sum;
}

float SimpleBezierCurve::CalculateLength(float from, float to) const {
    const size_t m = SegmentCount();
    if (m == 0) return 0;
    const float a01 = pw::Clamp01(from);
    const float b01 = pw::Clamp01(to);
    // An empty or reversed range measures 0, not a negative length.
    if (!(a01 < b01)) return 0;
    const size_t n = CurvePoints.size();
    // Fractions become segment positions: with 20 segments, 0.26 to 0.52 is 5.2 to 10.4. The sum
    // takes whole segments 5 to 9, drops the first 0.2 of segment 5 and adds the first 0.4 of
    // segment 10.
    const float a = a01 * static_cast<float>(m);
    const float b = b01 * static_cast<float>(m);
    // A fraction just below 1 can round up to m; the start segment must still exist.
    const size_t i = std::min(static_cast<size_t>(std::floor(a)), m - 1);
    // A range up to 1 gives j = m: each segment from i on is summed whole and there is no partial
    // end to add.
    const size_t j = std::min(static_cast<size_t>(std::floor(b)), m);

    float sum = 0;
    // When both ends fall in one segment this adds nothing, and the two corrections alone give the
    // answer: 5.2 to 5.6 is -0.2 + 0.6 = 0.4 of segment 5.
    for (size_t k = i; k < j; ++k) sum += SegmentLength(k);
    {
        const Vec3 P = CurvePoints[i].position;
        const Vec3 Q = CurvePoints[(i + 1) % n].position;
        sum -= pw::Distance(P, pw::Lerp(P, Q, a - static_cast<float>(i)));
    }
    if (j < m) {
        const Vec3 P = CurvePoints[j].position;
        const Vec3 Q = CurvePoints[(j + 1) % n].position;
        sum += pw::Distance(P, pw::Lerp(P, Q, b - static_cast<float>(j)));
    }
    return sum;
}

Vec3 SimpleBezierCurve::GetCurvePointPosition(float ratio) {
    const float f = pw::Clamp01(ratio);
    if (CurvePoints.empty()) return {};
    if (CurvePoints.size() == 1) return CurvePoints[0].position;

    // The table is measured anew on each call, which also refreshes Length; this is why the method
    // is not const.
    const float target = f * CalculateLength();
    const size_t n = CurvePoints.size();
    const size_t m = SegmentCount();
    float s = 0;
    for (size_t k = 0; k < m; ++k) {
        const float len = SegmentLength(k);
        // The strict comparison passes over zero-length segments, so the direction normalised
        // below comes from two distinct points. With segments of 3 and 1, ratio 0.875 gives target
        // 3.5 and stops 0.5 into the second.
        if (s + len > target) {
            const Vec3 start = CurvePoints[k].position;
            const Vec3 end = CurvePoints[(k + 1) % n].position;
            return start + (end - start).Normalized() * (target - s);
        }
        s += len;
    }
    // Reached at ratio 1, where no running sum exceeds the target, and when the points all
    // coincide.
    return isClosed ? CurvePoints[0].position : CurvePoints[n - 1].position;
}

Vec3 SimpleBezierCurve::ToWorld(Vec3 local) const {
    const pw::SceneObject* o = Object();
    // A curve without a scene object has no transform, so its local coordinates are returned
    // unchanged.
    return o ? o->TransformPoint(local) : local;
}

Vec3 SimpleBezierCurve::GetCurvePointWorldPosition(int32_t index) const {
    // A bad index is logged and answered with the world place of the local origin, so the caller
    // still gets a usable vector.
    if (index < 0 || static_cast<size_t>(index) >= CurvePoints.size()) {
        pw::Log::Error("SimpleBezierCurve: point index " + std::to_string(index) +
                       " outside a table of " + std::to_string(CurvePoints.size()));
        return ToWorld({});
    }
    return ToWorld(CurvePoints[index].position);
}

Vec3 SimpleBezierCurve::GetControlPointWorldPosition(int32_t index) const {
    if (index < 0 || static_cast<size_t>(index) >= ControlPoints.size()) {
        pw::Log::Error("SimpleBezierCurve: control point index " + std::to_string(index) +
                       " outside a list of " + std::to_string(ControlPoints.size()));
        return ToWorld({});
    }
    return ToWorld(ControlPoints[index].position);
}

// ---- registration and scene-file codecs ---------------------------------------------------------

void RegisterCurveTypes() {
    // The names controlPoints and ControlPoints are bound to the same member, so data under either
    // spelling lands in one list.
    pw::ComponentRegistry::Global()
        .Register<SimpleBezierCurve>("SimpleBezierCurve")
        .Field("freeze", &SimpleBezierCurve::freeze)
        .Field("is2D", &SimpleBezierCurve::is2D)
        .Field("controlPoints", &SimpleBezierCurve::ControlPoints)
        .Field("ControlPoints", &SimpleBezierCurve::ControlPoints)
        .Field("Length", &SimpleBezierCurve::Length)
        .Field("CurvePoints", &SimpleBezierCurve::CurvePoints)
        .Field("BezierCurveGeneration", &SimpleBezierCurve::BezierCurveGeneration)
        .Field("EditorControlsSize", &SimpleBezierCurve::EditorControlsSize)
        .Field("isClosed", &SimpleBezierCurve::isClosed)
        .Field("Resolution", &SimpleBezierCurve::Resolution)
        .Method("CaluculateCurve", &SimpleBezierCurve::CaluculateCurve);
}

namespace pw {

namespace {

// Reads the members of a record object through `member`, which returns false for a member it
// does not know (after reporting it) or whose value does not read.
template <class F>
bool ReadRecord(const Value& v, const char* what, FieldReader& r, F&& member) {
    if (!v.IsObject()) {
        r.Error(std::string("expected a ") + what + " object, found " + v.KindName());
        return false;
    }
    // Reading stops at the first member that fails; an object with no members succeeds and leaves
    // the defaults in place.
    for (const auto& [key, value] : v.Members())
        if (!member(key, value)) return false;
    return true;
}

// Returns false in each case, so a codec can return its result directly and a misspelt member
// rejects the whole record.
bool UnknownMember(const std::string& key, const char* what, FieldReader& r) {
    r.Error("unknown member \"" + key + "\" of a " + what);
    return false;
}

}  // namespace

bool FieldCodec<SimpleBezierCurveControlPoint>::Read(const Value& v,
                                                     SimpleBezierCurveControlPoint& out,
                                                     FieldReader& r) {
    const char* what = "curve control point";
    // Filled as a local and copied out only on success, so a failed read leaves out as it was and
    // omitted members keep their defaults.
    SimpleBezierCurveControlPoint p;
    if (!ReadRecord(v, what, r, [&](const std::string& key, const Value& value) {
            if (key == "position") return FieldCodec<Vec3>::Read(value, p.position, r);
            if (key == "handleLeft") return FieldCodec<Vec3>::Read(value, p.handleLeft, r);
            if (key == "handleRight") return FieldCodec<Vec3>::Read(value, p.handleRight, r);
            if (key == "FloatValue") return FieldCodec<float>::Read(value, p.FloatValue, r);
            if (key == "ColorValue") return FieldCodec<Rgba>::Read(value, p.ColorValue, r);
            if (key == "isFree") return FieldCodec<bool>::Read(value, p.isFree, r);
            return UnknownMember(key, what, r);
        }))
        return false;
    out = p;
    return true;
}

bool FieldCodec<SimpleBezierCurvePoint>::Read(const Value& v, SimpleBezierCurvePoint& out,
                                              FieldReader& r) {
    const char* what = "curve table point";
    SimpleBezierCurvePoint p;
    if (!ReadRecord(v, what, r, [&](const std::string& key, const Value& value) {
            if (key == "position") return FieldCodec<Vec3>::Read(value, p.position, r);
            if (key == "Section") return FieldCodec<int32_t>::Read(value, p.Section, r);
            if (key == "FloatValue") return FieldCodec<float>::Read(value, p.FloatValue, r);
            if (key == "ColorValue") return FieldCodec<Rgba>::Read(value, p.ColorValue, r);
            // IntValue is an Rgba despite its name, so it goes through the colour codec.
            if (key == "IntValue") return FieldCodec<Rgba>::Read(value, p.IntValue, r);
            return UnknownMember(key, what, r);
        }))
        return false;
    out = p;
    return true;
}

bool FieldCodec<SimpleBezierCurveGeneration>::Read(const Value& v, SimpleBezierCurveGeneration& out,
                                                   FieldReader& r) {
    // A name's index is cast to the enum value, so the order must match the enum; a new mode also
    // needs the loop bound and the number range below raised.
    static constexpr const char* kNames[] = {"None", "Steps", "Lerp", "Discrete"};
    if (v.IsString()) {
        for (int i = 0; i < 4; ++i)
            if (v.AsString() == kNames[i]) {
                out = static_cast<SimpleBezierCurveGeneration>(i);
                return true;
            }
        r.Error("unknown curve generation \"" + v.AsString() +
                "\" (expected None, Steps, Lerp or Discrete)");
        return false;
    }
    if (v.IsNumber()) {
        const double d = v.AsNumber();
        // Checked before the cast, so fractions, NaN and out-of-range numbers are rejected: 2 is
        // read as Lerp, 1.5 is an error.
        if (d == std::floor(d) && d >= 0 && d <= 3) {
            out = static_cast<SimpleBezierCurveGeneration>(static_cast<int>(d));
            return true;
        }
        r.Error("curve generation " + std::to_string(d) + " is not 0, 1, 2 or 3");
        return false;
    }
    r.Error("expected a curve generation name or number, found " + v.KindName());
    return false;
}

}  // namespace pw
