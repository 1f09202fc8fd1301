/*
 * Links a thumbnail to its category page. Start finds and hides the page, Update watches for a
 * tap, and a tap starts a task whose animation is given OpenCategoyPage to call.
 */
#include "game/menu/category_thumb.h"

#include "engine/audio/audio.h"
#include "engine/core/scene_object.h"
#include "engine/core/world.h"
#include "engine/physics/physics.h"
#include "game/menu/scrollable_panel.h"
#include "game/menu/scrollable_thumbs_list.h"
#include "game/menu/thumb_tap.h"
#include "game/ui/me_button.h"
#include "game/util/utils.h"

void CategoryThumb::Start() {
    Utils::SetMainCamera();
    originalscale = Object()->LocalScale().x;
    aus = Object()->GetComponentInParent<pw::AudioSource>();
    panel = Object()->GetComponentInParent<ScrollablePanel>();
    if (!CategoryName.empty()) {
        pw::World* world = pw::World::Current();
        // The page is moved and its list component taken before it is switched off; from then on
        // the page reference is the way back to it, as the look-up by name is not repeated.
        if (pw::SceneObject* pageObject = world ? world->FindByName(CategoryName) : nullptr) {
            pageObject->SetPosition(Object()->Position());
            page = pageObject->GetComponent<ScrollableThumbsList>();
            pageObject->SetActive(false);
        }
    }
    collider2d = GetComponent<pw::Collider2D>();
}

void CategoryThumb::Update() {
    // TrackTap runs each frame because it keeps the press state on this component between frames;
    // the task starts in the frame where it reports a tap.
    if (thumb_tap::TrackTap(*this, {kTapDistance, kTapSeconds})) StartTask(OpenCategoyPageTask());
}

pw::Task CategoryThumb::OpenCategoyPageTask() {
    // Passing the class-wide flag, rather than one per thumbnail, lets one running animation be
    // seen by the others.
    return thumb_tap::ThumbTapAnimation(this, kPressPhaseSeconds, clicked,
                                        &CategoryThumb::OpenCategoyPage);
}

void CategoryThumb::OpenCategoyPage() {
    if (CategoryName.empty()) return;
    if (ScrollableThumbsList* list = page.get()) {
        // A page closed before its own set-up is set up now, on its first activation.
        list->Object()->SetActive(true);
        // Show comes after activation, so the list has had its set-up by the time it is asked to
        // appear.
        list->Show();
    }
    pw::World* world = pw::World::Current();
    if (CategoriesButton* button = world ? world->FindObjectOfType<CategoriesButton>() : nullptr)
        button->Activate();
}
