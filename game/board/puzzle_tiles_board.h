// PuzzleTilesBoard: the one board of the play scene. It owns the pieces of the puzzle (in grid
// order), paints the picture onto them, snaps dropped pieces to cells, welds true neighbours into
// blocks, applies the rotation rules, and runs the seam effects and the completion sequence.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "engine/core/anim_curve.h"
#include "engine/core/component.h"
#include "engine/core/math.h"
#include "engine/core/object.h"
#include "engine/core/task.h"
#include "game/board/snap_position.h"

namespace pw {
class AudioSource;
class Material;
class Scene;
class SceneObject;
class SoundClip;
class Sprite;
class Texture;
}  // namespace pw

class PuzzleTile;
class PuzzleTilesSlider;
class SimpleBezierCurve;

class PuzzleTilesBoard : public pw::Component {
  public:
    // ---- fields (scene editor values and set-up results), in declaration order ----------------
    pw::Ref<pw::SceneObject> B1, B2, B3;  // alternative frames; set-up shows exactly one
    std::shared_ptr<pw::Texture> image_offset;
    std::shared_ptr<pw::Sprite> imageSprie;  // fallback picture when no file is chosen
    std::shared_ptr<pw::Texture> image;
    std::shared_ptr<pw::Material> tileMaterial;
    std::shared_ptr<pw::Material> shadowMaterial;
    pw::Rgba shadowColor{0, 0, 0, 0.5f};
    std::shared_ptr<pw::Texture> DrawingImage;
    int32_t X = 0;  // highest column index
    int32_t Y = 0;  // highest row index
    pw::Ref<pw::SceneObject> snappingEffectTemplate;
    // Seam curve templates: objects with a SimpleBezierCurve and a seam sprite.
    pw::Ref<pw::SceneObject> curve_leftIn_Template;
    pw::Ref<pw::SceneObject> curve_leftOut_Template;
    pw::Ref<pw::SceneObject> curve_BottomIn_Template;
    pw::Ref<pw::SceneObject> curve_BottomOut_Template;
    // Optional straight seams for the picture's border edges (pieces in column 0 / row 0); when
    // unset those pieces use the In templates like any other blank edge.
    pw::Ref<pw::SceneObject> curve_leftStraight_Template;
    pw::Ref<pw::SceneObject> curve_BottomStraight_Template;
    // All pieces, grid order (row, then column). Pieces are scene objects under the board and
    // live exactly as long as it.
    std::vector<PuzzleTile*> tiles;
    bool RotateTiles = true;
    pw::Ref<pw::AudioSource> aus;   // handling sounds: put, take, rotate
    pw::Ref<pw::AudioSource> aus2;  // weld and completion sounds
    std::shared_ptr<pw::SoundClip> Audio_PutTile;
    std::shared_ptr<pw::SoundClip> Audio_TakeTile;
    std::shared_ptr<pw::SoundClip> Audio_Weld;
    std::shared_ptr<pw::SoundClip> Audio_WeldDouble;
    std::shared_ptr<pw::SoundClip> Audio_WeldTriple;
    std::shared_ptr<pw::SoundClip> Audio_WeldQuadriple;
    std::shared_ptr<pw::SoundClip> Audio_Cmplete;
    std::shared_ptr<pw::SoundClip> Audio_RotateTile;
    pw::Ref<PuzzleTilesSlider> slider;
    pw::Rgba ColorOutlineDefault{0, 0, 0, 0};
    pw::Rgba ColorOutlinePopped{1.f, 0.8f, 0.2f, 1.f};
    std::vector<SnapPosition> SnapPositions;  // home cells, grid order
    // The loaded piece set whose templates this board's pieces and seams come from, if any.
    std::shared_ptr<pw::Scene> pieceSet;
    int32_t pixelDistance_X = 200;
    int32_t pixelDistance_Y = 200;
    float tile_distance_X = 0;
    float tile_distance_Y = 0;
    int32_t imageOffsetMargin = 100;
    int32_t blockCounter = 0;  // the last block index handed out
    pw::AnimationCurve CurveFinish;
    std::array<float, 4> TileRotation{0.f, 90.f, 180.f, 270.f};

    // ---- set-up -------------------------------------------------------------------------------
    void Start() override;
    void OnDestroy() override;

    // ---- sounds -------------------------------------------------------------------------------
    void PlayAudio(const std::shared_ptr<pw::SoundClip>& clip);   // on aus, restarting
    void PlayAudio2(const std::shared_ptr<pw::SoundClip>& clip);  // on aus2, restarting
    void PlayPutAudio();
    void PlayTakeAudio();
    void PlayRotateAudio();

    // ---- painting -----------------------------------------------------------------------------
    void ColorTiles();
    // Layout aid for the scene author: puts every piece on its home position from the pitch.
    void PlaceTiles();

    // ---- placement, snapping and blocks -------------------------------------------------------
    // The piece's block in grid order (the piece alone when it is in no block).
    std::vector<PuzzleTile*> GetConnected(PuzzleTile* tile) const;
    void MoveTile(PuzzleTile* tile, pw::Vec3 pos);
    void SnapToPosition(PuzzleTile* tile);
    void SnapToPosition(PuzzleTile* tile, pw::Vec3 pos);
    void CheckNewPosition(PuzzleTile* puzzleTile);
    void CheckNewPositionind(PuzzleTile* puzzleTile);
    bool SameRotation(const PuzzleTile* a, const PuzzleTile* b) const;
    // Re-layers every piece by last touch; the piece (may be null) is highlighted and on top.
    void Pop(PuzzleTile* tile = nullptr);
    // The pieces in the order Pop layers them: most recently touched first, grid order among
    // equals.
    std::vector<PuzzleTile*> TopFirst() const;

    // Counts the changes a player would hate to lose (a drop, a weld, a turn, a return to the
    // tray); whoever keeps the puzzle saves when the count moves.
    void NoteChange() { ++changes_; }
    // Every piece welded into one block: the picture is whole.
    bool AllInOneBlock() const;
    uint64_t Changes() const { return changes_; }
    // Runs at completion just before the finished count is raised and saved: whatever records
    // the finish does it first, so that a stop between the two can be made good later (the
    // record knows the count it belongs to) instead of the puzzle being finished twice.
    std::function<void()> BeforeCompletionCounted;

    // ---- rotation rules -----------------------------------------------------------------------
    void SetRotation(PuzzleTile* tile, float angle);
    bool CanRotate(PuzzleTile* tile) const;
    void RotateTile(PuzzleTile* tile, float angle);
    void RotateToZeroIfBlock(PuzzleTile* tile);

    // ---- seam effects -------------------------------------------------------------------------
    void GenerateSnappingEffectLeft(PuzzleTile* tile);
    void GenerateSnappingEffectBottom(PuzzleTile* tile);
    void GenerateSnappingEffect(SimpleBezierCurve* curve);

  private:
    friend struct PuzzleTilesBoardTestAccess;

    static void CopyImageOffset(const pw::Texture& image, pw::Texture& image_offset);
    // Gives up the CPU pixels of the painting and of what it was painted from once the renderer
    // holds the painting (each comes back, the same, when read again).
    pw::Task GiveUpPaintingOnceDrawn();
    int32_t GetBlockIndex();
    void SetConnectedIndex(PuzzleTile* tile, int32_t newindex);
    pw::Task WalkCurve(pw::Ref<SimpleBezierCurve> curve, pw::Ref<pw::SceneObject> effect);
    void CheckFinish();
    pw::Task CompletionSequence();

    uint64_t changes_ = 0;
    std::weak_ptr<pw::Texture> maskAtlas;  // the shapes of the last painting
    bool givingUpPainting = false;         // GiveUpPaintingOnceDrawn is waiting

    // Puts the pieces and seam templates of the chosen piece count ("scenes/pieces_<grid>.json")
    // in place of the scene's own 24 pieces; the tray keeps showing pieces at the size it shows
    // the scene's own. Nothing changes for 24 pieces or when the file cannot be read.
    void UsePieceSet();
    // The PuzzleTile components of the active descendants, in grid order.
    std::vector<PuzzleTile*> GatherTiles() const;
    PuzzleTile* OriginTile(const std::vector<PuzzleTile*>& list) const;
    void MeasurePitch(PuzzleTile* origin);
    pw::SceneObject* LeftTemplateFor(const PuzzleTile* tile) const;
    pw::SceneObject* BottomTemplateFor(const PuzzleTile* tile) const;
    // A new seam curve object under the piece, at its pivot, unturned and unscaled locally.
    pw::SceneObject* AttachCurve(PuzzleTile* tile, pw::SceneObject* curveTemplate);
};

// Registers PuzzleTilesBoard, PuzzleTile and their fields with the component registry.
void RegisterBoardTypes();
