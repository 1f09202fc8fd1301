// Registration of everything the engine itself can put in a scene file: its component types with
// their fields and its asset loaders. The game calls it once at start-up, before its own types.
#pragma once

namespace pw {

// Registers the asset loaders with AssetDatabase::Global() and the render, physics and audio
// types with ComponentRegistry::Global(). Only the first call does anything.
void RegisterEngineTypes();

}  // namespace pw
