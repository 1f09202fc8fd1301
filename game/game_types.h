// What the executable needs of the game: its component types, its start-up hooks and the first
// scene.
#pragma once

#include <string>

namespace pw {
class World;
}

// Registers every game component with the component registry (once).
void RegisterGameTypes();
// Reads the settings now, before the first scene's objects exist, and again at each scene load.
void InstallGameHooks(pw::World& world);
// The picture the play scene opens ("Category/Name.jpg" in the asset area), read and decoded
// from now on, on a worker (the asset area must be set up).
void SetPicture(const std::string& relative_path);
// The first scene: the menu made for the screen's current shape.
std::string DefaultScene();
// The play scene made for the screen's current shape (where autoplay plays).
std::string PlayScene();
