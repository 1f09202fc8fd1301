// A chain of cubic Bezier sections on a scene object, sampled into a point table in the object's
// own coordinates. Seam effects, walkers and particle followers move along the table; the table is
// built by CaluculateCurve whenever the control points change and travels with the curve's content.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/math.h"
#include "engine/scene/registry.h"

// One control point. The handles are absolute local positions, not offsets from the point.
struct SimpleBezierCurveControlPoint {
    pw::Vec3 position;
    pw::Vec3 handleLeft;   // towards the previous control point
    pw::Vec3 handleRight;  // towards the next control point
    bool isFree = false;   // editing setting only
    float FloatValue = 0;
    pw::Rgba ColorValue;

    // Moves the point and both handles together, so the handles keep their places around it.
    void ChangePosition(pw::Vec3 newPosition);
    void Flatten2D();
};

// One entry of the point table.
struct SimpleBezierCurvePoint {
    pw::Vec3 position;  // local coordinates
    // The section the point was sampled in (its first control point); the final point of an open
    // curve carries the number of sections.
    int32_t Section = 0;
    float FloatValue = 0;
    pw::Rgba ColorValue;
    pw::Rgba IntValue;  // kept for the content's layout; always zero

    static SimpleBezierCurvePoint Create(pw::Vec3 position, int32_t section);
};

// How the points of a section get their FloatValue and ColorValue from its two control points.
enum class SimpleBezierCurveGeneration : int32_t { None = 0, Steps = 1, Lerp = 2, Discrete = 3 };

class SimpleBezierCurve : public pw::Component {
  public:
    SimpleBezierCurve() = default;
    // A copy carries the original's table; a copy of a curve whose table was never built builds
    // its own, so copies of templates are always ready to walk.
    SimpleBezierCurve(const SimpleBezierCurve& o);

    bool freeze = false;  // editing setting only
    bool is2D = false;
    std::vector<SimpleBezierCurveControlPoint> ControlPoints;
    float Length = 0;  // the last length measured by CalculateLength()
    // The point table. An empty table counts as absent: nothing is measured on it and
    // GetCurvePointPosition gives the zero vector.
    std::vector<SimpleBezierCurvePoint> CurvePoints;
    SimpleBezierCurveGeneration BezierCurveGeneration = SimpleBezierCurveGeneration::Lerp;
    float EditorControlsSize = 1;  // editing setting only
    bool isClosed = false;
    int32_t Resolution = 10;  // points per section
    // The most points a table may have.
    static constexpr int64_t kMaxCurvePoints = 1 << 20;

    // Rebuilds CurvePoints from the control points, then measures the table.
    void CaluculateCurve();
    // Builds the table when the content brought control points but no table.
    void BuildIfEmpty();

    // Writes Resolution table entries of one section, starting at write_index.
    void CaluculateCurveSection(pw::Vec3 p1, pw::Vec3 p1_handle, pw::Vec3 p2_handle, pw::Vec3 p2,
                                int32_t sectionIndex, float p1_float, float p2_float,
                                pw::Rgba p1_color, pw::Rgba p2_color, int32_t write_index);
    static pw::Vec3 BezierPathCalculatePoint(pw::Vec3 p0, pw::Vec3 p1, pw::Vec3 p2, pw::Vec3 p3,
                                             float t);

    // Length of the table (local units), closing segment included; stores it in Length.
    float CalculateLength();
    // Length between two fractions of the table's index range (not of its length).
    float CalculateLength(float from, float to) const;
    // The local position at a fraction of the measured length.
    pw::Vec3 GetCurvePointPosition(float ratio);
    pw::Vec3 GetCurvePointWorldPosition(int32_t index) const;
    pw::Vec3 GetControlPointWorldPosition(int32_t index) const;

    void OnCreate() override { BuildIfEmpty(); }

  private:
    // Number of segments between table points: the closing one counts on a closed curve.
    size_t SegmentCount() const;
    float SegmentLength(size_t k) const;
    pw::Vec3 ToWorld(pw::Vec3 local) const;
};

// Registers the curve components with the component registry (a second call starts afresh).
void RegisterCurveTypes();

// Scene-file codecs of the curve records.
//   control point: {"position":[x,y,z], "handleLeft":[...], "handleRight":[...], "FloatValue":f,
//                   "ColorValue":[r,g,b,a], "isFree":b}   (every member optional)
//   table point:   {"position":[...], "Section":i, "FloatValue":f, "ColorValue":[...],
//                   "IntValue":[...]}
//   generation:    "None" | "Steps" | "Lerp" | "Discrete" or 0..3
namespace pw {

template <>
struct FieldCodec<SimpleBezierCurveControlPoint> {
    static bool Read(const Value& v, SimpleBezierCurveControlPoint& out, FieldReader& r);
    static void Remap(SimpleBezierCurveControlPoint&, const CloneMap&) {}
};
template <>
struct FieldCodec<SimpleBezierCurvePoint> {
    static bool Read(const Value& v, SimpleBezierCurvePoint& out, FieldReader& r);
    static void Remap(SimpleBezierCurvePoint&, const CloneMap&) {}
};
template <>
struct FieldCodec<SimpleBezierCurveGeneration> {
    static bool Read(const Value& v, SimpleBezierCurveGeneration& out, FieldReader& r);
    static void Remap(SimpleBezierCurveGeneration&, const CloneMap&) {}
};

}  // namespace pw
