/*
 * Turns the player's picture folder into catalogue entries for the page beside it and into the
 * count and cover of the category's card. OnCreate does this and leaves the number of usable
 * pictures in count_; Start reads that number to decide whether the hint is needed.
 */
#include "game/menu/own_pictures_page.h"

#include <memory>
#include <string>
#include <vector>

#include "engine/core/scene_object.h"
#include "engine/core/world.h"
#include "engine/render/sprite.h"
#include "engine/render/sprite_renderer.h"
#include "engine/render/text_label.h"
#include "engine/render/texture.h"
#include "game/menu/loading_preview.h"
#include "game/menu/scrollable_thumbs_list.h"
#include "game/util/own_pictures.h"

void OwnPicturesPage::OnCreate() {
    ScrollableThumbsList* page = GetComponent<ScrollableThumbsList>();
    std::shared_ptr<pw::Sprite> first;
    count_ = 0;
    const std::vector<std::string> names = OwnPictures::List();
    OwnPictures::ForgetOtherThumbnails(names);
    for (const std::string& name : names) {
        std::shared_ptr<pw::Texture> thumb = OwnPictures::Thumbnail(name);
        if (!thumb) continue;  // its line is on the log; the page goes on without it
        const float w = static_cast<float>(thumb->Width()), h = static_cast<float>(thumb->Height());
        // The drop is in world units, so at 100 pixels per unit 0.42 is 42 pixels. For a thumbnail
        // 168 pixels high the pivot moves up by 42 / 168 = 0.25, to 0.75, and the picture hangs
        // that much lower.
        auto sprite =
            pw::Sprite::Create(thumb, {0, 0, w, h}, {0.5f, 0.5f + pictureDrop * 100.f / h}, 100.f);
        sprite->name = name;
        // The cover needs its own sprite: centred pivot, and fewer pixels per unit, so 116 pixels
        // span 2 units instead of 1.16.
        if (!first)
            first = pw::Sprite::Create(thumb, {0, 0, w, h}, {0.5f, 0.5f}, coverPixelsPerUnit);
        if (page)
            page->thumbInfos.push_back(
                {OwnPictures::PathOf(name), sprite, LoadingPreview::TitleOf(name)});
        // Counts only pictures whose thumbnail could be made, so a folder of unreadable files also
        // reads as empty.
        ++count_;
    }
    if (pw::TextLabel* label = countLabel.get())
        label->text = count_ == 0   ? std::string("empty")
                      : count_ == 1 ? std::string("1 picture")
                                    : std::to_string(count_) + " pictures";
    if (pw::SpriteRenderer* c = cover.get(); c && first) {
        c->sprite = first;
        // The cover's rounded corners would show the plain face's square ones.
        if (pw::SceneObject* b = blank.get()) b->SetActive(false);
    }
}

void OwnPicturesPage::Start() {
    const pw::SceneObject* original = hintTemplate.get();
    pw::World* world = pw::World::Current();
    if (count_ > 0 || !original || !world) return;
    pw::SceneObject* copy = world->Instantiate(*original, Object());
    copy->SetLayer(Object()->Layer());
    copy->SetLocalPosition(original->LocalPosition());
    hint = copy;
}
