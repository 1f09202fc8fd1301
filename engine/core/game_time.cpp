/*
 * Looks up World::Current() on each call, so the values follow a change of world.
 */
#include "engine/core/game_time.h"

#include "engine/core/world.h"

namespace pw {

float GameTime::Delta() {
    const World* w = World::Current();
    return w ? w->DeltaTime() : 0.f;
}

double GameTime::Now() {
    const World* w = World::Current();
    return w ? w->Time() : 0.0;
}

}  // namespace pw
