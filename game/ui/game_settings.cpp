#include "game/ui/game_settings.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <string>

#include "engine/audio/audio.h"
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

namespace {

// Reads the settings' values from the store, each checked against what the game can hold. A value
// of the wrong type or out of range is damage (nothing the game writes looks like that): it gives
// the field's start value, is dropped from the store so that the next save writes a sound one,
// and is named in `damaged`.
class CheckedReader {
  public:
    explicit CheckedReader(pw::PreferenceStore& store) : store_(store) {}

    template <class Valid>
    int32_t Int(const char* key, int32_t def, Valid valid) {
        using T = pw::PreferenceStore::Type;
        const T type = store_.TypeOf(key);
        if (type == T::Missing) return def;
        if (type == T::Float) return Damaged(key, "a fraction where a whole number belongs", def);
        const int32_t v = store_.GetInt(key, def);
        return valid(v) ? v : Damaged(key, std::to_string(v), def);
    }

    float Volume(const char* key, float def) {
        using T = pw::PreferenceStore::Type;
        const T type = store_.TypeOf(key);
        if (type == T::Missing) return def;
        if (type == T::Int) return Damaged(key, "a whole number where a fraction belongs", def);
        const float v = store_.GetFloat(key, def);
        return std::isfinite(v) && v >= 0.f && v <= 1.f ? v : Damaged(key, std::to_string(v), def);
    }

    const std::string& damaged() const { return damaged_; }

  private:
    template <class T>
    T Damaged(const char* key, const std::string& what, T def) {
        if (!damaged_.empty()) damaged_ += ", ";
        damaged_ += std::string(key) + " (" + what + ")";
        store_.DeleteKey(key);
        return def;
    }

    pw::PreferenceStore& store_;
    std::string damaged_;
};

}  // namespace

void GameSettings::ReadSettings(pw::PreferenceStore& store) {
    CheckedReader read(store);
    PuzzleCompleted = read.Int(kPuzzleCompleted, 0, [](int32_t v) { return v >= 0; });
    EffectsVolume = read.Volume(kEffectsVolume, 1.0f);
    MusicVolume = read.Volume(kMusicVolume, 1.0f);
    Reviewed = read.Int(kReviewed, 0, [](int32_t v) { return v == 0 || v == 1; });
    PieceCount = read.Int(kPieceCount, kGrids[0].count, IsPieceCount);
    // The file as it was stays beside the new one, so the player's values are never silently
    // lost; the file itself is mended at once, so the next start does not report it again.
    if (!read.damaged().empty() &&
        store.KeepCopyAside("holds settings the game cannot use, which take their start values: " +
                            read.damaged()))
        store.Save();
}

void GameSettings::CountFinishedPuzzle() {
    // A count at the top of its range stays there instead of wrapping round.
    if (PuzzleCompleted < std::numeric_limits<int32_t>::max()) ++PuzzleCompleted;
}

const GameSettings::PieceGrid* GameSettings::PieceGrids(size_t& n) {
    n = std::size(kGrids);
    return kGrids;
}

bool GameSettings::IsPieceCount(int32_t count) {
    return std::any_of(std::begin(kGrids), std::end(kGrids),
                       [count](const PieceGrid& g) { return g.count == count; });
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

void GameSettings::SetUpEffectsSource(pw::AudioSource* source, bool onlyWhenAsked) {
    if (!source) return;
    source->SetLoop(false);
    source->SetVolume(EffectsVolume);
    if (onlyWhenAsked) source->playOnAwake = false;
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
