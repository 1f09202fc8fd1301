// A sprite: a rectangle of a texture with a pivot, drawn at a number of pixels per world unit.
#pragma once

#include <memory>
#include <string>

#include "engine/core/math.h"
#include "engine/render/texture.h"

namespace pw {

struct RectF {
    float x = 0, y = 0, w = 0, h = 0;  // pixels, from the texture's bottom-left corner
    bool operator==(const RectF&) const = default;
};

class Sprite {
  public:
    std::string name;
    std::shared_ptr<Texture> texture;
    RectF rect;
    Vec2 pivot;  // pixels from the rectangle's bottom-left corner
    float pixels_per_unit = 100.f;

    // `pivot_fraction` is the pivot as a fraction of the rectangle ((0.5, 0.5) is the centre).
    static std::shared_ptr<Sprite> Create(std::shared_ptr<Texture> texture, RectF rect,
                                          Vec2 pivot_fraction, float pixels_per_unit = 100.f);
    // Size in world units.
    Vec2 Size() const { return {rect.w / pixels_per_unit, rect.h / pixels_per_unit}; }
};

}  // namespace pw
