/*
 * Runs a piece under the player's finger: each Update lays the shadow, reads the finger, then
 * handles press, hold and release in that order. A press stores the finger's sample and the grip
 * offset, on which the hold and release of later frames depend. While AttachedToSlider is set,
 * vertical strokes scroll the tray, until a pull to the left detaches the piece; from then on the
 * board moves, snaps and turns it. Without a board, Update keeps up only the shadow and the
 * finger's position.
 */
#include "game/tiles/puzzle_tile.h"

#include <cmath>

#include "engine/core/world.h"
#include "engine/physics/physics.h"
#include "engine/render/material.h"
#include "engine/render/sprite_renderer.h"
#include "engine/scene/scene.h"
#include "game/board/puzzle_tiles_board.h"
#include "game/tiles/puzzle_tiles_slider.h"
#include "game/util/utils.h"

using pw::SceneObject;
using pw::SpriteRenderer;
using pw::Vec2;
using pw::Vec3;

namespace {

pw::World* WorldOf(const pw::Component* c) {
    if (c->Object() && c->Object()->GetScene() && c->Object()->GetScene()->GetWorld())
        return c->Object()->GetScene()->GetWorld();
    return pw::World::Current();
}

}  // namespace

void PuzzleTile::OnEnable() {
    Utils::SetMainCamera();
    BlockIndex = -1;
    spriteRenderer.Reset(GetComponent<SpriteRenderer>());
}

void PuzzleTile::Start() {
    Utils::SetMainCamera();
    pw::World* world = WorldOf(this);
    slider.Reset(world ? world->FindObjectOfType<PuzzleTilesSlider>() : nullptr);
    collider2d.Reset(GetComponent<pw::Collider2D>());
    board.Reset(world ? world->FindObjectOfType<PuzzleTilesBoard>() : nullptr);
}

void PuzzleTile::CreateShadow(std::shared_ptr<pw::Material> shadowMaterial, pw::Rgba color) {
    // Looked up directly when OnEnable has not yet filled spriteRenderer.
    SpriteRenderer* own = spriteRenderer ? spriteRenderer.get() : GetComponent<SpriteRenderer>();
    SceneObject* obj = Object();
    if (!obj || !obj->GetScene()) return;
    SceneObject* shadowObject = obj->GetScene()->CreateObject(obj->Name() + " Shadow", obj);
    shadowObject->SetLocalPosition({0, 0, 0});
    shadowObject->SetLocalScale({1, 1, 1});
    auto* r = shadowObject->AddComponent<SpriteRenderer>();
    r->material = std::move(shadowMaterial);
    r->sprite = own ? own->sprite : nullptr;
    r->color = color;
    r->sortOrder = (own ? own->sortOrder : 0) - 1;
    shadow.Reset(r);
}

Vec3 PuzzleTile::RotationCenter() const {
    const SpriteRenderer* r =
        spriteRenderer ? spriteRenderer.get() : GetComponent<SpriteRenderer>();
    return r ? r->Bounds().center : Object()->Position();
}

// Zero for a piece without a sprite, as RotationCenter then falls back to the object's position.
Vec3 PuzzleTile::RotationCenterOffset() const {
    return RotationCenter() - Object()->Position();
}

void PuzzleTile::SetPositionFromCenter(Vec3 pos) {
    SceneObject* o = Object();
    const SpriteRenderer* r =
        spriteRenderer ? spriteRenderer.get() : GetComponent<SpriteRenderer>();
    CentredAt now{o->WorldStamp(), pos, r ? r->sprite.get() : nullptr, r && r->flipX,
                  r && r->flipY};
    if (now == centredAt_) return;
    // Shifts the pivot by what the centre lacks: pivot x 2, centre x 2.5 and target x 4 give a
    // shift of 1.5, so the pivot ends at 3.5.
    o->SetPosition(o->Position() + (pos - RotationCenter()));
    // Read again because the move changes the stamp; with the old one the next identical call
    // would not be recognised.
    now.stamp = o->WorldStamp();
    centredAt_ = now;
}

void PuzzleTile::PlayTakeAudio() {
    // The tray plays its own take sound when the piece is detached.
    if (AttachedToSlider) return;
    if (PuzzleTilesBoard* b = board.get()) b->PlayAudio(b->Audio_TakeTile);
}

void PuzzleTile::Update() {
    pw::World* world = WorldOf(this);
    const float now = static_cast<float>(world->Time());
    SceneObject* self = Object();
    PuzzleTilesBoard* b = board.get();
    PuzzleTilesSlider* tray = slider.get();

    // 1. The shadow lies down and to the left on screen, farther while the block is carried.
    if (SpriteRenderer* s = shadow.get()) {
        const float a = isMoving ? shadowOffset : shadowOffset / 3.f;
        SceneObject* so = s->Object();
        if (self->WorldStamp() != shadowAt_.pieceStamp ||
            so->WorldStamp() != shadowAt_.shadowStamp || a != shadowAt_.offset) {
            // Set in world space: the shadow is the piece's child, so a local offset would turn
            // with the piece.
            so->SetPosition(self->Position() + Vec3{-a, -a, 0});
            shadowAt_ = {self->WorldStamp(), so->WorldStamp(), a};
        }
    }

    // 2. The tracked finger, read with the sample kept from the last press.
    prevPosition = mousePos;
    mousePos = Utils::InputPosition(touch).xy();
    const Vec2 delta = mousePos - prevPosition;
    const Vec2 n = delta.Normalized();

    if (!b) return;

    // 3. Press.
    PointerSample fresh{};
    if (collider2d && Utils::InputDown(collider2d.get(), fresh)) {
        playTakeAudio = false;
        startmousePos = mousePos;
        // The whole block is marked as moving, so the shadows of all its pieces spread together.
        for (PuzzleTile* t : b->GetConnected(this)) {
            t->isMoving = true;
            t->lastTouchTime = now;
        }
        if (AttachedToSlider) {
            if (tray) tray->OnStartDrag();
        } else {
            b->Pop(this);
        }
        startClick = now;
        dragOffset = mousePos - self->Position().xy();
        touch = fresh;
        dragging = true;
    }

    // 4. Hold.
    if (Utils::InputPressed(touch) && dragging) {
        if (!playTakeAudio && pw::Distance(startmousePos, mousePos) > 0.01f) {
            playTakeAudio = true;
            PlayTakeAudio();
        }
        if (AttachedToSlider && tray) {
            if (Utils::MostlyVertical(Vec3{n.x, n.y, 0})) tray->OnWhileDrag(delta.y);
            // Pulled to the left, clear of the tray: the piece leaves it under the finger.
            if (pw::Dot(n, Vec2{-1, 0}) > 0.7f &&
                tray->Object()->Position().x - mousePos.x > 1.0f) {
                const Vec2 to = mousePos - dragOffset;
                self->SetPosition({to.x, to.y, self->Position().z});
                tray->DetachFromSlider(this);
                lastTouchTime = now;
                b->Pop(this);
            }
        } else {
            b->MoveTile(this, Vec3{mousePos - dragOffset, 0});
        }
    }

    // 5. Release.
    if (Utils::InputUp(touch) && dragging) {
        touch = PointerSample{};
        const std::vector<PuzzleTile*> block = b->GetConnected(this);
        for (PuzzleTile* t : block) t->isMoving = false;
        dragging = false;

        // Still in the tray, so the release can only end a scroll; the tray decides from the whole
        // stroke whether it becomes a fling.
        if (AttachedToSlider) {
            if (tray && Utils::MostlyVertical(Vec3{n.x, n.y, 0}) && delta.y != 0.f)
                tray->OnEndDrag(delta.y);
            return;
        }
        // Whatever the release does now (back to the tray, a turn, a drop) is worth keeping.
        b->NoteChange();
        SceneObject* edge = tray ? tray->edge.get() : nullptr;
        // Tests the gripped point, not the pivot: a piece at x 5.6 held 0.3 to the right counts as
        // 5.9 and passes an edge at 5.8. Blocks of three or more stay on the board; a pair goes
        // back as two loose pieces, since the tray clears their block index.
        if (block.size() <= 2 && edge && self->Position().x + dragOffset.x > edge->Position().x) {
            tray->StickToSlider(block);
            return;
        }
        // Time alone decides, so a quick flick is a tap too: by default a release after 0.10
        // seconds is a tap, one after 0.20 a drop.
        if (now - startClick < doubleClickDuration) {
            // A tap turns a loose piece clockwise; a block is only righted.
            if (b->CanRotate(this)) {
                b->RotateTile(this, -90.f);
                b->PlayAudio(b->Audio_RotateTile);
            }
            b->RotateToZeroIfBlock(this);
            b->SnapToPosition(this);
            b->CheckNewPosition(this);
        } else {
            if (now - startClick > doubleClickDuration ||
                pw::Distance(startmousePos, mousePos) > 0.02f)
                b->PlayAudio(b->Audio_PutTile);
            // Unlike a tap, a drop snaps and checks first and rights the block last.
            b->SnapToPosition(this);
            b->CheckNewPosition(this);
            b->RotateToZeroIfBlock(this);
        }
    }
}
