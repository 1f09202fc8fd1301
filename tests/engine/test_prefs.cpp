// Preferences: values survive a restart exactly, saving replaces the file atomically, a file that
// is no preference file costs the settings and a damaged line only its own key, and neither is
// ever lost.
#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/log.h"
#include "engine/io/prefs.h"
#include "tests/support/temp_folder.h"

namespace fs = std::filesystem;

namespace pw {
namespace {

using pw::testing::ReadText;
using pw::testing::WriteText;

// Built by appending: g++ 12 warns falsely (-Wrestrict) on "literal" + std::string here.
std::string Key(char prefix, size_t i) {
    // The prefix keeps the two arrays of one store apart: Key('f', 3) is "f3" and Key('i', 3) is
    // "i3".
    std::string k(1, prefix);
    k += std::to_string(i);
    return k;
}

// Compares floats by representation, because == calls -0.f and 0.f equal and would miss a lost
// sign. memcpy reads the bits without breaking the aliasing rules.
uint32_t Bits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

// Gives a test its own folder path in dir_, with nothing on disk there at the start. A test that
// writes prefs.txt before any store exists has to create the folder first.
class Prefs : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = testing::UniqueTempFolder("prefs");
        // Also clears what an interrupted earlier run may have left; removing a path that does not
        // exist is no error.
        fs::remove_all(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Lists what a store has set aside in dir_, files and folders alike. The order is whatever the
    // directory gives, and the iterator throws if dir_ does not exist, so call it once the folder
    // is there.
    std::vector<fs::path> CorruptCopies() const {
        std::vector<fs::path> out;
        for (const auto& e : fs::directory_iterator(dir_))
            if (e.path().filename().string().rfind("prefs.txt.corrupt-", 0) == 0)
                out.push_back(e.path());
        return out;
    }

    fs::path dir_;
};

TEST_F(Prefs, ValuesSurviveARestartBitForBit) {
    // Values that a short decimal or a careless parser would change. FLT_TRUE_MIN is the smallest
    // denormal, nextafter(1, 2) is one bit above 1 and takes nine significant digits to write, and
    // 16777217 (2^24 + 1) has no float of its own and is already 16777216 here.
    const float floats[] = {0.1f,
                            1.f / 3.f,
                            -0.f,
                            FLT_MIN,
                            FLT_TRUE_MIN,
                            FLT_MAX,
                            -FLT_MAX,
                            FLT_EPSILON,
                            16777217.f,
                            123456.789f,
                            std::nextafter(1.f, 2.f)};
    const int ints[] = {0, -1, 1, INT_MIN, INT_MAX, 42};
    {
        // Neither level of the folder exists yet, so the constructor has to create both. The block
        // ends this store before the next one opens, which leaves the file as the source of the
        // values read below.
        PreferenceStore store((dir_ / "nested" / "deeper").string());
        EXPECT_TRUE(fs::is_directory(dir_ / "nested" / "deeper"));
        for (size_t i = 0; i < std::size(floats); ++i) store.SetFloat(Key('f', i), floats[i]);
        for (size_t i = 0; i < std::size(ints); ++i) store.SetInt(Key('i', i), ints[i]);
        // Set and deleted before the save, so the key must not reach the file at all.
        store.SetInt("Gone", 5);
        store.DeleteKey("Gone");
        ASSERT_TRUE(store.Save());
    }
    PreferenceStore again((dir_ / "nested" / "deeper").string());
    EXPECT_EQ(again.Path(), (dir_ / "nested" / "deeper" / "prefs.txt").string());
    // The fallback 7 is in neither array, so a key that was lost cannot pass for one that was
    // read.
    for (size_t i = 0; i < std::size(floats); ++i)
        EXPECT_EQ(Bits(again.GetFloat(Key('f', i), 7.f)), Bits(floats[i])) << i;
    for (size_t i = 0; i < std::size(ints); ++i)
        EXPECT_EQ(again.GetInt(Key('i', i), 7), ints[i]) << i;
    EXPECT_FALSE(again.HasKey("Gone"));
    EXPECT_EQ(again.GetInt("Gone", -3), -3);
}

TEST_F(Prefs, TypeOfAKeyMatters) {
    PreferenceStore store(dir_.string());
    store.SetFloat("Volume", 0.5f);
    store.SetInt("Count", 3);
    // A getter of the other type gives the caller's fallback and does not convert: 0.5 is not read
    // as 0, nor 3 as 3.0. HasKey ignores the type.
    EXPECT_EQ(store.GetInt("Volume", -1), -1);
    EXPECT_EQ(store.GetFloat("Count", -1.f), -1.f);
    EXPECT_TRUE(store.HasKey("Volume"));
    // Setting the other type replaces the value, and that survives a save.
    store.SetInt("Volume", 9);
    ASSERT_TRUE(store.Save());
    PreferenceStore again(dir_.string());
    EXPECT_EQ(again.GetInt("Volume", -1), 9);
    // The float is gone, not kept beside the int: a key has one value of one type.
    EXPECT_EQ(again.GetFloat("Volume", -1.f), -1.f);
}

TEST_F(Prefs, FirstRunIsSilentAndReadsAFileWrittenByHand) {
    {
        // Started before the store, because loading happens in the constructor and anything it
        // logs would otherwise be missed.
        LogCapture log;
        PreferenceStore store(dir_.string());
        EXPECT_FALSE(store.HasKey("PuzzleCompleted"));
        EXPECT_EQ(store.GetFloat("MusicVolume", 1.f), 1.f);
        EXPECT_TRUE(log.Lines().empty());
    }
    // Also covers a blank line, an exponent and a negative number, none of which counts as damage.
    WriteText(dir_ / "prefs.txt",
              "piecewise-prefs 1\ni PuzzleCompleted 12\n\nf MusicVolume 0.25\nf Big 1e30\n"
              "i Neg -7");  // no newline at the end
    LogCapture log;
    PreferenceStore store(dir_.string());
    EXPECT_EQ(store.GetInt("PuzzleCompleted", 0), 12);
    EXPECT_EQ(store.GetFloat("MusicVolume", 1.f), 0.25f);
    EXPECT_EQ(store.GetFloat("Big", 0.f), 1e30f);
    EXPECT_EQ(store.GetInt("Neg", 0), -7);
    EXPECT_TRUE(log.Lines().empty());
}

TEST_F(Prefs, SaveLeavesNoTemporaryAndAStaleOneDoesNotMatter) {
    {
        PreferenceStore store(dir_.string());
        store.SetInt("Reviewed", 1);
        ASSERT_TRUE(store.Save());
    }
    // Counts by adding the prefix test as 0 or 1. The prefix takes in names with something after
    // ".tmp", such as the one written below.
    auto temporaries = [&] {
        int n = 0;
        for (const auto& e : fs::directory_iterator(dir_))
            n += e.path().filename().string().rfind("prefs.txt.tmp", 0) == 0;
        return n;
    };
    EXPECT_EQ(temporaries(), 0);
    // A crash between writing the temporary file and renaming it leaves one behind.
    WriteText(dir_ / "prefs.txt.tmp-1-1", "piecewise-prefs 1\ni Reviewed 0\ni Half");
    LogCapture log;
    PreferenceStore store(dir_.string());
    // The stale file says 0 and prefs.txt says 1, so reading 1 shows that the leftover was not
    // picked up.
    EXPECT_EQ(store.GetInt("Reviewed", -1), 1);
    EXPECT_TRUE(log.Lines().empty());
    store.SetInt("Reviewed", 2);
    ASSERT_TRUE(store.Save());
    EXPECT_EQ(temporaries(), 1);  // only the stale one
    // The second save succeeded beside the leftover, and a new store sees its value.
    EXPECT_EQ(PreferenceStore(dir_.string()).GetInt("Reviewed", -1), 2);
}

TEST_F(Prefs, FileThatIsNoPreferenceFileGivesDefaultsIsKeptAsideAndLogged) {
    // These are C strings, so the PNG case stops at its first zero byte: its eight signature bytes
    // are what is written and compared.
    const char* damaged[] = {
        "",                               // empty
        "piecewise-prefs 2\ni A 1\n",     // another format
        "i A 1\n",                        // no header
        "\x89PNG\r\n\x1a\n\0\0\0\rIHDR",  // something else entirely
        "piecewise-prefs 1 \ni A 1\n",    // a header with more on its line
    };
    for (const char* text : damaged) {
        SCOPED_TRACE(::testing::PrintToString(std::string(text)));
        // Starts each case in an empty folder; copies from the case before would spoil the count
        // of one below.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        WriteText(dir_ / "prefs.txt", text);
        LogCapture log;
        PreferenceStore store(dir_.string());
        EXPECT_FALSE(store.HasKey("A"));
        EXPECT_EQ(store.GetInt("A", 17), 17);
        // The bad file is moved away, not copied, so its name is free for the next save.
        EXPECT_FALSE(fs::exists(dir_ / "prefs.txt"));
        const auto copies = CorruptCopies();
        ASSERT_EQ(copies.size(), 1u);
        EXPECT_EQ(ReadText(copies[0]), text);
        EXPECT_EQ(log.Count(Log::Level::Warn), 1u);
        // The one warning must name the copy, so that a user can find the old file.
        EXPECT_EQ(log.Count(Log::Level::Warn, copies[0].filename().string()), 1u);
    }
}

// A line that cannot be read costs only its own key: every other key keeps its value, the file as
// it was is kept aside once with one log line, and the file is mended so the next start is quiet.
TEST_F(Prefs, DamagedLinesCostOnlyTheirOwnKeys) {
    // Each key with its whole line, from which the file is built and against which the survivors
    // are checked.
    const std::vector<std::pair<std::string, std::string>> sound = {
        {"PuzzleCompleted", "i PuzzleCompleted 12"}, {"Reviewed", "i Reviewed 1"},
        {"EffectsVolume", "f EffectsVolume 0.5"},    {"MusicVolume", "f MusicVolume 0.25"},
        {"PieceCount", "i PieceCount 96"},
    };
    struct Case {
        const char* name;
        std::string replaces;  // the key whose line the bad one takes the place of; "" adds it
        std::string line;
    };
    // The cases cover values that are not finite, do not fit the type or have text after them,
    // lines with too few or too many fields, and lines long enough to trouble a fixed buffer.
    const Case cases[] = {
        {"NaN volume", "MusicVolume", "f MusicVolume nan"},
        {"infinite volume", "EffectsVolume", "f EffectsVolume inf"},
        {"negative infinite volume", "EffectsVolume", "f EffectsVolume -inf"},
        {"volume beyond a float", "MusicVolume", "f MusicVolume 1e999"},
        {"count beyond an int", "PuzzleCompleted", "i PuzzleCompleted 99999999999"},
        {"fraction for a count", "Reviewed", "i Reviewed 1.5"},
        {"number then text", "PieceCount", "i PieceCount 96abc"},
        {"empty value", "PieceCount", "i PieceCount "},
        {"missing value", "PieceCount", "i PieceCount"},
        {"missing type", "PuzzleCompleted", "PuzzleCompleted 12"},
        {"unknown type", "Reviewed", "x Reviewed 1"},
        {"extra field", "Reviewed", "i Reviewed 1 2"},
        {"empty key", "", "i  12"},
        {"binary bytes", "", std::string("\x89PNG\x1a\0\xff\xfe i", 10)},
        {"very long line", "", std::string(300000, 'x')},
        {"very long value", "MusicVolume", "f MusicVolume 0." + std::string(200000, '7') + "x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        std::string text = "piecewise-prefs 1\n";
        // An added line goes directly after the header, so the five sound lines all come after the
        // damage and are lost if the reader stops there.
        if (c.replaces.empty()) text += c.line + "\n";
        // A replacing line takes the place of the sound one. For "MusicVolume" the file has its
        // bad line fourth, with PieceCount still to be read after it.
        for (const auto& [key, line] : sound) text += (key == c.replaces ? c.line : line) + "\n";
        WriteText(dir_ / "prefs.txt", text);

        LogCapture log;
        {
            PreferenceStore store(dir_.string());
            for (const auto& [key, line] : sound)
                EXPECT_EQ(store.HasKey(key), key != c.replaces) << key;
            // The fallbacks 0, 1 and 24 differ from the stored 12, 0.25 and 96, so a lost key and
            // a kept one give different answers.
            EXPECT_EQ(store.GetInt("PuzzleCompleted", 0), c.replaces == "PuzzleCompleted" ? 0 : 12);
            EXPECT_EQ(store.GetFloat("MusicVolume", 1.f), c.replaces == "MusicVolume" ? 1.f : .25f);
            EXPECT_EQ(store.GetInt("PieceCount", 24), c.replaces == "PieceCount" ? 24 : 96);
        }
        const auto copies = CorruptCopies();
        ASSERT_EQ(copies.size(), 1u);
        // The copy holds the file as it was before mending, bad line included.
        EXPECT_EQ(ReadText(copies[0]), text);
        ASSERT_EQ(log.Lines().size(), 1u);
        EXPECT_EQ(log.Count(Log::Level::Warn, copies[0].filename().string()), 1u);
        // The warning is required to name the key just where the line starts with a known type and
        // takes a sound key's place. "x Reviewed 1" and "PuzzleCompleted 12" are left out, as they
        // have no type to go by.
        const bool typed = c.line.rfind("i ", 0) == 0 || c.line.rfind("f ", 0) == 0;
        if (typed && !c.replaces.empty()) {
            EXPECT_EQ(log.Count(Log::Level::Warn, c.replaces), 1u) << "names the key";
        }

        // Mended: the next start reads the same values without a word, and keeps no new copy.
        PreferenceStore again(dir_.string());
        for (const auto& [key, line] : sound) EXPECT_EQ(again.HasKey(key), key != c.replaces);
        EXPECT_EQ(again.GetFloat("EffectsVolume", 1.f), c.replaces == "EffectsVolume" ? 1.f : .5f);
        // The same capture has been running since before the first store, so a count still at one
        // means that the second load logged nothing.
        EXPECT_EQ(log.Lines().size(), 1u);
        EXPECT_EQ(CorruptCopies().size(), 1u);
    }
}

TEST_F(Prefs, ManyDamagedLinesAreOneLogLineAndCarriageReturnsAreNoDamage) {
    fs::create_directories(dir_);
    std::string text = "piecewise-prefs 1\r\ni Kept 5\r\n";
    // These lines end in a bare LF while the ones before end in CR LF, so one file mixes both
    // endings.
    for (int i = 0; i < 50; ++i) text += "f Lost" + std::to_string(i) + " nan\n";
    text += "f AlsoKept 0.75\n";
    WriteText(dir_ / "prefs.txt", text);
    LogCapture log;
    PreferenceStore store(dir_.string());
    EXPECT_EQ(store.GetInt("Kept", 0), 5);
    EXPECT_EQ(store.GetFloat("AlsoKept", 0.f), 0.75f);
    EXPECT_FALSE(store.HasKey("Lost0"));
    ASSERT_EQ(log.Lines().size(), 1u);
    // 50 lines are bad and three are named, which leaves 47.
    EXPECT_EQ(log.Count(Log::Level::Warn, "47 more"), 1u) << "the line names a few, not all";
    EXPECT_EQ(CorruptCopies().size(), 1u);

    // A file whose lines end in CR LF throughout is read whole, with nothing to report.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    WriteText(dir_ / "prefs.txt",
              "piecewise-prefs 1\r\ni PuzzleCompleted 3\r\nf MusicVolume 0.5\r\n");
    // A fresh capture, since the first one already holds the warning about the 50 lines.
    LogCapture quiet;
    PreferenceStore crlf(dir_.string());
    EXPECT_EQ(crlf.GetInt("PuzzleCompleted", 0), 3);
    EXPECT_EQ(crlf.GetFloat("MusicVolume", 1.f), 0.5f);
    EXPECT_TRUE(quiet.Lines().empty());
    EXPECT_TRUE(CorruptCopies().empty());
}

TEST_F(Prefs, EveryDamagedFileIsKeptEvenWithinOneSecond) {
    LogCapture log;
    fs::create_directories(dir_);
    // The three rounds normally fall within one second, so a copy named by the time to the second
    // alone would collide with the one before.
    for (int i = 0; i < 3; ++i) {
        WriteText(dir_ / "prefs.txt", "garbage " + std::to_string(i));
        PreferenceStore store(dir_.string());
        EXPECT_FALSE(fs::exists(dir_ / "prefs.txt"));
    }
    // Compared as a multiset because the directory gives the copies in no set order. Duplicates
    // still count, so a copy made twice would show.
    std::multiset<std::string> contents;
    for (const auto& p : CorruptCopies()) contents.insert(ReadText(p));
    EXPECT_EQ(contents, (std::multiset<std::string>{"garbage 0", "garbage 1", "garbage 2"}));
    EXPECT_EQ(log.Count(Log::Level::Warn), 3u);
}

TEST_F(Prefs, UnreadableFileIsKeptAsideToo) {
    // A folder where the file should be cannot be read as one.
    fs::create_directories(dir_ / "prefs.txt" / "inside");
    LogCapture log;
    PreferenceStore store(dir_.string());
    EXPECT_EQ(store.GetInt("A", 3), 3);
    EXPECT_EQ(log.Count(Log::Level::Warn), 1u);
    const auto copies = CorruptCopies();
    ASSERT_EQ(copies.size(), 1u);
    // The folder was moved whole, with what it contained.
    EXPECT_TRUE(fs::is_directory(copies[0] / "inside"));
    // With the folder out of the way, a normal save can take its place.
    store.SetInt("A", 4);
    EXPECT_TRUE(store.Save());
    EXPECT_EQ(PreferenceStore(dir_.string()).GetInt("A", 0), 4);
}

TEST_F(Prefs, FailedSaveIsReportedAndKeepsTheValues) {
    PreferenceStore store(dir_.string());
    store.SetInt("Kept", 1);
    ASSERT_TRUE(store.Save());
    // The file's place is taken by a folder, so the new file cannot replace it.
    fs::remove(dir_ / "prefs.txt");
    // The folder is given a child because a file cannot be renamed over a directory, least of all
    // one with something in it.
    fs::create_directories(dir_ / "prefs.txt" / "x");
    store.SetInt("Kept", 2);
    LogCapture log;
    EXPECT_FALSE(store.Save());
    EXPECT_EQ(log.Count(Log::Level::Error, "cannot save"), 1u);
    // The failed save leaves the new value in memory, so the same store can save it once the
    // obstacle is gone.
    EXPECT_EQ(store.GetInt("Kept", 0), 2);
    fs::remove_all(dir_ / "prefs.txt");
    EXPECT_TRUE(store.Save());
    EXPECT_EQ(PreferenceStore(dir_.string()).GetInt("Kept", 0), 2);
}

TEST_F(Prefs, BadKeysAndValuesAreRefused) {
    PreferenceStore store(dir_.string());
    LogCapture log;
    // A line of the file is type, key and value parted by spaces, so a key with a space or a line
    // break in it could not be read back. The explicit length 5 keeps the zero byte and the x
    // after it in the last key.
    const std::string bad_keys[] = {"",          "two words", "new\nline",
                                    "tab\there", "cr\r",      std::string("nul\0x", 5)};
    for (const std::string& key : bad_keys) {
        store.SetInt(key, 1);
        store.SetFloat(key, 1.f);
        EXPECT_FALSE(store.HasKey(key)) << ::testing::PrintToString(key);
    }
    // Both setters refuse each key, so six keys give twelve errors.
    EXPECT_EQ(log.Count(Log::Level::Error, "refused"), 2 * std::size(bad_keys));
    store.SetFloat("Volume", 0.5f);
    // A value that is not finite leaves the earlier 0.5 in place and does not remove the key.
    store.SetFloat("Volume", std::numeric_limits<float>::quiet_NaN());
    store.SetFloat("Volume", std::numeric_limits<float>::infinity());
    EXPECT_EQ(store.GetFloat("Volume", 0.f), 0.5f);
    ASSERT_TRUE(store.Save());
    // Had NaN or infinity reached the file, this load would find a damaged line and warn about it.
    LogCapture reload_log;
    PreferenceStore again(dir_.string());
    EXPECT_EQ(again.GetFloat("Volume", 0.f), 0.5f);
    EXPECT_TRUE(reload_log.Lines().empty());
}

TEST_F(Prefs, GlobalStoreFollowsItsFolderAndStaysTheSameObject) {
    // The folder is chosen before the global store is first used here.
    PreferenceStore::SetGlobalFolder((dir_ / "a").string());
    PreferenceStore& global = PreferenceStore::Global();
    EXPECT_EQ(global.Folder(), (dir_ / "a").string());
    global.SetInt("Score", 10);
    ASSERT_TRUE(global.Save());
    PreferenceStore::SetGlobalFolder((dir_ / "b").string());
    EXPECT_EQ(&PreferenceStore::Global(), &global);
    // Changing the folder drops the values of the old one: "Score" belongs to folder a and must
    // not show up in b.
    EXPECT_FALSE(global.HasKey("Score"));
    PreferenceStore::SetGlobalFolder((dir_ / "a").string());
    // The 10 comes back from the file saved in folder a, since the switch to b had emptied it from
    // memory.
    EXPECT_EQ(global.GetInt("Score", 0), 10);
}

TEST_F(Prefs, DefaultFolderIsThePerUserDataFolder) {
    // SDL creates the folder; keep that inside the test's own directory.
    const char* old = std::getenv("XDG_DATA_HOME");
    // Copied at once, because the setenv call below may invalidate the pointer that getenv gave.
    const std::string saved = old ? old : "";
    ::setenv("XDG_DATA_HOME", dir_.c_str(), 1);
    const std::string folder = PreferenceStore::DefaultFolder();
    // A variable that was unset is removed again and not set to an empty string, so later code
    // finds the environment as it was.
    if (old)
        ::setenv("XDG_DATA_HOME", saved.c_str(), 1);
    else
        ::unsetenv("XDG_DATA_HOME");
    // The empty last part makes the expected path end in a separator, and path comparison tells
    // that apart from one without.
    EXPECT_EQ(fs::path(folder), dir_ / "piecewise" / "Piecewise" / "");
    EXPECT_TRUE(fs::is_directory(folder));
}

// Two copies of the game on one folder: each save keeps what the other saved and changes only its
// own keys, so neither undoes the other.
TEST_F(Prefs, TwoStoresOnOneFolderKeepEachOthersChanges) {
    {
        PreferenceStore seed(dir_.string());
        seed.SetInt("PuzzleCompleted", 4);
        seed.SetFloat("MusicVolume", 1.f);
        ASSERT_TRUE(seed.Save());
    }
    // Both stores load before either one saves, so what b holds of a's keys is out of date from
    // a's save on.
    PreferenceStore a(dir_.string()), b(dir_.string());
    a.SetInt("PuzzleCompleted", 5);
    ASSERT_TRUE(a.Save());
    b.SetFloat("MusicVolume", 0.25f);  // b still holds 4 finished puzzles in memory
    ASSERT_TRUE(b.Save());
    EXPECT_EQ(b.GetInt("PuzzleCompleted", 0), 5) << "the save took in the other copy's change";
    PreferenceStore fresh(dir_.string());
    EXPECT_EQ(fresh.GetInt("PuzzleCompleted", 0), 5);
    EXPECT_FLOAT_EQ(fresh.GetFloat("MusicVolume", 0), 0.25f);
    // A deletion is a change of b's own too: merging with the file must not bring the key back
    // from there.
    b.DeleteKey("MusicVolume");
    ASSERT_TRUE(b.Save());
    EXPECT_FALSE(PreferenceStore(dir_.string()).HasKey("MusicVolume"));
}

}  // namespace
}  // namespace pw
