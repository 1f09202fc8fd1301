// Sprites cut from textures.
#include "engine/render/sprite.h"

#include <utility>

namespace pw {

std::shared_ptr<Sprite> Sprite::Create(std::shared_ptr<Texture> texture, RectF rect,
                                       Vec2 pivot_fraction, float pixels_per_unit) {
    auto s = std::make_shared<Sprite>();
    s->texture = std::move(texture);
    s->rect = rect;
    // The fraction is of the rectangle, not the whole texture: (0.5, 0.5) on a 64 x 32 rectangle
    // stores a pivot of (32, 16) pixels.
    s->pivot = {pivot_fraction.x * rect.w, pivot_fraction.y * rect.h};
    s->pixels_per_unit = pixels_per_unit;
    return s;
}

}  // namespace pw
