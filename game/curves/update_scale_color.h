// UpdateScaleColor, the companion of a curve walker: eases its object's sprite colour and local
// scale towards the ColorValue and FloatValue of the table point at which the walker's current
// segment starts, so an object can grow, shrink and change colour as it travels.
#pragma once

#include "engine/core/component.h"
#include "engine/core/math.h"
#include "engine/core/object.h"

namespace pw {
class SpriteRenderer;
}

class SimpleBezierCurveWalker;

// Follows the walker every frame, walking or not; a missing walker, curve or table leaves the
// sprite as it is for that frame.
class UpdateScaleColor : public pw::Component {
  public:
    pw::Ref<SimpleBezierCurveWalker> curveWalker;
    pw::Ref<pw::SpriteRenderer> sprite;  // set-up: the sprite on this object
    bool IgnoreAlpha = true;             // ease the alpha towards 1 whatever the table says
    float smoothing = 5;                 // share of the remaining change made per second
    pw::Vec3 originalScale{1, 1, 1};     // set-up: the object's local scale

    void Start() override;
    void Update() override;
};
