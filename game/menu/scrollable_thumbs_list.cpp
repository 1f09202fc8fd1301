/*
 * Lays out one category's thumbnails as a grid and tells the page's ScrollablePanel how far it may
 * travel. The page is shown and hidden purely by moving it between two world positions; it is
 * never deactivated here. Start builds the grid, sets the panel's range and leaves the page at its
 * open position.
 */
#include "game/menu/scrollable_thumbs_list.h"

#include "engine/core/scene_object.h"
#include "engine/core/world.h"
#include "engine/render/camera.h"
#include "engine/render/sprite.h"
#include "game/menu/scrollable_panel.h"
#include "game/menu/thumb.h"
#include "game/util/utils.h"

using pw::Vec3;

void ScrollableThumbsList::Start() {
    Utils::SetMainCamera();
    // Must be read before the move at the end of Start, or Hide would put the page at its open
    // position.
    hidePosition = Object()->Position();
    GenerateThumbs();
    scrollablePanel = GetComponent<ScrollablePanel>();
    if (ScrollablePanel* panel = scrollablePanel.get()) {
        panel->minPosition = startPosition.y;
        // The view's bottom edge, measured once: the range does not follow later resizes. Without
        // a camera there is no view to fill, and the page does not scroll.
        const pw::Camera* cam = Utils::mainCamera.get();
        panel->maxPosition =
            cam ? MaxScroll(panel->minPosition, cam->ScreenToWorldPoint(Vec3{0, 0, 0}).y)
                : panel->minPosition;
    }
    Object()->SetPosition(startPosition);
}

// With minPosition 2, a pitch of 1.7 and 12 entries there are 3 rows, so listBottom is 2 - 5.1 - 1
// = -4.1. A view ending at -3 hides 1.1 of that, and the result is 2 + 1.1 = 3.1. Five entries end
// at -0.7, above the view's edge, and the page stays at 2.
float ScrollableThumbsList::MaxScroll(float minPosition, float screenBottom) const {
    const int rows = Rows(static_cast<int>(thumbInfos.size()));
    const float listBottom = minPosition - thumbHight * rows - kBottomMargin;
    return screenBottom > listBottom ? screenBottom + minPosition - listBottom : minPosition;
}

// Entry 7 is in column 2, row 1: x = 3.2 * 2.5 = 8 and y = -1.7 * 1.5 = -2.55.
Vec3 ScrollableThumbsList::CellCentre(int i) const {
    const int column = i % kColumns, row = i / kColumns;
    return {thumbWidth * (column + 0.5f), -thumbHight * (row + 0.5f), -0.01f};
}

// The children go first, so without a template or a world the page ends up empty.
void ScrollableThumbsList::GenerateThumbs() {
    pw::SceneObject* page = Object();
    Utils::ClearChilds(page);
    const Thumb* original = thumbTemplate.get();
    pw::World* world = pw::World::Current();
    if (!original || !world) return;
    for (size_t i = 0; i < thumbInfos.size(); ++i) {
        pw::SceneObject* copy = world->Instantiate(*original->Object(), page);
        copy->SetLayer(page->Layer());
        copy->SetLocalPosition(CellCentre(static_cast<int>(i)));
        if (Thumb* thumb = copy->GetComponent<Thumb>()) thumb->Generate(thumbInfos[i]);
    }
}

void ScrollableThumbsList::Show() {
    Object()->SetPosition(startPosition);
}

void ScrollableThumbsList::Hide() {
    Object()->SetPosition(hidePosition);
}

// Show and GoToStartPosition use the new position from now on; the panel's range stays as Start
// worked it out.
void ScrollableThumbsList::RegisterStartPosition() {
    startPosition = Object()->Position();
}

void ScrollableThumbsList::GoToStartPosition() {
    Object()->SetPosition(startPosition);
}

namespace pw {

// Fills a local entry and moves it out only at the end, so a failed read leaves `out` untouched.
// An empty object is valid and gives an empty entry; an unknown member fails the whole entry.
bool FieldCodec<ThumbInfo>::Read(const Value& v, ThumbInfo& out, FieldReader& r) {
    if (!v.IsObject()) {
        r.Error("expected a catalogue entry object, found " + v.KindName());
        return false;
    }
    ThumbInfo info;
    for (const auto& [key, value] : v.Members()) {
        bool ok = false;
        if (key == "ResourcePath")
            ok = FieldCodec<std::string>::Read(value, info.ResourcePath, r);
        else if (key == "spriteThumb")
            ok = FieldCodec<std::shared_ptr<Sprite>>::Read(value, info.spriteThumb, r);
        else if (key == "Title")
            ok = FieldCodec<std::string>::Read(value, info.Title, r);
        else
            r.Error("unknown member \"" + key + "\" of a catalogue entry");
        if (!ok) return false;
    }
    out = std::move(info);
    return true;
}

}  // namespace pw
