// GameSettings: the settings record shared by every scene. Four fields persist in the preference
// store; imagePath lives in memory only and carries the chosen picture from the menu to the board.
#pragma once

#include <cstdint>
#include <string>

namespace pw {
class PreferenceStore;
}

class GameSettings {
  public:
    GameSettings() = delete;

    static inline float EffectsVolume = 1.0f;
    static inline std::string imagePath;
    static inline float MusicVolume = 1.0f;
    static inline int32_t Reviewed = 0;
    static inline int32_t PuzzleCompleted = 0;

    // Reads the four persisted fields; a missing key gives the field's start value. imagePath is
    // left alone.
    static void ReadSettings();
    static void ReadSettings(pw::PreferenceStore& store);
    // Writes the four persisted fields and flushes the store at once. Returns false (and logs a
    // line) when the store could not be written; the fields keep their values either way.
    static bool SaveSettings();
    static bool SaveSettings(pw::PreferenceStore& store);
};
