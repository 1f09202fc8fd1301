// LoadingPreview: what the loading scene shows during its pause. On the way to a puzzle it shows
// the chosen picture with its title and category; on the way to the menu the game's own name.
// Meanwhile a spinner turns and a bar fills in step with the pause.
#pragma once

#include <memory>

#include "engine/core/component.h"
#include "engine/core/object.h"

namespace pw {
class SceneObject;
class Sprite;
class SpriteRenderer;
class TextLabel;
}  // namespace pw

class LoadingPreview : public pw::Component {
  public:
    pw::Ref<pw::SceneObject> puzzleGroup;  // shown on the way to a puzzle whose picture opens
    pw::Ref<pw::SceneObject> menuGroup;    // shown otherwise
    pw::Ref<pw::SpriteRenderer> picture;   // gets the chosen picture
    pw::Ref<pw::TextLabel> title;          // its name, "Birches in Snow"
    pw::Ref<pw::TextLabel> category;       // its category, "Landscapes"
    pw::Ref<pw::SceneObject> spinner;      // turned clockwise
    float spinDegreesPerSecond = 300;
    pw::Ref<pw::SceneObject> progress;  // its x scale grows from 0 to 1 over the pause
    // Pixels of the copy of the picture made for the screen (its world size at 100 per unit).
    int previewWidth = 600;
    int previewHeight = 400;

    void Start() override;
    void Update() override;

    // "Landscapes/Birches_in_Snow.jpg" reads as "Birches in Snow" in "Landscapes".
    static std::string TitleOf(const std::string& imagePath);
    static std::string CategoryOf(const std::string& imagePath);

  private:
    double startTime_ = 0;
    std::shared_ptr<pw::Sprite> preview_;
};
