/*
 * Turns touches on colliders into button actions. MeButton::Update starts a coroutine that shrinks
 * the object, plays the sound, grows it back and then calls the virtual OnPressed, where
 * subclasses act on panels, settings, menu pages or the tray. The flag clicked is shared by all of
 * them, so a second press during an animation is dropped. Overrides of Start and Update hand on to
 * the base versions, where set-up and touch detection live. CategoriesButton and PauseButton also
 * handle the back button, offering it first to open panels through DialogPanel::HideOnBack.
 */
#include "game/ui/me_button.h"

#include <algorithm>

#include "engine/audio/audio.h"
#include "engine/core/application.h"
#include "engine/core/game_time.h"
#include "engine/core/world.h"
#include "engine/physics/physics.h"
#include "engine/render/sprite_renderer.h"
#include "engine/scene/registry.h"
#include "game/menu/loading_screen.h"
#include "game/menu/scrollable_thumbs_list.h"
#include "game/tiles/puzzle_tiles_slider.h"
#include "game/ui/dialog_panel.h"
#include "game/ui/game_settings.h"
#include "game/util/pointer_sample.h"
#include "game/util/press_guard.h"
#include "game/util/utils.h"

namespace {

// Null when there is no current world, no object of that name or no DialogPanel on it, so callers
// test the result.
DialogPanel* ActivePanel(const std::string& name) {
    const pw::World* world = pw::World::Current();
    pw::SceneObject* obj = world ? world->FindByName(name) : nullptr;
    return obj ? obj->GetComponent<DialogPanel>() : nullptr;
}

}  // namespace

// ---- MeButton -----------------------------------------------------------------------------------

void MeButton::Start() {
    // Only x is read, and the animation writes it to all three axes, so the scale at rest must be
    // uniform. A rest scale of 2 gives an animScale of 1.8.
    originalscale = Object()->LocalScale().x;
    animScale = originalscale * kPressedScale;
    collider2 = GetComponent<pw::Collider2D>();
    aus = GetComponent<pw::AudioSource>();
    // A button without an audio source still works: this call returns on null, and the press tests
    // the source again before playing.
    GameSettings::SetUpEffectsSource(aus.get(), true);
    Utils::SetMainCamera();
}

void MeButton::Update() {
    // This gates only the start of a press. One already running goes on if canPress turns false,
    // so CategoriesButton::OnPressed tests activated itself.
    if (!canPress) return;
    PointerSample sample;
    if (Utils::InputDown(collider2.get(), sample)) StartTask(OnPressedTask());
}

pw::Task MeButton::OnPressedTask() {
    if (clicked) {
        // Another button is mid-press: this touch is dropped.
        co_await pw::WaitFrame();
        co_return;
    }
    clicked = true;
    pw::SceneObject* obj = Object();
    // Nothing else in this file sets clicked back to false; without the guard one press would
    // block every later one.
    PressGuard guard{clicked, pw::Ref<pw::SceneObject>(obj), originalscale};

    float t = 0;
    // The body runs at least once, so even a frame longer than the phase draws a step. With a rest
    // scale of 1 and t = 0.075, half the phase, s is 0.95.
    do {
        t += pw::GameTime::Delta();
        const float s = pw::Lerp(originalscale, animScale, t / kPressPhaseSeconds);
        obj->SetLocalScale({s, s, s});
        co_await pw::WaitFrame();
    } while (t < kPressPhaseSeconds);

    if (pw::AudioSource* source = aus.get(); source && pressSound) source->PlayOneShot(pressSound);

    t = 0;
    do {
        t += pw::GameTime::Delta();
        const float s = pw::Lerp(animScale, originalscale, t / kPressPhaseSeconds);
        obj->SetLocalScale({s, s, s});
        co_await pw::WaitFrame();
    } while (t < kPressPhaseSeconds);

    // The action runs before the guard is released, so it still counts as part of the press.
    OnPressed();
    guard.Release();
    co_await pw::WaitFrame();
}

// ---- subclasses ---------------------------------------------------------------------------------

void DialogPanelButton::OnPressed() {
    // Looked up by name at each press; an unknown name leaves the press with its animation and
    // sound but no action.
    DialogPanel* panel = ActivePanel(PanelName);
    if (!panel) return;
    if (Open)
        panel->Show();
    else
        panel->Hide();
}

void ReviewGameButton::OnPressed() {
    // Saved before the store opens: the player may never come back to this scene, and the prompt
    // must not return either way.
    GameSettings::Reviewed = 1;
    // The store page opens even if this save fails; Reviewed then stays 1 in memory for the next
    // save.
    GameSettings::SaveSettings();
    pw::Application::OpenURL("market://details?id=" + pw::Application::Identifier());
}

void GoToMenuButton::OnPressed() {
    GoBack();
}

void GoToMenuButton::GoBack() {
    LoadingScreen::GoThroughLoading("menu_");
}

void CategoriesButton::Start() {
    MeButton::Start();
    spriteRenderer = GetComponent<pw::SpriteRenderer>();
    // Must follow the sprite lookup, or there would be no renderer to fade. It also replaces the
    // default activated = true, so the button starts with no page counted as open.
    Desactivate();
}

void CategoriesButton::Update() {
    if (pw::Application::BackPressed()) {
        // A shown panel uses up the back press before an open page does, and the game quits only
        // when there is neither.
        if (DialogPanel::HideOnBack()) return;
        // Calling OnPressed directly skips the animation, the sound and the clicked flag.
        if (activated)
            OnPressed();
        else
            pw::Application::Quit();
        return;
    }
    MeButton::Update();
}

// canPress and activated change together here and in Desactivate: the base class reads the first
// to detect touches, while the back button and OnPressed read the second.
void CategoriesButton::Activate() {
    canPress = true;
    if (pw::SpriteRenderer* r = spriteRenderer.get()) r->color = {1, 1, 1, 1};
    activated = true;
}

void CategoriesButton::Desactivate() {
    canPress = false;
    if (pw::SpriteRenderer* r = spriteRenderer.get()) r->color = {1, 1, 1, kFadedAlpha};
    activated = false;
}

void CategoriesButton::OnPressed() {
    if (!activated) return;
    const pw::World* world = pw::World::Current();
    if (world)
        for (ScrollableThumbsList* page : world->FindObjectsOfType<ScrollableThumbsList>()) {
            page->Hide();
            // PieceCountButton takes any list it can find as an open page, so it relies on closed
            // pages being inactive.
            page->Object()->SetActive(false);
        }
    Desactivate();
}

// ---- PieceCountButton ---------------------------------------------------------------------------

void PieceCountButton::Start() {
    MeButton::Start();
    spriteRenderer = GetComponent<pw::SpriteRenderer>();
    ShowCurrent();
}

void PieceCountButton::Update() {
    MeButton::Update();
    // Refreshed each frame, not just on a press, so the other count buttons dim after one of them
    // changes PieceCount.
    ShowCurrent();
}

void PieceCountButton::ShowCurrent() {
    // Shown, and pressable, only while a picture page is open.
    const pw::World* world = pw::World::Current();
    const bool pageOpen = world && world->FindObjectOfType<ScrollableThumbsList>() != nullptr;
    canPress = pageOpen;
    if (pw::SpriteRenderer* r = spriteRenderer.get()) {
        r->SetEnabled(pageOpen);
        r->color = {1, 1, 1, GameSettings::PieceCount == Count ? 1.f : kDimmedAlpha};
    }
    // Only the sprite and the children are switched off. The button's own object stays active,
    // because its Update is what shows it again when a page opens.
    for (size_t k = 0; k < Object()->ChildCount(); ++k) Object()->Child(k)->SetActive(pageOpen);
}

void PieceCountButton::OnPressed() {
    // An unknown count is stored as 24: a button with Count 100 would save 24 and stay dimmed
    // itself.
    GameSettings::SetPieceCount(Count);
}

// ---- EdgesFirstButton ---------------------------------------------------------------------------

namespace {

// Searched for at each use, so no pointer to the tray is kept between frames; null in a scene
// without one.
PuzzleTilesSlider* SceneTray() {
    const pw::World* world = pw::World::Current();
    return world ? world->FindObjectOfType<PuzzleTilesSlider>() : nullptr;
}

}  // namespace

void EdgesFirstButton::Start() {
    MeButton::Start();
    spriteRenderer = GetComponent<pw::SpriteRenderer>();
}

void EdgesFirstButton::Update() {
    MeButton::Update();
    const PuzzleTilesSlider* tray = SceneTray();
    // The colour follows the tray's own state, as the button keeps no toggle of its own that could
    // drift from it.
    if (pw::SpriteRenderer* r = spriteRenderer.get())
        r->color = tray && tray->EdgesFirst() ? LitColor : pw::Rgba::White();
}

void EdgesFirstButton::OnPressed() {
    if (PuzzleTilesSlider* tray = SceneTray()) tray->ToggleEdgesFirst();
}

// ---- PauseButton --------------------------------------------------------------------------------

void PauseButton::Start() {
    collider2 = GetComponent<pw::Collider2D>();
    Utils::SetMainCamera();
}

void PauseButton::Update() {
    // The back button opens the exit panel, and closes it again when it is up.
    if (pw::Application::BackPressed()) {
        // If the exit panel has HideOnBackButton set, it is closed here, and the return keeps the
        // code below from showing it again in the same frame.
        if (DialogPanel::HideOnBack()) return;
        if (DialogPanel* panel = ActivePanel("ExitToMenuPanel")) {
            if (panel->isShown)
                panel->Hide();
            else
                panel->Show();
        }
        return;
    }
    PointerSample sample;
    if (!Utils::InputDown(collider2.get(), sample)) return;
    // A touch only shows the panel; on one already shown, Show just centres it again.
    if (DialogPanel* panel = ActivePanel("ExitToMenuPanel")) panel->Show();
}

// ---- registration -------------------------------------------------------------------------------

namespace {

// The member pointers come in as arguments because canPress is protected: RegisterButtonTypes, a
// friend of MeButton, may name it, but this helper may not. They convert from members of MeButton
// to members of T.
template <class T>
void RegisterMeButtonFields(pw::TypeBuilder<T>& type, std::shared_ptr<pw::SoundClip> T::*sound,
                            bool T::*canPress) {
    type.Field("pressSound", sound).Field("canPress", canPress);
}

}  // namespace

void RegisterButtonTypes() {
    auto& registry = pw::ComponentRegistry::Global();

    auto base = registry.Register<MeButton>("MeButton");
    RegisterMeButtonFields<MeButton>(base, &MeButton::pressSound, &MeButton::canPress);

    auto panelButton = registry.Register<DialogPanelButton>("DialogPanelButton");
    RegisterMeButtonFields<DialogPanelButton>(panelButton, &MeButton::pressSound,
                                              &MeButton::canPress);
    panelButton.Field("PanelName", &DialogPanelButton::PanelName)
        .Field("Open", &DialogPanelButton::Open);

    auto review = registry.Register<ReviewGameButton>("ReviewGameButton");
    RegisterMeButtonFields<ReviewGameButton>(review, &MeButton::pressSound, &MeButton::canPress);

    auto menu = registry.Register<GoToMenuButton>("GoToMenuButton");
    RegisterMeButtonFields<GoToMenuButton>(menu, &MeButton::pressSound, &MeButton::canPress);
    menu.Method("GoBack", &GoToMenuButton::GoBack);

    auto categories = registry.Register<CategoriesButton>("CategoriesButton");
    RegisterMeButtonFields<CategoriesButton>(categories, &MeButton::pressSound,
                                             &MeButton::canPress);
    categories.Field("spriteRenderer", &CategoriesButton::spriteRenderer)
        .Field("activated", &CategoriesButton::activated)
        .Method("Activate", &CategoriesButton::Activate)
        .Method("Desactivate", &CategoriesButton::Desactivate);

    auto count = registry.Register<PieceCountButton>("PieceCountButton");
    RegisterMeButtonFields<PieceCountButton>(count, &MeButton::pressSound, &MeButton::canPress);
    count.Field("Count", &PieceCountButton::Count)
        .Field("spriteRenderer", &PieceCountButton::spriteRenderer);

    auto edges = registry.Register<EdgesFirstButton>("EdgesFirstButton");
    RegisterMeButtonFields<EdgesFirstButton>(edges, &MeButton::pressSound, &MeButton::canPress);
    edges.Field("LitColor", &EdgesFirstButton::LitColor);

    // Not a MeButton, so it has no pressSound or canPress to register.
    registry.Register<PauseButton>("PauseButton");
}
