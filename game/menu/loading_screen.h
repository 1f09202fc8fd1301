// LoadingScreen: the short pause between two scenes. Every change of scene goes through the
// loading scene of the screen's current shape: the leaving side names the target in SceneToLoad,
// the loading scene waits two seconds and then loads the target in the background. A target that
// cannot be loaded (a missing or damaged scene file) takes the player back where they came from,
// or to the menu.
#pragma once

#include <string>

#include "engine/core/component.h"
#include "engine/core/task.h"

class LoadingScreen : public pw::Component {
  public:
    // The scene the next loading scene loads. Never cleared: it keeps the last target after that
    // target has loaded. Empty at start, when a loading scene leads to the menu.
    static inline std::string SceneToLoad;
    // The scene the player left for the loading scene (never a loading scene): the way back when
    // the target cannot be loaded. Empty at start.
    static inline std::string SceneCameFrom;

    // Game seconds the loading scene shows before the target starts to load.
    static constexpr float kPauseSeconds = 2.f;

    void Start() override;

    // Names the scene "<prefix><shape>" (the shape measured now) as the target and switches to the
    // loading scene of that shape at the end of this frame.
    static void GoThroughLoading(const std::string& prefix);

  private:
    pw::Task LoadScene();
};
