// DialogPanel: a panel (an object with its sprites and buttons) that waits where the scene puts
// it while hidden and is brought to the centre of the screen when shown.
#pragma once

#include "engine/core/component.h"
#include "engine/core/math.h"

class DialogPanel : public pw::Component {
  public:
    pw::Vec3 ShowPosition;  // only z is used: the panel's depth while shown
    pw::Vec3 HidePosition;  // set-up: the world position the scene gave the panel
    bool isShown = false;
    // The back button puts this panel away before it does anything else (see HideOnBack).
    bool HideOnBackButton = false;

    void Start() override;

    // To the screen centre through the main camera, at depth ShowPosition.z. Without a camera the
    // centre is unknown: the panel counts as shown but stays where it is.
    void Show();
    void Hide();

    // For the back button's handlers: hides the shown panels of the current world that ask for it
    // and tells whether there was one, in which case the back press is spent.
    static bool HideOnBack();

  private:
    // The hiding place is the scene's position, taken at set-up or at the first Show, whichever
    // comes first: another component's set-up (the board's review prompt) may show the panel
    // before the panel's own set-up has run.
    void RecordHidePosition();
    bool hidePositionRecorded_ = false;
};

// Registers DialogPanel and its fields with the component registry.
void RegisterUiTypes();
