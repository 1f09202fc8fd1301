/*
 * Plays at random by making up touches: fingers are started at a picked spot with a random
 * gesture, moved along by their own velocity and handed to the input system as one scripted frame.
 * BeforeFrame drives this and has to run once before each frame, since velocities and lifetimes
 * count calls rather than seconds. The choices come from one seeded generator, so an added or
 * reordered draw changes what a seed plays from there on.
 */
#include "game/autoplay/monkey.h"

#include <algorithm>

#include "engine/core/application.h"
#include "engine/core/world.h"
#include "engine/input/input.h"
#include "engine/physics/physics.h"
#include "engine/render/camera.h"

namespace {

constexpr int kMaxFingers = 3;

// The table is indexed by a gesture's integer value, so its order must follow the enum.
const char* Name(int g) {
    static const char* kNames[] = {"tap",          "long press", "slow drag", "fast drag",
                                   "leave window", "vanish",     "cancel"};
    return kNames[g];
}

}  // namespace

MonkeyPlayer::MonkeyPlayer(pw::World& world, uint32_t seed) : world_(world), rng_(seed) {}

pw::Vec2 MonkeyPlayer::PickTarget() {
    const float w = static_cast<float>(pw::Screen::Width());
    const float h = static_cast<float>(pw::Screen::Height());
    pw::Camera* cam = pw::Camera::MainOf(world_);
    // Mostly something that takes touches: a collider's object.
    if (cam && rng_.Value() < 0.8f) {
        std::vector<pw::Collider2D*> colliders = world_.FindObjectsOfType<pw::Collider2D>();
        if (!colliders.empty()) {
            // The size serves as the upper bound, so the integer Range must leave its bound out
            // for the index to stay valid.
            pw::Collider2D* c =
                colliders[static_cast<size_t>(rng_.Range(0, static_cast<int>(colliders.size())))];
            const pw::Vec3 s = cam->WorldToScreenPoint(c->Object()->Position());
            return {s.x + rng_.Range(-20.f, 20.f), s.y + rng_.Range(-20.f, 20.f)};
        }
    }
    return {rng_.Range(0.f, w), rng_.Range(0.f, h)};
}

void MonkeyPlayer::StartFinger(pw::Vec2 at) {
    Finger f;
    f.id = next_id_++;
    f.position = at;
    const float r = rng_.Value();
    // The limits add up, so a gesture's share is the gap to the limit before it: 0.5 is past 0.4
    // and below 0.6, a slow drag, with a share of 0.2.
    f.gesture = r < 0.3f    ? Gesture::Tap
                : r < 0.4f  ? Gesture::LongPress
                : r < 0.6f  ? Gesture::SlowDrag
                : r < 0.75f ? Gesture::FastDrag
                : r < 0.85f ? Gesture::LeaveWindow
                : r < 0.92f ? Gesture::Vanish
                            : Gesture::Cancel;
    const float angle = rng_.Range(0.f, 6.2831853f);
    pw::Vec2 dir{std::cos(angle), std::sin(angle)};
    switch (f.gesture) {
        case Gesture::Tap:
            f.frames_left = rng_.Range(1, 4);
            break;
        case Gesture::LongPress:
            f.frames_left = rng_.Range(40, 120);
            break;
        case Gesture::SlowDrag:
            f.velocity = dir * rng_.Range(1.f, 8.f);
            f.frames_left = rng_.Range(10, 90);
            break;
        case Gesture::FastDrag:
            f.velocity = dir * rng_.Range(25.f, 90.f);
            f.frames_left = rng_.Range(3, 12);
            break;
        case Gesture::LeaveWindow:
            f.velocity = dir * rng_.Range(30.f, 60.f);
            // Sixty moves at a speed of 30 or more carry the finger at least 1800 from its start.
            f.frames_left = 60;  // long enough to be well outside
            break;
        case Gesture::Vanish:
        case Gesture::Cancel:
            f.velocity = dir * rng_.Range(0.f, 10.f);
            f.frames_left = rng_.Range(2, 30);
            break;
    }
    fingers_.push_back(f);
    // Two fingers on one spot, now and then.
    if (fingers_.size() < kMaxFingers && rng_.Value() < 0.1f) {
        // The copy keeps position, velocity and gesture, so both move together; only id and
        // lifetime are set anew.
        Finger twin = f;
        twin.id = next_id_++;
        twin.frames_left += rng_.Range(-1, 5);
        fingers_.push_back(twin);
    }
}

void MonkeyPlayer::BeforeFrame() {
    pw::Input* input = pw::Input::Get();
    if (!input) return;
    last_.clear();
    pw::Application::SetBackPressed(false);  // a press lasts the one frame it was made for
    if (rng_.Value() < 0.002f) {
        pw::Application::SetBackPressed(true);
        last_ += "back; ";
    }
    if (fingers_.size() < kMaxFingers && rng_.Value() < (fingers_.empty() ? 0.08f : 0.01f))
        StartFinger(PickTarget());

    std::vector<pw::Touch> frame;
    for (Finger& f : fingers_) {
        last_ += std::string(Name(static_cast<int>(f.gesture))) + " #" + std::to_string(f.id) + " ";
        // The first frame only reports the touch and uses up no lifetime: a lifetime of 3 gives
        // Began, two frames of holding or moving, then the end.
        if (!f.began) {
            f.began = true;
            frame.push_back({f.id, f.position, {0, 0}, pw::TouchPhase::Began});
            continue;
        }
        --f.frames_left;
        const pw::Vec2 d = f.velocity;
        f.position = f.position + d;
        const bool moved = d.x != 0 || d.y != 0;
        if (f.frames_left > 0) {
            frame.push_back(
                {f.id, f.position, d, moved ? pw::TouchPhase::Moved : pw::TouchPhase::Stationary});
            continue;
        }
        // The end of the gesture.
        if (f.gesture == Gesture::Vanish) continue;  // never heard of again
        frame.push_back(
            {f.id, f.position, d,
             f.gesture == Gesture::Cancel ? pw::TouchPhase::Canceled : pw::TouchPhase::Ended});
    }
    fingers_.erase(std::remove_if(fingers_.begin(), fingers_.end(),
                                  [](const Finger& f) { return f.began && f.frames_left <= 0; }),
                   fingers_.end());
    // A frame without touches is pushed as well.
    input->PushScriptedFrame(std::move(frame));
}
