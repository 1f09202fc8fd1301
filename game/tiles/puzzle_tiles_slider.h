// PuzzleTilesSlider: the tray beside the board. It holds the loose pieces in a vertical column,
// scrolls under the player's finger (on its own collider or through a piece in it) and under the
// mouse wheel, keeps sliding after a fling on its rigid body, and takes pieces out and back in.
#pragma once

#include <memory>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/math.h"
#include "engine/core/object.h"
#include "game/util/pointer_sample.h"

namespace pw {
class AudioSource;
class Collider2D;
class RigidBody2D;
class SceneObject;
class SoundClip;
}  // namespace pw

class PuzzleTile;
class PuzzleTilesBoard;

class PuzzleTilesSlider : public pw::Component {
  public:
    // ---- fields, in declaration order ---------------------------------------------------------
    pw::Ref<pw::Collider2D> collider2d;  // own collider, found at set-up: press area for scrolling
    pw::Ref<pw::RigidBody2D> rbd;        // own body, found at set-up: carries a fling
    std::shared_ptr<pw::SoundClip> Audio_TileTake;  // a piece leaves the tray
    std::shared_ptr<pw::SoundClip> Audio_TilePut;   // pieces go back into the tray
    pw::Ref<pw::AudioSource> aus;                   // own source, found at set-up
    pw::Ref<PuzzleTilesBoard> board;                // the board that filled the tray
    std::vector<PuzzleTile*> tilesList;             // index 0 is the lowest place of the column
    bool canDrag = true;
    // Scroll bounds: the tray's world y stays within [-maxPosition, -minPosition].
    float minPosition = 0;
    float maxPosition = 0;
    pw::Vec3 mousePos;      // world point of the tracked finger, this frame
    pw::Vec3 prevPosition;  // and the previous frame
    PointerSample touch{};  // the sample of the tray's last own press; never reset
    bool dragging = false;  // a drag that began on the tray's own collider is in progress
    pw::Vec2 dragStartPosition;
    pw::Vec2 dragEndPosition;
    float dragStartTime = 0;  // game time, seconds
    float dragEndTime = 0;
    float AttachedTileScale = 0.9f;  // uniform scale of a piece in the tray
    float DetachedTileScale = 1.2f;  // uniform scale of a piece that leaves it (the board sets it)
    float TileDistance = 2.0f;       // world units between neighbouring places
    float force = 0;                 // fling force waiting for the next physics step
    pw::Ref<pw::SceneObject> edge;   // its world x is the tray's left boundary for returns

    // ---- lifecycle ----------------------------------------------------------------------------
    void Start() override;
    void Update() override;
    void FixedUpdate() override;

    // ---- operations ---------------------------------------------------------------------------
    // Takes the board's pieces, shuffles them and arranges the column (once, from the board).
    void Initialize(PuzzleTilesBoard* puzzleTilesBoard);
    // Takes a piece out (it leaves any block and gets the detached scale) and closes the gap.
    void DetachFromSlider(PuzzleTile* tile);
    // Puts pieces back, each beside its nearest piece of the column, with one put sound.
    void StickToSlider(const std::vector<PuzzleTile*>& tiles);

    // Places, scale and scroll bounds of the pieces in the tray.
    void ArrangeTiles();
    // Drag handling, also forwarded by the pieces in the tray (vertical delta only).
    void OnStartDrag();
    void OnWhileDrag(float x);
    void OnEndDrag(float delta);

    // Edges first: brings the pieces of the picture's border to the top of the column (each
    // group keeps its order) and scrolls the lowest of them into view; the next call puts the
    // pieces still in the tray back in the order they had before.
    void ToggleEdgesFirst();
    bool EdgesFirst() const { return edgesFirst; }

  private:
    bool OnPictureBorder(const PuzzleTile* tile) const;
    // Scrolls so that the column's place `index` sits just above the bottom of the view.
    void ScrollPlaceIntoView(size_t index);
    void StickToSliderIndevidual(PuzzleTile* tile);
    void PlayAudio(const std::shared_ptr<pw::SoundClip>& clip);
    // The mouse wheel over the tray or a piece in it scrolls it as a drag of that distance would.
    void ScrollByWheel();
    // Holds the tray within its bounds and puts every piece on its place.
    void ClampAndPlace();
    float Now() const;

    bool edgesFirst = false;
    std::vector<PuzzleTile*> orderBeforeEdges;  // the column when edges first was switched on
};

// Registers PuzzleTilesSlider and its fields with the component registry.
void RegisterTrayTypes();
