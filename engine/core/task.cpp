/*
 * Stores a wait on the promise, dated with the current world's time and frame, or zeros without a
 * world.
 */
#include "engine/core/task.h"

#include "engine/core/world.h"

namespace pw {

void RecordWait(TaskPromise& p, WaitKind kind, float seconds) {
    World* w = World::Current();
    p.wait = kind;
    p.wait_seconds = seconds;
    p.wait_start = w ? w->Time() : 0.0;
    p.wait_frame = w ? w->FrameCount() : 0;
}

}  // namespace pw
