// The touches of the current frame. The application feeds window events in; the list is built
// once per frame, at the start of the frame, so every component sees the same touches.
//
// Positions are screen pixels with y up (0 at the bottom edge); a touch's delta is its motion
// since the previous frame. Rules of one frame's list:
//   - a touch is Began in the frame it goes down (delta 0), Moved in a frame it moved,
//     Stationary (delta 0) in a frame it stayed, Ended or Canceled in the frame it lifted, and is
//     gone the frame after;
//   - several events of one finger in one frame merge into one entry (Began then moves: Began at
//     the latest position), but a touch never begins and ends in the same frame: the end is
//     listed in the next frame, so a quick tap is never lost;
//   - on the desktop the left mouse button is finger 0; real touch fingers get ids from 1 up
//     (the smallest id not in use). Mouse events that SDL makes from touches, and touches it makes
//     from the mouse, are ignored, so nothing counts twice;
//   - when the window loses focus every touch is Canceled.
// The mouse wheel is no touch: each frame has the wheel's turn as a drag distance in pixels and
// the pointer's position at it (WheelDelta, WheelPosition).
// A script (tests, autoplay) replaces the window events: see SetScript.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <unordered_set>
#include <vector>

#include "engine/core/math.h"
#include "engine/core/world.h"

namespace pw {

enum class TouchPhase { Began = 0, Moved = 1, Stationary = 2, Ended = 3, Canceled = 4 };

struct Touch {
    int fingerId = 0;
    Vec2 position;
    Vec2 deltaPosition;
    TouchPhase phase = TouchPhase::Began;
    bool operator==(const Touch&) const = default;
};

class Input : public WorldSystem {
  public:
    ~Input() override;

    // The current world's input system, or nullptr.
    static Input* Get();

    int TouchCount() const { return static_cast<int>(touches_.size()); }
    // Out of range gives an all-zero touch (and a log line).
    const Touch& GetTouch(int i) const;
    const std::vector<Touch>& Touches() const { return touches_; }

    // Window size in pixels, for converting window and finger coordinates. Until it is set the
    // screen's size (Screen::Width/Height) is used.
    void SetScreenSize(int width, int height);

    // Files dropped onto the window, listed in the frame after the drop: their paths, in the
    // order they came. Drops are no touches: a touch script leaves them alone.
    const std::vector<std::string>& DroppedFiles() const { return drops_; }
    // A drop of the file at `path` for the next frame, as if it had come from the window.
    void PushScriptedDrop(std::string path);

    // Queues one SDL_Event (passed as a pointer to it) for the next frame's list. A file-drop
    // event's name is taken over (and freed).
    void HandleEvent(const void* sdl_event);

    // True in the frame in which the key (an SDL keycode) went down; key repeats do not count.
    bool KeyPressedThisFrame(int keycode) const { return keys_.count(keycode) > 0; }

    // Screen pixels that one notch of the wheel scrolls.
    static constexpr float kWheelPixelsPerNotch = 80.f;
    // How far the mouse wheel scrolled in this frame, as the screen pixels of a vertical drag:
    // positive as a finger moving up, which is the wheel turned towards the user (in the sense the
    // system's scroll setting gives). 0 in a frame without a turn; turns within a frame add up.
    float WheelDelta() const { return wheel_; }
    // The pointer's screen position (pixels, y up) at the frame's last wheel turn.
    Vec2 WheelPosition() const { return wheel_position_; }
    // A scripted wheel turn for the next frame, added to any other of that frame.
    void PushScriptedWheel(float pixels, Vec2 position);

    // Scripted touches. Frame k of the script is the list of the k-th BeginFrame after the call,
    // verbatim; once the script has run out the list is empty. While a script is set, window
    // events are ignored and the touches they had begun are forgotten.
    void SetScript(std::vector<std::vector<Touch>> frames);
    // Adds one frame at the end of the script (autoplay feeds touches frame by frame).
    void PushScriptedFrame(std::vector<Touch> frame);
    // True from SetScript or PushScriptedFrame until ClearScript.
    bool ScriptActive() const { return script_active_; }
    // Script frames not used yet.
    size_t ScriptFramesLeft() const { return script_.size(); }
    // Back to window events.
    void ClearScript();

    void BeginFrame() override;

  private:
    enum class EventKind { Down, Move, Up, Cancel, CancelAll };
    struct Event {
        EventKind kind;
        int64_t key;  // kMouseKey or an SDL finger
        Vec2 position;
    };
    // One finger between its going down and the frame after it lifted.
    struct Tracked {
        int64_t key;
        int id;
        Vec2 position;
        Vec2 previous;       // position in the last frame's list
        bool began = false;  // went down in this frame
        bool ended = false;  // lifted (or was canceled) in this frame
        bool canceled = false;
    };
    static constexpr int64_t kMouseKey = -1;
    static constexpr size_t kMaxQueued = 4096;
    static constexpr size_t kMaxDrops = 64;

    Vec2 ToScreen(float x_pixels, float y_pixels_down) const;
    int Width() const;
    int Height() const;
    void Queue(Event e);
    Tracked* Find(int64_t key);
    int FreeId() const;
    // Applies one event to this frame; false when it must wait for the next frame.
    bool Apply(const Event& e);
    void BuildFromEvents();
    void AddWheel(float pixels, Vec2 position);

    int width_ = 0, height_ = 0;
    std::vector<Touch> touches_;
    std::vector<Tracked> tracked_;
    std::deque<Event> queue_;
    std::unordered_set<int> keys_pending_, keys_;
    std::vector<std::string> drops_pending_, drops_;

    bool script_active_ = false;
    std::deque<std::vector<Touch>> script_;

    float wheel_ = 0, wheel_pending_ = 0;
    Vec2 wheel_position_, wheel_position_pending_;
};

// Builds script frames from gestures, one frame per step; fingers that are down and not part of a
// step are listed as Stationary in its frames.
//
//   TouchScript s;
//   s.Press(0, {100, 200}).MoveTo(0, {300, 200}, 10).Hold(0, 5).Release(0);
//   input->SetScript(s.Frames());
class TouchScript {
  public:
    // One frame: the finger goes down (Began).
    TouchScript& Press(int finger, Vec2 position);
    // `frames` frames of straight motion to `position` (Moved, or Stationary where a step does
    // not move); the last frame ends exactly there.
    TouchScript& MoveTo(int finger, Vec2 position, int frames);
    // `frames` frames without motion.
    TouchScript& Hold(int finger, int frames);
    // One frame: the finger lifts where it is (Ended).
    TouchScript& Release(int finger);
    // Press, then Release in the next frame.
    TouchScript& Tap(int finger, Vec2 position);
    // `frames` frames in which every finger that is down stays (empty frames when none is).
    TouchScript& Wait(int frames);

    const std::vector<std::vector<Touch>>& Frames() const { return frames_; }
    bool IsDown(int finger) const;

  private:
    struct Down {
        int finger;
        Vec2 position;
    };
    // A frame listing every finger that is down as Stationary, in the order they went down.
    std::vector<Touch> StillFrame() const;
    Down* FindDown(int finger);

    std::vector<Down> down_;
    std::vector<std::vector<Touch>> frames_;
};

}  // namespace pw
