/*
 * Turns mouse and finger events, or scripted frames, into a touch list that is rebuilt once per
 * frame. HandleEvent converts SDL events to screen positions and queues them; BeginFrame then
 * plays the queue into the tracked touches and lists those, or takes the next scripted frame
 * instead. Keys, wheel travel and dropped files gather in pending fields that BeginFrame hands
 * over whether or not a script runs. TouchScript builds such scripted frames, each step adding
 * whole frames that start from the fingers still down.
 */
#include "engine/input/input.h"

#include <SDL.h>

#include <algorithm>
#include <utility>

#include "engine/core/application.h"
#include "engine/core/log.h"

namespace pw {

namespace {

// SDL finger ids are unique only within one touch device.
int64_t FingerKey(SDL_TouchID device, SDL_FingerID finger) {
    // Keys only need to be told apart while fingers are down; mixing the device in keeps two
    // touch screens apart.
    return (static_cast<int64_t>(device) << 20) ^ static_cast<int64_t>(finger) ^ (1ll << 62);
}

// Get() is asked for on every query of the game's pointer layer: the last world's system is kept
// (a system lives as long as its world, and forgets itself here when it goes).
World* g_cached_world = nullptr;
Input* g_cached_input = nullptr;

}  // namespace

// Without this a later world at the same address would match the cached one, and Get would return
// a dead system.
Input::~Input() {
    if (g_cached_input == this) {
        g_cached_world = nullptr;
        g_cached_input = nullptr;
    }
}

// Null without a world or when the world has no Input. A miss is not cached, so a system added
// later is found on the next call.
Input* Input::Get() {
    World* w = World::Current();
    if (!w) return nullptr;
    if (w == g_cached_world && g_cached_input) return g_cached_input;
    Input* input = w->GetSystem<Input>();
    if (input) {
        g_cached_world = w;
        g_cached_input = input;
    }
    return input;
}

// The reference points into this frame's list and holds only until BeginFrame rebuilds it. A bad
// index yields one shared constant touch.
const Touch& Input::GetTouch(int i) const {
    static const Touch kNone{0, {}, {}, TouchPhase::Began};
    if (i < 0 || i >= TouchCount()) {
        Log::Warn("input: touch " + std::to_string(i) + " asked for, but this frame has " +
                  std::to_string(TouchCount()));
        return kNone;
    }
    return touches_[static_cast<size_t>(i)];
}

// Zero or less on an axis means that axis follows Screen again.
void Input::SetScreenSize(int width, int height) {
    width_ = std::max(0, width);
    height_ = std::max(0, height);
}

int Input::Width() const {
    return width_ > 0 ? width_ : Screen::Width();
}
int Input::Height() const {
    return height_ > 0 ? height_ : Screen::Height();
}

// Flips the vertical axis: with a height of 720, a point 100 pixels below the top gets y = 620.
Vec2 Input::ToScreen(float x_pixels, float y_pixels_down) const {
    return {x_pixels, static_cast<float>(Height()) - y_pixels_down};
}

void Input::Queue(Event e) {
    if (e.kind == EventKind::Move && !queue_.empty() && queue_.back().kind == EventKind::Move &&
        queue_.back().key == e.key) {
        // Motion within one frame merges anyway; keep the queue short.
        queue_.back().position = e.position;
        return;
    }
    // When the queue is full only moves are dropped. A lost Up would leave its touch held, so
    // presses and lifts may grow the queue past the limit.
    if (queue_.size() >= kMaxQueued && e.kind == EventKind::Move) return;
    queue_.push_back(e);
}

void Input::HandleEvent(const void* sdl_event) {
    if (!sdl_event) return;
    const SDL_Event& e = *static_cast<const SDL_Event*>(sdl_event);
    if (e.type == SDL_KEYDOWN) {
        // Auto-repeats are skipped, so a held key counts only in the frame it went down.
        if (!e.key.repeat) keys_pending_.insert(static_cast<int>(e.key.keysym.sym));
        return;
    }
    if (e.type == SDL_DROPFILE) {
        // SDL hands the name over to whoever takes the event.
        if (e.drop.file) {
            PushScriptedDrop(e.drop.file);
            SDL_free(e.drop.file);
        }
        return;
    }
    // Keys and drops above still work during a script; real pointer, wheel and focus events would
    // disturb its touches.
    if (script_active_) return;
    const float w = static_cast<float>(Width()), h = static_cast<float>(Height());
    switch (e.type) {
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            // SDL can also report a finger as a mouse. Its finger events are handled below, so
            // taking both would make two touches of one.
            if (e.button.which == SDL_TOUCH_MOUSEID || e.button.button != SDL_BUTTON_LEFT) return;
            Queue({e.type == SDL_MOUSEBUTTONDOWN ? EventKind::Down : EventKind::Up, kMouseKey,
                   ToScreen(static_cast<float>(e.button.x), static_cast<float>(e.button.y))});
            return;
        case SDL_MOUSEMOTION:
            if (e.motion.which == SDL_TOUCH_MOUSEID) return;
            Queue({EventKind::Move, kMouseKey,
                   ToScreen(static_cast<float>(e.motion.x), static_cast<float>(e.motion.y))});
            return;
        case SDL_FINGERDOWN:
        case SDL_FINGERMOTION:
        case SDL_FINGERUP: {
            if (e.tfinger.touchId == SDL_MOUSE_TOUCHID) return;
            EventKind kind = e.type == SDL_FINGERDOWN ? EventKind::Down
                             : e.type == SDL_FINGERUP ? EventKind::Up
                                                      : EventKind::Move;
            // Finger positions are fractions of the window: x = 0.5 at a width of 1280 becomes
            // 640.
            Queue({kind, FingerKey(e.tfinger.touchId, e.tfinger.fingerId),
                   ToScreen(e.tfinger.x * w, e.tfinger.y * h)});
            return;
        }
        case SDL_MOUSEWHEEL:
            if (e.wheel.which == SDL_TOUCH_MOUSEID) return;
            // SDL counts away from the user as positive; a drag counts upwards.
            AddWheel(
                -e.wheel.preciseY * kWheelPixelsPerNotch,
                ToScreen(static_cast<float>(e.wheel.mouseX), static_cast<float>(e.wheel.mouseY)));
            return;
        case SDL_WINDOWEVENT:
            // The lift may never reach a window without focus, so all touches are cancelled.
            if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST) Queue({EventKind::CancelAll, 0, {}});
            return;
        default:
            return;
    }
}

// Also finds touches that ended this frame. The pointer is good only until tracked_ changes.
Input::Tracked* Input::Find(int64_t key) {
    for (Tracked& t : tracked_)
        if (t.key == key) return &t;
    return nullptr;
}

// Smallest free id from 1 up, 0 being the mouse: with 1 and 3 taken it gives 2. An ended touch
// holds its id until the next build.
int Input::FreeId() const {
    for (int id = 1;; ++id) {
        bool used = false;
        for (const Tracked& t : tracked_) used = used || t.id == id;
        if (!used) return id;
    }
}

// Returns false when the event must wait for the next frame; true means it is dealt with, even if
// it had no effect.
bool Input::Apply(const Event& e) {
    Tracked* t = Find(e.key);
    switch (e.kind) {
        case EventKind::Down:
            if (t) {
                // A new press of a finger that lifted in this frame is listed next frame.
                if (t->ended) return false;
                // A second press without a lift in between: it is still the same touch.
                t->position = e.position;
                return true;
            }
            tracked_.push_back(
                {e.key, e.key == kMouseKey ? 0 : FreeId(), e.position, e.position, true});
            return true;
        case EventKind::Move:
            // Moves without a press, such as a hovering mouse, make no touch.
            if (t && !t->ended) t->position = e.position;
            return true;
        case EventKind::Up:
        case EventKind::Cancel:
            if (!t || t->ended) return true;
            // A touch that began in this frame ends in the next, so its press is seen.
            if (t->began) return false;
            // A cancelled touch stays where it last was.
            if (e.kind == EventKind::Up) t->position = e.position;
            t->ended = true;
            t->canceled = e.kind == EventKind::Cancel;
            return true;
        case EventKind::CancelAll:
            return true;  // expanded by BuildFromEvents
    }
    return true;
}

// Each touch shows at most one of press and lift per frame. Down, Up, Down of one finger in a
// single frame gives Began now, Ended in the next frame and a new Began in the third.
void Input::BuildFromEvents() {
    // Ended touches were listed for one frame. They go before the events are played, so a waiting
    // press of the same key can start afresh.
    tracked_.erase(
        std::remove_if(tracked_.begin(), tracked_.end(), [](const Tracked& t) { return t.ended; }),
        tracked_.end());
    for (Tracked& t : tracked_) {
        t.previous = t.position;
        t.began = false;
    }
    // Events that wait for the next frame, and the fingers whose later events must wait too.
    std::deque<Event> later;
    std::vector<int64_t> blocked;
    auto is_blocked = [&blocked](int64_t key) {
        return std::find(blocked.begin(), blocked.end(), key) != blocked.end();
    };
    while (!queue_.empty()) {
        Event e = queue_.front();
        queue_.pop_front();
        if (e.kind == EventKind::CancelAll) {
            for (Tracked& t : tracked_) {
                if (t.ended) continue;
                // Such a touch gets its own Cancel in the next frame, behind its waiting events,
                // so its press is still seen.
                if (t.began || is_blocked(t.key)) {
                    later.push_back({EventKind::Cancel, t.key, t.position});
                    if (!is_blocked(t.key)) blocked.push_back(t.key);
                } else {
                    t.ended = t.canceled = true;
                }
            }
            continue;
        }
        // Once one event of a finger waits, its later ones wait too; otherwise a move could
        // overtake the lift before it.
        if (is_blocked(e.key) || !Apply(e)) {
            later.push_back(e);
            if (!is_blocked(e.key)) blocked.push_back(e.key);
        }
    }
    queue_ = std::move(later);

    touches_.clear();
    for (const Tracked& t : tracked_) {
        Touch touch{t.id, t.position, {}, TouchPhase::Stationary};
        // Motion in the frame of the press shows only in the position; the delta stays zero.
        if (t.began) {
            touch.phase = TouchPhase::Began;
        } else {
            // Covers all moves of the frame: from x = 10 over 12 to 15 gives 5. An ended touch can
            // have a delta too, since the lift brings a position.
            touch.deltaPosition = t.position - t.previous;
            if (t.ended)
                touch.phase = t.canceled ? TouchPhase::Canceled : TouchPhase::Ended;
            else if (!(t.position == t.previous))
                touch.phase = TouchPhase::Moved;
        }
        touches_.push_back(touch);
    }
}

// Travel within a frame adds up, while the last position wins.
void Input::AddWheel(float pixels, Vec2 position) {
    wheel_pending_ += pixels;
    wheel_position_pending_ = position;
}

void Input::PushScriptedWheel(float pixels, Vec2 position) {
    AddWheel(pixels, position);
}

void Input::PushScriptedDrop(std::string path) {
    if (drops_pending_.size() < kMaxDrops) drops_pending_.push_back(std::move(path));
}

// Each swap brings in what was pending, and the clear after it discards last frame's content. The
// wheel position is kept through frames without wheel travel.
void Input::BeginFrame() {
    keys_.swap(keys_pending_);
    keys_pending_.clear();
    drops_.swap(drops_pending_);
    drops_pending_.clear();
    wheel_ = std::exchange(wheel_pending_, 0.f);
    wheel_position_ = wheel_position_pending_;
    if (!script_active_) {
        BuildFromEvents();
        return;
    }
    // One scripted frame is used per call. After the last one the list is empty, and real touches
    // stay off until ClearScript.
    touches_.clear();
    if (!script_.empty()) {
        touches_ = std::move(script_.front());
        script_.pop_front();
    }
}

// Replaces any frames left over. Real touches are forgotten without an Ended or Canceled, so none
// reappears after the script.
void Input::SetScript(std::vector<std::vector<Touch>> frames) {
    script_.assign(std::make_move_iterator(frames.begin()), std::make_move_iterator(frames.end()));
    script_active_ = true;
    tracked_.clear();
    queue_.clear();
}

// Appends to a running script; only the first frame has to clear the real touches.
void Input::PushScriptedFrame(std::vector<Touch> frame) {
    if (!script_active_) {
        tracked_.clear();
        queue_.clear();
    }
    script_active_ = true;
    script_.push_back(std::move(frame));
}

// A finger pressed during the script is unknown here, so its moves and lift are ignored until it
// is pressed again.
void Input::ClearScript() {
    script_active_ = false;
    script_.clear();
}

// ---- TouchScript --------------------------------------------------------------------------------

bool TouchScript::IsDown(int finger) const {
    return std::any_of(down_.begin(), down_.end(),
                       [finger](const Down& d) { return d.finger == finger; });
}

TouchScript::Down* TouchScript::FindDown(int finger) {
    for (Down& d : down_)
        if (d.finger == finger) return &d;
    return nullptr;
}

// The base of most steps: every finger that is down, unmoved. With none down the frame is empty,
// yet it still takes up a frame.
std::vector<Touch> TouchScript::StillFrame() const {
    std::vector<Touch> frame;
    for (const Down& d : down_) frame.push_back({d.finger, d.position, {}, TouchPhase::Stationary});
    return frame;
}

TouchScript& TouchScript::Press(int finger, Vec2 position) {
    if (IsDown(finger)) {
        Log::Warn("touch script: finger " + std::to_string(finger) + " is down already");
        return *this;
    }
    // Taken before the finger joins down_, or it would be listed twice.
    std::vector<Touch> frame = StillFrame();
    frame.push_back({finger, position, {}, TouchPhase::Began});
    down_.push_back({finger, position});
    frames_.push_back(std::move(frame));
    return *this;
}

// Moves in a straight line, at least one frame long: x from 0 to 100 in 4 frames gives 25, 50, 75
// and 100, each with a delta of 25.
TouchScript& TouchScript::MoveTo(int finger, Vec2 position, int frames) {
    if (!IsDown(finger)) {
        Log::Warn("touch script: finger " + std::to_string(finger) + " moves but is not down");
        return *this;
    }
    frames = std::max(1, frames);
    // Copied, because the finger's stored position advances with every frame below.
    const Vec2 start = FindDown(finger)->position;
    for (int i = 1; i <= frames; ++i) {
        // The last frame takes the target itself, so rounding cannot miss it.
        const Vec2 p = i == frames ? position : start + (position - start) * (float(i) / frames);
        std::vector<Touch> frame;
        for (Down& d : down_) {
            if (d.finger != finger) {
                frame.push_back({d.finger, d.position, {}, TouchPhase::Stationary});
                continue;
            }
            const Vec2 delta = p - d.position;
            frame.push_back(
                {finger, p, delta, delta == Vec2{} ? TouchPhase::Stationary : TouchPhase::Moved});
            d.position = p;
        }
        frames_.push_back(std::move(frame));
    }
    return *this;
}

// Other fingers that are down are held as well.
TouchScript& TouchScript::Hold(int finger, int frames) {
    if (!IsDown(finger)) {
        Log::Warn("touch script: finger " + std::to_string(finger) + " is held but is not down");
        return *this;
    }
    return Wait(frames);
}

TouchScript& TouchScript::Release(int finger) {
    if (!IsDown(finger)) {
        Log::Warn("touch script: finger " + std::to_string(finger) + " lifts but is not down");
        return *this;
    }
    // Built while the finger is still in down_, so its last frame lists it as Ended where it last
    // was.
    std::vector<Touch> frame = StillFrame();
    for (Touch& t : frame)
        if (t.fingerId == finger) t.phase = TouchPhase::Ended;
    down_.erase(std::remove_if(down_.begin(), down_.end(),
                               [finger](const Down& d) { return d.finger == finger; }),
                down_.end());
    frames_.push_back(std::move(frame));
    return *this;
}

// Two frames, Began then Ended. The check comes first because Press would only refuse, and Release
// would then lift the finger held earlier.
TouchScript& TouchScript::Tap(int finger, Vec2 position) {
    if (IsDown(finger)) {
        Log::Warn("touch script: finger " + std::to_string(finger) + " is down already");
        return *this;
    }
    Press(finger, position);
    return Release(finger);
}

// Zero or fewer frames add nothing.
TouchScript& TouchScript::Wait(int frames) {
    for (int i = 0; i < frames; ++i) frames_.push_back(StillFrame());
    return *this;
}

}  // namespace pw
