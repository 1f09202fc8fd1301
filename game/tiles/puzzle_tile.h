// PuzzleTile: one puzzle piece. It carries the piece's grid identity and edge flags, the state the
// tray keeps on it, its shadow, the geometric queries the board and the tray use to turn and place
// it, and its behaviour under the player's finger (taken from the tray, dragged, tapped, dropped).
#pragma once

#include <cstdint>
#include <memory>

#include "engine/core/component.h"
#include "engine/core/math.h"
#include "engine/core/object.h"
#include "game/util/pointer_sample.h"

namespace pw {
class Collider2D;
class Material;
class SpriteRenderer;
}  // namespace pw

class PuzzleTilesBoard;
class PuzzleTilesSlider;

class PuzzleTile : public pw::Component {
  public:
    // ---- fields, in declaration order ---------------------------------------------------------
    pw::Ref<pw::SpriteRenderer> spriteRenderer;  // own sprite component, found when enabled
    bool bottomOut = false;                      // bottom edge carries an outward tab
    bool leftOut = false;                        // left edge carries an outward tab
    float lastTouchTime = 0;
    int index_X = 0;             // column of the home cell, 0 at the left
    int index_Y = 0;             // row of the home cell, 0 at the bottom
    bool playTakeAudio = false;  // the take sound of this press has been dealt with
    int BlockIndex = -1;         // -1: in no block
    pw::Ref<pw::Collider2D> collider2d;
    pw::Ref<PuzzleTilesSlider> slider;
    pw::Ref<PuzzleTilesBoard> board;
    pw::Ref<pw::SpriteRenderer> shadow;
    PointerSample touch{};  // the finger that pressed the piece; zero sample otherwise
    bool dragging = false;
    pw::Vec2 mousePos;
    pw::Vec2 prevPosition;
    pw::Vec2 dragOffset;  // finger point minus the piece's position at the press
    pw::Vec2 startmousePos;
    pw::Vec3 SliderPosition;  // place in the tray column, relative to the tray
    float startClick = 0;
    float shadowOffset = 0.15f;         // world units while dragged; a third at rest
    float doubleClickDuration = 0.14f;  // a release sooner than this after the press is a tap
    bool isMoving = false;
    bool AttachedToSlider = false;
    float distanceTo = 0;  // scratch value of the tray

    // ---- lifecycle ----------------------------------------------------------------------------
    void OnEnable() override;
    void Start() override;
    void Update() override;

    // ---- passive operations -------------------------------------------------------------------
    // A child object drawing the piece's current sprite as its shadow, one sort order below it.
    void CreateShadow(std::shared_ptr<pw::Material> shadowMaterial, pw::Rgba color);
    // Centre of the sprite's world bounds.
    pw::Vec3 RotationCenter() const;
    pw::Vec3 RotationCenterOffset() const;
    // Moves the piece so that its sprite-bounds centre lands on pos.
    void SetPositionFromCenter(pw::Vec3 pos);
    // The board's take sound; silent while the piece is in the tray.
    void PlayTakeAudio();

  private:
    // Placing costs a walk of the object's parents: what the last placement left, so that a
    // piece asked to stay where it is (the tray and the shadow do it every frame) is left alone.
    struct CentredAt {
        uint64_t stamp = 0;  // the piece's world stamp right after the placement
        pw::Vec3 center;
        const void* sprite = nullptr;
        bool flipX = false, flipY = false;
        bool operator==(const CentredAt&) const = default;
    };
    struct ShadowAt {
        uint64_t pieceStamp = 0, shadowStamp = 0;
        float offset = 0;
    };
    CentredAt centredAt_;
    ShadowAt shadowAt_;
};
