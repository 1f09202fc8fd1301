// PictureDrop: a file dropped onto the window, in any scene, is added to the player's own
// pictures and opened as a puzzle through the loading scene. Of several files dropped at once
// the last that is a usable picture opens; the others are added too.
#pragma once

#include "engine/core/component.h"

class PictureDrop : public pw::Component {
  public:
    void Update() override;
};
