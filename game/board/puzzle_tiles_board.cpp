#include "game/board/puzzle_tiles_board.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <thread>
#include <utility>

#include "engine/audio/audio.h"
#include "engine/core/log.h"
#include "engine/core/random.h"
#include "engine/core/world.h"
#include "engine/render/material.h"
#include "engine/render/sprite.h"
#include "engine/render/sprite_renderer.h"
#include "engine/render/texture.h"
#include "engine/scene/registry.h"
#include "engine/scene/scene.h"
#include "engine/scene/scene_file.h"
#include "game/board/board_rules.h"
#include "game/board/picture_preview.h"
#include "game/curves/simple_bezier_curve.h"
#include "game/tiles/puzzle_tile.h"
#include "game/tiles/puzzle_tiles_slider.h"
#include "game/ui/dialog_panel.h"
#include "game/ui/game_settings.h"
#include "game/util/utils.h"

using pw::Rgba;
using pw::SceneObject;
using pw::SpriteRenderer;
using pw::Vec3;

namespace {

// Every painted piece gets a square slot of DrawingImage, 1.75 cells wide: room for the cell and
// a tab on every side (350 pixels for the 200-pixel cells of 24 pieces).
int SlotPixels(int cellPixels) {
    return cellPixels * 7 / 4;
}
constexpr int kPictureWidth = Utils::kPictureWidth;
constexpr int kPictureHeight = Utils::kPictureHeight;
constexpr int kOffsetWidth = 1400;
constexpr int kOffsetHeight = 1000;
constexpr int kOffsetMargin = 100;
constexpr float kPaintedPixelsPerUnit = 100.f;

// Painting hands each thread at least this many pieces.
constexpr size_t kPiecesPerThread = 3;

constexpr float kWalkDuration = 0.6f;
constexpr float kFinishDuration = 3.f;

// The piece's renderer even before the piece's own enabling step has found it.
SpriteRenderer* RendererOf(const PuzzleTile* tile) {
    if (!tile) return nullptr;
    if (SpriteRenderer* r = tile->spriteRenderer.get()) return r;
    return tile->GetComponent<SpriteRenderer>();
}

pw::World* WorldOf(const pw::Component* c) {
    if (c && c->Object() && c->Object()->GetScene() && c->Object()->GetScene()->GetWorld())
        return c->Object()->GetScene()->GetWorld();
    return pw::World::Current();
}

void SortGridOrder(std::vector<PuzzleTile*>& list) {
    std::stable_sort(list.begin(), list.end(), [](const PuzzleTile* a, const PuzzleTile* b) {
        return board_rules::GridBefore(a->index_X, a->index_Y, b->index_X, b->index_Y);
    });
}

float NormalizedAngleOf(const PuzzleTile* tile) {
    return board_rules::NormalizedAngle(tile->Object()->AngleZ());
}

// Painting copies the picture as a block of exactly 1200 x 800 pixels, rows 1200 pixels apart; a
// picture with fewer pixels leaves the pieces blank.
bool PictureFits(const pw::Texture& picture) {
    return static_cast<size_t>(picture.Width()) * picture.Height() >=
           static_cast<size_t>(kPictureWidth) * kPictureHeight;
}

// Where one piece is cut: its cell and its shape sprite's rectangle and pivot, in atlas pixels.
struct PieceCut {
    int i = 0, j = 0;
    int cellX = 200, cellY = 200, slot = 350;
    pw::RectF rect;
    pw::Vec2 pivot;
};

// Paints every piece into `drawing` (all clear before): colour from the picture under the piece's
// home cell, alpha from its shape. The picture is read where image_offset holds it, 100 pixels in
// from the margin's corner, so the bytes are those that cutting from image_offset gives.
void PaintPieces(const pw::Texture& picture, const pw::Texture& atlas,
                 const std::vector<PieceCut>& cuts, int margin,
                 const board_rules::MutablePixelsView& dstView) {
    const board_rules::PixelsView maskView{atlas.Data(), atlas.Width(), atlas.Height()};
    const board_rules::PixelsView srcView =
        PictureFits(picture)
            ? board_rules::PixelsView{picture.Data(), kPictureWidth, kPictureHeight}
            : board_rules::PixelsView{};
    auto paint = [&](size_t from, size_t to) {
        for (size_t k = from; k < to; ++k) {
            const PieceCut& c = cuts[k];
            const int srcX =
                static_cast<int>(static_cast<float>(c.cellX * c.i) - c.pivot.x + margin);
            const int srcY =
                static_cast<int>(static_cast<float>(c.cellY * c.j) - c.pivot.y + margin);
            board_rules::PaintPiece(maskView, static_cast<int>(c.rect.x),
                                    static_cast<int>(c.rect.y), srcView, srcX - kOffsetMargin,
                                    srcY - kOffsetMargin, dstView, c.slot * c.i, c.slot * c.j,
                                    static_cast<int>(c.rect.w), static_cast<int>(c.rect.h));
        }
    };
    // Pieces that stay within their own slots write pixels no other piece writes: they are
    // painted side by side, a few to a thread.
    const bool ownSlots = std::all_of(cuts.begin(), cuts.end(), [](const PieceCut& c) {
        return c.rect.w <= static_cast<float>(c.slot) && c.rect.h <= static_cast<float>(c.slot);
    });
    const size_t threads =
        ownSlots ? std::min<size_t>({cuts.size() / kPiecesPerThread,
                                     std::max(1u, std::thread::hardware_concurrency()), 4})
                 : 1;
    if (threads <= 1) {
        paint(0, cuts.size());
        return;
    }
    std::vector<std::thread> workers;
    const size_t share = (cuts.size() + threads - 1) / threads;
    for (size_t from = share; from < cuts.size(); from += share)
        workers.emplace_back(paint, from, std::min(cuts.size(), from + share));
    paint(0, share);
    for (std::thread& w : workers) w.join();
}

}  // namespace

// ---- set-up -----------------------------------------------------------------------------------

void PuzzleTilesBoard::Start() {
    // 1. One of the three frames.
    const int variant = pw::Random::Range(0, 3);
    pw::Ref<SceneObject>* frames[3] = {&B1, &B2, &B3};
    for (int i = 0; i < 3; ++i) {
        if (SceneObject* f = frames[i]->get()) {
            f->SetLocalPosition({0, 0, 0});
            f->SetActive(variant == i);
        }
    }

    // 2. Two audio channels on the board's own object.
    const auto sources = Object()->GetComponents<pw::AudioSource>();
    aus.Reset(sources.size() > 0 ? sources[0] : nullptr);
    aus2.Reset(sources.size() > 1 ? sources[1] : nullptr);
    for (pw::AudioSource* s : {aus.get(), aus2.get()}) GameSettings::SetUpEffectsSource(s, false);

    // 3. The tray.
    pw::World* world = WorldOf(this);
    slider.Reset(world ? world->FindObjectOfType<PuzzleTilesSlider>() : nullptr);

    // 4. The pieces of the chosen count, in grid order.
    UsePieceSet();
    tiles = GatherTiles();

    // 5. The picture: the chosen file replaces the fallback even when the file is missing.
    if (imageSprie) image = imageSprie->texture;
    if (!GameSettings::imagePath.empty())
        image = Utils::GetTextureFromFile(GameSettings::imagePath);

    // 6. and 7. The origin piece gives the tray's detached scale and the grid pitch, measured on
    // the shape sprites before painting replaces them.
    PuzzleTile* origin = OriginTile(tiles);
    if (origin) {
        if (PuzzleTilesSlider* s = slider.get())
            s->DetachedTileScale = origin->Object()->LocalScale().x;
        MeasurePitch(origin);
    } else {
        pw::Log::Warn(
            "PuzzleTilesBoard: no piece at column 0, row 0; the puzzle cannot be laid out");
    }

    // 8. Outline material, shadows from the shape sprites, and the unturned home cells.
    SnapPositions.clear();
    for (PuzzleTile* tile : tiles) {
        if (SpriteRenderer* r = RendererOf(tile)) {
            r->material = tileMaterial;
            r->color = ColorOutlineDefault;
        }
        tile->CreateShadow(shadowMaterial, shadowColor);
        SnapPositions.push_back(
            SnapPosition{tile->Object()->Position(), tile->index_X, tile->index_Y});
    }

    // 9. Grid extent.
    if (!tiles.empty()) {
        X = tiles.back()->index_X;
        Y = tiles.back()->index_Y;
    }

    // 10. Painting.
    if (image && origin) ColorTiles();

    // 11. Random start turns, before the tray takes the pieces.
    if (RotateTiles) {
        for (PuzzleTile* tile : tiles) {
            const int k = pw::Random::Range(0, 4);
            SetRotation(tile, TileRotation[static_cast<size_t>(k)]);
        }
    }

    // 12. The tray takes every piece.
    if (PuzzleTilesSlider* s = slider.get()) s->Initialize(this);

    // 13. The review prompt, once, at the first puzzle after the third finished one.
    if (GameSettings::PuzzleCompleted == 3 && GameSettings::Reviewed == 0 && world) {
        if (SceneObject* panelObject = world->FindByName("ReviewTheGamePanel")) {
            if (DialogPanel* panel = panelObject->GetComponent<DialogPanel>()) panel->Show();
            GameSettings::Reviewed = 1;
            GameSettings::SaveSettings();
        }
    }
}

void PuzzleTilesBoard::UsePieceSet() {
    const GameSettings::PieceGrid grid = GameSettings::GridFor(GameSettings::PieceCount);
    pw::World* world = WorldOf(this);
    const std::vector<PuzzleTile*> own = GatherTiles();
    PuzzleTile* ownOrigin = OriginTile(own);
    if (!world || !ownOrigin || grid.columns * grid.rows == static_cast<int>(own.size())) return;
    const std::string path =
        "scenes/pieces_" + std::to_string(grid.columns) + "x" + std::to_string(grid.rows) + ".json";
    std::string error;
    std::shared_ptr<pw::Scene> set = pw::LoadSceneFile(path, error);
    SceneObject* pieces = set ? set->FindTemplate("Pieces") : nullptr;
    if (!pieces) {
        pw::Log::Warn("PuzzleTilesBoard: no piece set in " + path + " (" + error +
                      "); keeping the scene's pieces");
        return;
    }
    MeasurePitch(ownOrigin);
    const float ownPitch = tile_distance_X;
    const Vec3 origin = ownOrigin->Object()->LocalPosition();
    // Out of play at once (GatherTiles skips inactive objects), gone at the end of the frame.
    for (PuzzleTile* t : own) {
        t->Object()->SetActive(false);
        world->Destroy(t->Object());
    }
    for (size_t k = 0; k < pieces->ChildCount(); ++k) {
        SceneObject* copy = world->Instantiate(*pieces->Child(k), Object());
        copy->SetLocalPosition(copy->LocalPosition() + origin);
    }
    pixelDistance_X = kPictureWidth / grid.columns;
    pixelDistance_Y = kPictureHeight / grid.rows;
    pw::Ref<SceneObject>* seams[] = {&curve_leftIn_Template,       &curve_leftOut_Template,
                                     &curve_BottomIn_Template,     &curve_BottomOut_Template,
                                     &curve_leftStraight_Template, &curve_BottomStraight_Template};
    const char* names[] = {"curve_leftIn",    "curve_leftOut",      "curve_BottomIn",
                           "curve_BottomOut", "curve_leftStraight", "curve_bottomStraight"};
    for (size_t k = 0; k < std::size(seams); ++k)
        if (SceneObject* t = set->FindTemplate(names[k])) *seams[k] = pw::Ref<SceneObject>(t);
    pieceSet = std::move(set);
    if (PuzzleTile* newOrigin = OriginTile(GatherTiles())) {
        MeasurePitch(newOrigin);
        if (PuzzleTilesSlider* s = slider.get(); s && tile_distance_X > 0.f)
            s->AttachedTileScale *= ownPitch / tile_distance_X;
    }
}

std::vector<PuzzleTile*> PuzzleTilesBoard::GatherTiles() const {
    std::vector<PuzzleTile*> list = Object()->GetComponentsInChildren<PuzzleTile>();
    SortGridOrder(list);
    return list;
}

PuzzleTile* PuzzleTilesBoard::OriginTile(const std::vector<PuzzleTile*>& list) const {
    for (PuzzleTile* t : list)
        if (t->index_X == 0 && t->index_Y == 0) return t;
    return nullptr;
}

void PuzzleTilesBoard::MeasurePitch(PuzzleTile* origin) {
    SpriteRenderer* r = RendererOf(origin);
    const float ppu = (r && r->sprite && r->sprite->pixels_per_unit > 0.f)
                          ? r->sprite->pixels_per_unit
                          : kPaintedPixelsPerUnit;
    const Vec3 scale = origin->Object()->LocalScale();
    tile_distance_X = static_cast<float>(pixelDistance_X) / ppu * scale.x;
    tile_distance_Y = static_cast<float>(pixelDistance_Y) / ppu * scale.y;
}

// ---- sounds -----------------------------------------------------------------------------------

void PuzzleTilesBoard::PlayAudio(const std::shared_ptr<pw::SoundClip>& clip) {
    if (pw::AudioSource* s = aus.get()) {
        s->clip = clip;
        s->Play();
    }
}

void PuzzleTilesBoard::PlayAudio2(const std::shared_ptr<pw::SoundClip>& clip) {
    if (pw::AudioSource* s = aus2.get()) {
        s->clip = clip;
        s->Play();
    }
}

void PuzzleTilesBoard::PlayPutAudio() {
    PlayAudio(Audio_PutTile);
}
void PuzzleTilesBoard::PlayTakeAudio() {
    PlayAudio(Audio_TakeTile);
}
void PuzzleTilesBoard::PlayRotateAudio() {
    PlayAudio(Audio_RotateTile);
}

// ---- painting ---------------------------------------------------------------------------------

void PuzzleTilesBoard::CopyImageOffset(const pw::Texture& picture, pw::Texture& offset) {
    // Byte for byte what reading the picture as float colours and writing it back would give:
    // an 8-bit channel survives that round trip unchanged. Only the margin is cleared; the
    // picture block overwrites the rest.
    const bool fits = PictureFits(picture);
    uint8_t* out = offset.Data();
    const int width = offset.Width(), height = offset.Height();
    // The block is always 1200 x 800 pixels at (100, 100), its rows 1200 pixels apart.
    const int x0 = std::min(kOffsetMargin, width), y0 = std::min(kOffsetMargin, height);
    const int cols = fits ? std::max(0, std::min(kPictureWidth, width - x0)) : 0;
    const int rows = fits ? std::max(0, std::min(kPictureHeight, height - y0)) : 0;
    const size_t rowBytes = static_cast<size_t>(width) * 4;
    for (int y = 0; y < height; ++y) {
        uint8_t* row = out + static_cast<size_t>(y) * rowBytes;
        if (y < y0 || y >= y0 + rows || cols == 0) {
            std::memset(row, 0, rowBytes);
            continue;
        }
        std::memset(row, 0, static_cast<size_t>(x0) * 4);
        std::memcpy(row + static_cast<size_t>(x0) * 4,
                    picture.Data() + static_cast<size_t>(y - y0) * kPictureWidth * 4,
                    static_cast<size_t>(cols) * 4);
        std::memset(row + static_cast<size_t>(x0 + cols) * 4, 0,
                    static_cast<size_t>(width - x0 - cols) * 4);
    }
    offset.Apply();
}

void PuzzleTilesBoard::ColorTiles() {
    if (!image) return;
    if (!PictureFits(*image))
        pw::Log::Error("PuzzleTilesBoard: the picture is " + std::to_string(image->Width()) +
                       " x " + std::to_string(image->Height()) + " pixels, smaller than " +
                       std::to_string(kPictureWidth) + " x " + std::to_string(kPictureHeight) +
                       "; the pieces stay blank");
    // 1. The picture inside its transparent margin. Painting reads the picture itself at the
    // same places, so the padded copy is only made when something reads it.
    const std::shared_ptr<pw::Texture> picture = image;
    image_offset = std::make_shared<pw::Texture>(0, 0);
    image_offset->name = "image_offset";
    image_offset->SetReloader(
        [picture](pw::Texture& into, std::string&) {
            into = pw::Texture(kOffsetWidth, kOffsetHeight);
            CopyImageOffset(*picture, into);
            return true;
        },
        kOffsetWidth, kOffsetHeight);

    // 2. and 3. The pieces afresh, and the atlas their shapes are cut from.
    const std::vector<PuzzleTile*> list = GatherTiles();
    PuzzleTile* origin = OriginTile(list);
    SpriteRenderer* originRenderer = RendererOf(origin);
    if (!originRenderer || !originRenderer->sprite || !originRenderer->sprite->texture) return;
    const std::shared_ptr<pw::Texture> atlas = originRenderer->sprite->texture;

    // 4. and 5. One texture for every piece's painted pixels: colour from the picture under the
    // piece's home cell, alpha from the shape. Painted now, and painted again from the same
    // picture and shapes should its pixels be wanted after they were given up.
    // The cells are the grid's pitch in picture pixels; the painted pieces keep the shapes' scale.
    const int slot = SlotPixels(std::max(pixelDistance_X, pixelDistance_Y));
    const float paintedPixelsPerUnit = originRenderer->sprite->pixels_per_unit > 0.f
                                           ? originRenderer->sprite->pixels_per_unit
                                           : kPaintedPixelsPerUnit;
    std::vector<PieceCut> cuts;
    for (PuzzleTile* tile : list) {
        SpriteRenderer* r = RendererOf(tile);
        if (!r || !r->sprite) continue;
        cuts.push_back({tile->index_X, tile->index_Y, pixelDistance_X, pixelDistance_Y, slot,
                        r->sprite->rect, r->sprite->pivot});
    }
    const int width = X * slot + slot, height = Y * slot + slot;
    DrawingImage = std::make_shared<pw::Texture>(0, 0);
    DrawingImage->name = "DrawingImage";
    // 6. One upload for all pieces (the painter marks the pixels changed once), painted where
    // the renderer keeps its copy when it can, and into memory of the painting's own otherwise.
    DrawingImage->SetPainter(
        [picture, atlas, cuts, margin = imageOffsetMargin, width,
         height](const pw::Texture::PaintTarget& into) {
            PaintPieces(*picture, *atlas, cuts, margin,
                        {into.bottom_row, width, height, into.stride, into.swap_red_blue});
            // Nothing reads the picture once the pieces are painted.
            picture->ReleasePixels();
        },
        width, height);

    // 7. Painted sprites in place of the shapes, placed by the shapes' pivots.
    for (PuzzleTile* tile : list) {
        SpriteRenderer* r = RendererOf(tile);
        if (!r || !r->sprite) continue;
        const pw::Sprite& shape = *r->sprite;
        const float w = shape.rect.w, h = shape.rect.h;
        if (w <= 0.f || h <= 0.f) continue;
        const pw::RectF rect{static_cast<float>(slot * tile->index_X),
                             static_cast<float>(slot * tile->index_Y), w, h};
        r->sprite = pw::Sprite::Create(DrawingImage, rect, {shape.pivot.x / w, shape.pivot.y / h},
                                       paintedPixelsPerUnit);
    }
    maskAtlas = atlas;
    // Painted, the shapes are only drawn, as the pieces' shadows: the renderer gives their pixels
    // up once it has painted the pieces and made the shadows, before its other uploads.
    atlas->releaseAfterUpload = true;
    if (!givingUpPainting) StartTask(GiveUpPaintingOnceDrawn());
}

void PuzzleTilesBoard::OnDestroy() {
    // Gone before the painting was drawn: the shared sheet is left as it was found.
    if (std::shared_ptr<pw::Texture> atlas = maskAtlas.lock()) atlas->releaseAfterUpload = false;
}

pw::Task PuzzleTilesBoard::GiveUpPaintingOnceDrawn() {
    // One watch at a time, however often the pieces are painted; a stopped watch can start again.
    struct Watching {
        bool& flag;
        explicit Watching(bool& f) : flag(f) { flag = true; }
        ~Watching() { flag = false; }
    } watching(givingUpPainting);
    // The renderer draws the pieces from its own copy of the painted pixels, and makes their
    // outlines (from the painting) and shadows (from the shapes) the first time it draws them:
    // all in the frame it first uploads the painting. After that nothing reads the pixels
    // here, so they are given up; whatever reads them later gets them back, the same.
    while (!DrawingImage || !DrawingImage->Uploaded()) co_await pw::WaitFrame();
    DrawingImage->ReleasePixels();
    if (image_offset) image_offset->ReleasePixels();
    if (std::shared_ptr<pw::Texture> atlas = maskAtlas.lock()) {
        atlas->ReleasePixels();
        // The next puzzle's start cuts its pieces from the shapes again: a scene that brings
        // them decodes them ahead.
        atlas->releaseAfterUpload = false;
    }
}

void PuzzleTilesBoard::PlaceTiles() {
    const std::vector<PuzzleTile*> list = GatherTiles();
    PuzzleTile* origin = OriginTile(list);
    if (!origin) return;
    MeasurePitch(origin);
    const Vec3 o = origin->Object()->Position();
    for (PuzzleTile* tile : list)
        tile->Object()->SetPosition(o + Vec3{static_cast<float>(tile->index_X) * tile_distance_X,
                                             static_cast<float>(tile->index_Y) * tile_distance_Y,
                                             0});
}

// ---- placement, snapping and blocks -----------------------------------------------------------

std::vector<PuzzleTile*> PuzzleTilesBoard::GetConnected(PuzzleTile* tile) const {
    if (!tile) return {};
    if (tile->BlockIndex == -1) return {tile};
    std::vector<PuzzleTile*> out;
    for (PuzzleTile* t : tiles)
        if (t->BlockIndex == tile->BlockIndex) out.push_back(t);
    return out;
}

void PuzzleTilesBoard::MoveTile(PuzzleTile* tile, Vec3 pos) {
    if (!tile) return;
    const Vec3 p = tile->Object()->Position();
    const Vec3 d{pos.x - p.x, pos.y - p.y, 0};
    tile->Object()->SetPosition(p + d);
    if (tile->BlockIndex < 0) return;
    for (PuzzleTile* t : tiles) {
        if (t == tile || t->AttachedToSlider || t->BlockIndex != tile->BlockIndex) continue;
        t->Object()->SetPosition(t->Object()->Position() + d);
    }
}

void PuzzleTilesBoard::SnapToPosition(PuzzleTile* tile) {
    if (!tile) return;
    const Vec3 here = tile->Object()->Position();
    const Vec3 offset =
        board_rules::TurnedPivotOffset(NormalizedAngleOf(tile), tile_distance_X, tile_distance_Y);
    std::vector<Vec3> corners;
    corners.reserve(SnapPositions.size());
    for (const SnapPosition& s : SnapPositions) corners.push_back(s.position + offset);
    const int best = board_rules::NearestIndex(corners, here);
    MoveTile(tile, best >= 0 ? corners[static_cast<size_t>(best)] : here);
}

void PuzzleTilesBoard::SnapToPosition(PuzzleTile* tile, Vec3 pos) {
    MoveTile(tile, pos);
    PlayAudio(Audio_PutTile);
}

void PuzzleTilesBoard::CheckNewPosition(PuzzleTile* puzzleTile) {
    if (!puzzleTile) return;
    // The dropped piece is tested twice: in its place among its block, and once more last.
    std::vector<PuzzleTile*> list = GetConnected(puzzleTile);
    list.push_back(puzzleTile);
    for (PuzzleTile* entry : list) CheckNewPositionind(entry);
}

bool PuzzleTilesBoard::SameRotation(const PuzzleTile* a, const PuzzleTile* b) const {
    return NormalizedAngleOf(a) == NormalizedAngleOf(b);
}

void PuzzleTilesBoard::CheckNewPositionind(PuzzleTile* P) {
    if (!P) return;
    const float dX = tile_distance_X, dY = tile_distance_Y;
    const float tol = 0.2f * dX;
    SceneObject* po = P->Object();
    const Vec3 rP = po->Right();
    const Vec3 uP = po->Up();
    std::vector<PuzzleTile*> merged;
    int count = 0;

    auto near = [tol](Vec3 expected, Vec3 actual) {
        return pw::Distance(expected.xy(), actual.xy()) < tol;
    };
    auto weld = [&](PuzzleTile* T, Vec3 target, PuzzleTile* seamPiece, bool leftSeam) {
        MoveTile(P, target);
        PlayAudio(Audio_PutTile);
        const std::vector<PuzzleTile*> block = GetConnected(T);
        merged.insert(merged.end(), block.begin(), block.end());
        if (leftSeam)
            GenerateSnappingEffectLeft(seamPiece);
        else
            GenerateSnappingEffectBottom(seamPiece);
        ++count;
    };

    for (PuzzleTile* T : tiles) {
        if (T == P || T->AttachedToSlider) continue;
        if (!SameRotation(T, P)) continue;
        if (T->BlockIndex != -1 && P->BlockIndex != -1 && T->BlockIndex == P->BlockIndex) continue;
        const Vec3 tPos = T->Object()->Position();
        if (T->index_Y == P->index_Y) {
            if (T->index_X == P->index_X + 1 && near(po->Position() + rP * dX, tPos))
                weld(T, tPos - rP * dX, T, true);
            else if (T->index_X == P->index_X - 1 && near(po->Position() - rP * dX, tPos))
                weld(T, tPos + rP * dX, P, true);
        }
        if (T->index_X == P->index_X) {
            if (T->index_Y == P->index_Y + 1 && near(po->Position() + uP * dY, tPos))
                weld(T, tPos - uP * dY, T, false);
            else if (T->index_Y == P->index_Y - 1 && near(po->Position() - uP * dY, tPos))
                weld(T, tPos + uP * dY, P, false);
        }
    }

    switch (board_rules::WeldSoundLevel(count)) {
        case 1:
            PlayAudio2(Audio_Weld);
            break;
        case 2:
            PlayAudio2(Audio_WeldDouble);
            break;
        case 3:
            PlayAudio2(Audio_WeldTriple);
            break;
        case 4:
            PlayAudio2(Audio_WeldQuadriple);
            break;
        default:
            break;
    }

    if (!merged.empty()) {
        const std::vector<PuzzleTile*> own = GetConnected(P);
        merged.insert(merged.end(), own.begin(), own.end());
        const int32_t n = GetBlockIndex();
        std::vector<PuzzleTile*> seen;
        for (PuzzleTile* m : merged) {
            if (std::find(seen.begin(), seen.end(), m) != seen.end()) continue;
            seen.push_back(m);
            SetConnectedIndex(m, n);
        }
    }

    if (count >= 1) CheckFinish();
}

int32_t PuzzleTilesBoard::GetBlockIndex() {
    return ++blockCounter;
}

void PuzzleTilesBoard::SetConnectedIndex(PuzzleTile* tile, int32_t newindex) {
    if (tile->BlockIndex == -1) {
        tile->BlockIndex = newindex;
        return;
    }
    const int32_t old = tile->BlockIndex;
    for (PuzzleTile* t : tiles)
        if (t->BlockIndex == old) t->BlockIndex = newindex;
}

std::vector<PuzzleTile*> PuzzleTilesBoard::TopFirst() const {
    std::vector<PuzzleTile*> order = tiles;
    std::stable_sort(order.begin(), order.end(), [](const PuzzleTile* a, const PuzzleTile* b) {
        return a->lastTouchTime > b->lastTouchTime;
    });
    return order;
}

void PuzzleTilesBoard::Pop(PuzzleTile* tile) {
    const std::vector<PuzzleTile*> order = TopFirst();
    // Layers count down from 24 (the number of pieces of the classic puzzle), the popped piece
    // above them at 25; a puzzle of more pieces counts down from its own number, so that no piece
    // sinks below 1 and under the tray, whose presses would then miss it.
    const int n = std::max(24, static_cast<int>(tiles.size()));
    int k = n;
    for (PuzzleTile* t : order) {
        SpriteRenderer* r = RendererOf(t);
        if (r) r->color = ColorOutlineDefault;
        const Vec3 p = t->Object()->Position();
        t->Object()->SetPosition({p.x, p.y, static_cast<float>(k) * 0.001f - 0.001f});
        if (r) r->sortOrder = k;
        --k;
    }
    if (!tile) return;
    const std::vector<PuzzleTile*> conn = GetConnected(tile);
    SpriteRenderer* r = RendererOf(tile);
    if (r) r->color = conn.size() == tiles.size() ? ColorOutlineDefault : ColorOutlinePopped;
    for (PuzzleTile* t : conn) {
        const Vec3 p = t->Object()->Position();
        t->Object()->SetPosition({p.x, p.y, -0.002f});
    }
    if (r) r->sortOrder = n + 1;
}

// ---- rotation rules ---------------------------------------------------------------------------

namespace {

// The piece's block with the piece itself, for turning.
std::vector<PuzzleTile*> RotationGroup(const std::vector<PuzzleTile*>& tiles, PuzzleTile* tile) {
    std::vector<PuzzleTile*> group;
    if (tile->BlockIndex >= 0)
        for (PuzzleTile* t : tiles)
            if (t->BlockIndex == tile->BlockIndex) group.push_back(t);
    if (std::find(group.begin(), group.end(), tile) == group.end()) group.push_back(tile);
    return group;
}

}  // namespace

void PuzzleTilesBoard::SetRotation(PuzzleTile* tile, float angle) {
    if (!tile || tile->AttachedToSlider) return;
    const Vec3 c = tile->Object()->Position() + tile->RotationCenterOffset();
    tile->Object()->RotateAround(c, angle);
}

bool PuzzleTilesBoard::CanRotate(PuzzleTile* tile) const {
    return tile && RotationGroup(tiles, tile).size() < 2;
}

void PuzzleTilesBoard::RotateTile(PuzzleTile* tile, float angle) {
    if (!tile || tile->AttachedToSlider) return;
    const std::vector<PuzzleTile*> group = RotationGroup(tiles, tile);
    Vec3 sum{};
    for (PuzzleTile* t : group) sum += t->Object()->Position() + t->RotationCenterOffset();
    const Vec3 c = sum / static_cast<float>(group.size());
    for (PuzzleTile* t : group) t->Object()->RotateAround(c, angle);
}

void PuzzleTilesBoard::RotateToZeroIfBlock(PuzzleTile* tile) {
    if (!tile || RotationGroup(tiles, tile).size() < 2) return;
    const float turn = board_rules::TurnToUpright(NormalizedAngleOf(tile));
    if (turn != 0.f) RotateTile(tile, turn);
}

// ---- seam effects -----------------------------------------------------------------------------

// Border pieces use the straight seams when the scene provides them; otherwise their flat edge
// takes the blank's seam like any other edge without a tab.
SceneObject* PuzzleTilesBoard::LeftTemplateFor(const PuzzleTile* tile) const {
    if (tile->index_X == 0 && curve_leftStraight_Template) return curve_leftStraight_Template.get();
    return tile->leftOut ? curve_leftOut_Template.get() : curve_leftIn_Template.get();
}

SceneObject* PuzzleTilesBoard::BottomTemplateFor(const PuzzleTile* tile) const {
    if (tile->index_Y == 0 && curve_BottomStraight_Template)
        return curve_BottomStraight_Template.get();
    return tile->bottomOut ? curve_BottomOut_Template.get() : curve_BottomIn_Template.get();
}

SceneObject* PuzzleTilesBoard::AttachCurve(PuzzleTile* tile, SceneObject* curveTemplate) {
    pw::World* world = WorldOf(this);
    if (!tile || !curveTemplate || !world) return nullptr;
    SceneObject* curve = world->Instantiate(*curveTemplate, tile->Object());
    curve->SetLocalScale({1, 1, 1});
    curve->SetLocalRotation(pw::Quat::Identity());
    curve->SetLocalPosition({0, 0, 0});
    return curve;
}

void PuzzleTilesBoard::GenerateSnappingEffectLeft(PuzzleTile* tile) {
    if (!tile) return;
    if (SceneObject* curve = AttachCurve(tile, LeftTemplateFor(tile)))
        GenerateSnappingEffect(curve->GetComponent<SimpleBezierCurve>());
}

void PuzzleTilesBoard::GenerateSnappingEffectBottom(PuzzleTile* tile) {
    if (!tile) return;
    if (SceneObject* curve = AttachCurve(tile, BottomTemplateFor(tile)))
        GenerateSnappingEffect(curve->GetComponent<SimpleBezierCurve>());
}

void PuzzleTilesBoard::GenerateSnappingEffect(SimpleBezierCurve* curve) {
    pw::World* world = WorldOf(this);
    if (!curve || !world) return;
    SceneObject* effect = nullptr;
    if (SceneObject* effectTemplate = snappingEffectTemplate.get()) {
        effect = world->Instantiate(*effectTemplate, curve->Object());
        effect->SetPosition(curve->GetCurvePointWorldPosition(0));
        effect->SetRotation(pw::Quat::Identity());
        effect->SetLocalScale({1, 1, 1});
    }
    StartTask(WalkCurve(pw::Ref<SimpleBezierCurve>(curve), pw::Ref<SceneObject>(effect)));
}

pw::Task PuzzleTilesBoard::WalkCurve(pw::Ref<SimpleBezierCurve> curve,
                                     pw::Ref<SceneObject> effect) {
    pw::World* world = WorldOf(this);
    const int n = curve ? static_cast<int>(curve->CurvePoints.size()) : 0;
    int next = 0;
    float t = 0;
    do {
        if (SimpleBezierCurve* c = curve.get(); c && n > 0)
            if (SceneObject* e = effect.get()) e->SetPosition(c->GetCurvePointWorldPosition(next));
        t += world->DeltaTime();
        next = board_rules::WalkCurveIndex(t, n, kWalkDuration);
        co_await pw::WaitFrame();
    } while (t < kWalkDuration);

    co_await pw::WaitSeconds(0.3f);
    co_await pw::WaitFrame();
    if (SceneObject* e = effect.get()) world->Destroy(e);
    co_await pw::WaitSeconds(0.5f);
    co_await pw::WaitFrame();
    if (SimpleBezierCurve* c = curve.get()) world->Destroy(c->Object());
}

// ---- completion -------------------------------------------------------------------------------

bool PuzzleTilesBoard::AllInOneBlock() const {
    if (tiles.empty() || tiles.front()->BlockIndex < 0) return false;
    const int32_t block = tiles.front()->BlockIndex;
    for (const PuzzleTile* t : tiles)
        if (t->BlockIndex != block) return false;
    return true;
}

void PuzzleTilesBoard::CheckFinish() {
    if (!AllInOneBlock()) return;
    Pop(nullptr);
    if (BeforeCompletionCounted) BeforeCompletionCounted();
    // Saved at the moment of completion, so leaving during the celebration loses nothing.
    GameSettings::CountFinishedPuzzle();
    GameSettings::SaveSettings();
    StartTask(CompletionSequence());
}

pw::Task PuzzleTilesBoard::CompletionSequence() {
    pw::World* world = WorldOf(this);
    co_await pw::WaitSeconds(1.5f);

    std::vector<pw::Ref<SceneObject>> curves;
    std::vector<pw::Ref<SpriteRenderer>> renderers;
    for (PuzzleTile* tile : tiles) {
        SceneObject* left = AttachCurve(tile, LeftTemplateFor(tile));
        SceneObject* bottom = AttachCurve(tile, BottomTemplateFor(tile));
        for (SceneObject* c : {left, bottom}) {
            if (!c) continue;
            curves.emplace_back(c);
            if (SpriteRenderer* r = c->GetComponentInChildren<SpriteRenderer>())
                renderers.emplace_back(r);
        }
    }

    PlayAudio2(Audio_Cmplete);

    float t = 0;
    const Rgba start =
        renderers.empty() || !renderers.front() ? Rgba::Clear() : renderers.front()->color;
    const Rgba end{start.r, start.g, start.b, 0.f};
    while (t < kFinishDuration) {
        const float f = pw::Clamp01(CurveFinish.Evaluate(t / kFinishDuration));
        const Rgba colour = end + (start - end) * f;
        for (auto& r : renderers)
            if (SpriteRenderer* sr = r.get()) sr->color = colour;
        t += world->DeltaTime();
        co_await pw::WaitFrame();
    }

    for (auto& c : curves)
        if (SceneObject* o = c.get()) world->Destroy(o);
}

// ---- registration -----------------------------------------------------------------------------

void RegisterBoardTypes() {
    auto& registry = pw::ComponentRegistry::Global();
    registry.Register<PuzzleTilesBoard>("PuzzleTilesBoard")
        .Field("B1", &PuzzleTilesBoard::B1)
        .Field("B2", &PuzzleTilesBoard::B2)
        .Field("B3", &PuzzleTilesBoard::B3)
        .Field("imageSprie", &PuzzleTilesBoard::imageSprie)
        .Field("tileMaterial", &PuzzleTilesBoard::tileMaterial)
        .Field("shadowMaterial", &PuzzleTilesBoard::shadowMaterial)
        .Field("shadowColor", &PuzzleTilesBoard::shadowColor)
        .Field("snappingEffectTemplate", &PuzzleTilesBoard::snappingEffectTemplate)
        .Field("curve_leftIn_Template", &PuzzleTilesBoard::curve_leftIn_Template)
        .Field("curve_leftOut_Template", &PuzzleTilesBoard::curve_leftOut_Template)
        .Field("curve_BottomIn_Template", &PuzzleTilesBoard::curve_BottomIn_Template)
        .Field("curve_BottomOut_Template", &PuzzleTilesBoard::curve_BottomOut_Template)
        .Field("curve_leftStraight_Template", &PuzzleTilesBoard::curve_leftStraight_Template)
        .Field("curve_BottomStraight_Template", &PuzzleTilesBoard::curve_BottomStraight_Template)
        .Field("RotateTiles", &PuzzleTilesBoard::RotateTiles)
        .Field("Audio_PutTile", &PuzzleTilesBoard::Audio_PutTile)
        .Field("Audio_TakeTile", &PuzzleTilesBoard::Audio_TakeTile)
        .Field("Audio_Weld", &PuzzleTilesBoard::Audio_Weld)
        .Field("Audio_WeldDouble", &PuzzleTilesBoard::Audio_WeldDouble)
        .Field("Audio_WeldTriple", &PuzzleTilesBoard::Audio_WeldTriple)
        .Field("Audio_WeldQuadriple", &PuzzleTilesBoard::Audio_WeldQuadriple)
        .Field("Audio_Cmplete", &PuzzleTilesBoard::Audio_Cmplete)
        .Field("Audio_RotateTile", &PuzzleTilesBoard::Audio_RotateTile)
        .Field("ColorOutlineDefault", &PuzzleTilesBoard::ColorOutlineDefault)
        .Field("ColorOutlinePopped", &PuzzleTilesBoard::ColorOutlinePopped)
        .Field("pixelDistance_X", &PuzzleTilesBoard::pixelDistance_X)
        .Field("pixelDistance_Y", &PuzzleTilesBoard::pixelDistance_Y)
        .Field("imageOffsetMargin", &PuzzleTilesBoard::imageOffsetMargin)
        .Field("CurveFinish", &PuzzleTilesBoard::CurveFinish)
        .Field("TileRotation", &PuzzleTilesBoard::TileRotation)
        .Method("ColorTiles", &PuzzleTilesBoard::ColorTiles)
        .Method("PlaceTiles", &PuzzleTilesBoard::PlaceTiles);

    registry.Register<PuzzleTile>("PuzzleTile")
        .Field("bottomOut", &PuzzleTile::bottomOut)
        .Field("leftOut", &PuzzleTile::leftOut)
        .Field("index_X", &PuzzleTile::index_X)
        .Field("index_Y", &PuzzleTile::index_Y)
        .Field("shadowOffset", &PuzzleTile::shadowOffset)
        .Field("doubleClickDuration", &PuzzleTile::doubleClickDuration);

    RegisterPicturePreviewType();
}
