// The game's on-screen buttons. MeButton is the pressable base: a touch that begins on its
// collider plays a short press animation with a sound, then runs the subclass's OnPressed. One
// press animation runs at a time in the whole game. PauseButton is a plain component that shows
// the exit panel at once, without animation.
#pragma once

#include <memory>
#include <string>

#include "engine/core/component.h"
#include "engine/core/math.h"
#include "engine/core/object.h"
#include "engine/core/task.h"

namespace pw {
class AudioSource;
class Collider2D;
class SoundClip;
class SpriteRenderer;
}  // namespace pw

class MeButton : public pw::Component {
  public:
    // Length of each half of the press animation (down, then back), in seconds.
    static constexpr float kPressPhaseSeconds = 0.15f;
    // Scale at the bottom of the press, relative to the scale at rest.
    static constexpr float kPressedScale = 0.9f;

  protected:
    pw::Ref<pw::AudioSource> aus;       // set-up: the object's own audio source
    pw::Ref<pw::Collider2D> collider2;  // set-up: the object's own collider

  private:
    float originalscale = 1.f;  // set-up: local scale x
    float animScale = 0.9f;     // set-up: kPressedScale x originalscale

  public:
    std::shared_ptr<pw::SoundClip> pressSound;  // played once per press

  protected:
    bool canPress = true;  // presses are detected only while true

  private:
    // Shared by every button of every subclass: true while a press animation runs.
    static inline bool clicked = false;

  public:
    void Start() override;
    void Update() override;

    // Read-only view of the shared press guard (for diagnostics and tests).
    static bool Clicked() { return clicked; }
    // The button's scale at rest, which a press animation leaves and comes back to.
    float RestScale() const { return originalscale; }

  protected:
    // The button's action, run once the press animation is back at rest. Does nothing here.
    virtual void OnPressed() {}

  private:
    pw::Task OnPressedTask();

    friend void RegisterButtonTypes();
};

// Shows (Open) or hides the panel whose active scene object is named PanelName.
class DialogPanelButton : public MeButton {
  public:
    std::string PanelName;
    bool Open = true;

  protected:
    void OnPressed() override;
};

// Records that the player was sent to rate the game, then opens the store page.
class ReviewGameButton : public MeButton {
  protected:
    void OnPressed() override;
};

// Goes back to the menu scene of the current shape through the loading scene.
class GoToMenuButton : public MeButton {
  public:
    void GoBack();

  protected:
    void OnPressed() override;
};

// Closes the open picture pages of the menu. Faded and deaf while no page is open: a category's
// thumbnail activates it when it opens its page.
class CategoriesButton : public MeButton {
  public:
    static constexpr float kFadedAlpha = 0.2f;

    pw::Ref<pw::SpriteRenderer> spriteRenderer;  // set-up: own sprite component
    bool activated = true;

    void Start() override;
    // The back button closes an open page as a press would, and on the categories page ends the
    // game (the platform's convention for the first page).
    void Update() override;
    // Pressable, at full opacity.
    void Activate();
    // Deaf, faded.
    void Desactivate();

  protected:
    void OnPressed() override;
};

// One of the row of piece counts shown over an open picture page: a press makes Count the count
// of the next puzzle and saves it at once. The button of the current count is lit, the others
// dimmed; with no picture page open the button is hidden and deaf.
class PieceCountButton : public MeButton {
  public:
    static constexpr float kDimmedAlpha = 0.45f;

    int32_t Count = 24;
    pw::Ref<pw::SpriteRenderer> spriteRenderer;  // set-up: own sprite component

    void Start() override;
    void Update() override;

  protected:
    void OnPressed() override;

  private:
    void ShowCurrent();
};

// The tray's edges-first switch: a press brings the border pieces to the top of the tray, the
// next press puts the tray's order back. Lit while the border pieces are on top.
class EdgesFirstButton : public MeButton {
  public:
    pw::Rgba LitColor{1.f, 0.86f, 0.55f, 1.f};
    pw::Ref<pw::SpriteRenderer> spriteRenderer;  // set-up: own sprite component

    void Start() override;
    void Update() override;

  protected:
    void OnPressed() override;
};

// Shows the "ExitToMenuPanel" as soon as a touch begins on the button.
class PauseButton : public pw::Component {
  public:
    void Start() override;
    void Update() override;

  private:
    pw::Ref<pw::Collider2D> collider2;
};

// Registers the button components and their fields with the component registry.
void RegisterButtonTypes();
