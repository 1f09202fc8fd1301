// Frame tasks: routines that run across frames, written as C++20 coroutines.
//
//   Task Blink(SpriteRenderer* r) {
//       for (int i = 0; i < 3; ++i) { r->SetEnabled(!r->Enabled()); co_await WaitSeconds(0.5f); }
//   }
//   component->StartTask(Blink(r));
//
// A Task does nothing until it is started on a component. Starting runs it at once, inside the
// caller's step, up to its first wait; after that the world resumes it once per frame, after the
// per-frame steps. WaitFrame() resumes it in the next frame; WaitSeconds(n) in the first frame
// whose game time is at least n seconds after the wait began (never the same frame). A task ends
// with its component: when the component is disabled or destroyed, or StopAllTasks() is called,
// the coroutine is destroyed and the destructors of its locals run (so a guard object can release
// a flag). A task stopped while it runs (by its own code, or by a task it started) finishes its
// current step and is destroyed at its next wait, without being resumed again.
#pragma once

#include <coroutine>
#include <exception>
#include <utility>

namespace pw {

struct TaskPromise;

class Task {
  public:
    using promise_type = TaskPromise;
    using Handle = std::coroutine_handle<TaskPromise>;

    Task() = default;
    explicit Task(Handle h) : handle_(h) {}
    Task(Task&& o) noexcept : handle_(std::exchange(o.handle_, {})) {}
    Task& operator=(Task&& o) noexcept {
        if (this != &o) {
            Reset();
            handle_ = std::exchange(o.handle_, {});
        }
        return *this;
    }
    Task(const Task&) = delete;
    Task& operator=(const Task&) = delete;
    ~Task() { Reset(); }

    bool Valid() const { return static_cast<bool>(handle_); }
    // Hands the coroutine over (to the world's task list).
    Handle Release() { return std::exchange(handle_, {}); }

  private:
    void Reset() {
        if (handle_) handle_.destroy();
        handle_ = {};
    }
    Handle handle_;
};

enum class WaitKind { None, Frame, Seconds };

struct TaskPromise {
    WaitKind wait = WaitKind::None;
    float wait_seconds = 0.f;  // requested length of a Seconds wait
    double wait_start = 0.0;   // game time at which the wait began
    long long wait_frame = 0;  // frame in which the task suspended

    Task get_return_object() { return Task{Task::Handle::from_promise(*this)}; }
    std::suspend_always initial_suspend() noexcept { return {}; }
    std::suspend_always final_suspend() noexcept { return {}; }
    void return_void() {}
    void unhandled_exception() { std::terminate(); }
};

// Records the wait on the promise and suspends; the world decides when to resume.
void RecordWait(TaskPromise& p, WaitKind kind, float seconds);

struct WaitFrame {
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<TaskPromise> h) const {
        RecordWait(h.promise(), WaitKind::Frame, 0.f);
    }
    void await_resume() const noexcept {}
};

struct WaitSeconds {
    float seconds;
    explicit WaitSeconds(float s) : seconds(s) {}
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<TaskPromise> h) const {
        RecordWait(h.promise(), WaitKind::Seconds, seconds);
    }
    void await_resume() const noexcept {}
};

}  // namespace pw
