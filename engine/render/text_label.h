// A line or block of text drawn in the world at its object's position, with lines broken at '\n'.
//
// Size: `fontSize` is measured like a sprite at 100 pixels per unit, so a label of fontSize 32 is
// 0.32 world units tall (times its object's scale) and grows and shrinks with the camera's zoom
// like everything else in the world. The text is rasterised at the size it has on the screen, so
// it stays sharp; the picture is kept until the text, size, font or alignment change (a colour
// change only re-tints it).
//
// Placement: the block's vertical middle (or its top or bottom edge, by `verticalAlignment`) lies
// on the object's position; horizontally the position is its left edge, middle or right edge by
// `alignment`, and lines are aligned the same way inside the block. The object's rotation turns
// the text.
//
// Screen space: with `screenSpace` set the label is part of the overlay drawn over the world,
// untouched by the camera. The object's world x and y are then pixels (y up) from the point
// `screenAnchor` of the screen ((0, 0) its bottom-left corner, (1, 1) its top-right), `fontSize`
// is in pixels (times the object's scale) and the label is never turned; overlay labels are drawn
// after everything in the world, by their sortOrder.
#pragma once

#include <memory>
#include <string>

#include "engine/core/component.h"
#include "engine/core/math.h"
#include "engine/scene/registry.h"

namespace pw {

class TextLabel : public Component {
  public:
    enum class Alignment { Left, Center, Right };
    enum class VerticalAlignment { Middle, Top, Bottom };

    static constexpr const char* kDefaultFont = "fonts/DejaVuSans.ttf";

    std::string text;
    float fontSize = 32.f;
    Rgba color = Rgba::White();
    Alignment alignment = Alignment::Center;
    VerticalAlignment verticalAlignment = VerticalAlignment::Middle;
    bool screenSpace = false;
    Vec2 screenAnchor;
    int sortOrder = 0;
    // A font file on disk, or a path in the streaming-asset area.
    std::string fontPath = kDefaultFont;

    // Renderer-owned cache of the rasterised text (opaque to everything else).
    mutable std::shared_ptr<void> native;
};

template <>
struct FieldCodec<TextLabel::Alignment> {
    static bool Read(const Value& v, TextLabel::Alignment& out, FieldReader& r);
    static void Remap(TextLabel::Alignment&, const CloneMap&) {}
};
template <>
struct FieldCodec<TextLabel::VerticalAlignment> {
    static bool Read(const Value& v, TextLabel::VerticalAlignment& out, FieldReader& r);
    static void Remap(TextLabel::VerticalAlignment&, const CloneMap&) {}
};

}  // namespace pw
