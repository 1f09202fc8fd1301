#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "engine/core/log.h"
#include "engine/io/prefs.h"
#include "game/ui/game_settings.h"
#include "tests/support/temp_folder.h"

namespace fs = std::filesystem;

namespace {

// A fresh preference folder per test, and the settings put back to their start values.
class GameSettingsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        folder = pw::testing::UniqueTempFolder("settings");
        fs::remove_all(folder);
        Reset();
    }
    void TearDown() override {
        Reset();
        fs::remove_all(folder);
    }
    static void Reset() {
        GameSettings::EffectsVolume = 1.0f;
        GameSettings::imagePath.clear();
        GameSettings::MusicVolume = 1.0f;
        GameSettings::Reviewed = 0;
        GameSettings::PuzzleCompleted = 0;
        GameSettings::PieceCount = 24;
    }
    fs::path folder;
};

}  // namespace

TEST_F(GameSettingsTest, EmptyStoreGivesTheStartValues) {
    GameSettings::PuzzleCompleted = 12;
    GameSettings::Reviewed = 1;
    GameSettings::EffectsVolume = 0.2f;
    GameSettings::MusicVolume = 0.3f;
    GameSettings::PieceCount = 150;
    pw::PreferenceStore store(folder.string());
    GameSettings::ReadSettings(store);
    EXPECT_EQ(GameSettings::PieceCount, 24);
    EXPECT_EQ(GameSettings::PuzzleCompleted, 0);
    EXPECT_EQ(GameSettings::Reviewed, 0);
    EXPECT_EQ(GameSettings::EffectsVolume, 1.0f);
    EXPECT_EQ(GameSettings::MusicVolume, 1.0f);
}

TEST_F(GameSettingsTest, SavedValuesComeBackAfterARestart) {
    {
        pw::PreferenceStore store(folder.string());
        GameSettings::PuzzleCompleted = 7;
        GameSettings::Reviewed = 1;
        GameSettings::EffectsVolume = 0.25f;
        GameSettings::MusicVolume = 0.75f;
        GameSettings::PieceCount = 96;
        ASSERT_TRUE(GameSettings::SaveSettings(store));
    }
    Reset();
    GameSettings::imagePath = "animals/cat.jpg";

    pw::PreferenceStore reopened(folder.string());
    // The keys and types are the store's own record of the settings.
    EXPECT_EQ(reopened.GetInt("PuzzleCompleted", -1), 7);
    EXPECT_EQ(reopened.GetInt("Reviewed", -1), 1);
    EXPECT_EQ(reopened.GetFloat("EffectsVolume", -1), 0.25f);
    EXPECT_EQ(reopened.GetFloat("MusicVolume", -1), 0.75f);
    EXPECT_EQ(reopened.GetInt("PieceCount", -1), 96);

    for (int i = 0; i < 3; ++i) {
        GameSettings::ReadSettings(reopened);
        EXPECT_EQ(GameSettings::PuzzleCompleted, 7);
        EXPECT_EQ(GameSettings::Reviewed, 1);
        EXPECT_EQ(GameSettings::EffectsVolume, 0.25f);
        EXPECT_EQ(GameSettings::MusicVolume, 0.75f);
        EXPECT_EQ(GameSettings::PieceCount, 96);
    }
    EXPECT_EQ(GameSettings::imagePath, "animals/cat.jpg") << "reading must not touch the path";

    ++GameSettings::PuzzleCompleted;
    ASSERT_TRUE(GameSettings::SaveSettings(reopened));
    EXPECT_EQ(pw::PreferenceStore(folder.string()).GetInt("PuzzleCompleted", -1), 8);
}

TEST_F(GameSettingsTest, GlobalStoreIsTheOneUsedWithoutArguments) {
    pw::PreferenceStore::SetGlobalFolder(folder.string());
    GameSettings::PuzzleCompleted = 3;
    ASSERT_TRUE(GameSettings::SaveSettings());
    GameSettings::PuzzleCompleted = 0;
    GameSettings::ReadSettings();
    EXPECT_EQ(GameSettings::PuzzleCompleted, 3);
    EXPECT_EQ(pw::PreferenceStore(folder.string()).GetInt("PuzzleCompleted", -1), 3);
}

TEST_F(GameSettingsTest, FailedSaveIsReportedAndKeepsTheFields) {
    // A plain file where the folder should be: nothing can be written below it.
    fs::create_directories(folder);
    const fs::path blocker = folder / "not_a_folder";
    std::ofstream(blocker) << "x";

    pw::LogCapture log;
    pw::PreferenceStore store(blocker.string());
    GameSettings::PuzzleCompleted = 5;
    GameSettings::Reviewed = 1;
    EXPECT_FALSE(GameSettings::SaveSettings(store));
    EXPECT_GE(log.Count(pw::Log::Level::Error, "GameSettings"), 1u);
    EXPECT_EQ(GameSettings::PuzzleCompleted, 5);
    EXPECT_EQ(GameSettings::Reviewed, 1);
    // The values wait in the store for the next save.
    EXPECT_EQ(store.GetInt("PuzzleCompleted", -1), 5);
}

TEST_F(GameSettingsTest, PieceCountIsSavedAtOnceAndUnknownCountsBecomeTheDefault) {
    pw::PreferenceStore::SetGlobalFolder(folder.string());
    size_t n = 0;
    const GameSettings::PieceGrid* grids = GameSettings::PieceGrids(n);
    ASSERT_EQ(n, 5u);
    for (size_t k = 0; k < n; ++k) {
        const GameSettings::PieceGrid g = grids[k];
        // Square cells on the 3:2 picture.
        EXPECT_EQ(g.columns * g.rows, g.count);
        EXPECT_EQ(g.columns * 2, g.rows * 3);
        ASSERT_TRUE(GameSettings::SetPieceCount(g.count));
        EXPECT_EQ(pw::PreferenceStore(folder.string()).GetInt("PieceCount", -1), g.count);
    }
    ASSERT_TRUE(GameSettings::SetPieceCount(100));
    EXPECT_EQ(GameSettings::PieceCount, 24);

    // A stored count that is no grid (an older or edited file) reads as the default.
    {
        pw::PreferenceStore store(folder.string());
        store.SetInt("PieceCount", 55);
        ASSERT_TRUE(store.Save());
    }
    GameSettings::PieceCount = 294;
    pw::PreferenceStore store(folder.string());
    GameSettings::ReadSettings(store);
    EXPECT_EQ(GameSettings::PieceCount, 24);
    EXPECT_EQ(GameSettings::GridFor(150).columns, 15);
    EXPECT_EQ(GameSettings::GridFor(7).columns, 6);
}
