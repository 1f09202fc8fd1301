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
