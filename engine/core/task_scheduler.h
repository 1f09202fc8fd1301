// The frame tasks of a world: started on a component, resumed once a frame when their wait has
// ended, and ended with their component (see task.h for what a task sees).
#pragma once

#include <cstddef>
#include <vector>

#include "engine/core/task.h"

namespace pw {

class Component;

class TaskScheduler {
  public:
    TaskScheduler() = default;
    TaskScheduler(const TaskScheduler&) = delete;
    TaskScheduler& operator=(const TaskScheduler&) = delete;

    // Runs the task at once up to its first wait. `live_count` is the owner's count of tasks
    // not yet ended; it is kept up to date while the owner lives.
    void Start(Component* owner, int* live_count, Task task);
    // Ends the owner's tasks; one that is running now ends when it next suspends.
    void Stop(Component* owner);
    // Resumes every task whose wait has ended by this frame and time.
    void Resume(long long frame, double time);
    size_t RunningCount() const;
    // Drops the slots of ended tasks, unless a task is running (its slot index must hold).
    void Compact();
    // Destroys every task left (the world is going).
    void DestroyAll();

  private:
    struct TaskEntry {
        Component* owner;
        int* live_count;
        Task::Handle handle;
        bool dead = false;  // destroyed; the slot goes at the next compaction
        bool stop = false;  // stopped while it ran: destroyed when it next suspends
    };

    bool ResumeOne(size_t index);
    bool IsRunning(Task::Handle h) const;

    std::vector<TaskEntry> tasks_;
    // The tasks being run right now, innermost last: a task that starts another is still on the
    // stack, so neither may be destroyed before it suspends.
    std::vector<Task::Handle> running_;
};

}  // namespace pw
