#include "game/menu/loading_screen.h"

#include "engine/core/world.h"
#include "game/ui/game_settings.h"
#include "game/util/utils.h"

void LoadingScreen::Start() {
    StopAllTasks();
    StartTask(LoadScene());
}

pw::Task LoadingScreen::LoadScene() {
    if (SceneToLoad.empty()) SceneToLoad = "menu_" + Utils::GetAspectRatioString();
    // The pause is time enough to read and decode the picture on a worker thread, so the board
    // finds it ready on the frame its scene arrives.
    if (SceneToLoad.rfind("play_", 0) == 0 && !GameSettings::imagePath.empty())
        Utils::PrefetchPicture(GameSettings::imagePath);
    co_await pw::WaitSeconds(kPauseSeconds);
    // The task ends here; the world switches to the scene once it is built.
    if (pw::World* world = pw::World::Current()) world->LoadSceneAsync(SceneToLoad);
}

void LoadingScreen::GoThroughLoading(const std::string& prefix) {
    const std::string shape = Utils::GetAspectRatioString();
    SceneToLoad = prefix + shape;
    if (pw::World* world = pw::World::Current()) world->LoadScene("loading_" + shape);
}
