// The picture page of one category: a scene object named after the category that carries a
// ScrollableThumbsList (the page), a ScrollablePanel (its scrolling), a rigid body and a collider.
// At set-up the page builds one thumbnail per catalogue entry in a grid of five columns, growing
// right and down from the page's origin, and works out how far it may scroll.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/math.h"
#include "engine/core/object.h"
#include "engine/scene/registry.h"

namespace pw {
class Sprite;
}

class ScrollablePanel;
class Thumb;

// One picture of a page's catalogue, as the scene author writes it.
struct ThumbInfo {
    std::string ResourcePath;                 // kept by the thumbnail; nothing reads it
    std::shared_ptr<pw::Sprite> spriteThumb;  // its name, with ".jpg", names the picture file
    std::string Title;                        // kept by the thumbnail; nothing reads it
};

class ScrollableThumbsList : public pw::Component {
  public:
    static constexpr int kColumns = 5;
    // Room left under the last row when the page is pushed up as far as it goes, world units.
    static constexpr float kBottomMargin = 1.0f;

    // ---- fields, in declaration order ---------------------------------------------------------
    pw::Ref<Thumb> thumbTemplate;  // the template copied for every thumbnail
    pw::Vec3 hidePosition;         // set-up: the page's world position; where Hide puts it
    std::vector<ThumbInfo> thumbInfos;
    pw::Ref<ScrollablePanel> scrollablePanel;  // set-up: the page object's own
    pw::Vec3 startPosition;   // world position of the open page: the grid's top-left corner
    float thumbWidth = 3.2f;  // column pitch, world units
    float thumbHight = 1.7f;  // row pitch

    // ---- lifecycle ----------------------------------------------------------------------------
    void Start() override;

    // ---- operations ---------------------------------------------------------------------------
    // Replaces every child of the page by one new thumbnail per catalogue entry.
    void GenerateThumbs();
    void Show();  // to startPosition
    void Hide();  // to hidePosition
    void RegisterStartPosition();
    void GoToStartPosition();

    // Rows of a catalogue of n entries.
    static int Rows(int n) { return n / kColumns + (n % kColumns > 0 ? 1 : 0); }
    // Local position of entry i's thumbnail: the centre of its cell, a hair in front of the page.
    pw::Vec3 CellCentre(int i) const;
    // The highest the page may scroll so that the last row's bottom, plus the margin, reaches a
    // view whose bottom edge is at `screenBottom`; `minPosition` when the rows fit.
    float MaxScroll(float minPosition, float screenBottom) const;
};

namespace pw {
// A catalogue entry: {"ResourcePath": "...", "spriteThumb": "sheet.json#name", "Title": "..."},
// every member optional.
template <>
struct FieldCodec<ThumbInfo> {
    static bool Read(const Value& v, ThumbInfo& out, FieldReader& r);
    static void Remap(ThumbInfo&, const CloneMap&) {}
};
}  // namespace pw
