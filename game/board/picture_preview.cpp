/*
 * Turns presses on the button into showing or hiding a faint copy of the board's picture. Update
 * tracks one press from down to up and passes the outcome to SetShowing, which has MakePicture
 * build the copy when it is first needed and afterwards only switches it on and off.
 */
#include "game/board/picture_preview.h"

#include "engine/core/game_time.h"
#include "engine/core/scene_object.h"
#include "engine/core/world.h"
#include "engine/physics/physics.h"
#include "engine/render/sprite.h"
#include "engine/render/sprite_renderer.h"
#include "engine/render/texture.h"
#include "engine/scene/registry.h"
#include "engine/scene/scene.h"
#include "game/board/puzzle_tiles_board.h"
#include "game/util/utils.h"

void PicturePreview::Start() {
    collider2 = GetComponent<pw::Collider2D>();
    spriteRenderer = GetComponent<pw::SpriteRenderer>();
    Utils::SetMainCamera();
    if (pw::World* world = pw::World::Current())
        board.Reset(world->FindObjectOfType<PuzzleTilesBoard>());
}

void PicturePreview::Update() {
    PointerSample fresh;
    if (Utils::InputDown(collider2.get(), fresh)) {
        touch = fresh;
        held = true;
        pressedAt = pw::GameTime::Now();
        SetShowing(true);
    } else if (held && Utils::InputUp(touch)) {
        held = false;
        // A quick tap on a hidden picture keeps it; any other release puts it away.
        const bool tap = pw::GameTime::Now() - pressedAt < TapSeconds;
        // From hidden, a tap sets latched. The next press shows the picture anyway, and its
        // release clears latched, whether it was a tap (true && !true) or a long hold.
        latched = tap && !latched;
        SetShowing(latched);
    }
}

void PicturePreview::SetShowing(bool on) {
    showing = on;
    if (pw::SpriteRenderer* r = spriteRenderer.get()) r->color = on ? LitColor : pw::Rgba::White();
    pw::SceneObject* p = picture.get();
    // While the board is not ready MakePicture gives nullptr, and the next press tries again.
    if (!p && on) p = MakePicture();
    if (p) p->SetActive(on);
}

pw::SceneObject* PicturePreview::MakePicture() {
    PuzzleTilesBoard* b = board.get();
    if (!b || !b->image || b->SnapPositions.empty() || b->tile_distance_X <= 0.f ||
        b->tile_distance_Y <= 0.f)
        return nullptr;
    pw::SceneObject* boardObject = b->Object();
    pw::Scene* scene = boardObject->GetScene();
    if (!scene) return nullptr;
    const float w = static_cast<float>(b->image->Width());
    const float h = static_cast<float>(b->image->Height());
    // The grid in the board's own units: the picture's bottom-left corner is cell (0, 0)'s.
    const float gridW = b->tile_distance_X * static_cast<float>(b->X + 1);
    const float gridH = b->tile_distance_Y * static_cast<float>(b->Y + 1);
    // Makes the sprite exactly as wide as the grid; the y scale below fits the height. A 1200 x
    // 800 picture on a 12 x 9 grid gets 100 pixels per unit, stands 8 units high and is stretched
    // by 9 / 8.
    const float ppu = w / gridW;

    pw::SceneObject* p = scene->CreateObject("Picture Preview", boardObject);
    pw::Vec3 corner = boardObject->InverseTransformPoint(b->SnapPositions.front().position);
    // Behind the pieces (local depth 0) and in front of the frames (local depth 1).
    corner.z = 0.5f;
    p->SetLocalPosition(corner);
    p->SetLocalScale({1.f, gridH / (h / ppu), 1.f});
    auto* r = p->AddComponent<pw::SpriteRenderer>();
    r->sprite = pw::Sprite::Create(b->image, pw::RectF{0, 0, w, h}, {0, 0}, ppu);
    r->color = {1, 1, 1, Alpha};
    r->sortOrder = kSortOrder;
    picture.Reset(p);
    return p;
}

void RegisterPicturePreviewType() {
    pw::ComponentRegistry::Global()
        .Register<PicturePreview>("PicturePreview")
        .Field("Alpha", &PicturePreview::Alpha)
        .Field("TapSeconds", &PicturePreview::TapSeconds)
        .Field("LitColor", &PicturePreview::LitColor);
}
