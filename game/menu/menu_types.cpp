/*
 * Makes the menu's components known to the global component registry, tying name strings to C++
 * types and field and method strings to member pointers. It creates no component and keeps no
 * state of its own; the registrations don't depend on one another, so their order doesn't matter
 * here. A string and its member are joined only in this function: renaming a C++ member leaves the
 * registered name as it was, while editing the string changes the name the registry knows.
 */
#include "game/menu/menu_types.h"

#include "engine/audio/audio.h"
#include "engine/physics/physics.h"
#include "engine/render/sprite_renderer.h"
#include "engine/render/text_label.h"
#include "engine/scene/registry.h"
#include "game/menu/category_thumb.h"
#include "game/menu/loading_preview.h"
#include "game/menu/loading_screen.h"
#include "game/menu/own_pictures_page.h"
#include "game/menu/picture_drop.h"
#include "game/menu/scrollable_panel.h"
#include "game/menu/scrollable_thumbs_list.h"
#include "game/menu/thumb.h"
#include "game/util/pointer_sample_codec.h"

void RegisterMenuTypes() {
    auto& registry = pw::ComponentRegistry::Global();

    // No fields to list: the target and the way back are static strings, set by GoThroughLoading
    // in the leaving scene and read by the loading scene, so they belong to no single object.
    registry.Register<LoadingScreen>("LoadingScreen");
    // The start time and the preview sprite are private working state, and this free function
    // could not name them. The in-class values (300 degrees per second, 600 by 400 pixels) hold
    // wherever nothing else is set.
    registry.Register<LoadingPreview>("LoadingPreview")
        .Field("puzzleGroup", &LoadingPreview::puzzleGroup)
        .Field("menuGroup", &LoadingPreview::menuGroup)
        .Field("picture", &LoadingPreview::picture)
        .Field("title", &LoadingPreview::title)
        .Field("category", &LoadingPreview::category)
        .Field("spinner", &LoadingPreview::spinner)
        .Field("spinDegreesPerSecond", &LoadingPreview::spinDegreesPerSecond)
        .Field("progress", &LoadingPreview::progress)
        .Field("previewWidth", &LoadingPreview::previewWidth)
        .Field("previewHeight", &LoadingPreview::previewHeight);

    // The hint is listed although Start fills it in when the page has no pictures. The picture
    // count is private and left out: OnCreate counts afresh from the folder.
    registry.Register<OwnPicturesPage>("OwnPicturesPage")
        .Field("hintTemplate", &OwnPicturesPage::hintTemplate)
        .Field("hint", &OwnPicturesPage::hint)
        .Field("countLabel", &OwnPicturesPage::countLabel)
        .Field("cover", &OwnPicturesPage::cover)
        .Field("blank", &OwnPicturesPage::blank)
        .Field("pictureDrop", &OwnPicturesPage::pictureDrop)
        .Field("coverPixelsPerUnit", &OwnPicturesPage::coverPixelsPerUnit);
    // Needs no fields, since its Update keeps nothing from one frame to the next.
    registry.Register<PictureDrop>("PictureDrop");

    // Many of these are working state: Start looks up rb and collider2d itself, and Update
    // rewrites mousePos and prevPosition each frame. On a picture page ScrollableThumbsList::Start
    // also replaces both position bounds, so values given for them last only on panels without
    // such a list. OnStartDrag takes no argument, unlike the panel's other two drag handlers,
    // which need a float.
    registry.Register<ScrollablePanel>("ScrollablePanel")
        .Field("rb", &ScrollablePanel::rb)
        .Field("collider2d", &ScrollablePanel::collider2d)
        .Field("maxPosition", &ScrollablePanel::maxPosition)
        .Field("minPosition", &ScrollablePanel::minPosition)
        .Field("dragStartPosition", &ScrollablePanel::dragStartPosition)
        .Field("dragEndPosition", &ScrollablePanel::dragEndPosition)
        .Field("dragStartTime", &ScrollablePanel::dragStartTime)
        .Field("dragEndTime", &ScrollablePanel::dragEndTime)
        .Field("mousePos", &ScrollablePanel::mousePos)
        .Field("prevPosition", &ScrollablePanel::prevPosition)
        .Field("touch", &ScrollablePanel::touch)
        .Field("dragging", &ScrollablePanel::dragging)
        .Field("force", &ScrollablePanel::force)
        .Method("OnStartDrag", &ScrollablePanel::OnStartDrag);

    // Start reads thumbTemplate, thumbInfos, startPosition and the two pitches, but overwrites
    // hidePosition and scrollablePanel. Each entry of thumbInfos is of type ThumbInfo, which has
    // its own FieldCodec beside the list. The registered methods take no arguments.
    registry.Register<ScrollableThumbsList>("ScrollableThumbsList")
        .Field("thumbTemplate", &ScrollableThumbsList::thumbTemplate)
        .Field("hidePosition", &ScrollableThumbsList::hidePosition)
        .Field("thumbInfos", &ScrollableThumbsList::thumbInfos)
        .Field("scrollablePanel", &ScrollableThumbsList::scrollablePanel)
        .Field("startPosition", &ScrollableThumbsList::startPosition)
        .Field("thumbWidth", &ScrollableThumbsList::thumbWidth)
        .Field("thumbHight", &ScrollableThumbsList::thumbHight)
        .Method("GenerateThumbs", &ScrollableThumbsList::GenerateThumbs)
        .Method("Show", &ScrollableThumbsList::Show)
        .Method("Hide", &ScrollableThumbsList::Hide)
        .Method("RegisterStartPosition", &ScrollableThumbsList::RegisterStartPosition)
        .Method("GoToStartPosition", &ScrollableThumbsList::GoToStartPosition);

    // The clickSound and spriteImage references must be set on the template, because Start does
    // not look them up. It does find the audio source, page, panel and collider, and Generate
    // replaces resource and title for every copy. The static clicked flag is left out, being one
    // value for all thumbnails.
    registry.Register<Thumb>("Thumb")
        .Field("clickSound", &Thumb::clickSound)
        .Field("aus", &Thumb::aus)
        .Field("originalscale", &Thumb::originalscale)
        .Field("spriteImage", &Thumb::spriteImage)
        .Field("listparent", &Thumb::listparent)
        .Field("collider2d", &Thumb::collider2d)
        .Field("panel", &Thumb::panel)
        .Field("startposition", &Thumb::startposition)
        .Field("endposition", &Thumb::endposition)
        .Field("timeStart", &Thumb::timeStart)
        .Field("timeEnd", &Thumb::timeEnd)
        .Field("mousePos", &Thumb::mousePos)
        .Field("prevPosition", &Thumb::prevPosition)
        .Field("touch", &Thumb::touch)
        .Field("dragging", &Thumb::dragging)
        .Field("resource", &Thumb::resource)
        .Field("title", &Thumb::title)
        .Method("doOpenPuzzle", &Thumb::doOpenPuzzle);

    // Carries the same press-tracking names as Thumb, from startposition to dragging, but has
    // CategoryName and page in place of the single picture's fields, and registers no method.
    registry.Register<CategoryThumb>("CategoryThumb")
        .Field("clickSound", &CategoryThumb::clickSound)
        .Field("originalscale", &CategoryThumb::originalscale)
        .Field("CategoryName", &CategoryThumb::CategoryName)
        .Field("aus", &CategoryThumb::aus)
        .Field("collider2d", &CategoryThumb::collider2d)
        .Field("panel", &CategoryThumb::panel)
        .Field("page", &CategoryThumb::page)
        .Field("startposition", &CategoryThumb::startposition)
        .Field("endposition", &CategoryThumb::endposition)
        .Field("timeStart", &CategoryThumb::timeStart)
        .Field("timeEnd", &CategoryThumb::timeEnd)
        .Field("mousePos", &CategoryThumb::mousePos)
        .Field("prevPosition", &CategoryThumb::prevPosition)
        .Field("touch", &CategoryThumb::touch)
        .Field("dragging", &CategoryThumb::dragging);
}
