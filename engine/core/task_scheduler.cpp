#include "engine/core/task_scheduler.h"

#include <algorithm>

namespace pw {

void TaskScheduler::Start(Component* owner, int* live_count, Task task) {
    Task::Handle h = task.Release();
    if (!h) return;
    tasks_.push_back(TaskEntry{owner, live_count, h});
    ++*live_count;
    ResumeOne(tasks_.size() - 1);
}

bool TaskScheduler::ResumeOne(size_t index) {
    Task::Handle h = tasks_[index].handle;
    running_.push_back(h);
    h.resume();
    running_.pop_back();
    // The vector may have grown while the task ran; find the entry again by index.
    TaskEntry& e = tasks_[index];
    if (!h.done() && !e.stop) return true;
    e.dead = true;
    e.handle = {};
    // A task stopped while it ran was counted off then: its owner may be gone by now.
    if (!e.stop) --*e.live_count;
    h.destroy();  // may start or stop tasks: `e` is not used after this
    return false;
}

bool TaskScheduler::IsRunning(Task::Handle h) const {
    return std::find(running_.begin(), running_.end(), h) != running_.end();
}

void TaskScheduler::Resume(long long frame, double time) {
    const size_t n = tasks_.size();
    for (size_t i = 0; i < n; ++i) {
        TaskEntry& e = tasks_[i];
        if (e.dead) continue;
        const TaskPromise& p = e.handle.promise();
        if (frame <= p.wait_frame) continue;
        if (p.wait == WaitKind::Seconds && time + 1e-6 < p.wait_start + p.wait_seconds) continue;
        ResumeOne(i);
    }
}

void TaskScheduler::Stop(Component* owner) {
    // Index loop: the destructors of a task's locals may start or stop tasks.
    for (size_t i = 0; i < tasks_.size(); ++i) {
        TaskEntry& e = tasks_[i];
        if (e.dead || e.owner != owner) continue;
        if (IsRunning(e.handle)) {
            // Its frame is on the stack: it ends when it next suspends.
            if (!e.stop) --*e.live_count;
            e.stop = true;
            continue;
        }
        Task::Handle h = e.handle;
        e.dead = true;
        e.handle = {};
        --*e.live_count;
        h.destroy();  // runs the destructors of the task's locals
    }
}

size_t TaskScheduler::RunningCount() const {
    return std::count_if(tasks_.begin(), tasks_.end(), [](const TaskEntry& e) { return !e.dead; });
}

void TaskScheduler::Compact() {
    if (running_.empty())
        tasks_.erase(
            std::remove_if(tasks_.begin(), tasks_.end(), [](const TaskEntry& e) { return e.dead; }),
            tasks_.end());
}

void TaskScheduler::DestroyAll() {
    // Index loop: the destructors of a task's locals may reach the task list.
    for (size_t i = 0; i < tasks_.size(); ++i) {
        if (tasks_[i].dead) continue;
        Task::Handle h = tasks_[i].handle;
        tasks_[i].dead = true;
        h.destroy();
    }
    tasks_.clear();
}

}  // namespace pw
