// SavedBadge: the small mark on a picture's thumbnail whose puzzle the player left unfinished at
// the piece count now chosen. It follows the piece-count picker.
#pragma once

#include <cstdint>
#include <string>

#include "engine/core/component.h"
#include "engine/core/object.h"

namespace pw {
class SpriteRenderer;
}
class Thumb;

class SavedBadge : public pw::Component {
  public:
    void Start() override;
    void Update() override;
    bool Shown() const;

  private:
    pw::Ref<Thumb> thumb_;
    pw::Ref<pw::SpriteRenderer> sprite_;
    int32_t checkedCount_ = -1;  // the piece count the mark was last looked up for
};

void RegisterSavedBadgeType();
