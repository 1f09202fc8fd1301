/*
 * Turns a sprite's pixel rectangle and pivot into a box around the pivot in object units, and that
 * into a world box by transforming its corners.
 */
#include "engine/render/sprite_renderer.h"

#include <algorithm>

namespace pw {

LocalRect SpriteRenderer::LocalRectangle() const {
    if (!sprite || sprite->pixels_per_unit <= 0.f) return {};
    float ppu = sprite->pixels_per_unit;
    LocalRect r{-sprite->pivot.x / ppu, -sprite->pivot.y / ppu,
                (sprite->rect.w - sprite->pivot.x) / ppu, (sprite->rect.h - sprite->pivot.y) / ppu};
    // Negating reverses the order of the edges, so they swap places to keep x0 <= x1: -0.2 to 0.8
    // becomes -0.8 to 0.2.
    if (flipX) r = {-r.x1, r.y0, -r.x0, r.y1};
    if (flipY) r = {r.x0, -r.y1, r.x1, -r.y0};
    return r;
}

Bounds SpriteRenderer::Bounds() const {
    const SceneObject* obj = Object();
    if (!obj) return {};
    if (!sprite) return {obj->Position(), {}};
    LocalRect r = LocalRectangle();
    // Under rotation any corner can be the extreme one, so two opposite corners would not be
    // enough.
    const Vec3 corners[4] = {{r.x0, r.y0, 0}, {r.x1, r.y0, 0}, {r.x1, r.y1, 0}, {r.x0, r.y1, 0}};
    Vec3 lo = obj->TransformPoint(corners[0]), hi = lo;
    for (int i = 1; i < 4; ++i) {
        Vec3 p = obj->TransformPoint(corners[i]);
        lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
        hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
    }
    return pw::Bounds::FromMinMax(lo, hi);
}

int SortOrderOf(const SceneObject& obj) {
    const SpriteRenderer* r = obj.GetComponent<SpriteRenderer>();
    return r ? r->sortOrder : 0;
}

}  // namespace pw
