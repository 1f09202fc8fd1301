/*
 * Moves a panel between its scene position and the screen centre by setting only its world
 * position, so hiding does not deactivate the object. Start and Show both record the hiding place
 * through one guarded helper, Hide returns there, and HideOnBack applies Hide across the current
 * world. The registration function also registers the other UI components.
 */
#include "game/ui/dialog_panel.h"

#include "engine/core/application.h"
#include "engine/core/scene_object.h"
#include "engine/core/world.h"
#include "engine/render/camera.h"
#include "engine/scene/registry.h"
#include "game/ui/debug_text.h"
#include "game/ui/fps_target.h"
#include "game/ui/music_player.h"
#include "game/ui/volume_slider.h"

void DialogPanel::Start() {
    RecordHidePosition();
}

void DialogPanel::RecordHidePosition() {
    // The first call wins: once Show has moved the panel, a later Start must not store the centre
    // as the hiding place.
    if (hidePositionRecorded_) return;
    hidePositionRecorded_ = true;
    HidePosition = Object()->Position();
}

void DialogPanel::Show() {
    RecordHidePosition();
    isShown = true;
    const pw::Camera* cam = pw::Camera::Main();
    if (!cam) return;
    // Whole pixels: on an odd-sized screen the panel sits on the pixel just left of (below) the
    // true centre.
    const int cx = pw::Screen::Width() / 2, cy = pw::Screen::Height() / 2;
    // Only x and y of this point are kept. A screen 1081 pixels wide gives cx = 540.
    const pw::Vec3 p = cam->ScreenToWorldPoint(
        pw::Vec3{static_cast<float>(cx), static_cast<float>(cy), cam->nearClipPlane});
    Object()->SetPosition({p.x, p.y, ShowPosition.z});
}

void DialogPanel::Hide() {
    Object()->SetPosition(HidePosition);
    isShown = false;
}

bool DialogPanel::HideOnBack() {
    const pw::World* world = pw::World::Current();
    if (!world) return false;
    bool hid = false;
    // The loop goes on after a match, so one back press can close several panels.
    for (DialogPanel* panel : world->FindObjectsOfType<DialogPanel>()) {
        if (!panel->HideOnBackButton || !panel->isShown) continue;
        panel->Hide();
        hid = true;
    }
    return hid;
}

void RegisterUiTypes() {
    pw::ComponentRegistry::Global()
        .Register<DialogPanel>("DialogPanel")
        .Field("ShowPosition", &DialogPanel::ShowPosition)
        .Field("HidePosition", &DialogPanel::HidePosition)
        .Field("isShown", &DialogPanel::isShown)
        .Field("HideOnBackButton", &DialogPanel::HideOnBackButton)
        .Method("Show", &DialogPanel::Show)
        .Method("Hide", &DialogPanel::Hide);
    RegisterMusicPlayerType();
    RegisterFPSTargetType();
    RegisterDebugTextType();
    RegisterVolumeSliderType();
}
