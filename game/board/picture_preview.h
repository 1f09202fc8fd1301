// PicturePreview: the preview button of the play scene. While a finger holds it the whole
// picture shows faintly on the board, under every piece; a quick tap leaves it showing until the
// next press. The faint picture has no collider and draws below the pieces, so it never takes a
// press or hides a piece.
#pragma once

#include "engine/core/component.h"
#include "engine/core/object.h"
#include "game/util/pointer_sample.h"

namespace pw {
class Collider2D;
class SceneObject;
class SpriteRenderer;
}  // namespace pw

class PuzzleTilesBoard;

class PicturePreview : public pw::Component {
  public:
    // Drawn above the board's frame (-20) and below the pieces and their shadows (0 and up).
    static constexpr int kSortOrder = -10;

    float Alpha = 0.35f;      // of the faint picture
    float TapSeconds = 0.3f;  // a release sooner than this after the press keeps it showing
    pw::Rgba LitColor{1.f, 0.86f, 0.55f, 1.f};  // the button while the picture shows

    void Start() override;
    void Update() override;

    bool Showing() const { return showing; }
    // The faint picture's object (made at the first press); empty before.
    pw::SceneObject* Picture() const { return picture.get(); }

  private:
    void SetShowing(bool on);
    // A child of the board covering its grid, drawing the board's picture; nullptr while the
    // board has no picture.
    pw::SceneObject* MakePicture();

    pw::Ref<pw::Collider2D> collider2;
    pw::Ref<pw::SpriteRenderer> spriteRenderer;
    pw::Ref<PuzzleTilesBoard> board;
    pw::Ref<pw::SceneObject> picture;
    PointerSample touch{};
    bool held = false;
    bool showing = false;
    bool latched = false;  // a quick tap left it showing
    double pressedAt = 0;
};

void RegisterPicturePreviewType();
