// SimpleBezierCurveWalker moves its object along a curve's point table, one segment (pair of
// neighbouring table points) at a time at a constant speed: once to the end, in a loop or back and
// forth, optionally turning the object to face along the curve.
#pragma once

#include <cstdint>

#include "engine/core/component.h"
#include "engine/core/math.h"
#include "engine/core/object.h"
#include "engine/scene/registry.h"
#include "game/curves/simple_bezier_curve.h"

// What a walker does at the ends of its curve.
enum class SimpleBezierCurveWalkerBehaviour : int32_t { Once = 0, Loop = 1, PingPong = 2 };

// Which way along the table a walk starts.
enum class SimpleBezierCurveWalkerDirection : int32_t { forward = 1, backward = -1 };

class SimpleBezierCurveWalker : public pw::Component {
  public:
    pw::Ref<SimpleBezierCurve> curve;  // when empty at set-up: this object's or an ancestor's

  private:
    bool isWalking = false;

  public:
    int32_t StartIndex = 0;  // table index a walk starts from (clamped into the table)
    SimpleBezierCurveWalkerBehaviour Behaviour = SimpleBezierCurveWalkerBehaviour::Once;
    SimpleBezierCurveWalkerDirection Direction = SimpleBezierCurveWalkerDirection::forward;
    float Speed = 5;  // world units per second along each segment
    bool AllignWithCurve = true;
    float AllignWithCurveSmoothing = 5;  // share of the remaining turn made per second
    // Walking backward, keep facing the curve's own forward direction rather than the motion.
    bool AllignWithCurveCanWalkBackward = true;
    bool RunAtStart = true;

  private:
    // The walking cursor: the current segment's start, except across the wrap points of the
    // closing segment and of reversals, where it sits one step outside so that the next step
    // lands on the right start.
    int32_t currentIndex = 0;
    int32_t direction = 0;  // +1 or -1 once a walk has begun
    float t = 0;            // progress along the current segment, 0 to 1
    // World positions of the segment's ends, taken when it begins: moving the curve mid-segment
    // does not bend the segment.
    pw::Vec3 pfrom;
    pw::Vec3 pto;
    int32_t _currentPositionIndex = 0;
    int32_t curvePointslength = 0;  // refreshed every frame

  public:
    // Starts, or starts again, a walk from StartIndex. Does nothing without a curve or a table.
    void WalkCurve();

    bool IsWalking() const { return isWalking; }
    // False pauses the object where it is; true resumes the current segment.
    void IsWalking(bool walking) { isWalking = walking; }
    // Table index of the current segment's start point.
    int32_t CurrentPositionIndex() const { return _currentPositionIndex; }

    void Start() override;
    void Update() override;

  private:
    // Choose the next segment for each behaviour; `next` is false when a walk begins and true
    // when a segment has been completed.
    void walkOnce(bool next);
    void walkLoop(bool next);
    void pingPong(bool next);
    void StepBehaviour(bool next);
    // The part every behaviour shares before its own rules. Returns false when the table leaves
    // no choice (empty, or a single point that the walker stays on); otherwise advances the
    // cursor when `next` and gives the cursor in `i`.
    bool BeginStep(bool next, int32_t& i);
    void BeginSegment(int32_t from, int32_t to);
    void Stop() { isWalking = false; }
    void FaceAlongSegment(float dt);

    friend void RegisterCurveWalkerTypes();
};

// Registers the walker and its companion UpdateScaleColor with the component registry.
void RegisterCurveWalkerTypes();

// Scene-file codecs of the walker's settings:
//   behaviour: "Once" | "Loop" | "PingPong" or 0..2
//   direction: "forward" | "backward" or 1, -1
namespace pw {

template <>
struct FieldCodec<SimpleBezierCurveWalkerBehaviour> {
    static bool Read(const Value& v, SimpleBezierCurveWalkerBehaviour& out, FieldReader& r);
    static void Remap(SimpleBezierCurveWalkerBehaviour&, const CloneMap&) {}
};
template <>
struct FieldCodec<SimpleBezierCurveWalkerDirection> {
    static bool Read(const Value& v, SimpleBezierCurveWalkerDirection& out, FieldReader& r);
    static void Remap(SimpleBezierCurveWalkerDirection&, const CloneMap&) {}
};

}  // namespace pw
