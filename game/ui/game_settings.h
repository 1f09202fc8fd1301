// GameSettings: the settings record shared by every scene. Five fields persist in the preference
// store; imagePath lives in memory only and carries the chosen picture from the menu to the board.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace pw {
class AudioSource;
class PreferenceStore;
}  // namespace pw

class GameSettings {
  public:
    GameSettings() = delete;

    static inline float EffectsVolume = 1.0f;
    static inline std::string imagePath;
    static inline float MusicVolume = 1.0f;
    static inline int32_t Reviewed = 0;
    static inline int32_t PuzzleCompleted = 0;
    // How many pieces the next puzzle is cut into; always one of PieceGrids().
    static inline int32_t PieceCount = 24;

    struct PieceGrid {
        int32_t count, columns, rows;
    };
    // The cuts the player can choose from, smallest first; every one covers the whole picture.
    static const PieceGrid* PieceGrids(size_t& n);
    // Whether a count is one of PieceGrids().
    static bool IsPieceCount(int32_t count);
    // The grid of a count; an unknown count gives the first (24-piece) grid.
    static PieceGrid GridFor(int32_t count);
    // Sets PieceCount (an unknown count becomes 24) and saves at once, like every other setting.
    static bool SetPieceCount(int32_t count);
    // A volume limited to 0..1 (a value that is no number at all becomes 0); the settings panel
    // is the one place that changes the volumes.
    static float ClampVolume(float v);
    // A sound-effect source as buttons, thumbnails, the tray and the board use it: it plays once
    // at the effects volume when asked; `onlyWhenAsked` also keeps it from playing by itself.
    static void SetUpEffectsSource(pw::AudioSource* source, bool onlyWhenAsked);

    // Counts one more finished puzzle (the caller saves); the count saturates at its maximum.
    static void CountFinishedPuzzle();

    // Reads the five persisted fields; a missing key gives the field's start value. A stored value
    // the game cannot hold (of the wrong type, a negative count, Reviewed other than 0 or 1, a
    // volume outside 0..1, a piece count that is not one of the grids) gives the start value too,
    // with one log line, and the file as it was is kept aside. imagePath is left alone.
    static void ReadSettings();
    static void ReadSettings(pw::PreferenceStore& store);
    // Writes the five persisted fields and flushes the store at once. Returns false (and logs a
    // line) when the store could not be written; the fields keep their values either way.
    static bool SaveSettings();
    static bool SaveSettings(pw::PreferenceStore& store);
};
