// Scripted fingers over a scene of the built game, in world points of its main camera.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/scene_object.h"
#include "engine/core/world.h"
#include "engine/input/input.h"
#include "engine/render/camera.h"
#include "tests/support/game_rig.h"

namespace scene_fingers {

class Fingers {
  public:
    Fingers(pw::World& world, pw::Input* input, int width, int height)
        : world_(world), input_(input), w_(width), h_(height) {}

    pw::Vec2 Px(pw::Vec2 p) const {
        const pw::Camera* cam = pw::Camera::MainOf(world_);
        return cam ? cam->WorldToScreenPoint({p.x, p.y, 0}, w_, h_).xy() : pw::Vec2{};
    }
    void Frame(std::vector<pw::Touch> touches = {}, float dt = 1.f / 60.f) {
        input_->PushScriptedFrame(std::move(touches));
        world_.Frame(dt);
    }
    void Frames(int n, float dt = 1.f / 60.f) {
        for (int i = 0; i < n; ++i) Frame({}, dt);
    }
    void Down(int id, pw::Vec2 at) {
        at_[id] = at;
        Frame({{id, Px(at), {}, pw::TouchPhase::Began}});
    }
    void Move(int id, pw::Vec2 to) {
        const pw::Vec2 from = Px(at_[id]);
        at_[id] = to;
        Frame({{id, Px(to), Px(to) - from, pw::TouchPhase::Moved}});
    }
    void Hold(int id, int frames) {
        for (int i = 0; i < frames; ++i) Frame({{id, Px(at_[id]), {}, pw::TouchPhase::Stationary}});
    }
    void Up(int id) {
        Frame({{id, Px(at_[id]), {}, pw::TouchPhase::Ended}});
        at_.erase(id);
    }
    void Tap(int id, pw::Vec2 at) {
        Down(id, at);
        Up(id);
    }
    // A tap on a button, then time for its press animation and action.
    void Press(const pw::SceneObject* button) {
        Tap(0, button->Position().xy());
        Frames(30);
    }

  private:
    pw::World& world_;
    pw::Input* input_;
    int w_, h_;
    std::map<int, pw::Vec2> at_;
};

// A test of the whole game in a 1280 x 720 world, with fingers to script over its scenes.
class FingersFixture : public pw::testing::GameFixture {
  protected:
    using GameFixture::GameFixture;

    // Loads `scene` (setting the world up the first time) and runs its first frames.
    void Load(const std::string& scene) {
        if (!input) {
            input = pw::testing::SetUpGameWorld(world, kW, kH);
            fingers.emplace(world, input, kW, kH);
        }
        ASSERT_TRUE(world.LoadScene(scene)) << world.LastLoadError();
        fingers->Frames(3);
    }

    static constexpr int kW = 1280, kH = 720;
    pw::World world;
    pw::Input* input = nullptr;
    std::optional<Fingers> fingers;
};

}  // namespace scene_fingers
