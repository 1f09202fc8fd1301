// SoundVolumes: how the player's two volumes reach the sounds that are already set up. The
// music's source takes a new MusicVolume at once, while it plays; every other source is an effect
// source and takes a new EffectsVolume from its next sound on. Sources set up later read
// GameSettings themselves at their set-up.
#pragma once

namespace pw {
class World;
}

class SoundVolumes {
  public:
    SoundVolumes() = delete;

    // Limits the value to 0..1, stores it in GameSettings and hands it to the current world's
    // sources. Saving is the caller's choice (the settings panel saves when a finger lets go).
    static void SetEffectsVolume(float v);
    static void SetMusicVolume(float v);
    // Gives every source of the world, active or not, the volume of its kind from GameSettings.
    static void Apply(pw::World& world);
};
