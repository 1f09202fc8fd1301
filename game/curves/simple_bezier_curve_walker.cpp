/*
 * Carries out a walk as a chain of straight segments between curve points. WalkCurve sets the
 * cursor and direction and asks StepBehaviour for the first segment; from then on Update moves the
 * object from pfrom to pto and asks for the next one once t has passed 1. walkOnce, walkLoop and
 * pingPong share one scheme: BeginStep advances currentIndex, the method corrects the pair of
 * indices at the ends of the table, and BeginSegment stores their world positions. The cursor may
 * rest at -1 or n between steps, so the index shown to others is kept apart in
 * _currentPositionIndex.
 */
#include "game/curves/simple_bezier_curve_walker.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/core/world.h"
#include "engine/render/sprite_renderer.h"
#include "game/curves/update_scale_color.h"

using pw::Quat;
using pw::Vec3;

namespace {

// Without a current world the frame counts as 0 seconds, so a segment that has length makes no
// progress and the object does not turn.
float FrameSeconds() {
    const pw::World* world = pw::World::Current();
    return world ? world->DeltaTime() : 0.f;
}

}  // namespace

// ---- walking ------------------------------------------------------------------------------------

void SimpleBezierCurveWalker::Start() {
    // The curve has to be found before the walk begins, because WalkCurve returns at once without
    // one. A curve that is already set is kept.
    if (!curve) curve = Object()->GetComponentInParent<SimpleBezierCurve>();
    if (RunAtStart) WalkCurve();
}

void SimpleBezierCurveWalker::WalkCurve() {
    const SimpleBezierCurve* c = curve.get();
    if (!c || c->CurvePoints.empty()) return;
    curvePointslength = static_cast<int32_t>(c->CurvePoints.size());
    // Clamping keeps a set index inside the table: with 4 points, 9 becomes 3 and -2 becomes 0.
    const int32_t s = std::clamp(StartIndex, 0, curvePointslength - 1);
    // Set here as well as in BeginSegment, because the first step may stop without beginning a
    // segment, as a forward Once walk from the last point of an open curve does.
    _currentPositionIndex = s;
    // Raised before the first step, so that a Stop inside that step has the last word.
    isWalking = true;
    currentIndex = s;
    direction = Direction == SimpleBezierCurveWalkerDirection::forward ? 1 : -1;
    t = 0;
    StepBehaviour(false);
}

void SimpleBezierCurveWalker::Update() {
    const SimpleBezierCurve* c = curve.get();
    if (!c || c->CurvePoints.empty()) return;
    // Read again before the walking test, so the count follows the table even while the walker is
    // paused.
    curvePointslength = static_cast<int32_t>(c->CurvePoints.size());
    // Before its first walk a walker has no segment to resume.
    if (!isWalking || direction == 0) return;

    const float dt = FrameSeconds();
    // Dividing Speed by the length turns units per second into progress: at Speed 5 on a segment
    // of length 2, a frame of 0.02 s adds 0.05 to t, which is 0.1 units.
    const float L = pw::Distance(pfrom, pto);
    // A segment of length 0 is passed in the frame it begins, even at speed 0 or in a frame of no
    // time, where the ratio would be 0 / 0.
    t = L > 0 ? t + Speed / L * dt : std::numeric_limits<float>::infinity();
    Object()->SetPosition(pw::Lerp(pfrom, pto, t));
    // A segment without length has no direction to face, so the turn is left out and the rotation
    // stays as it was.
    if (L > 0 && AllignWithCurve) FaceAlongSegment(dt);
    if (t > 1) {
        // The overshoot is dropped: each segment starts at its own first point.
        t = 0;
        StepBehaviour(true);
    }
}

// Turns the object part of the way towards the segment's direction. Update calls it for segments
// longer than 0, so the difference of the two ends can be normalised.
void SimpleBezierCurveWalker::FaceAlongSegment(float dt) {
    Vec3 v = pto - pfrom;
    // On a backward walk pto - pfrom points down the table; multiplying by -1 gives the table's
    // forward direction again, so the object moves tail first. With direction 1 nothing changes.
    if (AllignWithCurveCanWalkBackward) v = v * static_cast<float>(direction);
    v = v.Normalized();
    Quat target;
    if (curve->is2D) {
        // In 2D the heading is a turn about z alone that points the object's x axis along the
        // segment: (1, 1) gives 45 degrees and (0, 1) gives 90.
        v.z = 0;
        v = v.Normalized();
        target = Quat::AngleZ(std::atan2(v.y, v.x) * pw::kRad2Deg);
    } else {
        target = Quat::LookRotation(v, {0, 1, 0});
    }
    pw::SceneObject* o = Object();
    // The share is taken from the turn still left, so the object eases in: smoothing 5 in a frame
    // of 0.02 s makes a tenth of it.
    o->SetRotation(pw::Slerp(o->Rotation(), target, AllignWithCurveSmoothing * dt));
}

// ---- choosing the next segment ------------------------------------------------------------------

void SimpleBezierCurveWalker::StepBehaviour(bool next) {
    // Behaviour is read at each step, so a change made during a walk takes effect when the current
    // segment ends.
    switch (Behaviour) {
        case SimpleBezierCurveWalkerBehaviour::Once:
            walkOnce(next);
            break;
        case SimpleBezierCurveWalkerBehaviour::Loop:
            walkLoop(next);
            break;
        case SimpleBezierCurveWalkerBehaviour::PingPong:
            pingPong(next);
            break;
    }
}

// When this returns false, i has not been written and the caller must return without using it.
// After true the table has at least 2 points, which is what makes n - 2 a valid index in the
// callers.
bool SimpleBezierCurveWalker::BeginStep(bool next, int32_t& i) {
    const SimpleBezierCurve* c = curve.get();
    if (!c || curvePointslength == 0) return false;
    if (curvePointslength == 1) {
        // Walking on the spot: every frame passes the zero-length segment again.
        pfrom = pto = c->GetCurvePointWorldPosition(0);
        return false;
    }
    // The first step of a walk leaves the cursor on the start point; later steps move it one place
    // in the walking direction.
    if (next) currentIndex += direction;
    i = currentIndex;
    return true;
}

void SimpleBezierCurveWalker::BeginSegment(int32_t from, int32_t to) {
    // Both indices must already be inside the table. The start index is stored here rather than
    // read from the cursor, which may be -1 or n at this moment.
    _currentPositionIndex = from;
    pfrom = curve->GetCurvePointWorldPosition(from);
    pto = curve->GetCurvePointWorldPosition(to);
}

// With 4 points, a forward walk from 0 runs 0-1, 1-2, 2-3 and stops when the cursor reaches 3; a
// closed curve adds 3-0 and stops at cursor 4. Stopping leaves the last segment's ends and start
// index in place.
void SimpleBezierCurveWalker::walkOnce(bool next) {
    int32_t i;
    if (!BeginStep(next, i)) return;
    const int32_t n = curvePointslength;
    const bool closed = curve->isClosed;
    int32_t from = i;
    int32_t to = i + direction;
    if (direction == 1 && i == n - 1) {
        if (!closed) {
            Stop();
            return;
        }
        to = 0;  // the closing segment
    } else if (direction == 1 && i >= n) {
        Stop();
        return;
    } else if (direction == -1 && to < 0) {
        // On a later step the cursor is at 0 because the walk has arrived there, so it ends even
        // on a closed curve. Only a first step on a closed curve goes on.
        if (next || !closed) {
            Stop();
            return;
        }
        // A backward walk from point 0 of a loop starts with the closing segment; the cursor
        // waits past the end so that the next step starts at n - 1.
        to = n - 1;
        currentIndex = n;
    }
    BeginSegment(from, to);
}

// Has no stopping case. With 4 points a closed curve runs 2-3, 3-0, 0-1, while an open one jumps
// from the end of 2-3 back to the start of 0-1.
void SimpleBezierCurveWalker::walkLoop(bool next) {
    int32_t i;
    if (!BeginStep(next, i)) return;
    const int32_t n = curvePointslength;
    const bool closed = curve->isClosed;
    int32_t from = i;
    int32_t to = i + direction;
    if (direction == 1 && to > n - 1) {
        if (closed) {
            to = 0;
            // One before the table, so that the next step's +1 lands on point 0, where the closing
            // segment ends.
            currentIndex = -1;
        } else {
            from = 0;
            to = 1;
            // The segment from 0 is already chosen here, so the cursor sits on 0 itself and the
            // next step moves to 1.
            currentIndex = 0;
        }
    } else if (direction == -1 && to < 0) {
        if (closed) {
            to = n - 1;
            currentIndex = n;
        } else {
            from = n - 1;
            to = n - 2;
            currentIndex = n - 1;
        }
    }
    BeginSegment(from, to);
}

// Reversals flip direction and choose the returning segment in the same step. With 4 points on an
// open curve the walk runs 2-3, 3-2, 2-1, 1-0, 0-1.
void SimpleBezierCurveWalker::pingPong(bool next) {
    int32_t i;
    if (!BeginStep(next, i)) return;
    const int32_t n = curvePointslength;
    int32_t from = i;
    int32_t to;
    if (direction == 1 && i >= n) {
        // Past a loop's closing segment: walk it back, then the curve backwards.
        from = 0;
        to = n - 1;
        direction = -1;
        // The next step subtracts 1 and so starts at n - 1, the point this segment leads to.
        currentIndex = n;
    } else if (direction == 1) {
        to = i + 1;
        if (i == n - 1) {
            if (curve->isClosed) {
                to = 0;
            } else {
                to = n - 2;
                direction = -1;
                currentIndex = n - 1;
            }
        }
    } else {
        to = i - 1;
        // Turning at point 0 needs no change to the cursor: it is already 0, and the next step
        // adds 1. A closed curve turns here too, without taking its closing segment backwards.
        if (to < 0) {
            from = 0;
            to = 1;
            direction = 1;
        }
    }
    BeginSegment(from, to);
}

// ---- registration and scene-file codecs ---------------------------------------------------------

void RegisterCurveWalkerTypes() {
    // The cursor fields are private; the friend declaration in the class is what lets this
    // function name them.
    auto& registry = pw::ComponentRegistry::Global();
    using W = SimpleBezierCurveWalker;
    registry.Register<W>("SimpleBezierCurveWalker")
        .Field("curve", &W::curve)
        .Field("isWalking", &W::isWalking)
        .Field("StartIndex", &W::StartIndex)
        .Field("Behaviour", &W::Behaviour)
        .Field("Direction", &W::Direction)
        .Field("Speed", &W::Speed)
        .Field("AllignWithCurve", &W::AllignWithCurve)
        .Field("AllignWithCurveSmoothing", &W::AllignWithCurveSmoothing)
        .Field("AllignWithCurveCanWalkBackward", &W::AllignWithCurveCanWalkBackward)
        .Field("RunAtStart", &W::RunAtStart)
        .Field("currentIndex", &W::currentIndex)
        .Field("direction", &W::direction)
        .Field("t", &W::t)
        .Field("pfrom", &W::pfrom)
        .Field("pto", &W::pto)
        .Field("_currentPositionIndex", &W::_currentPositionIndex)
        .Field("curvePointslength", &W::curvePointslength)
        .Method("WalkCurve", &W::WalkCurve);

    registry.Register<UpdateScaleColor>("UpdateScaleColor")
        .Field("curveWalker", &UpdateScaleColor::curveWalker)
        .Field("sprite", &UpdateScaleColor::sprite)
        .Field("IgnoreAlpha", &UpdateScaleColor::IgnoreAlpha)
        .Field("smoothing", &UpdateScaleColor::smoothing)
        .Field("originalScale", &UpdateScaleColor::originalScale);
}

namespace pw {

bool FieldCodec<SimpleBezierCurveWalkerBehaviour>::Read(const Value& v,
                                                        SimpleBezierCurveWalkerBehaviour& out,
                                                        FieldReader& r) {
    // The numbers must stay equal to the enumerators' values, since a scene may give either form.
    return ReadEnum(v, {{"Once", 0}, {"Loop", 1}, {"PingPong", 2}}, "walker behaviour", out, r);
}

bool FieldCodec<SimpleBezierCurveWalkerDirection>::Read(const Value& v,
                                                        SimpleBezierCurveWalkerDirection& out,
                                                        FieldReader& r) {
    return ReadEnum(v, {{"forward", 1}, {"backward", -1}}, "walker direction", out, r);
}

}  // namespace pw
