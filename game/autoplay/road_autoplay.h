// RoadAutoPlay: plays the whole road of one puzzle through the touch layer only, as a player
// would: in the menu it taps the picture's category and then the picture, waits through the
// loading scene, solves the puzzle (AutoPlayDriver), taps the pause button and the exit panel's
// menu button, and stops once the menu is back. It reads the scenes to decide where to touch but
// never calls a component.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/core/math.h"
#include "game/autoplay/scripted_player.h"

namespace pw {
class World;
class SceneObject;
}  // namespace pw
class AutoPlayDriver;

class RoadAutoPlay : public ScriptedPlayer {
  public:
    // `picture` is "Category/Name.jpg"; empty takes the first picture of the first category.
    RoadAutoPlay(pw::World& world, std::string picture);
    ~RoadAutoPlay() override;

    // Queues the touches of the coming frame.
    void BeforeFrame() override;
    // Screenshots due after the frame just run, each once: "menu", "page", "loading", then the
    // puzzle's "start", "middle", "glow", "complete", then "exit", "loading_back", "menu_again".
    std::vector<std::string> ShotsDue() override;
    bool Finished() const override { return state_ == State::Done || state_ == State::Failed; }
    bool Succeeded() const override { return state_ == State::Done; }
    // The picture the road opened ("Category/Name.jpg"), once known.
    const std::string& Picture() const { return picture_; }

  private:
    enum class State {
        Menu,
        OpenCategory,
        OpenPicture,
        Loading,
        Play,
        Pause,
        Leave,
        LoadingBack,
        MenuAgain,
        Done,
        Failed
    };

    void Go(State s);
    void Fail(const std::string& why);
    // A tap: press this frame, lift the next, at a world point of the active scene.
    void Tap(pw::Vec3 world);
    void Idle();
    bool InScene(const std::string& prefix) const;
    // Fails the road once this state has waited too long, load time aside, for `what`.
    void FailIfWaitedTooLong(const char* what);
    // After a tap that leaves the scene: on to `next` once the loading scene shows.
    void IntoLoading(State next, const char* failure);
    // A state on the loading scene: the screenshot `shot` once it has shown a while, then true
    // once `arrived`. Landing on a scene named `back` instead means the load failed (`failure`);
    // `what` names the awaited scene for a failure by waiting too long.
    bool ThroughLoading(const char* shot, bool arrived, const char* back, const char* failure,
                        const char* what);
    pw::SceneObject* CategoryCard() const;
    pw::SceneObject* PictureThumb() const;

    pw::World& world_;
    std::string picture_;
    State state_ = State::Menu;
    int frames_in_state_ = 0;
    int counted_frames_ = 0;  // frames in this state with no background load pending
    long long total_frames_ = 0;
    bool lift_next_ = false;
    pw::Vec2 finger_{};
    std::unique_ptr<AutoPlayDriver> puzzle_;
    std::vector<std::string> shots_;
};
