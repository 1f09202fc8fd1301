#include "game/ui/game_settings.h"

#include <iterator>

#include "engine/core/log.h"
#include "engine/io/prefs.h"

namespace {
constexpr const char* kPuzzleCompleted = "PuzzleCompleted";
constexpr const char* kEffectsVolume = "EffectsVolume";
constexpr const char* kMusicVolume = "MusicVolume";
constexpr const char* kReviewed = "Reviewed";
constexpr const char* kPieceCount = "PieceCount";

// Cells of 1200 / columns picture pixels on the 1200 x 800 picture, square in every grid.
constexpr GameSettings::PieceGrid kGrids[] = {
    {24, 6, 4}, {54, 9, 6}, {96, 12, 8}, {150, 15, 10}, {294, 21, 14}};
}  // namespace

void GameSettings::ReadSettings() {
    ReadSettings(pw::PreferenceStore::Global());
}

void GameSettings::ReadSettings(pw::PreferenceStore& store) {
    PuzzleCompleted = store.GetInt(kPuzzleCompleted, 0);
    EffectsVolume = store.GetFloat(kEffectsVolume, 1.0f);
    MusicVolume = store.GetFloat(kMusicVolume, 1.0f);
    Reviewed = store.GetInt(kReviewed, 0);
    PieceCount = GridFor(store.GetInt(kPieceCount, kGrids[0].count)).count;
}

const GameSettings::PieceGrid* GameSettings::PieceGrids(size_t& n) {
    n = std::size(kGrids);
    return kGrids;
}

GameSettings::PieceGrid GameSettings::GridFor(int32_t count) {
    for (const PieceGrid& g : kGrids)
        if (g.count == count) return g;
    return kGrids[0];
}

bool GameSettings::SetPieceCount(int32_t count) {
    PieceCount = GridFor(count).count;
    return SaveSettings();
}

float GameSettings::ClampVolume(float v) {
    return v > 0.f ? (v < 1.f ? v : 1.f) : 0.f;
}

bool GameSettings::SaveSettings() {
    return SaveSettings(pw::PreferenceStore::Global());
}

bool GameSettings::SaveSettings(pw::PreferenceStore& store) {
    store.SetInt(kPuzzleCompleted, PuzzleCompleted);
    store.SetFloat(kEffectsVolume, EffectsVolume);
    store.SetFloat(kMusicVolume, MusicVolume);
    store.SetInt(kReviewed, Reviewed);
    store.SetInt(kPieceCount, PieceCount);
    if (store.Save()) return true;
    // The values stay in the store and in the fields; the next save tries again.
    pw::Log::Error("GameSettings: the settings could not be saved");
    return false;
}
