#include "game/ui/game_settings.h"

#include "engine/core/log.h"
#include "engine/io/prefs.h"

namespace {
constexpr const char* kPuzzleCompleted = "PuzzleCompleted";
constexpr const char* kEffectsVolume = "EffectsVolume";
constexpr const char* kMusicVolume = "MusicVolume";
constexpr const char* kReviewed = "Reviewed";
}  // namespace

void GameSettings::ReadSettings() {
    ReadSettings(pw::PreferenceStore::Global());
}

void GameSettings::ReadSettings(pw::PreferenceStore& store) {
    PuzzleCompleted = store.GetInt(kPuzzleCompleted, 0);
    EffectsVolume = store.GetFloat(kEffectsVolume, 1.0f);
    MusicVolume = store.GetFloat(kMusicVolume, 1.0f);
    Reviewed = store.GetInt(kReviewed, 0);
}

bool GameSettings::SaveSettings() {
    return SaveSettings(pw::PreferenceStore::Global());
}

bool GameSettings::SaveSettings(pw::PreferenceStore& store) {
    store.SetInt(kPuzzleCompleted, PuzzleCompleted);
    store.SetFloat(kEffectsVolume, EffectsVolume);
    store.SetFloat(kMusicVolume, MusicVolume);
    store.SetInt(kReviewed, Reviewed);
    if (store.Save()) return true;
    // The values stay in the store and in the fields; the next save tries again.
    pw::Log::Error("GameSettings: the settings could not be saved");
    return false;
}
