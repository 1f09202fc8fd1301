// Killed saves: the real game, run as a separate process that plays puzzles by itself and saves
// after every move, is killed (SIGKILL) at random moments, hundreds of times. After every kill the
// preference file and the saves database must open and be whole, the saved puzzle must be one of
// the last two states the game saved (the one it had committed, or the one it was committing),
// the next run must lay out exactly that state, and no finished puzzle may be lost. Two thirds of
// runs are two copies of the game at once, each on its own picture, in the same folder.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <thread>

#include "engine/io/prefs.h"
#include "game/save/save_store.h"
#include "tests/support/temp_folder.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kPieces = 54;
const char* const kPictures[2] = {"Landscapes/Birches_in_Snow.jpg", "Space/Comet.jpg"};
constexpr const char* kNone = "none";  // no save of the picture

class KilledSaves : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = pw::testing::UniqueTempFolder("killed");
        fs::create_directories(dir_ / "prefs");
        fs::create_directories(dir_ / "journals");
        std::ofstream(dir_ / "prefs" / "prefs.txt")
            << "piecewise-prefs 1\ni PieceCount " << kPieces << "\n";
        for (const char* p : kPictures) saved_[p] = kNone;
    }
    void TearDown() override { fs::remove_all(dir_); }

    // One copy of the game playing `picture` to the end (and then stopping by itself).
    pid_t Launch(const std::string& picture, const fs::path& journal, uint32_t seed) {
        const std::string prefs = (dir_ / "prefs").string();
        const std::string seed_text = std::to_string(seed);
        const std::string journal_text = journal.string();
        std::vector<std::string> args = {PIECEWISE_GAME, "--headless",     "--autoplay", "--scene",
                                         "play_16_9",    "--picture",      picture,      "--size",
                                         "320x180",      "--prefs",        prefs,        "--seed",
                                         seed_text,      "--save-journal", journal_text};
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t files;
        posix_spawn_file_actions_init(&files);
        // The game's log beside its journal: a save that fails says so there.
        const std::string log = journal_text + ".log";
        posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&files, 2, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        pid_t pid = -1;
        const int rc = posix_spawn(&pid, argv[0], &files, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&files);
        return rc == 0 ? pid : -1;
    }

    // Kills the copy if it is still running; true when the kill is what ended it.
    static bool KillAndReap(pid_t pid) {
        ::kill(pid, SIGKILL);
        int status = 0;
        ::waitpid(pid, &status, 0);
        if (WIFSIGNALED(status)) return WTERMSIG(status) == SIGKILL;
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << "the game ended by itself with status " << status;
        return false;
    }

    // The whole lines of a journal; a line cut short by the kill is not one.
    static std::vector<std::string> JournalLines(const fs::path& journal) {
        const std::string text = pw::testing::ReadText(journal);
        std::vector<std::string> lines;
        size_t start = 0;
        for (size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
            lines.push_back(text.substr(start, nl - start));
        return lines;
    }

    // The digest of the picture's save in the database now, or kNone.
    static std::string SavedDigest(const std::vector<SavedPuzzle>& saves,
                                   const std::string& picture) {
        for (const SavedPuzzle& s : saves)
            if (s.picture == picture && s.pieceCount == kPieces) return SavedPuzzleDigest(s);
        return kNone;
    }

    // Checks one run's journal against the save the database holds for its picture now.
    void CheckRun(const std::string& picture, const fs::path& journal,
                  const std::vector<SavedPuzzle>& saves) {
        const std::string before = saved_[picture];
        std::vector<std::string> states = {before};
        for (const std::string& line : JournalLines(journal)) {
            std::istringstream words(line);
            std::string kind, digest;
            words >> kind;
            if (kind == "finish") {
                states.push_back(kNone);
                continue;
            }
            words >> digest;
            if (kind == "resume") {
                ++resumes_;
                // The next run opens exactly what the last kill left, before it saves anything.
                EXPECT_EQ(states.size(), 1u) << "resumed after saving: " << line;
                EXPECT_EQ(digest, before) << "resumed a state that was not the one saved";
            } else {
                ASSERT_EQ(kind, "save") << line;
                EXPECT_FALSE(before != kNone && states.size() == 1u)
                    << "a saved puzzle was not resumed but played afresh";
                ++saves_;
            }
            states.push_back(digest);
        }
        std::ifstream log(journal.string() + ".log");
        for (std::string line; std::getline(log, line);) {
            // A finish whose count the last kill kept from the preference file, counted now.
            if (line.find("counting a finished puzzle") != std::string::npos) ++catchUps_;
            if (line.rfind("[info]", 0) == 0) continue;
            EXPECT_EQ(line.find("Saves:"), std::string::npos) << line;
            EXPECT_EQ(line.find("Database:"), std::string::npos) << line;
            EXPECT_EQ(line.find("Preferences:"), std::string::npos) << line;
        }
        const std::string now = SavedDigest(saves, picture);
        const size_t n = states.size();
        const bool newest = states[n - 1] == now;
        const bool previous = n >= 2 && states[n - 2] == now;
        EXPECT_TRUE(newest || previous)
            << picture << ": the database holds " << now << ", the game last saved "
            << states[n - 1] << (n >= 2 ? " after " + states[n - 2] : std::string());
        if (!newest) ++caughtMidSave_;
        saved_[picture] = now;
    }

    // The files after a kill: both open and are whole, and nothing finished has been lost.
    void CheckFiles() {
        const fs::path prefs = dir_ / "prefs";
        std::vector<std::string> problems;
        const std::vector<SavedPuzzle> saves =
            ReadSavedPuzzles((prefs / SaveStore::kFileName).string(), &problems);
        // Before the first save there is no database yet.
        if (fs::exists(prefs / SaveStore::kFileName)) {
            EXPECT_TRUE(problems.empty()) << problems.front();
        }
        int finished = 0, recorded = 0;
        if (fs::exists(prefs / SaveStore::kFileName)) {
            SaveStore store((prefs / SaveStore::kFileName).string());
            ASSERT_TRUE(store.Available());
            for (const auto& c : store.FinishedPerCount()) finished += c.finished;
            recorded = store.LastCompletedCount().value_or(0);
        }
        pw::PreferenceStore store(prefs.string());
        // What the next start counts: a finish recorded just before a kill took the preference
        // file's count with it is taken up then.
        const int completed = std::max(store.GetInt("PuzzleCompleted", 0), recorded);
        for (const auto& e : fs::directory_iterator(prefs)) {
            const std::string name = e.path().filename().string();
            EXPECT_EQ(name.find("corrupt"), std::string::npos) << name;
            EXPECT_EQ(name.find("broken"), std::string::npos) << name;
        }
        EXPECT_GE(finished, finished_) << "a finished puzzle's record was lost";
        EXPECT_GE(completed, completed_) << "\"PuzzleCompleted\" went down";
        // Every finish counted once, however the kill fell and however many copies ran.
        EXPECT_EQ(completed - completed_, finished - finished_);
        finished_ = finished;
        completed_ = completed;
        saves_now_ = saves;
    }

    fs::path dir_;
    std::map<std::string, std::string> saved_;  // picture: digest of its save after the last kill
    std::vector<SavedPuzzle> saves_now_;
    int finished_ = 0, completed_ = 0;
    int resumes_ = 0, saves_ = 0, caughtMidSave_ = 0, catchUps_ = 0;
};

TEST_F(KilledSaves, EveryKillLeavesTheLastOrTheNewSaveAndNothingFinishedIsLost) {
    // How long a whole run takes here (start, a puzzle from scratch, its celebration).
    const auto t0 = Clock::now();
    {
        const pid_t pid = Launch(kPictures[0], dir_ / "journals" / "calibrate", 1);
        ASSERT_GT(pid, 0);
        int status = 0;
        ::waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    const double whole = std::chrono::duration<double>(Clock::now() - t0).count();
    CheckFiles();
    CheckRun(kPictures[0], dir_ / "journals" / "calibrate", saves_now_);
    ASSERT_EQ(saved_[kPictures[0]], kNone);  // finished: its save is gone
    ASSERT_GE(finished_, 1);

    // Kills fall anywhere in the first 40% of a whole run; every run resumes where the last one
    // was killed, so the puzzles still move on to their ends.
    std::mt19937 random(20261224);
    std::uniform_real_distribution<double> delay(0.0, 0.4 * whole);
    int kills = 0, rounds = 0, two_copy_kills = 0;
    const int kKills = 220;
    while (kills < kKills && rounds < 4 * kKills && !HasFailure()) {
        const bool two = rounds % 3 != 0;
        const int copies = two ? 2 : 1;
        pid_t pids[2] = {-1, -1};
        fs::path journals[2];
        for (int c = 0; c < copies; ++c) {
            journals[c] = dir_ / "journals" / (std::to_string(rounds) + "_" + std::to_string(c));
            pids[c] = Launch(kPictures[c], journals[c], static_cast<uint32_t>(random()));
            ASSERT_GT(pids[c], 0);
        }
        for (int c = 0; c < copies; ++c) {
            std::this_thread::sleep_for(std::chrono::duration<double>(delay(random) / copies));
            if (KillAndReap(pids[c])) {
                ++kills;
                two_copy_kills += two;
            }
        }
        CheckFiles();
        for (int c = 0; c < copies; ++c) CheckRun(kPictures[c], journals[c], saves_now_);
        ++rounds;
    }
    EXPECT_GE(kills, kKills);
    EXPECT_GT(resumes_, kills / 4) << "too few kills found a puzzle to resume";
    std::printf(
        "[ killed    ] %d kills (%d with two copies running) in %d rounds; %d saves, %d "
        "resumes, %d kills during a save's commit, %d puzzles finished, PuzzleCompleted %d (%d "
        "counted at the next start)\n",
        kills, two_copy_kills, rounds, saves_, resumes_, caughtMidSave_, finished_, completed_,
        catchUps_);
}

}  // namespace
