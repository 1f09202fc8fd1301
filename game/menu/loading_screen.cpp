#include "game/menu/loading_screen.h"

#include "engine/world.h"
#include "game/util/utils.h"

void LoadingScreen::Start() {
    StopAllTasks();
    StartTask(LoadScene());
}

pw::Task LoadingScreen::LoadScene() {
    if (SceneToLoad.empty()) SceneToLoad = "menu_" + Utils::GetAspectRatioString();
    co_await pw::WaitSeconds(kPauseSeconds);
    // The task ends here; the world switches to the scene once it is built.
    if (pw::World* world = pw::World::Current()) world->LoadSceneAsync(SceneToLoad);
}

void LoadingScreen::GoThroughLoading(const std::string& prefix) {
    const std::string shape = Utils::GetAspectRatioString();
    SceneToLoad = prefix + shape;
    if (pw::World* world = pw::World::Current()) world->LoadScene("loading_" + shape);
}
