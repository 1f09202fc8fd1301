/*
 * Runs one thumbnail from touch to puzzle: Update watches for a tap, a tap starts the animation
 * task, and that task is given doOpenPuzzle as its action. The picture to open is worked out from
 * scene names, not from the catalogue entry's path, so the page object's name and the sprite's
 * name must match the picture's folder and file.
 */
#include "game/menu/thumb.h"

#include "engine/audio/audio.h"
#include "engine/core/log.h"
#include "engine/core/scene_object.h"
#include "engine/physics/physics.h"
#include "engine/render/sprite.h"
#include "engine/render/sprite_renderer.h"
#include "game/menu/loading_screen.h"
#include "game/menu/scrollable_panel.h"
#include "game/menu/scrollable_thumbs_list.h"
#include "game/menu/thumb_tap.h"
#include "game/ui/game_settings.h"
#include "game/util/own_pictures.h"
#include "game/util/utils.h"

void Thumb::Start() {
    Utils::SetMainCamera();
    aus = Object()->GetComponentInParent<pw::AudioSource>();
    GameSettings::SetUpEffectsSource(aus.get(), true);
    originalscale = Object()->LocalScale().x;
    // The page and its panel are found through the parents, which works because GenerateThumbs
    // creates each copy as a child of the page.
    listparent = Object()->GetComponentInParent<ScrollableThumbsList>();
    panel = Object()->GetComponentInParent<ScrollablePanel>();
    collider2d = GetComponent<pw::Collider2D>();
}

void Thumb::Update() {
    if (thumb_tap::TrackTap(*this, {kTapDistance, kTapSeconds})) StartTask(OpenPuzzleTask());
}

pw::Task Thumb::OpenPuzzleTask() {
    return thumb_tap::ThumbTapAnimation(this, kPressPhaseSeconds, clicked, &Thumb::doOpenPuzzle);
}

// An entry without a sprite gives the object an empty name and clears the template's picture.
void Thumb::Generate(const ThumbInfo& t) {
    Object()->SetName(t.spriteThumb ? t.spriteThumb->name : std::string());
    if (pw::SpriteRenderer* image = spriteImage.get()) image->sprite = t.spriteThumb;
    resource = t.ResourcePath;
    title = t.Title;
}

// On the page "Landscapes" a sprite named "Birches_in_Snow" gives
// "Landscapes/Birches_in_Snow.jpg".
std::string Thumb::PicturePath() const {
    const ScrollableThumbsList* page = listparent.get();
    const pw::SpriteRenderer* image = spriteImage.get();
    const std::string category = page ? page->Object()->Name() : std::string();
    const std::string picture = image && image->sprite ? image->sprite->name : std::string();
    // The player's own pictures keep their file's name, extension and all.
    return category == OwnPictures::kCategory ? OwnPictures::PathOf(picture)
                                              : category + "/" + picture + ".jpg";
}

void Thumb::doOpenPuzzle() {
    const std::string path = PicturePath();
    pw::Log::Info(path);
    if (!Utils::PictureExists(path)) return;
    // Set before the scene change, because the loading scene starts prefetching from this path. A
    // missing picture has returned by now and leaves the previous choice in place.
    GameSettings::imagePath = path;
    LoadingScreen::GoThroughLoading("play_");
}
