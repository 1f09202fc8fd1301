// ScrollablePanel: a menu page that scrolls vertically under the finger, pressed on its own
// collider or through a thumbnail lying on it, and keeps sliding after a quick stroke on its rigid
// body. Its height stays within [minPosition, maxPosition]. On the desktop the mouse wheel over
// the page scrolls it as a drag of the same distance would.
#pragma once

#include "engine/core/component.h"
#include "engine/core/math.h"
#include "engine/core/object.h"
#include "game/util/pointer_sample.h"

namespace pw {
class Collider2D;
class RigidBody2D;
}  // namespace pw

class ScrollablePanel : public pw::Component {
  public:
    // A stroke flings only when it lasted longer than this and travelled farther than
    // kFlingMinDistance in height; its force is the stroke's speed times kFlingGain.
    static constexpr float kFlingMinSeconds = 0.02f;
    static constexpr float kFlingMinDistance = 0.5f;
    static constexpr float kFlingGain = 8.f;

    // ---- fields, in declaration order ---------------------------------------------------------
    pw::Ref<pw::RigidBody2D> rb;         // own body, found at set-up: carries a fling
    pw::Ref<pw::Collider2D> collider2d;  // own collider, found at set-up: the page's press area
    float maxPosition = 2.0f;            // highest world y
    float minPosition = -2.0f;           // lowest world y
    pw::Vec2 dragStartPosition;
    pw::Vec2 dragEndPosition;
    float dragStartTime = 0;  // game time, seconds
    float dragEndTime = 0;
    pw::Vec3 mousePos;      // world point of the tracked finger, this frame
    pw::Vec3 prevPosition;  // and the previous frame
    PointerSample touch{};  // the sample of the panel's last own press; never reset
    bool dragging = false;  // a drag that began on the panel's own collider is in progress
    float force = 0;        // fling force waiting for the next physics step

    // ---- lifecycle ----------------------------------------------------------------------------
    void Start() override;
    void Update() override;
    void FixedUpdate() override;

    // ---- drag handling, also forwarded by the thumbnails on the page (vertical delta only) ----
    // Stops the page and starts measuring a stroke from the panel's own finger point.
    void OnStartDrag();
    // Moves the page up by x world units, within its bounds.
    void OnWhileDrag(float x);
    // The fling of the stroke since OnStartDrag; the argument only let the caller in.
    void OnEndDrag(float delta);

  private:
    void Clamp();
    // The wheel's turn when the pointer is over this page or something that scrolls it.
    void ScrollByWheel();
};
