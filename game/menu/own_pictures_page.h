// OwnPicturesPage: fills the picture page of the player's own pictures. At its creation, before
// the page builds its thumbnails, it lists the folder and gives the page one catalogue entry per
// picture, with its cached thumbnail. At its set-up, after the page's (which replaces every child
// of the page by the thumbnails), an empty folder puts the hint on the page instead. The
// category's card shows how many there are and the first one as its cover.
#pragma once

#include "engine/core/component.h"
#include "engine/core/object.h"

namespace pw {
class SceneObject;
class SpriteRenderer;
class TextLabel;
}  // namespace pw

class OwnPicturesPage : public pw::Component {
  public:
    pw::Ref<pw::SceneObject> hintTemplate;  // copied onto the page while there are no pictures
    pw::Ref<pw::SceneObject> hint;          // set-up: that copy, or nothing
    pw::Ref<pw::TextLabel> countLabel;      // the card's "3 pictures"
    pw::Ref<pw::SpriteRenderer> cover;      // the card's cover, given the first picture
    pw::Ref<pw::SceneObject> blank;         // the card's plain face, hidden behind a cover
    float pictureDrop = 0.42f;              // how far a thumbnail hangs below its cell's centre
    float coverPixelsPerUnit = 58.f;        // the cover's size from a thumbnail

    void OnCreate() override;
    void Start() override;

    int Count() const { return count_; }

  private:
    int count_ = 0;
};
