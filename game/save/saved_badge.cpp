/*
 * Shows or hides the mark by asking the save store whether the thumbnail's picture has a save at
 * the current piece count. Start finds the thumbnail among the parents and hides the sprite, so
 * nothing shows until an Update has done the look-up.
 */
#include "game/save/saved_badge.h"

#include "engine/core/scene_object.h"
#include "engine/render/sprite_renderer.h"
#include "engine/scene/registry.h"
#include "game/menu/thumb.h"
#include "game/save/save_store.h"
#include "game/ui/game_settings.h"

void SavedBadge::Start() {
    thumb_.Reset(Object()->GetComponentInParent<Thumb>());
    sprite_.Reset(GetComponent<pw::SpriteRenderer>());
    if (pw::SpriteRenderer* s = sprite_.get()) s->SetEnabled(false);
}

void SavedBadge::Update() {
    // One look-up per thumbnail when the page opens and when the count changes, not per frame.
    if (GameSettings::PieceCount == checkedCount_) return;
    // Noted before the null test, so a badge lacking its thumbnail or sprite does not try again
    // until the count changes.
    checkedCount_ = GameSettings::PieceCount;
    const Thumb* thumb = thumb_.get();
    pw::SpriteRenderer* sprite = sprite_.get();
    if (!thumb || !sprite) return;
    sprite->SetEnabled(SaveStore::Global().HasSave(thumb->PicturePath(), checkedCount_));
}

bool SavedBadge::Shown() const {
    const pw::SpriteRenderer* sprite = sprite_.get();
    return sprite && sprite->Enabled();
}

void RegisterSavedBadgeType() {
    pw::ComponentRegistry::Global().Register<SavedBadge>("SavedBadge");
}
