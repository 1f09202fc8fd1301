#include "game/menu/loading_screen.h"

#include <algorithm>
#include <string>
#include <vector>

#include "engine/core/application.h"
#include "engine/core/log.h"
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
    pw::World* world = pw::World::Current();
    if (!world) co_return;
    // Once a scene is built the world switches to it, and this scene ends with its tasks. One
    // that cannot be built leaves the world where it is, with one line on the log saying why:
    // then the player goes back to the scene they came from, or else to the menu, so that a
    // damaged scene file never holds the game on this screen.
    std::vector<std::string> ways{SceneToLoad};
    for (const std::string& back : {SceneCameFrom, "menu_" + Utils::GetAspectRatioString()}) {
        if (!back.empty() && back.rfind("loading_", 0) != 0 &&
            std::find(ways.begin(), ways.end(), back) == ways.end())
            ways.push_back(back);
    }
    for (const std::string& scene : ways) {
        SceneToLoad = scene;
        world->LoadSceneAsync(scene);
        while (world->LoadPending()) co_await pw::WaitFrame();
    }
    // Not even the menu can be built: there is nothing left to play.
    pw::Log::Error("LoadingScreen: no scene could be loaded, so the game ends");
    pw::Application::Quit();
}

void LoadingScreen::GoThroughLoading(const std::string& prefix) {
    const std::string shape = Utils::GetAspectRatioString();
    SceneToLoad = prefix + shape;
    pw::World* world = pw::World::Current();
    if (!world) return;
    const std::string& from = world->ActiveScene().Name();
    if (from.rfind("loading_", 0) != 0) SceneCameFrom = from;
    world->LoadScene("loading_" + shape);
}
