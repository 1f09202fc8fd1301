/*
 * Fills the loading screen with either a preview of the chosen puzzle or the menu group, then
 * animates a spinner and a progress bar. Start makes that choice once from
 * LoadingScreen::SceneToLoad and the picture path; Update derives both animations from the time
 * since Start, so they do not depend on the frame rate.
 */
#include "game/menu/loading_preview.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "engine/core/game_time.h"
#include "engine/core/scene_object.h"
#include "engine/core/world.h"
#include "engine/render/sprite.h"
#include "engine/render/sprite_renderer.h"
#include "engine/render/text_label.h"
#include "engine/render/texture.h"
#include "game/menu/loading_screen.h"
#include "game/ui/game_settings.h"
#include "game/util/utils.h"

namespace {

std::string Spaced(std::string s) {
    std::replace(s.begin(), s.end(), '_', ' ');
    return s;
}

}  // namespace

// "Wild_Animals/Red_Fox.jpg" gives "Red Fox". The folder is cut off first, so a dot in a folder
// name cannot be taken for the extension, and only the last dot counts: "a.b.jpg" gives "a.b".
std::string LoadingPreview::TitleOf(const std::string& imagePath) {
    const size_t slash = imagePath.find_last_of('/');
    std::string name = slash == std::string::npos ? imagePath : imagePath.substr(slash + 1);
    const size_t dot = name.find_last_of('.');
    if (dot != std::string::npos) name.resize(dot);
    return Spaced(name);
}

// Takes everything before the last slash: "Wild_Animals/Red_Fox.jpg" gives "Wild Animals". A path
// without a folder gives an empty category.
std::string LoadingPreview::CategoryOf(const std::string& imagePath) {
    const size_t slash = imagePath.find_last_of('/');
    return slash == std::string::npos ? std::string() : Spaced(imagePath.substr(0, slash));
}

void LoadingPreview::Start() {
    startTime_ = pw::GameTime::Now();
    // The loading screen's own rule: an empty target leads to the menu.
    const bool toPuzzle = LoadingScreen::SceneToLoad.rfind("play_", 0) == 0;
    if (toPuzzle && !GameSettings::imagePath.empty()) {
        // A copy at the size it is drawn, owned here and gone with the scene. The picture itself
        // is the one prefetched for the board, left for it.
        if (auto full = Utils::PeekPicture(GameSettings::imagePath))
            if (auto small = Utils::ScaleTexture(*full, previewWidth, previewHeight))
                preview_ = pw::Sprite::Create(
                    small,
                    {0, 0, static_cast<float>(previewWidth), static_cast<float>(previewHeight)},
                    {0.5f, 0.5f}, 100.f);
    }
    // One test covers each way of having no preview: another target scene, an empty path, no
    // picture to peek at, or a failed scaling. All of them show the menu group.
    const bool showPuzzle = preview_ != nullptr;
    if (showPuzzle) {
        if (pw::SpriteRenderer* r = picture.get()) r->sprite = preview_;
        if (pw::TextLabel* t = title.get()) t->text = TitleOf(GameSettings::imagePath);
        if (pw::TextLabel* c = category.get()) c->text = CategoryOf(GameSettings::imagePath);
    }
    if (pw::SceneObject* g = puzzleGroup.get()) g->SetActive(showPuzzle);
    if (pw::SceneObject* g = menuGroup.get()) g->SetActive(!showPuzzle);
    // Places the spinner and bar for the first frame, instead of leaving them as the scene set
    // them. It needs startTime_, set above.
    Update();
}

void LoadingPreview::Update() {
    const pw::World* world = pw::World::Current();
    if (!world) return;
    const double elapsed = world->Time() - startTime_;
    // The angle is reduced to less than one turn while still a double, so a long wait costs no
    // precision in the float: 900 degrees becomes 180. The minus sign reverses the turn.
    if (pw::SceneObject* s = spinner.get())
        s->SetLocalRotation(pw::Quat::AngleZ(
            static_cast<float>(-std::fmod(elapsed * spinDegreesPerSecond, 360.0))));
    if (pw::SceneObject* p = progress.get()) {
        // Half of the pause gives 0.5; a load that outlasts the pause holds the bar at 1. Only x
        // is scaled, so the bar keeps its height.
        const float t =
            std::clamp(static_cast<float>(elapsed / LoadingScreen::kPauseSeconds), 0.f, 1.f);
        const pw::Vec3 s = p->LocalScale();
        p->SetLocalScale({t, s.y, s.z});
    }
}
