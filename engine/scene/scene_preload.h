// A scene built on a worker thread ahead of its load, so that reading its file and its assets
// overlaps with what the main thread does meanwhile (starting the video system, opening the
// window). The world loads it as any other scene, through the factory that PreloadScene returns.
#pragma once

#include <string>

#include "engine/core/world.h"

namespace pw {

// Starts building scene `name` with `factory` on a worker thread, and returns a factory that
// builds as `factory` does, except that its first call hands over the scene built ahead when it
// asks for `name` (waiting for the worker if it is not done), and drops it when it asks for
// another. The scene is only built there: it meets the world when the world loads it, on the
// world's thread. The pictures its assets use that the game reads (sheets marked readable) are
// decoded there as well, and every component's Prepare() runs there once the scene is built; art
// that is only drawn is left to the frame that draws it. A preload
// never asked for goes with the last copy of the returned factory, which waits for its worker.
SceneFactory PreloadScene(SceneFactory factory, const std::string& name);

}  // namespace pw
