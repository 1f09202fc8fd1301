// The sprite component: draws a sprite at its object's world transform (position, rotation and
// scale, parents included), placed by the sprite's pivot, through a material and tinted by a
// colour. Draw order: sortOrder ascending, then world z descending (farther first), then
// creation order.
#pragma once

#include <memory>

#include "engine/core/component.h"
#include "engine/core/math.h"
#include "engine/render/material.h"
#include "engine/render/sprite.h"

namespace pw {

// An axis-aligned box in world space.
struct Bounds {
    Vec3 center;
    Vec3 size;
    Vec3 Min() const { return center - size * 0.5f; }
    Vec3 Max() const { return center + size * 0.5f; }
    Vec3 Extents() const { return size * 0.5f; }
    bool Contains(Vec3 p) const {
        Vec3 lo = Min(), hi = Max();
        return p.x >= lo.x && p.x <= hi.x && p.y >= lo.y && p.y <= hi.y && p.z >= lo.z &&
               p.z <= hi.z;
    }
    // The box with corners `lo` and `hi`.
    static Bounds FromMinMax(Vec3 lo, Vec3 hi) { return {(lo + hi) * 0.5f, hi - lo}; }
};

// Where a drawn rectangle lies in its object's own space (world units before the transform).
struct LocalRect {
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

class SpriteRenderer : public Component {
  public:
    std::shared_ptr<Sprite> sprite;
    std::shared_ptr<Material> material;  // null draws plainly tinted
    Rgba color = Rgba::White();
    int sortOrder = 0;
    // Mirror the sprite about its pivot.
    bool flipX = false;
    bool flipY = false;

    // World-space box around the sprite's rectangle under the full world transform; without a
    // sprite a zero-size box at the object's position.
    pw::Bounds Bounds() const;
    // The sprite's rectangle about the pivot, flips applied (empty without a sprite).
    LocalRect LocalRectangle() const;
};

// The sort order the player sees an object drawn with: its SpriteRenderer's sortOrder, or 0.
// (The physics point cast takes it to pick the collider drawn on top.)
int SortOrderOf(const SceneObject& obj);

}  // namespace pw
