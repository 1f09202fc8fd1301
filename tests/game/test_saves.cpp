// Saved puzzles: a puzzle left half done opens again exactly as it was and finishes normally; a
// saves database that cannot be used is kept aside and the game plays on; the clock of the time
// played stands still while the game is paused or off screen.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "engine/core/application.h"
#include "engine/core/log.h"
#include "engine/core/random.h"
#include "engine/core/world.h"
#include "engine/io/database.h"
#include "engine/render/text_label.h"
#include "game/autoplay/puzzle_autoplay.h"
#include "game/board/puzzle_tiles_board.h"
#include "game/menu/scrollable_thumbs_list.h"
#include "game/menu/thumb.h"
#include "game/save/puzzle_keeper.h"
#include "game/save/save_store.h"
#include "game/save/saved_badge.h"
#include "game/tiles/puzzle_tile.h"
#include "game/tiles/puzzle_tiles_slider.h"
#include "game/ui/dialog_panel.h"
#include "game/ui/game_settings.h"
#include "tests/support/game_rig.h"

namespace fs = std::filesystem;

namespace {

// Checks saving and resuming at three depths: validation of a save in memory, the store on a
// database file in a temporary folder, and the whole game run frame by frame. HalfDone supplies a
// valid save that the first two groups alter or write and that the menu test puts in place before
// the scene loads. In the game tests Open loads the play scene and looks up board, tray and
// keeper, then Play lets the autoplay driver act until a condition holds. What the game did is
// then read from those objects and from the global store, whose file lies in the fixture's
// preferences folder.
constexpr const char* kPicture = "Landscapes/Birches_in_Snow.jpg";

// A valid half-done puzzle of `count` pieces: pairs welded on the board, the rest in the tray.
SavedPuzzle HalfDone(int32_t count) {
    // With 24 pieces, pieces 0 and 1 form block 1, pieces 2 and 3 form block 3, and pieces 4 to 23
    // take tray places 0 to 19. The spoiling cases below count on exactly these numbers, so a
    // change here can make them test something else.
    SavedPuzzle s;
    s.picture = kPicture;
    s.pieceCount = count;
    s.secondsPlayed = 42.25;
    int32_t tray = 0;
    for (int32_t i = 0; i < count; ++i) {
        SavedPiece p;
        p.piece = i;
        // Layers run down from count - 1 to 0, so each is used once; for 24 pieces, piece 0 has
        // layer 23 and piece 23 has layer 0.
        p.layer = count - 1 - i;
        if (i < 4) {
            p.x = static_cast<float>(i);
            p.y = 1.5f;
            p.quarterTurns = 2;
            p.block = i < 2 ? 1 : 3;
        } else {
            p.quarterTurns = i % 4;
            p.trayPlace = tray++;
        }
        s.pieces.push_back(p);
    }
    // The counter equals the highest block number in use, the lowest value that still passes; one
    // less is refused by a case below.
    s.blockCounter = 3;
    return s;
}

TEST(SavedPuzzleCheck, RefusesEveryValueThatCannotBeLaidOut) {
    std::string problem;
    // The unspoiled puzzle has to pass first, otherwise every refusal below could come from a
    // fault in HalfDone instead of the value under test.
    ASSERT_TRUE(ValidateSavedPuzzle(HalfDone(24), problem)) << problem;
    struct Case {
        const char* what;
        void (*spoil)(SavedPuzzle&);
    };
    // Each entry breaks one rule of a fresh HalfDone(24). For instance, "block of one" moves piece
    // 3 into block 2, which leaves pieces 2 and 3 each alone in a block, and "tray place twice"
    // gives piece 5 place 0, which piece 4 already holds. Lambdas added here must capture nothing,
    // because they are stored as plain function pointers.
    const Case cases[] = {
        {"no picture", [](SavedPuzzle& s) { s.picture.clear(); }},
        {"unknown count", [](SavedPuzzle& s) { s.pieceCount = 25; }},
        {"a piece missing", [](SavedPuzzle& s) { s.pieces.pop_back(); }},
        {"out of order", [](SavedPuzzle& s) { std::swap(s.pieces[5], s.pieces[6]); }},
        {"position NaN", [](SavedPuzzle& s) { s.pieces[0].x = std::nanf(""); }},
        {"position far away", [](SavedPuzzle& s) { s.pieces[0].y = 1e7f; }},
        {"turn of 4", [](SavedPuzzle& s) { s.pieces[9].quarterTurns = 4; }},
        {"negative turn", [](SavedPuzzle& s) { s.pieces[9].quarterTurns = -1; }},
        {"layer twice", [](SavedPuzzle& s) { s.pieces[1].layer = s.pieces[0].layer; }},
        {"tray place twice", [](SavedPuzzle& s) { s.pieces[5].trayPlace = 0; }},
        {"tray place past the end", [](SavedPuzzle& s) { s.pieces.back().trayPlace = 40; }},
        // Places 0 to 19 are taken; 20 leaves 19 empty.
        {"gap in the tray", [](SavedPuzzle& s) { s.pieces.back().trayPlace = 20; }},
        {"tray piece in a block", [](SavedPuzzle& s) { s.pieces[6].block = 1; }},
        {"block of one", [](SavedPuzzle& s) { s.pieces[3].block = 2; }},
        {"block turned two ways", [](SavedPuzzle& s) { s.pieces[1].quarterTurns = 1; }},
        {"block above the counter", [](SavedPuzzle& s) { s.blockCounter = 2; }},
        {"negative time", [](SavedPuzzle& s) { s.secondsPlayed = -1; }},
        {"infinite time", [](SavedPuzzle& s) { s.secondsPlayed = INFINITY; }},
        {"already finished",
         [](SavedPuzzle& s) {
             // All pieces upright in one block and out of the tray is a finished puzzle, which
             // must be refused as a save even though each value is within its range.
             for (SavedPiece& p : s.pieces) p.trayPlace = -1, p.block = 1, p.quarterTurns = 0;
         }},
    };
    for (const Case& c : cases) {
        SavedPuzzle s = HalfDone(24);
        c.spoil(s);
        // The text is emptied before each check, so the message expected below must come from this
        // case and not from the one before.
        problem.clear();
        EXPECT_FALSE(ValidateSavedPuzzle(s, problem)) << c.what;
        EXPECT_FALSE(problem.empty()) << c.what;
    }
}

// Works on the store alone, without a world, in a folder of its own for each test, so no save
// carries over from one test to the next.
class SaveStoreTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = pw::testing::UniqueTempFolder("store");
        fs::create_directories(dir_);
        path_ = (dir_ / SaveStore::kFileName).string();
    }
    // Stores and databases are locals of the test bodies, so they are already destroyed when the
    // folder is removed.
    void TearDown() override { fs::remove_all(dir_); }
    fs::path dir_;
    std::string path_;
};

TEST_F(SaveStoreTest, SavesReplaceEachOtherAndFinishingRemovesTheSaveAndKeepsTheTimes) {
    SaveStore store(path_);
    ASSERT_TRUE(store.Available());
    SavedPuzzle a = HalfDone(24), b = HalfDone(54);
    // This value and 7.125 below have exact binary forms, so the saves can be compared for
    // equality after the trip through the database.
    b.pieces[0].x = -3.25f;
    ASSERT_TRUE(store.Save(a));
    ASSERT_TRUE(store.Save(b));
    a.pieces[2].y = 7.125f;
    a.secondsPlayed = 50;
    ASSERT_TRUE(store.Save(a));
    EXPECT_EQ(store.Load(kPicture, 24), a);
    EXPECT_EQ(store.Load(kPicture, 54), b);
    EXPECT_FALSE(store.Load(kPicture, 96));
    // The 24-piece save comes first although it was written last, so the list does not follow the
    // order of saving.
    EXPECT_EQ(ReadSavedPuzzles(path_), (std::vector<SavedPuzzle>{a, b}));

    // The last argument is the number of finishes the caller knows of. The new total is one more
    // than the larger of that number and the stored one: 0 and 0 give 1 here, then 0 against a
    // stored 1 gives 2, and 10 against 2 gives 11.
    auto first = store.RecordFinish(kPicture, 24, 80, 0);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->timesFinished, 1);
    EXPECT_EQ(first->completedCount, 1);
    EXPECT_FALSE(store.HasSave(kPicture, 24));
    EXPECT_TRUE(store.HasSave(kPicture, 54));
    // A second copy of the game that still counts 0 finishes: both are counted.
    auto second = store.RecordFinish(kPicture, 24, 70, 0);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->bestSeconds, 70);
    EXPECT_EQ(second->timesFinished, 2);
    EXPECT_EQ(second->completedCount, 2);
    // Finishes counted before there were records.
    EXPECT_EQ(store.RecordFinish("Space/Comet.jpg", 24, 95, 10)->completedCount, 11);
    ASSERT_TRUE(store.RecordFinish("Space/Comet.jpg", 54, 300, 11));
    EXPECT_EQ(store.LastCompletedCount(), 12);
    EXPECT_EQ(store.BestTime(kPicture, 24), 70);
    // The only 54-piece finish belongs to the other picture, so this picture has no best time at
    // that count.
    EXPECT_FALSE(store.BestTime(kPicture, 54));
    // Totals run across pictures: the 24-piece entry holds two finishes of one picture and one of
    // the other, with 70 the best of 80, 70 and 95.
    const auto stats = store.FinishedPerCount();
    ASSERT_EQ(stats.size(), 2u);
    EXPECT_EQ(stats[0].pieceCount, 24);
    EXPECT_EQ(stats[0].finished, 3);
    EXPECT_EQ(stats[0].bestSeconds, 70);
    EXPECT_EQ(stats[1].finished, 1);
    // An invalid puzzle is never written.
    SavedPuzzle bad = a;
    bad.pieces.pop_back();
    EXPECT_FALSE(store.Save(bad));
}

TEST_F(SaveStoreTest, ASaveDamagedInsideAGoodFileIsNotUsed) {
    {
        SaveStore store(path_);
        ASSERT_TRUE(store.Save(HalfDone(24)));
        ASSERT_TRUE(store.Save(HalfDone(54)));
    }
    {
        // Values the game never writes, as another program could leave them.
        auto db = pw::Database::Open(path_, pw::Database::Schema{1, {}, {}});
        ASSERT_TRUE(db);
        // SQLite keeps text that is no number as text even in a numeric column, so the update
        // succeeds and the file itself stays sound; only the reader can notice the wrong type.
        auto* st =
            db->Query("UPDATE saved_piece SET x = 'left' WHERE piece_count = 24 AND piece = 3");
        ASSERT_TRUE(st && st->Run());
    }
    // One bad row costs the whole 24-piece puzzle and is reported once, while the 54-piece puzzle
    // in the same tables is still read.
    std::vector<std::string> problems;
    const auto read = ReadSavedPuzzles(path_, &problems);
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[0].pieceCount, 54);
    EXPECT_EQ(problems.size(), 1u);
    SaveStore store(path_);
    // Capturing starts after the store is open, so the single warning counted below comes from
    // Load and not from opening the file.
    pw::LogCapture log;
    EXPECT_FALSE(store.Load(kPicture, 24));
    EXPECT_EQ(log.Count(pw::Log::Level::Warn, "not used"), 1u);
    EXPECT_TRUE(store.Load(kPicture, 54));
}

TEST(FinishTime, ReadsAsMinutesAndSecondsOrHours) {
    // Fractions are cut off, not rounded: 59.99 still reads 0:59. Hours appear from 3600 on, and
    // 36061 is 10 hours, 1 minute and 1 second. Negative and non-finite times read as zero.
    const std::pair<double, const char*> cases[] = {
        {0, "0:00"},       {59.99, "0:59"},     {61, "1:01"}, {600, "10:00"}, {3599.5, "59:59"},
        {3600, "1:00:00"}, {36061, "10:01:01"}, {-5, "0:00"}, {NAN, "0:00"},  {INFINITY, "0:00"}};
    for (const auto& [seconds, text] : cases)
        EXPECT_EQ(PuzzleKeeper::FormatTime(seconds), text) << seconds;
}

// ---- the whole game ---------------------------------------------------------------------------

class SavedGame : public pw::testing::GameFixture {
  protected:
    SavedGame() : GameFixture("saves") {}
    // Visibility is global to the process, and a failed ASSERT can leave a test while the game is
    // still hidden; without this reset the clock would stand still in later tests.
    void TearDown() override {
        pw::Application::SetVisible(true);
        GameFixture::TearDown();
    }

    // The seed is set before the scene loads because the start turns and the tray order are drawn
    // from it. The one frame has to run before the keeper is asked whether it resumed. A failed
    // ASSERT in here only returns from this helper, so the calling test goes on.
    void Open(pw::World& world, uint32_t seed) {
        pw::testing::SetUpGameWorld(world, 1280, 720);
        SetPicture(kPicture);
        pw::Random::Seed(seed);
        ASSERT_TRUE(world.LoadScene("play_16_9")) << world.LastLoadError();
        world.Frame(1.f / 60.f);
        board_ = world.FindObjectOfType<PuzzleTilesBoard>();
        tray_ = world.FindObjectOfType<PuzzleTilesSlider>();
        keeper_ = world.FindObjectOfType<PuzzleKeeper>();
        ASSERT_TRUE(board_ && tray_ && keeper_);
    }
    // Plays on through the touch layer until `done` or the frames run out.
    template <class Done>
    void Play(pw::World& world, AutoPlayDriver& autoplay, int frames, Done done) {
        // The condition is tested before each frame, so nothing is played if it already holds. The
        // loop does not tell why it stopped, which is why callers check the result themselves
        // afterwards.
        for (int f = 0; f < frames && !autoplay.Finished() && !done(); ++f) {
            autoplay.BeforeFrame();
            world.Frame(1.f / 60.f);
        }
    }
    std::string DbPath() const { return (prefs_ / SaveStore::kFileName).string(); }
    // Counts pieces, not blocks: a single welded pair gives 2.
    int Welded() const {
        int n = 0;
        for (const PuzzleTile* t : board_->tiles) n += t->BlockIndex >= 0;
        return n;
    }

    struct Piece {
        pw::Vec3 position;
        float angle;
        int block;
        float scale;
        bool operator==(const Piece&) const = default;
    };
    // Compared by exact equality, floats included, because a resumed puzzle must match the one
    // left behind to the last bit.
    struct Layout {
        std::vector<Piece> board;  // pieces outside the tray, grid order; others zero
        std::vector<int> tray;     // grid indices, lowest place first
        bool operator==(const Layout&) const = default;
    };
    // For a piece in the tray only the angle is filled in; its other fields stay zero, and its
    // place is compared through the tray list. Grid indices are used because tile pointers differ
    // from one world to the next.
    Layout LayoutNow() const {
        Layout out;
        for (size_t i = 0; i < board_->tiles.size(); ++i) {
            const PuzzleTile* t = board_->tiles[i];
            Piece p{};
            p.angle = t->Object()->AngleZ();
            if (!t->AttachedToSlider) {
                p.position = t->Object()->Position();
                p.position.z = 0;  // layering depth, redrawn from the order
                p.block = t->BlockIndex;
                p.scale = t->Object()->LocalScale().x;
            }
            out.board.push_back(p);
        }
        for (const PuzzleTile* t : tray_->tilesList)
            out.tray.push_back(static_cast<int>(
                std::find(board_->tiles.begin(), board_->tiles.end(), t) - board_->tiles.begin()));
        return out;
    }
    // The pieces from the top of the drawing down.
    std::vector<const PuzzleTile*> DrawingOrder() const {
        std::vector<const PuzzleTile*> out(board_->tiles.begin(), board_->tiles.end());
        std::stable_sort(out.begin(), out.end(), [](const PuzzleTile* a, const PuzzleTile* b) {
            return a->spriteRenderer->sortOrder > b->spriteRenderer->sortOrder;
        });
        return out;
    }

    // Set by Open and valid only while that world lives; after opening a second world, call Open
    // on it before using them again.
    PuzzleTilesBoard* board_ = nullptr;
    PuzzleTilesSlider* tray_ = nullptr;
    PuzzleKeeper* keeper_ = nullptr;
};

TEST_F(SavedGame, APuzzleLeftHalfDoneOpensExactlyAsItWasAndFinishes) {
    GameSettings::SetPieceCount(54);
    Layout before;
    std::vector<int> order_before;
    double seconds = 0;
    {
        pw::World world;
        Open(world, 11);
        AutoPlayDriver autoplay(world);
        Play(world, autoplay, 20000, [&] { return Welded() >= 12; });
        ASSERT_GE(Welded(), 12);
        // A loose piece turned on the board, off its cell, and one more pulled out and dropped
        // back into the tray, as a player's hand would.
        PuzzleTile* loose = tray_->tilesList.back();
        tray_->DetachFromSlider(loose);
        board_->MoveTile(loose, {-4.f, 2.f, 0});
        board_->RotateTile(loose, -90.f);
        // A piece that started at 90 degrees is now upright, so it is turned once more. The angle
        // must not be zero, or the test would miss a lost turn.
        if (loose->Object()->AngleZ() == 0.f) board_->RotateTile(loose, -90.f);
        board_->SnapToPosition(loose);
        // The piece was moved by direct calls and not by touches, so the change is announced by
        // hand, and a frame runs before the layout is recorded.
        board_->NoteChange();
        world.Frame(1.f / 60.f);
        ASSERT_FALSE(loose->AttachedToSlider);
        ASSERT_NE(loose->Object()->AngleZ(), 0.f);
        before = LayoutNow();
        // Column and row are packed into one number, so column 8, row 5 becomes 805. Numbers are
        // kept because this world and its tiles are gone when the orders are compared.
        for (const PuzzleTile* t : DrawingOrder())
            order_before.push_back(t->index_X * 100 + t->index_Y);
        seconds = keeper_->secondsPlayed;
        ASSERT_TRUE(SaveStore::Global().HasSave(kPicture, 54));
    }
    pw::World world;
    Open(world, 99);  // another seed: other start turns and tray order, all replaced
    ASSERT_TRUE(keeper_->Resumed());
    EXPECT_EQ(LayoutNow(), before);
    std::vector<int> order_after;
    for (const PuzzleTile* t : DrawingOrder()) order_after.push_back(t->index_X * 100 + t->index_Y);
    EXPECT_EQ(order_after, order_before);
    EXPECT_NEAR(keeper_->secondsPlayed, seconds, 1e-9);  // the frame that resumed adds nothing

    // It goes on to the end like any puzzle, and its time is recorded in place of the save.
    const int completed = GameSettings::PuzzleCompleted;
    AutoPlayDriver autoplay(world);
    Play(world, autoplay, 60000, [&] { return keeper_->Finished(); });
    ASSERT_TRUE(keeper_->Finished());
    EXPECT_EQ(GameSettings::PuzzleCompleted, completed + 1);
    SaveStore& store = SaveStore::Global();
    EXPECT_FALSE(store.HasSave(kPicture, 54));
    ASSERT_TRUE(store.BestTime(kPicture, 54));
    // The final time must exceed the time at the break, which shows that the clock went on from
    // the saved value and did not restart at zero.
    EXPECT_GT(*store.BestTime(kPicture, 54), seconds);
    EXPECT_DOUBLE_EQ(*store.BestTime(kPicture, 54), keeper_->secondsPlayed);
    pw::TextLabel* label = keeper_->timeLabel.get();
    ASSERT_TRUE(label);
    EXPECT_TRUE(label->Object()->ActiveInHierarchy());
    // Searching backwards from position 0 tests for a prefix, so the label may carry more text
    // after the time.
    EXPECT_EQ(label->text.rfind("Time " + PuzzleKeeper::FormatTime(keeper_->secondsPlayed), 0), 0u);
}

TEST_F(SavedGame, AFinishTheCountMissedIsCountedAtTheNextStart) {
    {
        // As a kill right after the record and before the count was saved leaves them.
        SaveStore store(DbPath());
        // The store now counts 4 finishes, one more than the 3 it was told of, while the
        // preferences below still say 3.
        ASSERT_TRUE(store.RecordFinish(kPicture, 24, 80, 3));
        pw::PreferenceStore prefs(prefs_.string());
        prefs.SetInt("PuzzleCompleted", 3);
        ASSERT_TRUE(prefs.Save());
    }
    pw::PreferenceStore::SetGlobalFolder(prefs_.string());  // read afresh
    pw::World world;
    // No scene is loaded: setting up the world must already reconcile the two counts.
    pw::testing::SetUpGameWorld(world, 1280, 720);
    EXPECT_EQ(GameSettings::PuzzleCompleted, 4);
    // A new store object reads the folder again, which shows that the corrected count was also
    // written to disk and not only held in memory.
    EXPECT_EQ(pw::PreferenceStore(prefs_.string()).GetInt("PuzzleCompleted"), 4);
}

TEST_F(SavedGame, TheClockStandsStillWhilePausedOrOffScreenAndThePauseKeepsIt) {
    pw::World world;
    Open(world, 5);
    AutoPlayDriver autoplay(world);
    Play(world, autoplay, 20000, [&] { return Welded() >= 2; });
    ASSERT_GE(Welded(), 2);
    // Steps of 0.05 s make 20 frames one second. The running clock is compared with a tolerance
    // because 0.05 has no exact float form, while a stopped clock must give exactly zero.
    auto run = [&](int frames) {
        const double t0 = keeper_->secondsPlayed;
        for (int i = 0; i < frames; ++i) world.Frame(0.05f);
        return keeper_->secondsPlayed - t0;
    };
    EXPECT_NEAR(run(20), 1.0, 1e-4);

    DialogPanel* exit_panel = world.FindByName("ExitToMenuPanel")->GetComponent<DialogPanel>();
    exit_panel->Show();
    EXPECT_EQ(run(20), 0.0);
    // Pausing brings the save's clock up to date.
    auto saved = SaveStore::Global().Load(kPicture, 24);
    ASSERT_TRUE(saved);
    EXPECT_DOUBLE_EQ(saved->secondsPlayed, keeper_->secondsPlayed);
    exit_panel->Hide();
    EXPECT_NEAR(run(10), 0.5, 1e-4);

    pw::Application::SetVisible(false);
    EXPECT_EQ(run(20), 0.0);
    pw::Application::SetVisible(true);
    EXPECT_NEAR(run(10), 0.5, 1e-4);
}

// Writes a file the game cannot use where its saves database belongs.
struct BadDatabase {
    const char* what;
    // Called before the world opens, with the full path of the database. Whatever it opens must be
    // closed when it returns, since the game then opens the same file.
    void (*make)(const std::string& path);
};

TEST_F(SavedGame, AnUnusableDatabaseIsKeptAsideAndTheGamePlaysAndSaves) {
    const BadDatabase cases[] = {
        {"garbage", [](const std::string& p) { std::ofstream(p) << std::string(3000, 'g'); }},
        {"newer",
         [](const std::string& p) {
             // A sound database, but with schema version 2, where the other tests open the game's
             // file as version 1.
             auto db = pw::Database::Open(p, pw::Database::Schema{2, {"CREATE TABLE t(x)"}, {}});
             ASSERT_TRUE(db);
         }},
    };
    for (const BadDatabase& c : cases) {
        SCOPED_TRACE(c.what);
        // A folder of its own each time: the game opens its saves once per folder.
        const fs::path folder = prefs_ / c.what;
        fs::create_directories(folder);
        pw::PreferenceStore::SetGlobalFolder(folder.string());
        c.make((folder / SaveStore::kFileName).string());
        pw::World world;
        Open(world, 3);
        AutoPlayDriver autoplay(world);
        Play(world, autoplay, 20000, [&] { return Welded() >= 2; });
        EXPECT_GE(Welded(), 2);
        EXPECT_TRUE(SaveStore::Global().HasSave(kPicture, 24));
        int aside = 0;
        // Adds one for each file name that starts with the prefix; exactly one is expected, so the
        // bad file is neither lost nor set aside twice.
        for (const auto& e : fs::directory_iterator(folder))
            aside += e.path().filename().string().rfind("saves.db.broken-", 0) == 0;
        EXPECT_EQ(aside, 1);
    }
}

TEST_F(SavedGame, ADatabaseLockedByAnotherProgramCostsOnlyTheSaves) {
    auto owner = pw::Database::Open(DbPath(), pw::Database::Schema{1, {}, {}});
    ASSERT_TRUE(owner);
    auto* mode = owner->Query("PRAGMA locking_mode=EXCLUSIVE");
    ASSERT_TRUE(mode && mode->Step());
    ASSERT_TRUE(owner->Begin());
    auto* st = owner->Query("CREATE TABLE owners(x)");
    ASSERT_TRUE(st && st->Run());

    pw::World world;
    Open(world, 3);
    AutoPlayDriver autoplay(world);
    Play(world, autoplay, 20000, [&] { return Welded() >= 2; });
    EXPECT_GE(Welded(), 2);
    EXPECT_FALSE(SaveStore::Global().Available());
    // A locked file is not a damaged one: it must stay where it is, since the other program is
    // still using it.
    for (const auto& e : fs::directory_iterator(prefs_))
        EXPECT_EQ(e.path().filename().string().find("broken"), std::string::npos);
    // The owner can still finish its transaction, so the game did not disturb the file it was
    // locked out of.
    EXPECT_TRUE(owner->Commit());
}

}  // namespace

namespace {

TEST_F(SavedGame, ThePicturePageMarksThePicturesLeftUnfinishedAtTheChosenCount) {
    ASSERT_TRUE(SaveStore::Global().Save(HalfDone(24)));
    pw::World world;
    pw::testing::SetUpGameWorld(world, 1280, 720);
    ASSERT_TRUE(world.LoadScene("menu_16_9")) << world.LastLoadError();
    world.Frame(1.f / 60.f);
    pw::SceneObject* page = nullptr;
    // The search includes inactive objects, so the page is found even while it is not the one on
    // display; it is then switched on by hand.
    for (ScrollableThumbsList* list : world.FindObjectsOfType<ScrollableThumbsList>(true))
        if (list->Object()->Name() == "Landscapes") page = list->Object();
    ASSERT_NE(page, nullptr);
    page->SetActive(true);
    for (int i = 0; i < 3; ++i) world.Frame(1.f / 60.f);
    // Lists the picture path once for each badge on show, so the comparison below fails on a
    // missing mark, a doubled one or one on the wrong picture.
    auto marked = [&] {
        std::vector<std::string> out;
        for (Thumb* t : world.FindObjectsOfType<Thumb>())
            for (SavedBadge* b : t->Object()->GetComponentsInChildren<SavedBadge>())
                if (b->Shown()) out.push_back(t->PicturePath());
        return out;
    };
    EXPECT_EQ(marked(), std::vector<std::string>{kPicture});
    // The picker's count decides which saves are meant.
    GameSettings::PieceCount = 54;
    world.Frame(1.f / 60.f);
    EXPECT_TRUE(marked().empty());
    // Going back to 24 must bring the mark back, so the badges have to follow the count in both
    // directions within a frame.
    GameSettings::PieceCount = 24;
    world.Frame(1.f / 60.f);
    EXPECT_EQ(marked().size(), 1u);
}

}  // namespace
