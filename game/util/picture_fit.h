// Fitting a picture of any size onto the board's fixed picture size: scaled, aspect kept, until it
// covers the target, then cut to the centred window. Plain code over texture pixels.
#pragma once

#include <memory>

namespace pw {
class Texture;
}

// A new width x height texture. Shrinking averages each destination pixel's whole footprint (area
// resampling), enlarging interpolates bilinearly; colours are averaged with their alpha
// premultiplied so transparent pixels do not bleed their colour. nullptr for an empty source or
// a target below 1 pixel.
std::shared_ptr<pw::Texture> ScaleToCover(const pw::Texture& source, int width, int height);

// The picture as it is meant to be seen, from the EXIF orientation (1 to 8) its file records:
// 1 is the source itself, 2 to 4 mirror or half-turn it, 5 to 8 also swap its sides (6 turns
// it a quarter clockwise, 8 anticlockwise). nullptr for an empty source.
std::shared_ptr<pw::Texture> Upright(const pw::Texture& source, int orientation);
