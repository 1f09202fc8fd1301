#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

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

namespace {

std::vector<fs::path> CopiesAside(const fs::path& folder) {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(folder))
        if (e.path().filename().string().rfind("prefs.txt.corrupt-", 0) == 0)
            out.push_back(e.path());
    return out;
}

}  // namespace

// Hostile or damaged preference files: the settings that can be used are, the others take their
// start values with one log line, the file as it was is kept beside the new one, and reading again
// or saving afterwards neither logs again nor loses the copy.
TEST_F(GameSettingsTest, HostilePreferenceFilesGiveUsableSettingsAndKeepTheFile) {
    struct Case {
        const char* name;
        std::string body;  // lines after the header
        int32_t completed, reviewed, pieces;
        float effects, music;
        bool kept_aside;  // the file (or a copy) is kept under a .corrupt- name
    };
    const std::string good = "i PuzzleCompleted 7\ni Reviewed 1\ni PieceCount 150\n";
    const Case cases[] = {
        {"sound file", good + "f EffectsVolume 0.5\nf MusicVolume 0.25\n", 7, 1, 150, .5f, .25f,
         false},
        {"count at its maximum", "i PuzzleCompleted 2147483647\n", 2147483647, 0, 24, 1, 1, false},
        {"count of the wrong type", "f PuzzleCompleted 4\ni Reviewed 1\n", 0, 1, 24, 1, 1, true},
        {"negative count", "i PuzzleCompleted -5\n" + std::string("i PieceCount 54\n"), 0, 0, 54, 1,
         1, true},
        {"count beyond an int", "i PuzzleCompleted 99999999999\ni PieceCount 54\n", 0, 0, 54, 1, 1,
         true},
        {"reviewed not a flag", good + "i Reviewed 2\n", 7, 0, 150, 1, 1, true},
        {"negative reviewed", "i Reviewed -1\ni PuzzleCompleted 3\n", 3, 0, 24, 1, 1, true},
        {"loud volume", good + "f MusicVolume 1.5\nf EffectsVolume -0.25\n", 7, 1, 150, 1, 1, true},
        {"volume as a whole number", good + "i MusicVolume 1\n", 7, 1, 150, 1, 1, true},
        {"huge volume", good + "f EffectsVolume 3e38\n", 7, 1, 150, 1, 1, true},
        {"NaN volume", good + "f MusicVolume nan\n", 7, 1, 150, 1, 1, true},
        {"infinite volume", good + "f EffectsVolume -inf\n", 7, 1, 150, 1, 1, true},
        {"count not offered", good + "i PieceCount 25\n", 7, 1, 24, 1, 1, true},
        {"count as a fraction", "i PieceCount 54.0\n", 0, 0, 24, 1, 1, true},
        {"garbage line", good + "\x01\x02 garbage\n", 7, 1, 150, 1, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(folder);
        fs::create_directories(folder);
        const std::string text = "piecewise-prefs 1\n" + c.body;
        pw::testing::WriteText(folder / "prefs.txt", text);
        Reset();
        pw::LogCapture log;
        pw::PreferenceStore store(folder.string());
        GameSettings::ReadSettings(store);
        EXPECT_EQ(GameSettings::PuzzleCompleted, c.completed);
        EXPECT_EQ(GameSettings::Reviewed, c.reviewed);
        EXPECT_EQ(GameSettings::PieceCount, c.pieces);
        EXPECT_EQ(GameSettings::EffectsVolume, c.effects);
        EXPECT_EQ(GameSettings::MusicVolume, c.music);
        EXPECT_EQ(log.Count(pw::Log::Level::Info), c.kept_aside ? 1u : 0u);
        const auto copies = CopiesAside(folder);
        ASSERT_EQ(copies.size(), c.kept_aside ? 1u : 0u);
        if (c.kept_aside) {
            EXPECT_EQ(pw::testing::ReadText(copies[0]), text);
            EXPECT_EQ(log.Count(pw::Log::Level::Warn, copies[0].filename().string()), 1u);
        }

        // A later scene reads again, or the game starts again: nothing new to report. A save
        // writes what the game holds.
        GameSettings::ReadSettings(store);
        GameSettings::ReadSettings(*std::make_unique<pw::PreferenceStore>(folder.string()));
        EXPECT_TRUE(GameSettings::SaveSettings(store));
        EXPECT_EQ(log.Count(pw::Log::Level::Info), c.kept_aside ? 1u : 0u);
        EXPECT_EQ(CopiesAside(folder).size(), copies.size());
        if (!copies.empty()) {
            EXPECT_EQ(pw::testing::ReadText(copies[0]), text);
        }
        Reset();
        pw::PreferenceStore reopened(folder.string());
        GameSettings::ReadSettings(reopened);
        EXPECT_EQ(GameSettings::PuzzleCompleted, c.completed);
        EXPECT_EQ(GameSettings::PieceCount, c.pieces);
        EXPECT_EQ(log.Count(pw::Log::Level::Info), c.kept_aside ? 1u : 0u);
    }
}

// The file's place or its folder cannot be used: the game still starts with its settings (the
// start values, or what could be read), the problem is logged, and nothing of the player's is
// lost.
TEST_F(GameSettingsTest, FolderInTheFilesPlaceIsMovedAsideWhole) {
    fs::create_directories(folder / "prefs.txt" / "keepsake");
    {
        pw::LogCapture log;
        pw::PreferenceStore store(folder.string());
        GameSettings::ReadSettings(store);
        EXPECT_EQ(GameSettings::PuzzleCompleted, 0);
        EXPECT_EQ(log.Count(pw::Log::Level::Warn), 1u);
        const auto copies = CopiesAside(folder);
        ASSERT_EQ(copies.size(), 1u);
        EXPECT_TRUE(fs::is_directory(copies[0] / "keepsake"));
        GameSettings::PuzzleCompleted = 2;
        EXPECT_TRUE(GameSettings::SaveSettings(store));
    }
}

// A read-only folder: the settings are read; a save fails with a reason and keeps the file.
TEST_F(GameSettingsTest, ReadOnlyFolderIsReadAndLeftAlone) {
    fs::create_directories(folder);
    const std::string text = "piecewise-prefs 1\ni PuzzleCompleted 9\nf MusicVolume 7\n";
    pw::testing::WriteText(folder / "prefs.txt", text);
    fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
    const bool writable = std::ofstream(folder / "probe").good();
    if (!writable) {
        pw::LogCapture log;
        pw::PreferenceStore store(folder.string());
        GameSettings::ReadSettings(store);
        EXPECT_EQ(GameSettings::PuzzleCompleted, 9);
        EXPECT_EQ(GameSettings::MusicVolume, 1.f);
        GameSettings::PuzzleCompleted = 10;
        EXPECT_FALSE(GameSettings::SaveSettings(store));
        EXPECT_GE(log.Count(pw::Log::Level::Warn), 1u);
        EXPECT_EQ(pw::testing::ReadText(folder / "prefs.txt"), text);
        EXPECT_EQ(GameSettings::PuzzleCompleted, 10);
    }
    fs::permissions(folder, fs::perms::owner_all);
    if (writable) GTEST_SKIP() << "this user can write into a read-only folder";
}
